#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/log_escape.hpp"
#include "kelvora/core/kelvora_accessor.hpp"
#include "od/object_dictionary_core.hpp"

namespace kvc {

namespace {

using T = ObjectEntryDataType;
using Sdo = ObjectSdoAccessAttribute;
using Pdo = ObjectPdoAccessAttribute;

constexpr uint8_t STRUCTURE_SUB_INDEX = 255;
constexpr uint8_t LAST_ELEMENT_SUB_INDEX = 254;
constexpr uint16_t FIRST_OBJECT_INDEX = 0x1000;
// The CANopen SDO abort code for "no data available": an array element that
// exists but holds nothing yet.
constexpr unsigned NO_DATA_ABORT = 0x08000024;
constexpr const char* HIGHEST_SUB_INDEX = "Highest sub-index supported";
// An object's type is at most a structure of simple types, so a genuine
// chain of type look-ups is two deep. Anything deeper comes from faulty
// answers, and the limit keeps a device from driving the recursion as deep
// as it likes.
constexpr size_t MAX_TYPE_CHAIN = 8;

std::string decimal(int64_t value) {
    return std::to_string(value);
}

std::string decimal(uint32_t value) {
    return std::to_string(value);
}

// The type that a type-defining entry at the index stands for; `fallback`
// takes the place of Unknown.
ObjectEntryDataType typeDefinedAt(uint16_t index, ObjectEntryDataType fallback) {
    if (index <= 13 || index == 15) {
        return static_cast<ObjectEntryDataType>(index);
    }
    const ObjectEntryDataType type = OdTypesHelper::uintToObjectEntryDataType(index);
    return type == T::Unknown ? fallback : type;
}

bool isByteType(ObjectEntryDataType type) {
    return type == T::VisibleString || type == T::OctetString || type == T::Domain;
}

} // namespace

class ObjectDictionaryCore::Discovery {
public:
    Discovery(ObjectDictionaryCore& od, const CommDescriptor& binding)
        : od(od), accessor(*binding.accessor), handle(binding.deviceHandle), logger(*od.logger) {}

    void run(OdIndex odIndex) {
        ObjectEntryCore* entry = od.entries.get(odIndex.getIndex());
        if (entry == nullptr) {
            discover(odIndex.getIndex());
            return;
        }
        if (odIndex.getSubIndex() != STRUCTURE_SUB_INDEX || entry->hasSubEntry255()) {
            return;
        }
        const ResultInt value = readNumber(OdIndex(entry->getIndex(), STRUCTURE_SUB_INDEX));
        if (!value.hasError()) {
            setStructure(*entry, decimal(static_cast<uint32_t>(value.getResult())));
        }
    }

private:
    // Builds the absent entry at the index, unless this look-up has tried it
    // already: its discovery may be under way further up the chain (a type
    // that refers back to itself), or it failed a moment ago.
    void discover(uint16_t index) {
        if (od.deviceLeft || od.entries.get(index) != nullptr || depth >= MAX_TYPE_CHAIN ||
            std::find(tried.begin(), tried.end(), index) != tried.end()) {
            return;
        }
        tried.push_back(index);
        ++depth;
        std::unique_ptr<ObjectEntryCore> entry = build(index);
        --depth;
        // The entry joins the table only once it is complete, so a look-up
        // never sees half of one and a failed build leaves nothing behind.
        if (entry != nullptr && !od.deviceLeft && od.entries.get(index) == nullptr) {
            od.entries.put(index, std::move(entry));
        }
    }

    std::unique_ptr<ObjectEntryCore> build(uint16_t index) {
        const ResultInt structure = readNumber(OdIndex(index, STRUCTURE_SUB_INDEX));
        if (structure.hasError()) {
            return nullptr;
        }
        const int64_t value = structure.getResult();
        const auto code = static_cast<unsigned>(value & 0xFF);
        const auto rawType = static_cast<uint16_t>((value >> 8) & 0xFFFF);
        const ObjectEntryDataType type = entryType(index, rawType);
        switch (code) {
        case static_cast<unsigned>(ObjectCode::Deftype):
            return buildDeftype(index);
        case static_cast<unsigned>(ObjectCode::Defstruct):
            return buildDefstruct(index);
        case static_cast<unsigned>(ObjectCode::Var):
            return buildVar(index, type, value);
        case static_cast<unsigned>(ObjectCode::Array):
            return buildArray(index, type);
        case static_cast<unsigned>(ObjectCode::Record):
            return buildRecord(index, type, rawType, value);
        default:
            return nullptr;
        }
    }

