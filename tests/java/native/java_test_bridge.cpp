// Native side of the Java tests and benchmarks: calls the binding's callback
// objects the way a plug-in does (on a thread of its own, or on the calling
// thread), builds results from raw bytes no Java string could carry, and
// scripts the simulated plug-in. Built from the public headers only, like a
// plug-in; the objects it hands to Java are freed through the library's
// delete exports.

#include <jni.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kelvora/core/callbacks.hpp"
#include "kelvora/core/kelvora_accessor.hpp"
#include "kelvora/core/result.hpp"
#include "sim_plugin/sim_plugin_access.hpp"

namespace {

std::atomic<bool> nativeThreadStayedAttached{false};
std::atomic<bool> nativeThreadThrew{false};

std::string textOf(JNIEnv* env, jstring text) {
    const char* chars = env->GetStringUTFChars(text, nullptr);
    std::string copy = chars != nullptr ? chars : "";
    if (chars != nullptr) {
        env->ReleaseStringUTFChars(text, chars);
    }
    return copy;
}

// Runs `work` on a new native thread, then notes whether the thread was left
// attached to the virtual machine and whether a C++ exception came out.
template <typename Work>
void onNativeThread(JNIEnv* env, Work work) {
    JavaVM* vm = nullptr;
    env->GetJavaVM(&vm);
    std::thread thread([&] {
        try {
            work();
            nativeThreadThrew = false;
        } catch (...) {
            nativeThreadThrew = true;
        }
        void* attached = nullptr;
        nativeThreadStayedAttached = vm->GetEnv(&attached, JNI_VERSION_1_2) != JNI_EDETACHED;
    });
    thread.join();
}

jlong address(kvc::Result* result) {
    return static_cast<jlong>(reinterpret_cast<intptr_t>(result));
}

template <typename T>
T* object(jlong address) {
    return reinterpret_cast<T*>(static_cast<intptr_t>(address));
}

} // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_velquor_kelvora_TestBridge_transferOnNativeThread(JNIEnv* env, jclass, jlong callback,
                                                                                     jint info, jint data) {
    kvc::ResultVoid result(kvc::KvcErrorCode::GeneralError, "not called");
    onNativeThread(env, [&] {
        result = object<kvc::KvcDataTransferCallback>(callback)->callback(static_cast<kvc::DataTransferInfo>(info), data);
    });
    return address(new kvc::ResultVoid(result));
}

JNIEXPORT jboolean JNICALL Java_com_velquor_kelvora_TestBridge_lastNativeThreadStayedAttached(JNIEnv*, jclass) {
    return nativeThreadStayedAttached ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_velquor_kelvora_TestBridge_lastNativeThreadThrew(JNIEnv*, jclass) {
    return nativeThreadThrew ? JNI_TRUE : JNI_FALSE;
}

// Logs `times` records through the callback and answers the nanoseconds it
// took, on a new native thread or on the calling Java thread.
JNIEXPORT jlong JNICALL Java_com_velquor_kelvora_TestBridge_logOnNativeThread(JNIEnv* env, jclass, jlong callback,
                                                                                jstring text, jint times) {
    const std::string payload = textOf(env, text);
    long long nanoseconds = 0;
    onNativeThread(env, [&] {
        const auto start = std::chrono::steady_clock::now();
        for (jint i = 0; i < times; ++i) {
            object<kvc::KvcLoggingCallback>(callback)->callback(payload, payload + "\n", "kelvora_test", 2, 1, 7);
        }
        nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                          .count();
    });
    return nanoseconds;
}

JNIEXPORT jlong JNICALL Java_com_velquor_kelvora_TestBridge_logOnCallingThread(JNIEnv* env, jclass, jlong callback,
                                                                                 jstring text, jint times) {
    const std::string payload = textOf(env, text);
    const auto start = std::chrono::steady_clock::now();
    for (jint i = 0; i < times; ++i) {
        object<kvc::KvcLoggingCallback>(callback)->callback(payload, payload + "\n", "kelvora_test", 2, 1, 7);
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

// Logs one record through each of two callbacks in one native call, as a
// plug-in that checks nothing would.
JNIEXPORT void JNICALL Java_com_velquor_kelvora_TestBridge_logThroughBoth(JNIEnv* env, jclass, jlong first,
                                                                            jlong second, jstring text) {
    const std::string payload = textOf(env, text);
    object<kvc::KvcLoggingCallback>(first)->callback(payload, payload, "kelvora_test", 2, 1, 7);
    object<kvc::KvcLoggingCallback>(second)->callback(payload, payload, "kelvora_test", 2, 1, 7);
}

// A ResultString holding exactly these bytes as its payload.
JNIEXPORT jlong JNICALL Java_com_velquor_kelvora_TestBridge_newResultString(JNIEnv* env, jclass, jbyteArray bytes) {
    std::string text(static_cast<size_t>(env->GetArrayLength(bytes)), '\0');
    env->GetByteArrayRegion(bytes, 0, static_cast<jsize>(text.size()), reinterpret_cast<jbyte*>(text.data()));
    return address(new kvc::ResultString(text, false));
}

// The bytes of a ResultString's payload as the library holds them.
JNIEXPORT jbyteArray JNICALL Java_com_velquor_kelvora_TestBridge_payloadBytes(JNIEnv* env, jclass, jlong result) {
    const std::string text = object<kvc::ResultString>(result)->getResult();
    jbyteArray bytes = env->NewByteArray(static_cast<jsize>(text.size()));
    if (bytes != nullptr) {
        env->SetByteArrayRegion(bytes, 0, static_cast<jsize>(text.size()), reinterpret_cast<const jbyte*>(text.data()));
    }
    return bytes;
}

// The benchmarks' baseline: a JNI call that allocates one object and does
// nothing else.
JNIEXPORT jlong JNICALL Java_com_velquor_kelvora_TestBridge_emptyCall(JNIEnv*, jclass) {
    return address(new kvc::ResultInt(0));
}

// The same readNumber made on the accessor from C++, `times` times: the part
// of a Java call that is the library's and the plug-in's, not the binding's.
JNIEXPORT jlong JNICALL Java_com_velquor_kelvora_TestBridge_readNumberNatively(JNIEnv* env, jclass, jlong accessor,
                                                                                 jlong handle, jlong index, jint times,
                                                                                 jstring plugin) {
    kvsim::Control* control = kvsim::controlOf(textOf(env, plugin));
    const auto start = std::chrono::steady_clock::now();
    for (jint i = 0; i < times; ++i) {
        const kvc::ResultInt result =
            object<kvc::KelvoraAccessor>(accessor)->readNumber(*object<kvc::DeviceHandle>(handle), *object<kvc::OdIndex>(index));
        (void)result;
        if (i % 4096 == 0 && control != nullptr) {
            control->clearJournal();
        }
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

JNIEXPORT void JNICALL Java_com_velquor_kelvora_TestBridge_clearSimJournal(JNIEnv* env, jclass, jstring plugin) {
    if (kvsim::Control* control = kvsim::controlOf(textOf(env, plugin))) {
        control->clearJournal();
    }
}

} // extern "C"
