#include "od/object_dictionary_core.hpp"

#include "core/logger.hpp"
#include "core/velquor_exception.hpp"

namespace kvc {

namespace {

constexpr uint16_t IDENTITY_VERSION_INDEX = 0x100A;
constexpr uint8_t STRUCTURE_SUB_INDEX = 255;
constexpr const char* NO_OBJECT = "Object doesn't exist";

// Dictionaries may be built while the library loads: a literal module name.
std::shared_ptr<spdlog::logger> coreLogger() {
    return kvlog::Logger::getLogger("kelvora_core");
}

} // namespace

ObjectDictionaryCore::ObjectDictionaryCore() : logger(coreLogger()) {}

// A copy is owned on its own: it shares no owner with the source.
ObjectDictionaryCore::ObjectDictionaryCore(const ObjectDictionaryCore& other)
    : IObjectDictionaryCore(other), std::enable_shared_from_this<ObjectDictionaryCore>(), logger(coreLogger()),
      commDescriptor(other.commDescriptor), xmlFileName(other.xmlFileName) {
    copyEntries(other, entries);
}

ObjectDictionaryCore::ObjectDictionaryCore(const ObjectDictionaryCore&& other)
    : ObjectDictionaryCore(static_cast<const ObjectDictionaryCore&>(other)) {}

ObjectDictionaryCore::ObjectDictionaryCore(const CommDescriptor& commDescriptor)
    : logger(coreLogger()), commDescriptor(commDescriptor) {}

ObjectDictionaryCore::ObjectDictionaryCore(const CommDescriptor& commDescriptor, const ObjectDictionaryCore& other)
    : logger(coreLogger()), commDescriptor(commDescriptor), xmlFileName(other.xmlFileName) {
    copyEntries(other, entries);
}

ObjectDictionaryCore& ObjectDictionaryCore::operator=(const ObjectDictionaryCore& other) {
    EntryTable copy;
    copyEntries(other, copy);
    std::string fileName = other.xmlFileName;
    // Nothing below throws: the dictionary changes all at once or not at all.
    // A discovery under way keeps the old table until it is done.
    std::lock_guard<std::recursive_mutex> lock(mutex);
    entries.swap(copy);
    commDescriptor = other.commDescriptor;
    xmlFileName.swap(fileName);
    return *this;
}

ObjectDictionaryCore& ObjectDictionaryCore::operator=(const ObjectDictionaryCore&& other) {
    return *this = static_cast<const ObjectDictionaryCore&>(other);
}

ObjectDictionaryCore::~ObjectDictionaryCore() = default;

void ObjectDictionaryCore::copyEntries(const ObjectDictionaryCore& source, EntryTable& target) {
    // A partly built copy is released with the table if an entry fails. The
    // source's entries are read as look-ups read them: an entry that
    // discovery adds meanwhile is copied whole or not at all.
    source.entries.forEach([&](const ObjectEntryCore& entry) {
        target.put(entry.getIndex(), std::make_unique<ObjectEntryCore>(*this, entry));
    });
}

ObjectEntryCore& ObjectDictionaryCore::createObjectEntry(uint16_t index, const std::string& name, bool isPrivate,
                                                         ObjectEntryDataType dataType, ObjectCode objectCode,
                                                         ObjectSaveable saveable) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (entries.get(index) != nullptr) {
        throw InvalidArgumentException("Object Entry already exist");
    }
    auto entry = std::make_unique<ObjectEntryCore>(*this, index, name, isPrivate, dataType, objectCode, saveable);
    ObjectEntryCore& created = *entry;
    entries.put(index, std::move(entry));
    return created;
}

void ObjectDictionaryCore::setXmlFileName(const std::string& fileName) {
    xmlFileName = fileName;
}

ResultString ObjectDictionaryCore::getXmlFileName() const {
    if (xmlFileName.empty()) {
        return ResultString(KvcErrorCode::ResourceNotFound, "File name not present.");
    }
    return ResultString(xmlFileName, false);
}

