#include "java/dictionary_share.hpp"

#include <memory>
#include <utility>

#include "core/kelvora_accessor_core.hpp"
#include "od/object_dictionary_core.hpp"
#include "od/od_sub_entry_core.hpp"

namespace kvjava {

namespace {

// The result, and beside it its share of the dictionary; freed through the
// result's virtual destructor like any result Java owns.
template <typename R>
class Sharing final : public R {
public:
    Sharing(const R& result, std::shared_ptr<const void> share) : R(result), share(std::move(share)) {}

private:
    std::shared_ptr<const void> share;
};

// None for a dictionary that no shared owner holds (one of the library's, a
// null object): whatever holds it keeps it.
std::shared_ptr<const void> shareOf(const kvc::ObjectDictionary& dictionary) {
    const auto* device = dynamic_cast<const kvc::ObjectDictionaryCore*>(&dictionary);
    return device != nullptr ? device->weak_from_this().lock() : nullptr;
}

std::shared_ptr<const void> shareOf(const kvc::ObjectEntry& entry) {
    const auto* core = dynamic_cast<const kvc::IObjectEntryCore*>(&entry);
    return core != nullptr ? shareOf(core->getParent()) : nullptr;
}

std::shared_ptr<const void> shareOf(const kvc::ObjectSubEntry& subEntry) {
    const auto* core = dynamic_cast<const kvc::ObjectSubEntryCore*>(&subEntry);
    return core != nullptr ? shareOf(core->getParentOd()) : nullptr;
}

template <typename R>
R* sharingCopy(const R& result) {
    std::shared_ptr<const void> share = shareOf(result.getResult());
    if (share == nullptr) {
        return new R(result);
    }
    return new Sharing<R>(result, std::move(share));
}

} // namespace

void DictionaryHandOut::lock(kvc::KelvoraAccessor* accessor) {
    if (auto* core = dynamic_cast<kvc::KelvoraAccessorCore*>(accessor)) {
        held = std::unique_lock<std::recursive_timed_mutex>(core->operationLock());
    }
}

kvc::ResultObjectDictionary* newSharingCopy(const kvc::ResultObjectDictionary& result) {
    return sharingCopy(result);
}

kvc::ResultObjectEntry* newSharingCopy(const kvc::ResultObjectEntry& result) {
    return sharingCopy(result);
}

kvc::ResultObjectSubEntry* newSharingCopy(const kvc::ResultObjectSubEntry& result) {
    return sharingCopy(result);
}

} // namespace kvjava
