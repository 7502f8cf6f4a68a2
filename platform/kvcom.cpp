#include "platform/kvcom.hpp"

#include <dlfcn.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include <fmt/format.h>

std::map<std::string, KelvoraInterfaceCreator>* kelvoraInterfacesMapPtr = nullptr;

RegisterKelvoraInterface::RegisterKelvoraInterface(const _GUID& iid, KelvoraInterfaceCreator creator) {
    if (kelvoraInterfacesMapPtr == nullptr) {
        kelvoraInterfacesMapPtr = new std::map<std::string, KelvoraInterfaceCreator>();
    }
    kelvoraInterfacesMapPtr->emplace(castIIDToString(iid), creator);
}

std::string castIIDToString(const _GUID& iid) {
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

namespace {

const char* baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// True when text is 16 upper-case hexadecimal digits naming the address of
// a KvGetClassObject that is loaded in this process, either ours or that of
// another copy of this library. Anything else (inherited from a parent
// process, stale after an unload, foreign) must not survive: plug-ins would
// jump to it.
bool namesLoadedEntryPoint(const char* text) {
    if (std::strlen(text) != 16) {
        return false;
    }
    uintptr_t address = 0;
    for (int i = 0; i < 16; ++i) {
        const char c = text[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        address = (address << 4) | digit;
    }
    const auto own = reinterpret_cast<uintptr_t>(&KvGetClassObject);
    if (address == own) {
        return true;
    }
    Dl_info found{};
    Dl_info ours{};
    if (dladdr(reinterpret_cast<void*>(address), &found) == 0 || found.dli_sname == nullptr ||
        found.dli_fname == nullptr || reinterpret_cast<uintptr_t>(found.dli_saddr) != address ||
        std::strcmp(found.dli_sname, ENTRY_NAME) != 0) {
        return false;
    }
    if (dladdr(reinterpret_cast<void*>(own), &ours) == 0 || ours.dli_fname == nullptr) {
        return false;
    }
    return std::strcmp(baseName(found.dli_fname), baseName(ours.dli_fname)) == 0;
}

} // namespace

namespace {

// The variable's value that names this library's entry point.
struct EntryPointText {
    EntryPointText() {
        std::snprintf(text, sizeof(text), "%016" PRIX64,
                      static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&KvGetClassObject)));
    }
    char text[17];
};

} // namespace

KvClassObjectPublisher::KvClassObjectPublisher() {
    // The first copy of the library loaded in a process keeps the variable,
    // so all plug-ins of the process reach one registry.
    const char* present = std::getenv(KV_GET_CLASS_OBJECT_VARIABLE);
    if (present != nullptr && namesLoadedEntryPoint(present)) {
        return;
    }
    setenv(KV_GET_CLASS_OBJECT_VARIABLE, EntryPointText().text, 1);
}

KvClassObjectPublisher::~KvClassObjectPublisher() {
    // Once the library is unloaded the address names unmapped memory: a
    // plug-in loaded later would jump there. A value that names another copy
    // of the library, or that someone else set, is not ours to remove.
    const char* present = std::getenv(KV_GET_CLASS_OBJECT_VARIABLE);
    if (present != nullptr && std::strcmp(present, EntryPointText().text) == 0) {
        unsetenv(KV_GET_CLASS_OBJECT_VARIABLE);
    }
}

KvClassObjectPublisher __registerKvGetClassObject;
