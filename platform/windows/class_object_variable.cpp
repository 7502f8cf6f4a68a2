// Windows bodies of the publisher of the "KvGetClassObject" variable: the
// value is always replaced with this library's address.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kvcom.hpp"

namespace {

// Both copies of the environment: the process's own, which GetEnvironment-
// Variable and newly loaded modules read, and the C runtime's, which getenv
// of modules sharing our runtime reads.
void setVariable(const char* value) {
    ::SetEnvironmentVariableA(KV_GET_CLASS_OBJECT_VARIABLE, value);
    const std::string assignment = std::string(KV_GET_CLASS_OBJECT_VARIABLE) + "=" + (value != nullptr ? value : "");
    ::_putenv(assignment.c_str());
}

} // namespace

KvClassObjectPublisher::KvClassObjectPublisher() {
    try {
        char text[17];
        kvGetClassObjectAddressText(text);
        setVariable(text);
    } catch (...) {
        // Nothing leaves a load-time initialiser; plug-ins then find no
        // services, which they report.
    }
}

KvClassObjectPublisher::~KvClassObjectPublisher() {
    // Once the library is unloaded the address names unmapped memory: a
    // plug-in loaded later would jump there. A value someone else set since
    // is not ours to remove.
    char present[32] = {};
    const DWORD length = ::GetEnvironmentVariableA(KV_GET_CLASS_OBJECT_VARIABLE, present, sizeof(present));
    char text[17];
    kvGetClassObjectAddressText(text);
    if (length == 16 && std::strcmp(present, text) == 0) {
        try {
            setVariable(nullptr);
        } catch (...) {
        }
    }
}
