#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>

#include "kelvora/platform/kvcom.hpp"

// What a service registers: sets out to null, then to a new object with one
// reference on success; on failure releases what it built and leaves out null.
typedef int (*KelvoraInterfaceCreator)(IUnknown*& out);

// The registry, keyed by castIIDToString of the identifier. Created by the
// first registration and never freed, so registrations work in any order of
// static initialisation; written only then and read without a lock later.
extern std::map<std::string, KelvoraInterfaceCreator>* kelvoraInterfacesMapPtr;

// Enters creator for iid unless iid already has one (the first stays).
// Constructed by one static registrar object per service identifier.
class RegisterKelvoraInterface {
public:
    RegisterKelvoraInterface(const _GUID& iid, KelvoraInterfaceCreator creator);
};

// "{XXXXXXXX-XXXX-XXXX-XXXXXXXXXXXXXXXX}", upper-case: the registry key and
// the form log records show.
std::string castIIDToString(const _GUID& iid);

// value in upper-case hexadecimal, zero-filled to twice its byte size; 8-bit
// types give their number, not their character.
template <class T>
std::string castIntToHex(T value) {
    static_assert(std::is_integral_v<T>, "castIntToHex takes integers");
    constexpr char digits[] = "0123456789ABCDEF";
    using U = std::make_unsigned_t<T>;
    U bits = static_cast<U>(value);
    std::string text(sizeof(T) * 2, '0');
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        *it = digits[bits & 0xF];
        bits = static_cast<U>(bits >> 4);
    }
    return text;
}

// The variable's value that names this library's KvGetClassObject: 16
// upper-case hexadecimal digits and the terminating zero. Allocates nothing,
// so unloading can use it.
void kvGetClassObjectAddressText(char (&text)[17]);

// Publishes the address of KvGetClassObject in the environment variable when
// constructed at load, and removes it again at unload while it still holds
// that address. Each system has its own bodies (class_object_variable.cpp):
// the POSIX one keeps a value that names a loaded copy of this library, the
// Windows one always replaces it.
struct KvClassObjectPublisher {
    KvClassObjectPublisher();
    ~KvClassObjectPublisher();
};
static_assert(sizeof(KvClassObjectPublisher) == 1, "exported as a one-byte object");

// The one publisher, exported so its presence shows in the symbol table.
extern "C" KV_API KvClassObjectPublisher __registerKvGetClassObject;