    // The data type of an object; a type the library does not know is looked
    // up on the device when an application object (not a type) refers to it.
    ObjectEntryDataType entryType(uint16_t index, uint16_t rawType) {
        const ObjectEntryDataType type = OdTypesHelper::uintToObjectEntryDataType(rawType);
        if (type != T::Unknown || index < FIRST_OBJECT_INDEX) {
            return type;
        }
        discover(rawType);
        const ObjectEntryCore* typeEntry = od.entries.get(rawType);
        if (typeEntry != nullptr && typeEntry->getObjectCode() == ObjectCode::Deftype) {
            return T::Simple;
        }
        if (typeEntry != nullptr && typeEntry->getObjectCode() == ObjectCode::Defstruct) {
            return T::Complex;
        }
        return type;
    }

    std::unique_ptr<ObjectEntryCore> newEntry(uint16_t index, const std::string& name, ObjectEntryDataType type,
                                              ObjectCode code, ObjectSaveable saveable) {
        return std::make_unique<ObjectEntryCore>(od, index, name, false, type, code, saveable);
    }

    // Complete before the entry holds it: the entry may be in the table
    // already, where look-ups read it without the dictionary's lock.
    static void setStructure(ObjectEntryCore& entry, const std::string& value) {
        auto structure =
            std::make_unique<ObjectSubEntryCore>(entry, "", STRUCTURE_SUB_INDEX, T::Unsigned32, Sdo::ReadOnly, Pdo::No);
        structure->addDefaultValue("", value);
        entry.setSubEntry255(std::move(structure));
    }

    std::unique_ptr<ObjectEntryCore> buildDeftype(uint16_t index) {
        const ObjectEntryDataType defined = typeDefinedAt(index, T::Simple);
        const std::string name = OdTypesHelper::objectEntryDataTypeToString(defined);
        auto entry = newEntry(index, name, T::Unsigned32, ObjectCode::Deftype, ObjectSaveable::No);
        ObjectSubEntryCore& length = entry->addSubEntry(name, T::Unsigned32, Sdo::ReadOnly, Pdo::TxRx);
        // The device tells the type's bit length; the library's table stands in
        // when it does not.
        const ResultInt bits = readNumber(OdIndex(index, 0));
        length.addDefaultValue("", bits.hasError()
                                       ? decimal(uint32_t{OdTypesHelper::objectEntryDataTypeBitLength(defined)})
                                       : decimal(bits.getResult()));
        setStructure(*entry, "1797");
        return entry;
    }

    std::unique_ptr<ObjectEntryCore> buildDefstruct(uint16_t index) {
        const std::string name = OdTypesHelper::objectEntryDataTypeToString(typeDefinedAt(index, T::Complex));
        const ResultArrayInt read = ask<ResultArrayInt>([&] { return accessor.readNumberArray(handle, index); });
        if (read.hasError()) {
            logger.error("Error while reading defstruct");
            return nullptr;
        }
        logger.debug("Defstruct was read");
        // Sub-index 0 holds the number of members, and member k its data type.
        const std::vector<int64_t> layout = read.getResult();
        if (layout.empty() || layout[0] > LAST_ELEMENT_SUB_INDEX ||
            static_cast<int64_t>(layout.size()) != layout[0] + 1) {
            logger.error("Invalid Defstruct layout");
            return nullptr;
        }
        auto entry = newEntry(index, name, T::Unsigned16, ObjectCode::Defstruct, ObjectSaveable::No);
        logger.debug("createObjectEntry");
        const std::string count = decimal(layout[0]);
        entry->addSubEntry(HIGHEST_SUB_INDEX, T::Unsigned8, Sdo::ReadOnly, Pdo::No).addDefaultValue("", count);
        logger.debug("subEntry0.addDefaultValue: {}", count);
        for (size_t k = 1; k < layout.size(); ++k) {
            const std::string memberType = decimal(layout[k]);
            entry->addSubEntry("", T::Unsigned16, Sdo::ReadOnly, Pdo::No).addDefaultValue("", memberType);
            logger.debug("subEntry.addDefaultValue: {}", memberType);
        }
        setStructure(*entry, "1542");
        logger.debug("subEntry255");
        logger.debug("Defstruct info updated");
        return entry;
    }

    std::unique_ptr<ObjectEntryCore> buildVar(uint16_t index, ObjectEntryDataType type, int64_t structure) {
        const auto number = static_cast<uint16_t>(type);
        if (number < 1 || number > 15) {
            return nullptr;
        }
        auto entry = newEntry(index, "", type, ObjectCode::Var, ObjectSaveable::Unknown);
        entry->addSubEntry("", type, Sdo::ReadWrite, Pdo::TxRx);
        setStructure(*entry, decimal(static_cast<uint32_t>(structure)));
        return entry;
    }

