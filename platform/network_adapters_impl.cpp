/*
 * Implements the adapter service object and its enumerators. Each query goes through synchronize,
 * which drops the previous currentEnum and builds a new one, either by its own scan or by
 * filtering the shared cache enumerator. A filtered enumerator points into the cache's records and
 * holds a reference to the cache in source, so the cache lives as long as any such enumerator
 * does. The cache pointer is set only under cacheEnumNetworkAdaptersLock, and AddRef and Release
 * take that lock when they act on the cache. Next, Skip, Reset and Clone walk records with a
 * cursor and copy records out by value.
 */
#include "platform/network_adapters_impl.hpp"

#include <cstring>
#include <new>

#include "platform/kvcom.hpp"

// Holds no reference of its own; it is set only in synchronize and cleared only by the cache's
// destructor.
std::atomic<IEnumNetworkAdaptersImpl*> IEnumNetworkAdaptersImpl::cacheEnumNetworkAdapters{nullptr};
// This lock is recursive because synchronize holds it while takeFromCache calls the cache's
// AddRef, which locks it again.
std::recursive_mutex IEnumNetworkAdaptersImpl::cacheEnumNetworkAdaptersLock;

namespace {

// Both address-family bits; a filter that names either one keeps only records that have at least
// one of the named families.
constexpr uint32_t FAMILY_BITS = NETWORK_ADAPTER_IPV4 | NETWORK_ADAPTER_IPV6;
// synchronize refuses a filter with any bit outside these, giving E_INVALIDARG.
constexpr uint32_t VALID_FILTER_BITS = 0xF;

} // namespace

IEnumNetworkAdaptersImpl::~IEnumNetworkAdaptersImpl() {
    IEnumNetworkAdaptersImpl* self = this;
    // Clears the pointer only if it still points at this, so destroying an enumerator that is not
    // the cache leaves the cache alone.
    cacheEnumNetworkAdapters.compare_exchange_strong(self, nullptr);
    // The cache holds no reference of its own, so dropping the last filtered enumerator's
    // reference destroys the cache.
    if (source != nullptr) {
        source->Release();
    }
}

kv_refcount_t IEnumNetworkAdaptersImpl::AddRef() {
    // Only synchronize makes an enumerator the cache, under the lock and
    // before anyone else sees it; only its destruction unmakes it. So this
    // test is stable for anyone holding a reference.
    if (cacheEnumNetworkAdapters.load() == this) {
        std::lock_guard<std::recursive_mutex> guard(cacheEnumNetworkAdaptersLock);
        return InterfaceImplementationT::AddRef();
    }
    return InterfaceImplementationT::AddRef();
}

kv_refcount_t IEnumNetworkAdaptersImpl::Release() {
    if (cacheEnumNetworkAdapters.load() == this) {
        std::lock_guard<std::recursive_mutex> guard(cacheEnumNetworkAdaptersLock);
        return InterfaceImplementationT::Release();
    }
    return InterfaceImplementationT::Release();
}

// Copies up to count records from the cursor on. For example, with 3 records, cursor 2 and count
// 2, it copies one record, sets fetched to 1 and returns S_FALSE.
HRESULT IEnumNetworkAdaptersImpl::Next(uint32_t count, _NETWORK_ADAPTER_INFO* out, uint32_t* fetched) {
    if (fetched != nullptr) {
        *fetched = 0;
    }
    if (out == nullptr) {
        return E_POINTER;
    }
    if (count == 0) {
        return S_OK;
    }
    // Entries beyond those copied stay zeroed, so a short read leaves no stale data in out.
    std::memset(out, 0, sizeof(_NETWORK_ADAPTER_INFO) * count);
    const size_t left = records.size() - cursor;
    const uint32_t copied = left < count ? static_cast<uint32_t>(left) : count;
    for (uint32_t i = 0; i < copied; ++i) {
        // Copies the struct by value; its name and description still point into the texts of this
        // enumerator or of its source.
        out[i] = *records[cursor + i];
    }
    cursor += copied;
    if (fetched != nullptr) {
        *fetched = copied;
    }
    return copied == count ? S_OK : S_FALSE;
}

HRESULT IEnumNetworkAdaptersImpl::Skip(uint32_t n) {
    if (n == 0) {
        return S_OK;
    }
    // Past the end, the cursor is clamped; e.g. 4 records, cursor 3 and Skip(2) give cursor 4 and
    // S_FALSE.
    if (records.size() - cursor < n) {
        cursor = static_cast<uint32_t>(records.size());
        return S_FALSE;
    }
    cursor += n;
    return S_OK;
}

HRESULT IEnumNetworkAdaptersImpl::Reset() {
    cursor = 0;
    return S_OK;
}

