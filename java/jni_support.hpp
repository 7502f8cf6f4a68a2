#pragma once

#include <jni.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "java/utf16.hpp"

// The small runtime every export of the binding shares: raising Java
// exceptions, crossing texts and unsigned 64-bit numbers, and the exception
// barrier. Every function here checks the JNI calls it makes: when one fails
// it returns its "nothing" value with the virtual machine's exception left
// pending, and none of them throws a C++ exception.
namespace kvjava {

// The codes of SWIG's exception table, in its order; 0 is the fallback row.
enum ExceptionCode : int {
    OUT_OF_MEMORY = 1,
    IO = 2,
    RUNTIME = 3,
    INDEX_OUT_OF_BOUNDS = 4,
    ARITHMETIC = 5,
    ILLEGAL_ARGUMENT = 6,
    NULL_POINTER = 7,
    DIRECTOR_PURE_VIRTUAL = 8,
    UNKNOWN_ERROR = 9,
    ILLEGAL_STATE = 10,
};

// Replaces any pending Java exception with a new one of the class the code
// names ("java/lang/UnknownError" for a code not in the table). Does nothing
// without an environment, which an upcall on a thread that could not be
// attached has none of.
// The message crosses as every text does, UTF-8 to UTF-16: NUL and
// characters outside the Basic Multilingual Plane survive.
void throwJavaException(JNIEnv* env, int code, const char* message) noexcept;
void throwJavaException(JNIEnv* env, int code, std::string_view message) noexcept;

// Makes a new exception of the class from the message (as above) the
// pending one. False when the class has no constructor from a String or the
// exception cannot be made (what is pending then is the virtual machine's).
bool throwWithMessage(JNIEnv* env, jclass javaClass, std::string_view message) noexcept;

// A new Java string holding the text as UTF-16; bytes that are not UTF-8
// become U+FFFD. Null when the string cannot be made.
jstring newJavaString(JNIEnv* env, const std::string& text) noexcept;

// Copies a non-null Java string into `text` as UTF-8 (unpaired surrogates
// become U+FFFD, or in a path their own bytes and a NUL). False when its
// characters cannot be had.
bool copyJavaString(JNIEnv* env, jstring string, std::string& text,
                    LoneSurrogate lone = LoneSurrogate::Replaced) noexcept;

// A new java.math.BigInteger of the value, never negative. Null when it
// cannot be made.
jobject newBigInteger(JNIEnv* env, uint64_t value) noexcept;

// The low 64 bits of the two's complement of a BigInteger: -1 gives
// 0xFFFFFFFFFFFFFFFF, 2^64 + 5 gives 5. A null object raises
// NullPointerException "BigInteger null". False when nothing was stored.
bool bigIntegerToUint64(JNIEnv* env, jobject bigInteger, uint64_t& value) noexcept;

// Data-member setters (<Class>_<member>_set) change nothing when given a
// receiver address of 0. The array's element setter MacAddress_set is a
// method like any other.
constexpr bool isMemberSetter(std::string_view symbol) {
    constexpr std::string_view suffix = "_set";
    return symbol.size() > suffix.size() && symbol.substr(symbol.size() - suffix.size()) == suffix &&
           symbol != "MacAddress_set";
}

// True for the exports that handle a receiver address of 0 themselves: the
// data-member setters and the deletes.
constexpr bool toleratesNullReceiver(std::string_view symbol) {
    constexpr std::string_view prefix = "delete_";
    return isMemberSetter(symbol) || symbol.substr(0, prefix.size()) == prefix;
}

// The exception barrier: call inside `catch (...)`. Turns the exception in
// flight into the pending Java exception: a Java exception carried back from
// a callback is raised again, std::out_of_range becomes
// IndexOutOfBoundsException, std::bad_alloc OutOfMemoryError, anything else
// RuntimeException.
void raiseCaughtException(JNIEnv* env) noexcept;

} // namespace kvjava

// Closes a try block opened around an export's work.
#define KV_JAVA_BARRIER(env, failure)            \
    catch (...) {                               \
        ::kvjava::raiseCaughtException(env);    \
        failure;                                \
    }