    std::unique_ptr<ObjectEntryCore> buildArray(uint16_t index, ObjectEntryDataType type) {
        auto entry = newEntry(index, "", type, ObjectCode::Array, ObjectSaveable::Unknown);
        entry->addSubEntry(HIGHEST_SUB_INDEX, T::Unsigned8, Sdo::ReadWrite, Pdo::No);
        // The device's abort code for the first element it does not have ends
        // the array; an element without data still counts.
        for (unsigned k = 1; k <= LAST_ELEMENT_SUB_INDEX; ++k) {
            const OdIndex element(index, static_cast<uint8_t>(k));
            const ResultVoid read = isByteType(type) ? ResultVoid(readBytes(element)) : ResultVoid(readNumber(element));
            if (read.hasError() && read.getExErrorCode() != NO_DATA_ABORT) {
                // Without a device's answer (a time-out, a lost connection) the
                // end of the array is unknown: keeping what was built would cut
                // the array short for the dictionary's life, so nothing is
                // kept and the next look-up asks again.
                if (read.getExErrorCode() == 0) {
                    return nullptr;
                }
                break;
            }
            entry->addSubEntry("", type, Sdo::ReadWrite, Pdo::TxRx);
        }
        setStructure(*entry, decimal(static_cast<uint32_t>(type) << 8 | 8u));
        return entry;
    }

    std::unique_ptr<ObjectEntryCore> buildRecord(uint16_t index, ObjectEntryDataType type, uint16_t structIndex,
                                                 int64_t structure) {
        discover(structIndex);
        const ObjectEntryCore* layout = od.entries.get(structIndex);
        if (layout == nullptr || layout->getObjectCode() != ObjectCode::Defstruct) {
            return nullptr;
        }
        auto entry = newEntry(index, layout->getName(), type, ObjectCode::Record, ObjectSaveable::Unknown);
        const ObjectSubEntryCore* countEntry = layout->findSubEntry(0);
        const std::string* count = countEntry != nullptr ? countEntry->findDefaultValue("") : nullptr;
        entry->addSubEntry(HIGHEST_SUB_INDEX, T::Unsigned8, Sdo::ReadOnly, Pdo::No)
            .addDefaultValue("", count != nullptr ? *count : std::string());
        for (size_t k = 1; k < layout->getSubEntryCount(); ++k) {
            const ObjectSubEntryCore& member = *layout->findSubEntry(static_cast<uint8_t>(k));
            const std::string* text = member.findDefaultValue("");
            logger.debug("Defstruct element default value is: {}",
                         kvlog::escaped(text != nullptr ? *text : std::string()));
            const ResultInt number = member.getDefaultValueAsNumeric("");
            const ObjectEntryDataType memberType = OdTypesHelper::uintToObjectEntryDataType(
                static_cast<uint16_t>(number.hasError() ? 0 : number.getResult()));
            entry->addSubEntry("", memberType, Sdo::ReadWrite, Pdo::TxRx);
            logger.debug("Add subEntry of type: {}", OdTypesHelper::objectEntryDataTypeToString(memberType));
        }
        setStructure(*entry, decimal(structure));
        return entry;
    }

    // The device's answer; once the device has left the dictionary, the
    // answer it would give had it gone.
    template <typename R, typename Read>
    R ask(const Read& read) {
        if (od.deviceLeft) {
            return R(KvcErrorCode::InvalidArgument, "Invalid device handle");
        }
        return read();
    }

    ResultInt readNumber(OdIndex odIndex) {
        return ask<ResultInt>([&] { return accessor.readNumber(handle, odIndex); });
    }

    ResultArrayByte readBytes(OdIndex odIndex) {
        return ask<ResultArrayByte>([&] { return accessor.readBytes(handle, odIndex); });
    }

    ObjectDictionaryCore& od;
    KelvoraAccessor& accessor;
    DeviceHandle handle;
    spdlog::logger& logger;
    // Indexes this look-up has started to discover, and how many of them
    // are still under way.
    std::vector<uint16_t> tried;
    size_t depth = 0;
};

void ObjectDictionaryCore::readObjectInfo255(OdIndex odIndex) {
    // Only a dictionary that reaches a device can learn from it.
    if (!commDescriptor || commDescriptor->accessor == nullptr) {
        return;
    }
    // Discovery reads the device through the accessor, which takes its own
    // lock; and code that already holds that lock (a callback of the
    // accessor) may look this dictionary up. Taking the accessor's lock first
    // keeps the two locks in one order on every path.
    std::unique_lock<std::recursive_timed_mutex> accessorLock;
    if (commDescriptor->accessorLock != nullptr) {
        accessorLock = std::unique_lock<std::recursive_timed_mutex>(*commDescriptor->accessorLock);
    }
    std::lock_guard<std::recursive_mutex> lock(mutex);
    Discovery(*this, *commDescriptor).run(odIndex);
}

} // namespace kvc