// The cursor is not copied, so the clone starts at 0. A filtered clone shares the cache through a
// reference of its own; a scanning clone copies its records and interns their texts so that it
// owns them.
HRESULT IEnumNetworkAdaptersImpl::Clone(IEnumNetworkAdapters** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    auto* clone = new (std::nothrow) IEnumNetworkAdaptersImpl();
    if (clone == nullptr) {
        return E_OUTOFMEMORY;
    }
    try {
        if (source != nullptr) {
            clone->records = records;
            clone->source = source;
            source->AddRef();
        } else {
            clone->storage.reserve(records.size());
            for (const _NETWORK_ADAPTER_INFO* record : records) {
                _NETWORK_ADAPTER_INFO copy = *record;
                copy.name = clone->intern(record->name);
                copy.description = clone->intern(record->description);
                clone->storage.push_back(copy);
            }
            clone->pointRecordsAtStorage();
        }
    } catch (const std::bad_alloc&) {
        // source is set only after the copy that can throw, so this Release destroys the clone
        // without dropping a cache reference it never took.
        clone->Release();
        return E_OUTOFMEMORY;
    }
    *out = clone;
    return S_OK;
}

// The name matches as a prefix of nameLength bytes. Loopback records are dropped unless the filter
// asks for them: an empty name with filter IPV4 skips a loopback record, while an empty name with
// filter 0 keeps it.
bool IEnumNetworkAdaptersImpl::isTaken(const char* recordName, uint32_t recordFlags, const char* name,
                                       size_t nameLength, uint32_t filter) {
    if (nameLength == 0 && filter == 0) {
        return true; // everything, loopback included
    }
    if (nameLength != 0 && (recordName == nullptr || std::strncmp(recordName, name, nameLength) != 0)) {
        return false;
    }
    if ((filter & NETWORK_ADAPTER_UP) != 0 && (recordFlags & NETWORK_ADAPTER_UP) == 0) {
        return false;
    }
    if ((filter & NETWORK_ADAPTER_LOOPBACK) == 0 && (recordFlags & NETWORK_ADAPTER_LOOPBACK) != 0) {
        return false;
    }
    if ((filter & FAMILY_BITS) != 0 && (recordFlags & filter & FAMILY_BITS) == 0) {
        return false;
    }
    return true;
}

// Copies pointers, not records, so the result stays valid only while the cache lives; the AddRef
// keeps the cache alive.
void IEnumNetworkAdaptersImpl::takeFromCache(IEnumNetworkAdaptersImpl* cache, const char* name, size_t nameLength,
                                             uint32_t filter) {
    std::vector<_NETWORK_ADAPTER_INFO*> taken;
    for (_NETWORK_ADAPTER_INFO* record : cache->records) {
        if (isTaken(record->name, record->flags, name, nameLength, filter)) {
            taken.push_back(record);
        }
    }
    records.swap(taken);
    source = cache;
    cache->AddRef();
}

// Uses a linear search over the stored texts. std::list keeps earlier c_str pointers valid as more
// texts are added, which a vector's reallocation would not.
const char* IEnumNetworkAdaptersImpl::intern(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    for (const std::string& stored : strings) {
        if (stored == text) {
            return stored.c_str();
        }
    }
    strings.emplace_back(text);
    return strings.back().c_str();
}

// Searches only storage, which holds records this enumerator scanned itself; the scan uses it to
// merge several entries of one interface.
_NETWORK_ADAPTER_INFO* IEnumNetworkAdaptersImpl::findOwned(const char* interfaceName) {
    for (_NETWORK_ADAPTER_INFO& record : storage) {
        if (std::strcmp(record.name, interfaceName) == 0) {
            return &record;
        }
    }
    return nullptr;
}

// Rebuilt after each push_back to storage, because growth may move the elements and leave older
// pointers dangling.
void IEnumNetworkAdaptersImpl::pointRecordsAtStorage() {
    records.clear();
    records.reserve(storage.size());
    for (_NETWORK_ADAPTER_INFO& record : storage) {
        records.push_back(&record);
    }
}

INetworkAdaptersImpl::~INetworkAdaptersImpl() { dropCurrentEnum(); }

// The member is cleared before Release, so no call can reach a released enumerator through
// currentEnum.
void INetworkAdaptersImpl::dropCurrentEnum() {
    IEnumNetworkAdaptersImpl* old = currentEnum;
    currentEnum = nullptr;
    if (old != nullptr) {
        old->Release();
    }
}

HRESULT INetworkAdaptersImpl::get_UseCacheAllowed(short* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = useCacheAllowed ? -1 : 0;
    return S_OK;
}

HRESULT INetworkAdaptersImpl::put_UseCacheAllowed(short value) {
    // Only -1 and 0 are accepted; a value of 1, for example, gives E_INVALIDARG and leaves the
    // setting unchanged.
    if (value != -1 && value != 0) {
        return E_INVALIDARG;
    }
    useCacheAllowed = value == -1;
    return S_OK;
}

