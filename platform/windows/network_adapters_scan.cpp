// Windows body of the adapter scan that fills an enumerator; the service
// objects, the filter and the cache are those of network_adapters_impl.
#include "platform/network_adapters_impl.hpp"
#include "platform/windows/adapter_addresses.hpp"

#include <new>

HRESULT IEnumNetworkAdaptersImpl::enumerateNetworkAdapters(const char* name, size_t nameLength, uint32_t filter) {
    try {
        return platform::windows::scanAdapterAddresses(filter, [&](platform::windows::AdapterEntry& entry) {
            // The whole adapter is judged, as the cache path judges it.
            if (!isTaken(entry.name.c_str(), entry.info.flags, name, nameLength, filter)) {
                return S_OK;
            }
            entry.info.name = intern(entry.name.c_str());
            entry.info.description = intern(entry.description.c_str());
            if (entry.info.name == nullptr || entry.info.description == nullptr) {
                return E_OUTOFMEMORY;
            }
            storage.push_back(entry.info);
            pointRecordsAtStorage();
            return S_OK;
        });
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