ResultDeviceHandle ObjectDictionaryCore::getDeviceHandle() const {
    if (!commDescriptor) {
        return ResultDeviceHandle(KvcErrorCode::GeneralError, "Dictionary is not assigned");
    }
    return ResultDeviceHandle(commDescriptor->deviceHandle);
}

ObjectSubEntryCore* ObjectDictionaryCore::getObjectPtr(OdIndex odIndex) {
    ObjectEntryCore* entry = entries.get(odIndex.getIndex());
    // What discovery could add, it is asked for; what is there is read
    // without a lock.
    if (entry == nullptr || (odIndex.getSubIndex() == STRUCTURE_SUB_INDEX && !entry->hasSubEntry255())) {
        entry = discoverEntry(odIndex);
    }
    return entry == nullptr ? nullptr : entry->findSubEntry(odIndex.getSubIndex());
}

ObjectEntryCore* ObjectDictionaryCore::discoverEntry(OdIndex odIndex) {
    // Discovery logs, and a logging callback may remove the device or give it
    // another dictionary, which drops this one: it stays until the look-up
    // is over, and nothing of it is handed out then.
    const std::shared_ptr<ObjectDictionaryCore> keep = weak_from_this().lock();
    readObjectInfo255(odIndex);
    if (deviceLeft) {
        return nullptr;
    }
    return entries.get(odIndex.getIndex());
}

ResultObjectSubEntry ObjectDictionaryCore::getObject(OdIndex odIndex) {
    ObjectSubEntryCore* subEntry = getObjectPtr(odIndex);
    if (subEntry == nullptr) {
        return ResultObjectSubEntry(KvcErrorCode::ODDoesNotExist, NO_OBJECT);
    }
    return ResultObjectSubEntry(*subEntry);
}

ResultObjectEntry ObjectDictionaryCore::getObjectEntry(uint16_t index) {
    ObjectEntryCore* entry = entries.get(index);
    if (entry == nullptr) {
        entry = discoverEntry(OdIndex(index, 0));
    }
    if (entry == nullptr) {
        return ResultObjectEntry(KvcErrorCode::ODDoesNotExist, NO_OBJECT);
    }
    return ResultObjectEntry(*entry);
}

ResultInt ObjectDictionaryCore::readNumber(OdIndex odIndex) {
    const ResultObjectSubEntry found = getObject(odIndex);
    return found.hasError() ? ResultInt(found) : found.getResult().readNumber();
}

ResultString ObjectDictionaryCore::readString(OdIndex odIndex) {
    const ResultObjectSubEntry found = getObject(odIndex);
    return found.hasError() ? ResultString(found) : found.getResult().readString();
}

ResultArrayByte ObjectDictionaryCore::readBytes(OdIndex odIndex) {
    const ResultObjectSubEntry found = getObject(odIndex);
    return found.hasError() ? ResultArrayByte(found) : found.getResult().readBytes();
}

ResultVoid ObjectDictionaryCore::writeNumber(OdIndex odIndex, int64_t value) {
    const ResultObjectSubEntry found = getObject(odIndex);
    return found.hasError() ? ResultVoid(found) : found.getResult().writeNumber(value);
}

ResultVoid ObjectDictionaryCore::writeBytes(OdIndex odIndex, const std::vector<uint8_t>& data) {
    const ResultObjectSubEntry found = getObject(odIndex);
    return found.hasError() ? ResultVoid(found) : found.getResult().writeBytes(data);
}

bool ObjectDictionaryCore::isCompatibleWithDevice(const std::string& deviceName,
                                                  const std::string& firmwareBuildId) const {
    if (deviceName.empty() || firmwareBuildId.empty()) {
        return false;
    }
    const ObjectEntryCore* entry = entries.get(IDENTITY_VERSION_INDEX);
    if (entry == nullptr || entry->getSubEntryCount() == 0) {
        return false;
    }
    const std::string* value = entry->findSubEntry(0)->findDefaultValue(deviceName);
    return value != nullptr && *value == firmwareBuildId;
}

} // namespace kvc
