// POSIX bodies of the publisher of the "KvGetClassObject" variable; the
// Windows build brings its own in platform/windows/.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "platform/kvcom.hpp"

namespace {

constexpr const char* ENTRY_NAME = "KvGetClassObject";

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

KvClassObjectPublisher::KvClassObjectPublisher() {
    // The first copy of the library loaded in a process keeps the variable,
    // so all plug-ins of the process reach one registry.
    const char* present = std::getenv(KV_GET_CLASS_OBJECT_VARIABLE);
    if (present != nullptr && namesLoadedEntryPoint(present)) {
        return;
    }
    char text[17];
    kvGetClassObjectAddressText(text);
    setenv(KV_GET_CLASS_OBJECT_VARIABLE, text, 1);
}

KvClassObjectPublisher::~KvClassObjectPublisher() {
    // Once the library is unloaded the address names unmapped memory: a
    // plug-in loaded later would jump there. A value that names another copy
    // of the library, or that someone else set, is not ours to remove.
    const char* present = std::getenv(KV_GET_CLASS_OBJECT_VARIABLE);
    char text[17];
    kvGetClassObjectAddressText(text);
    if (present != nullptr && std::strcmp(present, text) == 0) {
        unsetenv(KV_GET_CLASS_OBJECT_VARIABLE);
    }
}
