#pragma once

#include <optional>

#include "kelvora/core/object_dictionary.hpp"
#include "od/comm_descriptor.hpp"

namespace kvc {

// The back-references of the dictionary model: an entry knows its
// dictionary and a sub-entry its entry without depending on the concrete
// classes.
class IObjectDictionaryCore : public ObjectDictionary {
public:
    // The device binding; empty for a dictionary of the library or one
    // freshly read from XML.
    virtual const std::optional<CommDescriptor>& getCommDescriptor() const = 0;
    // True once the device the binding names has let the dictionary go
    // (removed, or given another dictionary): the binding no longer reaches
    // a device through this dictionary, even where its handle is still valid.
    virtual bool hasLeftDevice() const = 0;
};

class IObjectEntryCore : public ObjectEntry {
public:
    // The dictionary that holds the entry.
    virtual IObjectDictionaryCore& getParent() const = 0;
};

} // namespace kvc
