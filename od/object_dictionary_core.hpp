#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/logger.h>

#include "od/entry_table.hpp"
#include "od/od_core_interfaces.hpp"
#include "od/od_entry_core.hpp"

namespace kvc {

// A device's object dictionary in memory: up to 65536 entries by index.
// Unbound (read from XML, kept by the library) or bound to one device
// through a CommDescriptor. Build it on one thread. A bound dictionary may be
// looked up from several threads: entries already present are read without a
// lock, and learning an entry from the device runs under the dictionary's
// lock (taken after the accessor's), so that it happens once.
class ObjectDictionaryCore : public IObjectDictionaryCore,
                             public std::enable_shared_from_this<ObjectDictionaryCore> {
public:
    // Empty and unbound.
    ObjectDictionaryCore();
    // Deep copies with the source's binding.
    ObjectDictionaryCore(const ObjectDictionaryCore& other);
    ObjectDictionaryCore(const ObjectDictionaryCore&& other);
    // Empty and bound to the described device.
    explicit ObjectDictionaryCore(const CommDescriptor& commDescriptor);
    // Deep copy of the source bound to the described device.
    ObjectDictionaryCore(const CommDescriptor& commDescriptor, const ObjectDictionaryCore& other);
    // Replaces everything, binding included, by a deep copy of the source.
    // The copy is complete before anything is replaced, so assigning a
    // dictionary to itself, or a copy that fails, leaves this one as it was.
    // Every entry handed out before is gone afterwards.
    ObjectDictionaryCore& operator=(const ObjectDictionaryCore& other);
    ObjectDictionaryCore& operator=(const ObjectDictionaryCore&& other);
    ~ObjectDictionaryCore() override;

    // A new entry without sub-entries in the slot of the index. Throws
    // InvalidArgumentException (602) "Object Entry already exist" for an
    // occupied slot and "Invalid object code" for object code Null.
    ObjectEntryCore& createObjectEntry(uint16_t index, const std::string& name, bool isPrivate,
                                       ObjectEntryDataType dataType, ObjectCode objectCode, ObjectSaveable saveable);
    void setXmlFileName(const std::string& fileName);

    // 604 "File name not present." when no file name is set.
    ResultString getXmlFileName() const override;
    // 1 "Dictionary is not assigned" when not bound to a device.
    ResultDeviceHandle getDeviceHandle() const override;
    // 400 "Object doesn't exist", referring to the null sub-entry.
    ResultObjectSubEntry getObject(OdIndex odIndex) override;
    // 400 "Object doesn't exist", referring to the null entry.
    ResultObjectEntry getObjectEntry(uint16_t index) override;
    // Value access by address: 400 "Object doesn't exist" when the look-up
    // fails, otherwise the sub-entry's answer.
    ResultInt readNumber(OdIndex odIndex) override;
    ResultString readString(OdIndex odIndex) override;
    ResultArrayByte readBytes(OdIndex odIndex) override;
    ResultVoid writeNumber(OdIndex odIndex, int64_t value) override;
    ResultVoid writeBytes(OdIndex odIndex, const std::vector<uint8_t>& data) override;
    const std::optional<CommDescriptor>& getCommDescriptor() const override { return commDescriptor; }

    // The look-up behind getObject; null when the address does not exist.
    ObjectSubEntryCore* getObjectPtr(OdIndex odIndex);
    // The entry in the slot, without asking the device; null when empty.
    ObjectEntryCore* findEntry(uint16_t index) const { return entries.get(index); }
    // Number of entries held.
    size_t getEntryCount() const { return entries.count(); }
    // True when sub-entry 0 of entry 0x100A holds, under the device name,
    // exactly the firmware build identifier; false for empty texts.
    bool isCompatibleWithDevice(const std::string& deviceName, const std::string& firmwareBuildId) const;
    // The device has gone or holds another dictionary: a look-up under way
    // (whose logging callback removed the device, say) ends as if the device
    // had gone, and nothing more is learnt from the device. When a shared
    // owner gave the dictionary up, that look-up keeps it alive until it has
    // returned.
    void leaveDevice() { deviceLeft = true; }
    bool hasLeftDevice() const override { return deviceLeft; }

    // Builds what the device has at the address but the dictionary lacks,
    // from its object-structure value at sub-index 255; nothing for an
    // unbound dictionary. Reports nothing: a failed read leaves the address
    // missing, and the next look-up asks the device again. Holds the
    // binding's accessor lock, then the dictionary's, while it runs.
    void readObjectInfo255(OdIndex odIndex);

private:
    // Builds entries from the device's sub-index 255 answers (one per
    // look-up, remembering which indexes that look-up has tried).
    class Discovery;

    // Runs discovery for the address and returns the entry at its index
    // afterwards; null when the device left the dictionary meanwhile, which
    // may then be gone when this returns.
    ObjectEntryCore* discoverEntry(OdIndex odIndex);

    // Fills an empty table with copies of the source's entries owned by this
    // dictionary.
    void copyEntries(const ObjectDictionaryCore& source, EntryTable& target);

    std::shared_ptr<spdlog::logger> logger;
    std::optional<CommDescriptor> commDescriptor;
    EntryTable entries;
    std::string xmlFileName;
    // Serialises changes to the table; readers of it take no lock.
    mutable std::recursive_mutex mutex;
    std::atomic<bool> deviceLeft{false};
};

} // namespace kvc
