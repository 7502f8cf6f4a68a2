#include "java/swig_director.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <new>
#include <thread>

#include "core/logger.hpp"
#include "java/jni_support.hpp"
#include "kelvora/core/callbacks.hpp"

namespace Swig {

namespace {

// Set once the virtual machine shuts down: threads are not attached any more.
std::atomic<bool> vmShuttingDown{false};
// Upcalls on threads this binding attaches, counted from before the look at
// the flag until the detach; and those of this thread (a Java callback may
// delete a director).
std::atomic<int> attachedUpcalls{0};
thread_local int attachedUpcallsHere = 0;
// The arguments the upcalls running on this thread lent to Java, innermost
// last; the glue class keeps the same list of their Java objects.
thread_local int lentArgumentsHere = 0;

// How long the shutdown waits for upcalls already attached: a Java callback
// that never returns must not keep the virtual machine from exiting.
constexpr std::chrono::seconds ATTACHED_UPCALLS_WAIT{2};

bool glueSaysShuttingDown(JNIEnv* env) {
    jclass glue = kvjava::glueClass();
    if (glue == nullptr) {
        return false;
    }
    static const jfieldID flag = [&] {
        const jfieldID found = env->GetStaticFieldID(glue, "shuttingDown", "Z");
        if (found == nullptr) {
            env->ExceptionClear(); // a glue class without the flag never says so
        }
        return found;
    }();
    return flag != nullptr && env->GetStaticBooleanField(glue, flag) == JNI_TRUE;
}

// On a thread with an environment, while a director is destroyed.
void noticeShutdown(JNIEnv* env) {
    if (env == nullptr || vmShuttingDown || !glueSaysShuttingDown(env)) {
        return;
    }
    vmShuttingDown = true;
    const auto deadline = std::chrono::steady_clock::now() + ATTACHED_UPCALLS_WAIT;
    while (attachedUpcalls > attachedUpcallsHere && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

// Room for the local references one upcall makes at most: the Java object,
// its arguments (three texts and a BigInteger for a log record) and what
// describing a Java exception takes.
constexpr jint UPCALL_LOCAL_REFS = 16;

// Takes the pending exception off the thread and describes it as
// "<class>: <message>"; empty when nothing is pending.
static std::string takePendingException(JNIEnv* env) {
    jthrowable pending = env->ExceptionOccurred();
    if (pending == nullptr) {
        return {};
    }
    const DirectorException described(env, pending);
    env->DeleteLocalRef(pending);
    return described.className() + ": " + described.what();
}

// Where a failure on an attached thread is reported. A failing logging
// callback is reported on standard error: logging it would call it again.
void report(const Director* director, const std::string& text) {
    if (dynamic_cast<const kvc::KvcLoggingCallback*>(director) != nullptr) {
        std::fprintf(stderr, "kelvora_java: %s\n", text.c_str());
        return;
    }
    kvlog::Logger::getLogger(kvlog::KELVORA_CORE)->error("{}", text);
}

Director::Director(JNIEnv* jenv) {
    jenv->GetJavaVM(&vm);
}

Director::~Director() {
    JNIEnvWrapper wrapper(this, false);
    noticeShutdown(wrapper.getJNIEnv());
    releaseSelf(wrapper.getJNIEnv());
}

// A weak reference is deleted also when its object was collected: the
// reference itself stays allocated in the virtual machine until deleted, and
// every director the collector frees would leave one behind.
void Director::releaseSelf(JNIEnv* jenv) {
    if (jenv != nullptr && self != nullptr) {
        if (weakSelf) {
            jenv->DeleteWeakGlobalRef(static_cast<jweak>(self));
        } else {
            jenv->DeleteGlobalRef(self);
        }
    }
    self = nullptr;
    weakSelf = true;
}

bool Director::swig_set_self(JNIEnv* jenv, jobject jself, bool memoryOwned, bool weak) {
    if (self != nullptr) {
        return false;
    }
    weakSelf = weak || !memoryOwned;
    if (jself != nullptr) {
        self = weakSelf ? jenv->NewWeakGlobalRef(jself) : jenv->NewGlobalRef(jself);
    }
    return true;
}

jobject Director::swig_get_self(JNIEnv* jenv) const {
    if (jenv == nullptr || self == nullptr) {
        return nullptr;
    }
    return jenv->NewLocalRef(self);
}

void Director::swig_java_change_ownership(JNIEnv* jenv, jobject jself, bool take) {
    if (take && !weakSelf) {
        jenv->DeleteGlobalRef(self);
        self = jenv->NewWeakGlobalRef(jself);
        weakSelf = true;
    } else if (!take && weakSelf) {
        if (self != nullptr) {
            jenv->DeleteWeakGlobalRef(static_cast<jweak>(self));
        }
        self = jenv->NewGlobalRef(jself);
        weakSelf = false;
    }
}

void Director::destroyWhenIdle() {
    if (usersAndDestroy.fetch_or(DESTROY_ASKED) == 0) {
        delete this;
    }
}

void Director::hold() const {
    usersAndDestroy.fetch_add(USER);
}

void Director::letGo() const {
    if (usersAndDestroy.fetch_sub(USER) == USER + DESTROY_ASKED) {
        delete const_cast<Director*>(this);
    }
}

void Director::swig_disconnect_director_self(const char* disconnectMethod) {
    JNIEnvWrapper wrapper(this, false);
    JNIEnv* jenv = wrapper.getJNIEnv();
    jobject object = swig_get_self(jenv);
    LocalRefGuard guard(jenv, object);
    if (object == nullptr || jenv->IsSameObject(object, nullptr) == JNI_TRUE) {
        return;
    }
    jclass objectClass = jenv->GetObjectClass(object);
    LocalRefGuard classGuard(jenv, objectClass);
    jmethodID method = jenv->GetMethodID(objectClass, disconnectMethod, "()V");
    if (method != nullptr) {
        jenv->CallVoidMethod(object, method);
    }
    // A failure stays pending for the Java caller; on an attached thread the
    // wrapper reports it.
}

jclass Director::swig_new_global_ref(JNIEnv* jenv, const char* className) {
    jclass found = jenv->FindClass(className);
    if (found == nullptr) {
        return nullptr;
    }
    auto global = static_cast<jclass>(jenv->NewGlobalRef(found));
    jenv->DeleteLocalRef(found);
    return global;
}

Director::SwigDirectorMethod::SwigDirectorMethod(JNIEnv* jenv, jclass baseclass, const char* name, const char* desc)
    : name(name), desc(desc), methid(jenv->GetMethodID(baseclass, name, desc)) {
    // A missing method leaves the method unusable (no override is ever
    // seen); the connection goes on without the look-up's error.
    if (methid == nullptr) {
        jenv->ExceptionClear();
    }
}

Director::JNIEnvWrapper::JNIEnvWrapper(const Director* director, bool upcall)
    : director(director), vm(director->vm), upcall(upcall), lentBefore(lentArgumentsHere) {
    if (upcall) {
        director->hold();
    }
    if (vm == nullptr) {
        return;
    }
    void* found = nullptr;
    const jint status = vm->GetEnv(&found, JNI_VERSION_1_2);
    const bool attaching = status == JNI_EDETACHED;
    if (attaching) {
        // Counted before the flag is read: the shutdown sees either the
        // count or this upcall sees the flag.
        ++attachedUpcalls;
        if (vmShuttingDown) {
            --attachedUpcalls;
            return; // no environment: the upcall does nothing
        }
    }
    JavaVMAttachArgs args{JNI_VERSION_1_2, nullptr, nullptr};
    void* attachedEnv = nullptr;
    if (vm->AttachCurrentThread(&attachedEnv, &args) != JNI_OK || attachedEnv == nullptr) {
        if (attaching) {
            --attachedUpcalls;
        }
        return; // no environment: the upcall does nothing
    }
    env = static_cast<JNIEnv*>(attachedEnv);
    attached = attaching;
    if (attached) {
        ++attachedUpcallsHere;
    }
    if (!attached) {
        // Taken before the frame, so that it outlives it.
        setAside = env->ExceptionOccurred();
        if (setAside != nullptr) {
            env->ExceptionClear();
        }
    }
    // A failure leaves OutOfMemoryError pending: the Java caller's to see,
    // or reported below on a thread attached here.
    framed = env->PushLocalFrame(UPCALL_LOCAL_REFS) == JNI_OK;
}

void Director::JNIEnvWrapper::lendArgument() {
    ++lentArgumentsHere;
}

// The glue class ends the Java objects of the arguments lent since this
// upcall began, with what Java took from them. Nothing may be pending while
// it runs: a failure the upcall left for its caller is set aside meanwhile.
void Director::JNIEnvWrapper::endLentArguments() noexcept {
    const int from = lentBefore;
    lentArgumentsHere = from;
    if (env == nullptr) {
        return;
    }
    jclass glue = kvjava::glueClass();
    static const jmethodID end = [&]() -> jmethodID {
        const jmethodID found = glue == nullptr ? nullptr : env->GetStaticMethodID(glue, "endUpcallArguments", "(I)V");
        if (found == nullptr) {
            env->ExceptionClear(); // a glue class without it lends nothing to end
        }
        return found;
    }();
    if (end == nullptr) {
        return;
    }
    const jthrowable pending = env->ExceptionOccurred();
    if (pending != nullptr) {
        env->ExceptionClear();
    }
    env->CallStaticVoidMethod(glue, end, static_cast<jint>(from));
    env->ExceptionClear(); // only an error of the virtual machine's own could come out of it
    if (pending != nullptr) {
        env->Throw(pending);
        env->DeleteLocalRef(pending);
    }
}

Director::JNIEnvWrapper::~JNIEnvWrapper() {
    if (upcall && lentArgumentsHere > lentBefore) {
        endLentArguments();
    }
    if (env != nullptr) {
        if (framed) {
            env->PopLocalFrame(nullptr);
        }
        if (attached && env->ExceptionCheck()) {
            try {
                report(director, "A Java callback failed on a native thread: " + takePendingException(env));
            } catch (...) {
                env->ExceptionClear();
            }
        }
    }
    if (upcall) {
        director->letGo(); // may destroy it: nothing below uses it
    }
    if (env == nullptr) {
        return;
    }
    if (attached) {
        // What a destruction here left pending has nobody to see it.
        env->ExceptionClear();
        vm->DetachCurrentThread();
        --attachedUpcallsHere;
        --attachedUpcalls;
        return;
    }
    if (setAside != nullptr) {
        // The earlier failure is the one the Java caller sees.
        env->ExceptionClear();
        env->Throw(setAside);
        env->DeleteLocalRef(setAside);
    }
}

DirectorException::DirectorException(JNIEnv* jenv, jthrowable throwable) {
    if (jenv == nullptr || throwable == nullptr) {
        return;
    }
    jenv->ExceptionClear();
    jclass throwableClass = jenv->GetObjectClass(throwable);
    LocalRefGuard throwableClassGuard(jenv, throwableClass);
    jclass classClass = jenv->GetObjectClass(throwableClass);
    LocalRefGuard classClassGuard(jenv, classClass);
    jmethodID getName = jenv->GetMethodID(classClass, "getName", "()Ljava/lang/String;");
    if (getName != nullptr) {
        auto name = static_cast<jstring>(jenv->CallObjectMethod(throwableClass, getName));
        LocalRefGuard nameGuard(jenv, name);
        if (!jenv->ExceptionCheck() && name != nullptr && kvjava::copyJavaString(jenv, name, javaClass)) {
            for (char& c : javaClass) {
                if (c == '.') {
                    c = '/';
                }
            }
        }
    }
    jenv->ExceptionClear();
    jmethodID getMessage = jenv->GetMethodID(throwableClass, "getMessage", "()Ljava/lang/String;");
    if (getMessage != nullptr) {
        auto text = static_cast<jstring>(jenv->CallObjectMethod(throwable, getMessage));
        LocalRefGuard textGuard(jenv, text);
        if (!jenv->ExceptionCheck() && text != nullptr) {
            hasMessage = kvjava::copyJavaString(jenv, text, message);
        }
    }
    jenv->ExceptionClear();
}

const char* DirectorException::what() const noexcept {
    return hasMessage ? message.c_str() : UNSPECIFIED_MESSAGE;
}

std::string_view DirectorException::text() const noexcept {
    return hasMessage ? std::string_view(message) : std::string_view(UNSPECIFIED_MESSAGE);
}

void DirectorException::raise(JNIEnv* jenv, jthrowable throwable) {
    throw DirectorException(jenv, throwable);
}

void DirectorException::raiseAgain(JNIEnv* jenv) const noexcept {
    if (jenv == nullptr) {
        return;
    }
    jenv->ExceptionClear();
    if (!javaClass.empty()) {
        jclass found = jenv->FindClass(javaClass.c_str());
        if (found != nullptr) {
            LocalRefGuard guard(jenv, found);
            if (kvjava::throwWithMessage(jenv, found, text())) {
                return;
            }
        }
    }
    kvjava::throwJavaException(jenv, kvjava::RUNTIME, text());
}

} // namespace Swig

namespace kvjava {

std::shared_ptr<const void> keepCallback(JNIEnv* env, jobject object, kvc::KvcLoggingCallback* callback) {
    JavaVM* vm = nullptr;
    jobject global = env->GetJavaVM(&vm) == JNI_OK ? env->NewGlobalRef(object) : nullptr;
    if (global == nullptr) {
        env->ExceptionClear();
        throw std::bad_alloc();
    }
    const Swig::Director* director = holdDirector(callback);
    auto release = [vm, director](const void* reference) {
        // First the director, whose destruction tells the Java object, still
        // reachable through the reference.
        if (director != nullptr) {
            director->letGo();
        }
        const auto kept = static_cast<jobject>(const_cast<void*>(reference));
        void* found = nullptr;
        if (vm->GetEnv(&found, JNI_VERSION_1_2) == JNI_OK) {
            static_cast<JNIEnv*>(found)->DeleteGlobalRef(kept);
            return;
        }
        // Counted before the flag is read, as an upcall's attach is.
        ++Swig::attachedUpcalls;
        if (!Swig::vmShuttingDown) {
            JavaVMAttachArgs args{JNI_VERSION_1_2, nullptr, nullptr};
            void* attached = nullptr;
            if (vm->AttachCurrentThreadAsDaemon(&attached, &args) == JNI_OK && attached != nullptr) {
                static_cast<JNIEnv*>(attached)->DeleteGlobalRef(kept);
                vm->DetachCurrentThread();
            }
        }
        --Swig::attachedUpcalls;
    };
    // Should the pointer's own allocation fail, it releases the reference
    // before it throws.
    return std::shared_ptr<const void>(global, release);
}

std::string failedUpcall(const Swig::Director* director, JNIEnv* env, jthrowable throwable,
                         const char* method) noexcept {
    try {
        const Swig::DirectorException described(env, throwable);
        env->DeleteLocalRef(throwable);
        const std::string message(described.text());
        Swig::report(director, std::string("The Java callback ") + method + " threw " + described.className() +
                                   " on a native thread: " + message);
        return message;
    } catch (...) {
        env->ExceptionClear();
        return "A Java callback failed";
    }
}

} // namespace kvjava