HRESULT INetworkAdaptersImpl::synchronize(const char* name, uint32_t filter) {
    // Dropped even when the arguments are then refused, so an earlier result never survives a new
    // call.
    dropCurrentEnum();
    if ((filter & ~VALID_FILTER_BITS) != 0) {
        return E_INVALIDARG;
    }
    const size_t nameLength = name != nullptr ? std::strlen(name) : 0;
    currentEnum = new (std::nothrow) IEnumNetworkAdaptersImpl();
    if (currentEnum == nullptr) {
        return E_OUTOFMEMORY;
    }
    // Without the cache, each call scans the system on its own.
    if (!useCacheAllowed) {
        return currentEnum->enumerateNetworkAdapters(name, nameLength, filter);
    }

    using Cache = IEnumNetworkAdaptersImpl;
    // Held across the lookup, the first scan and takeFromCache, so two callers never both create a
    // cache.
    std::unique_lock<std::recursive_mutex> lock(Cache::cacheEnumNetworkAdaptersLock);
    Cache* created = nullptr;
    Cache* cache = Cache::cacheEnumNetworkAdapters.load();
    if (cache == nullptr) {
        created = new (std::nothrow) Cache();
        if (created == nullptr) {
            return E_OUTOFMEMORY;
        }
        // The cache scans with an empty name and filter 0, so it holds every adapter, loopback
        // included; any later name and filter can then be taken from it.
        const HRESULT scanned = created->enumerateNetworkAdapters(nullptr, 0, 0);
        if (KV_FAILED(scanned)) {
            // created was never stored in the cache pointer, so its Release takes no lock and
            // destroys it.
            lock.unlock();
            created->Release();
            return scanned;
        }
        Cache::cacheEnumNetworkAdapters.store(created);
        cache = created;
    }
    HRESULT result = S_OK;
    try {
        currentEnum->takeFromCache(cache, name, nameLength, filter);
    } catch (const std::bad_alloc&) {
        result = E_OUTOFMEMORY;
    }
    lock.unlock();
    // From now on the cache lives exactly as long as some enumerator holds it.
    if (created != nullptr) {
        // Gives up the creation reference. After this, only currentEnum's source holds the cache;
        // if takeFromCache threw before its AddRef, the cache is destroyed here.
        created->Release();
    }
    return result;
}

HRESULT INetworkAdaptersImpl::Enum(IEnumNetworkAdapters** out, uint32_t flags) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    // The flags act as the filter; the caller gets its own reference, and this object keeps its
    // own until the next call.
    const HRESULT result = synchronize(nullptr, flags);
    if (KV_FAILED(result)) {
        return result;
    }
    currentEnum->AddRef();
    *out = currentEnum;
    return S_OK;
}

HRESULT INetworkAdaptersImpl::GetNetworkAdapterInfo(_NETWORK_ADAPTER_INFO* info) {
    if (info == nullptr) {
        return E_POINTER;
    }
    if (info->name == nullptr || info->name[0] == '\0') {
        return E_INVALIDARG;
    }
    try {
        // The name may point into texts of currentEnum, which synchronize
        // releases: copy it first.
        const std::string name = info->name;
        const uint32_t filter = info->flags;
        // Cleared before the query, so a missing adapter leaves info zeroed.
        std::memset(info, 0, sizeof(*info));
        const HRESULT result = synchronize(name.c_str(), filter);
        if (KV_FAILED(result)) {
            return result;
        }
        // Matching is by prefix, so "eth" can return "eth0"; when nothing matches, this gives
        // S_FALSE and info stays zeroed.
        return currentEnum->Next(1, info, nullptr);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT INetworkAdaptersImpl::IsNetworkAdapterUp(const char* name, uint32_t flags) {
    if (name == nullptr || name[0] == '\0') {
        return E_INVALIDARG;
    }
    try {
        const std::string ownName = name; // may point into texts synchronize releases
        const HRESULT result = synchronize(ownName.c_str(), flags & ~NETWORK_ADAPTER_UP);
        if (KV_FAILED(result)) {
            return result;
        }
        _NETWORK_ADAPTER_INFO record{};
        // No matching adapter also gives S_FALSE, the same answer as a down adapter.
        if (currentEnum->Next(1, &record, nullptr) != S_OK) {
            return S_FALSE;
        }
        return (record.flags & NETWORK_ADAPTER_UP) != 0 ? S_OK : S_FALSE;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

int CreateNetworkAdaptersInstance(IUnknown*& out) { return createServiceObject<INetworkAdaptersImpl>(out); }

static RegisterKelvoraInterface __register_kelvora_interfaceINetworkAdapters(IID_INetworkAdapters,
                                                                             CreateNetworkAdaptersInstance);
