#include "java/jni_support.hpp"

#include <atomic>
#include <climits>
#include <new>
#include <stdexcept>

#include "java/swig_director.hpp"
#include "java/utf16.hpp"

namespace kvjava {
namespace {

struct ExceptionRow {
    int code;
    const char* javaClass;
};

// Searched in order; the row with code 0 ends the table and is the fallback.
constexpr ExceptionRow JAVA_EXCEPTIONS[] = {
    {OUT_OF_MEMORY, "java/lang/OutOfMemoryError"},
    {IO, "java/io/IOException"},
    {RUNTIME, "java/lang/RuntimeException"},
    {INDEX_OUT_OF_BOUNDS, "java/lang/IndexOutOfBoundsException"},
    {ARITHMETIC, "java/lang/ArithmeticException"},
    {ILLEGAL_ARGUMENT, "java/lang/IllegalArgumentException"},
    {NULL_POINTER, "java/lang/NullPointerException"},
    {DIRECTOR_PURE_VIRTUAL, "java/lang/RuntimeException"},
    {UNKNOWN_ERROR, "java/lang/UnknownError"},
    {ILLEGAL_STATE, "java/lang/IllegalStateException"},
    {0, "java/lang/UnknownError"},
};

// Local references made here are released at once: exports and upcalls may
// run many of these in one native frame.
struct LocalRef {
    JNIEnv* env;
    jobject object;
    ~LocalRef() {
        if (object != nullptr) {
            env->DeleteLocalRef(object);
        }
    }
};

// java.math.BigInteger and the two members the conversions use, looked up
// once: a class look-up per logging upcall would cost more than the upcall.
struct BigIntegerClass {
    jclass javaClass = nullptr;
    jmethodID fromBytes = nullptr;
    jmethodID toByteArray = nullptr;
};

const BigIntegerClass* bigIntegerClass(JNIEnv* env) {
    static std::atomic<const BigIntegerClass*> cached{nullptr};
    if (const BigIntegerClass* known = cached.load(std::memory_order_acquire)) {
        return known;
    }
    LocalRef found{env, env->FindClass("java/math/BigInteger")};
    if (found.object == nullptr) {
        return nullptr;
    }
    auto* looked = new (std::nothrow) BigIntegerClass;
    if (looked == nullptr) {
        throwJavaException(env, OUT_OF_MEMORY, "no memory for the BigInteger class");
        return nullptr;
    }
    looked->fromBytes = env->GetMethodID(static_cast<jclass>(found.object), "<init>", "([B)V");
    looked->toByteArray = looked->fromBytes != nullptr
                              ? env->GetMethodID(static_cast<jclass>(found.object), "toByteArray", "()[B")
                              : nullptr;
    looked->javaClass = looked->toByteArray != nullptr ? static_cast<jclass>(env->NewGlobalRef(found.object)) : nullptr;
    if (looked->javaClass == nullptr) {
        delete looked;
        return nullptr;
    }
    const BigIntegerClass* expected = nullptr;
    if (!cached.compare_exchange_strong(expected, looked, std::memory_order_acq_rel)) {
        env->DeleteGlobalRef(looked->javaClass); // another thread was first
        delete looked;
        return expected;
    }
    return looked;
}

// A new Java string of the UTF-8 text. Null when it cannot be made: with
// the virtual machine's failure pending, or with `failure` set (and nothing
// pending) when this side has no memory for it.
jstring newJavaStringOf(JNIEnv* env, std::string_view text, const char*& failure) noexcept {
    try {
        const std::u16string utf16 = utf8ToUtf16(text.data(), text.size());
        if (utf16.size() > static_cast<std::size_t>(INT_MAX)) {
            failure = "text too long for a Java string";
            return nullptr;
        }
        return env->NewString(reinterpret_cast<const jchar*>(utf16.data()), static_cast<jsize>(utf16.size()));
    } catch (const std::bad_alloc&) {
        failure = "no memory for a Java string";
        return nullptr;
    }
}

void throwByCode(JNIEnv* env, int code, std::string_view message) noexcept {
    if (env == nullptr) {
        return;
    }
    const ExceptionRow* row = JAVA_EXCEPTIONS;
    while (row->code != code && row->code != 0) {
        ++row;
    }
    env->ExceptionClear();
    LocalRef javaClass{env, env->FindClass(row->javaClass)};
    if (javaClass.object == nullptr) {
        return; // the look-up's own error stays pending
    }
    if (throwWithMessage(env, static_cast<jclass>(javaClass.object), message)) {
        return;
    }
    // No memory for the Java string of the message (an out-of-memory report
    // itself, most likely): the class counts more than the exact text.
    env->ExceptionClear();
    try {
        const std::string text(message);
        env->ThrowNew(static_cast<jclass>(javaClass.object), text.c_str());
    } catch (const std::bad_alloc&) {
        env->ThrowNew(static_cast<jclass>(javaClass.object), nullptr);
    }
}

} // namespace

void throwJavaException(JNIEnv* env, int code, const char* message) noexcept {
    throwByCode(env, code, message != nullptr ? std::string_view(message) : std::string_view());
}

void throwJavaException(JNIEnv* env, int code, std::string_view message) noexcept {
    throwByCode(env, code, message);
}

bool throwWithMessage(JNIEnv* env, jclass javaClass, std::string_view message) noexcept {
    jmethodID fromMessage = env->GetMethodID(javaClass, "<init>", "(Ljava/lang/String;)V");
    if (fromMessage == nullptr) {
        return false;
    }
    const char* failure = nullptr;
    LocalRef text{env, newJavaStringOf(env, message, failure)};
    if (text.object == nullptr) {
        return false;
    }
    LocalRef exception{env, env->NewObject(javaClass, fromMessage, text.object)};
    if (exception.object == nullptr) {
        return false;
    }
    return env->Throw(static_cast<jthrowable>(exception.object)) == JNI_OK;
}

jstring newJavaString(JNIEnv* env, const std::string& text) noexcept {
    const char* failure = nullptr;
    jstring string = newJavaStringOf(env, text, failure);
    if (failure != nullptr) {
        throwJavaException(env, OUT_OF_MEMORY, failure);
    }
    return string;
}

bool copyJavaString(JNIEnv* env, jstring string, std::string& text, LoneSurrogate lone) noexcept {
    try {
        const jsize length = env->GetStringLength(string);
        std::u16string utf16(static_cast<std::size_t>(length), u'\0');
        env->GetStringRegion(string, 0, length, reinterpret_cast<jchar*>(utf16.data()));
        if (env->ExceptionCheck()) {
            return false;
        }
        text = utf16ToUtf8(utf16.data(), utf16.size(), lone);
        return true;
    } catch (const std::bad_alloc&) {
        throwJavaException(env, OUT_OF_MEMORY, "no memory for a copy of a Java string");
        return false;
    }
}

jobject newBigInteger(JNIEnv* env, uint64_t value) noexcept {
    // A leading zero byte keeps every value non-negative.
    jbyte bytes[9];
    bytes[0] = 0;
    for (int i = 1; i <= 8; ++i) {
        bytes[i] = static_cast<jbyte>(value >> (8 * (8 - i)));
    }
    LocalRef array{env, env->NewByteArray(9)};
    if (array.object == nullptr) {
        return nullptr;
    }
    env->SetByteArrayRegion(static_cast<jbyteArray>(array.object), 0, 9, bytes);
    const BigIntegerClass* bigInteger = bigIntegerClass(env);
    if (bigInteger == nullptr) {
        return nullptr;
    }
    return env->NewObject(bigInteger->javaClass, bigInteger->fromBytes, array.object);
}

bool bigIntegerToUint64(JNIEnv* env, jobject bigInteger, uint64_t& value) noexcept {
    if (bigInteger == nullptr) {
        throwJavaException(env, NULL_POINTER, "BigInteger null");
        return false;
    }
    const BigIntegerClass* bigIntegerType = bigIntegerClass(env);
    if (bigIntegerType == nullptr) {
        return false;
    }
    LocalRef array{env, env->CallObjectMethod(bigInteger, bigIntegerType->toByteArray)};
    if (env->ExceptionCheck() || array.object == nullptr) {
        return false;
    }
    const jsize length = env->GetArrayLength(static_cast<jbyteArray>(array.object));
    // The value is the sign-extended first byte shifted left by every later
    // byte; with more than eight bytes the first ones are shifted out
    // entirely, so only the last eight count.
    const jsize taken = length > 8 ? 8 : length;
    jbyte bytes[8];
    env->GetByteArrayRegion(static_cast<jbyteArray>(array.object), length - taken, taken, bytes);
    if (env->ExceptionCheck()) {
        return false;
    }
    uint64_t result = 0;
    jsize next = 0;
    if (length > 0 && length <= 8) {
        result = static_cast<uint64_t>(static_cast<int64_t>(bytes[0]));
        next = 1;
    }
    for (; next < taken; ++next) {
        result = (result << 8) | static_cast<uint8_t>(bytes[next]);
    }
    value = result;
    return true;
}

void raiseCaughtException(JNIEnv* env) noexcept {
    try {
        throw;
    } catch (const Swig::DirectorException& e) {
        e.raiseAgain(env);
    } catch (const std::out_of_range& e) {
        throwJavaException(env, INDEX_OUT_OF_BOUNDS, e.what());
    } catch (const std::bad_alloc& e) {
        throwJavaException(env, OUT_OF_MEMORY, e.what());
    } catch (const std::exception& e) {
        throwJavaException(env, RUNTIME, e.what());
    } catch (...) {
        throwJavaException(env, RUNTIME, "Unknown native exception");
    }
}

} // namespace kvjava
