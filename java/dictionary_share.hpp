#pragma once

#include <mutex>

#include "kelvora/core/kelvora_accessor.hpp"
#include "kelvora/core/object_dictionary.hpp"

// A device's dictionary lives while its device holds it and while anyone
// else shares it; the dictionary library's own live as long as the process.
// Java keeps a proxy (of a dictionary, or of an entry or sub-entry of one)
// for as long as it likes and drops it without delete(), so the result a
// device's dictionary reaches Java in shares the dictionary: every proxy
// taken from it keeps that result reachable through the record of what was
// lent (java/ownership.i), and the result keeps the dictionary allocated
// until it is freed itself. A result referring to anything else is the
// plain copy it always was.
namespace kvjava {

// Held from before an accessor operation that hands out a device's
// dictionary until the result for Java shares it: released in between,
// another thread could let the dictionary go (and free it) first. Holds
// nothing for an accessor other than the library's own.
class DictionaryHandOut {
public:
    DictionaryHandOut() = default;
    void lock(kvc::KelvoraAccessor* accessor);

private:
    std::unique_lock<std::recursive_timed_mutex> held;
};

// A new copy of the result, owned by Java, that shares the device's
// dictionary holding the object it refers to, if any. The object must be
// alive: under the hand-out above, or reached through a proxy that keeps it.
kvc::ResultObjectDictionary* newSharingCopy(const kvc::ResultObjectDictionary& result);
kvc::ResultObjectEntry* newSharingCopy(const kvc::ResultObjectEntry& result);
kvc::ResultObjectSubEntry* newSharingCopy(const kvc::ResultObjectSubEntry& result);

} // namespace kvjava
