/*
 * Keeps the registry of service creators and serves KvGetClassObject, which turns an interface
 * identifier into a new service object. Static registrars fill the map under the identifier's
 * text. KvGetClassObject builds the same text, runs the creator found under it and logs failures
 * when given a logger. It catches every exception, so only a code, with out null, leaves it.
 */
#include "platform/kvcom.hpp"

#include <cinttypes>
#include <cstdio>
#include <exception>
#include <new>

#include <fmt/format.h>

std::map<std::string, KelvoraInterfaceCreator>* kelvoraInterfacesMapPtr = nullptr;

RegisterKelvoraInterface::RegisterKelvoraInterface(const _GUID& iid, KelvoraInterfaceCreator creator) {
    if (kelvoraInterfacesMapPtr == nullptr) {
        kelvoraInterfacesMapPtr = new std::map<std::string, KelvoraInterfaceCreator>();
    }
    // emplace leaves an existing entry in place, so a later registration for the same identifier
    // is ignored.
    kelvoraInterfacesMapPtr->emplace(castIIDToString(iid), creator);
}

std::string castIIDToString(const _GUID& iid) {
    // castIntToHex pads each field to twice its byte size. Data4's bytes follow the third dash as
    // two digits each, with no separator between them.
    std::string text = "{" + castIntToHex(iid.Data1) + "-" + castIntToHex(iid.Data2) + "-" +
                       castIntToHex(iid.Data3) + "-";
    for (uint8_t byte : iid.Data4) {
        text += castIntToHex(byte);
    }
    return text + "}";
}

namespace {

constexpr const char* ENTRY_NAME = "KvGetClassObject";

HRESULT createByIdentifier(IUnknown*& out, const std::string& iidText) {
    if (kelvoraInterfacesMapPtr == nullptr) {
        return E_NOINTERFACE;
    }
    auto entry = kelvoraInterfacesMapPtr->find(iidText);
    if (entry == kelvoraInterfacesMapPtr->end()) {
        return E_NOINTERFACE;
    }
    return entry->second(out);
}

} // namespace

HRESULT KvGetClassObject(IUnknown*& out, const _GUID& iid, const std::shared_ptr<spdlog::logger>& logger) {
    out = nullptr;
    std::string callName;
    try {
        const std::string iidText = castIIDToString(iid);
        callName = fmt::format("{}({})", ENTRY_NAME, iidText);
        if (logger) {
            logger->trace("{}", callName);
        }
        const HRESULT result = createByIdentifier(out, iidText);
        // A failed creator's out is nulled again whatever it left. E_NOINTERFACE is logged only as
        // a warning; other failures are logged as errors, with the code in eight hex digits.
        if (KV_FAILED(result)) {
            out = nullptr;
            if (logger) {
                if (result == E_NOINTERFACE) {
                    logger->warn("{}: E_NOINTERFACE", callName);
                } else {
                    logger->error("{}: {:08X}", callName, static_cast<uint32_t>(result));
                }
            }
        }
        return result;
    } catch (const std::bad_alloc&) {
        out = nullptr;
        // Logging may itself throw; that is swallowed so the entry still returns its code.
        // callName is empty when the failure came before it was formatted, so the bare entry name
        // is logged.
        try {
            if (logger) {
                logger->error("{}: E_OUTOFMEMORY", callName.empty() ? ENTRY_NAME : callName);
            }
        } catch (...) {
        }
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        out = nullptr;
        try {
            if (logger) {
                logger->error("{}: E_UNEXPECTED (cause: {})", callName.empty() ? ENTRY_NAME : callName, e.what());
            }
        } catch (...) {
        }
        return E_UNEXPECTED;
    } catch (...) {
        out = nullptr;
        try {
            if (logger) {
                logger->error("{}: E_UNEXPECTED (cause: unknown exception)",
                              callName.empty() ? ENTRY_NAME : callName);
            }
        } catch (...) {
        }
        return E_UNEXPECTED;
    }
}

void kvGetClassObjectAddressText(char (&text)[17]) {
    std::snprintf(text, sizeof(text), "%016" PRIX64,
                  static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&KvGetClassObject)));
}

KvClassObjectPublisher __registerKvGetClassObject;
