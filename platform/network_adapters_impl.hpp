#pragma once

#include <atomic>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "kelvora/platform/network_adapters.hpp"
#include "platform/intfimpl.hpp"

// A list of adapter records. Either it made its own scan and owns records and
// texts (source null), or it was filtered from the shared cache enumerator,
// holds a reference to it in source and points into its records.
class IEnumNetworkAdaptersImpl : public InterfaceImplementationT<IEnumNetworkAdapters, &IID_IEnumNetworkAdapters> {
public:
    IEnumNetworkAdaptersImpl() = default;
    ~IEnumNetworkAdaptersImpl() override;

    // Take the cache lock when this is the shared cache, so that its last
    // release, destruction and the clearing of the cache pointer are one step.
    kv_refcount_t AddRef() override;
    kv_refcount_t Release() override;

    HRESULT Next(uint32_t count, _NETWORK_ADAPTER_INFO* out, uint32_t* fetched) override;
    HRESULT Skip(uint32_t n) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumNetworkAdapters** out) override;

    // Scans the system's adapters into this empty enumerator, keeping those
    // whose name begins with the first nameLength bytes of name and that the
    // filter takes. S_OK also when none is found; 0x80070000|errno when the
    // system's list fails; E_OUTOFMEMORY. Changes no interface setting.
    HRESULT enumerateNetworkAdapters(const char* name, size_t nameLength, uint32_t filter);

    // Points this empty enumerator at the records of cache that the name and
    // filter take, and holds a reference to cache. Call with the cache lock.
    void takeFromCache(IEnumNetworkAdaptersImpl* cache, const char* name, size_t nameLength, uint32_t filter);

    // The one filter rule of the scan and the cache path.
    static bool isTaken(const char* recordName, uint32_t recordFlags, const char* name, size_t nameLength,
                        uint32_t filter);

    // The shared cache enumerator (no reference of its own: it lives while
    // some enumerator holds it as source) and the lock that guards it.
    static std::atomic<IEnumNetworkAdaptersImpl*> cacheEnumNetworkAdapters;
    static std::recursive_mutex cacheEnumNetworkAdaptersLock;

private:
    // The stored copy of text, stored once per distinct text.
    const char* intern(const char* text);
    _NETWORK_ADAPTER_INFO* findOwned(const char* interfaceName);
    // records[i] = &storage[i] for every i.
    void pointRecordsAtStorage();

    uint32_t cursor = 0;
    IEnumNetworkAdaptersImpl* source = nullptr;
    std::vector<_NETWORK_ADAPTER_INFO*> records;
    std::vector<_NETWORK_ADAPTER_INFO> storage;
    std::list<std::string> strings;
};

// The network-adapter service object.
class INetworkAdaptersImpl : public InterfaceImplementationT<INetworkAdapters, &IID_INetworkAdapters> {
public:
    INetworkAdaptersImpl() = default;
    ~INetworkAdaptersImpl() override;

    HRESULT get_UseCacheAllowed(short* out) override;
    HRESULT put_UseCacheAllowed(short value) override;
    HRESULT Enum(IEnumNetworkAdapters** out, uint32_t flags) override;
    HRESULT GetNetworkAdapterInfo(_NETWORK_ADAPTER_INFO* info) override;
    HRESULT IsNetworkAdapterUp(const char* name, uint32_t flags) override;

private:
    // Replaces currentEnum with the adapters that name (may be null) and
    // filter take, from the shared cache or from a scan of its own.
    HRESULT synchronize(const char* name, uint32_t filter);
    void dropCurrentEnum();

    bool useCacheAllowed = true;
    IEnumNetworkAdaptersImpl* currentEnum = nullptr;
};

// The creator registered for IID_INetworkAdapters: a new service object with
// the cache allowed. E_OUTOFMEMORY.
int CreateNetworkAdaptersInstance(IUnknown*& out);
