#pragma once

#include <jni.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "kelvora/core/result.hpp"

// The director runtime the generated directors are written against: SWIG's
// code calls these names (Swig::Director, its JNIEnvWrapper, BoolArray,
// LocalRefGuard, DirectorException), and java/director.swg puts this header
// in place of SWIG's own runtime. Ours differs where a callback may arrive
// on a thread the application does not control:
// - an upcall starts clean: an exception already pending on the thread (an
//   earlier callback's, in the same native call) is set aside for the
//   upcall and pending again afterwards, so no JNI function runs with an
//   exception pending and the new upcall's outcome is its own;
// - an upcall runs in a local frame of its own: every local reference it
//   makes is freed when it ends, whichever way it ends (a null result, a
//   Java exception carried back as DirectorException), so a native call
//   that makes many upcalls (an upload's progress steps) never runs out of
//   local references;
// - when the thread cannot be attached there is no environment, and every
//   step of the upcall turns into nothing: the caller gets the default
//   result;
// - on a thread this binding attached for the upcall (a plug-in's own),
//   nothing is left pending and nothing is thrown: failures are reported
//   (see failedUpcall below) before the thread is detached again.
// - once the virtual machine shuts down (the glue class's flag, read as a
//   director is destroyed), threads are no longer attached: attaching would
//   wait for good. Upcalls that need it return their default result, and the
//   director destroyed then waits (up to a bound) for the upcalls on threads
//   already attached to end;
// - a director counts the upcalls running into it, from the first step of
//   the upcall to its last, and destroyWhenIdle defers the destruction until
//   the last of them has ended: the Java object is kept alive during the
//   Java call by the upcall's own reference, but the steps before and after
//   it use the director.
namespace Swig {

class Director {
public:
    explicit Director(JNIEnv* jenv);
    virtual ~Director();

    // Binds the director to its Java object once; false when it already is.
    bool swig_set_self(JNIEnv* jenv, jobject jself, bool memoryOwned, bool weak);
    // A new local reference to the Java object; null when there is none or
    // there is no environment.
    jobject swig_get_self(JNIEnv* jenv) const;
    // take: Java takes over the native object's lifetime (the reference
    // becomes weak); otherwise the native side holds the Java object.
    void swig_java_change_ownership(JNIEnv* jenv, jobject jself, bool take);

    // Destroys the director now, or, while upcalls into it run (on this
    // thread or others), as the last of them ends, on its thread.
    void destroyWhenIdle();

protected:
    // The environment of the calling thread for one upcall (see above), or,
    // with `upcall` false, for the director's own work (its destruction),
    // which is not counted as an upcall.
    class JNIEnvWrapper {
    public:
        explicit JNIEnvWrapper(const Director* director, bool upcall = true);
        ~JNIEnvWrapper();
        JNIEnvWrapper(const JNIEnvWrapper&) = delete;
        JNIEnvWrapper& operator=(const JNIEnvWrapper&) = delete;

        // Null when the thread could not be attached or its upcall frame not
        // made: the upcall then does nothing.
        JNIEnv* getJNIEnv() const { return framed ? env : nullptr; }
        // True when this upcall attached the thread and will detach it.
        bool attachedHere() const { return attached; }

    private:
        const Director* director;
        // Copied: the director may be destroyed as the upcall ends.
        JavaVM* vm;
        bool upcall;
        JNIEnv* env = nullptr;
        bool attached = false;
        bool framed = false;
        jthrowable setAside = nullptr;
    };

    struct SwigDirectorMethod {
        const char* name;
        const char* desc;
        jmethodID methid;
        SwigDirectorMethod(JNIEnv* jenv, jclass baseclass, const char* name, const char* desc);
    };

    // Calls the Java object's method of that name ("()V") if it still lives.
    void swig_disconnect_director_self(const char* disconnectMethod);
    // A global reference to the named class, or null (the look-up's error
    // stays pending).
    static jclass swig_new_global_ref(JNIEnv* jenv, const char* className);

private:
    void releaseSelf(JNIEnv* jenv);
    void enterUpcall() const;
    // The director may be gone once this returns.
    void leaveUpcall() const;

    // UPCALL per upcall running, plus DESTROY_ASKED once destroyWhenIdle was
    // called.
    static constexpr unsigned UPCALL = 2;
    static constexpr unsigned DESTROY_ASKED = 1;
    mutable std::atomic<unsigned> upcallsAndDestroy{0};

    JavaVM* vm = nullptr;
    jobject self = nullptr;
    bool weakSelf = true;
};

template <std::size_t N>
class BoolArray {
public:
    BoolArray() { std::memset(values, 0, sizeof values); }
    bool& operator[](std::size_t n) { return values[n]; }
    bool operator[](std::size_t n) const { return values[n]; }

private:
    bool values[N];
};

class LocalRefGuard {
public:
    LocalRefGuard(JNIEnv* jenv, jobject object) : env(jenv), object(object) {}
    ~LocalRefGuard() {
        if (env != nullptr && object != nullptr) {
            env->DeleteLocalRef(object);
        }
    }
    LocalRefGuard(const LocalRefGuard&) = delete;
    LocalRefGuard& operator=(const LocalRefGuard&) = delete;

private:
    JNIEnv* env;
    jobject object;
};

// A Java exception thrown by a Java callback, carried back through the
// library to the native caller as its class name (slash form) and message.
class DirectorException : public std::exception {
public:
    // Clears the pending exception and copies its class name and message;
    // without an environment or exception both stay absent.
    DirectorException(JNIEnv* jenv, jthrowable throwable);

    // The message up to its first NUL; text() is all of it.
    const char* what() const noexcept override;
    std::string_view text() const noexcept;
    // The class name in slash form; empty when it could not be had.
    const std::string& className() const { return javaClass; }

    // Throws a DirectorException made from the Java exception.
    [[noreturn]] static void raise(JNIEnv* jenv, jthrowable throwable);

    // Makes the Java exception pending again: its class by name with text()
    // as the message, or java/lang/RuntimeException when the class cannot
    // be found or built from a message.
    void raiseAgain(JNIEnv* jenv) const noexcept;

private:
    static constexpr const char* UNSPECIFIED_MESSAGE = "Unspecified DirectorException message";

    std::string javaClass;
    std::string message;
    bool hasMessage = false;
};

// Reports a callback failure nobody else can see: on the core logger, or on
// standard error for a logging callback (logging it would call it again).
void report(const Director* director, const std::string& text);

} // namespace Swig

namespace kvjava {

// The glue class (a global reference), or null before its module
// initialisation ran.
jclass glueClass();

// Sets the result of an upcall on a thread this binding attached to what
// `make` gives (what the Java callback answered, or its error result).
// Nothing above the upcall there could handle a C++ exception: a failed
// allocation gives 606 "Not enough memory." instead, without its text when
// even that cannot be had (an empty text is assigned without allocating).
template <typename Make>
void assignWithoutThrowing(kvc::ResultVoid& result, Make&& make) noexcept {
    try {
        result = make();
        return;
    } catch (...) {
    }
    try {
        result = kvc::ResultVoid(kvc::KvcErrorCode::OutOfMemory, "Not enough memory.");
        return;
    } catch (...) {
    }
    result = kvc::ResultVoid(kvc::KvcErrorCode::OutOfMemory, std::string());
}

// Keeps the Java object reachable for as long as the returned pointer or a
// copy of it lives (a global reference). Whichever thread drops the last
// copy releases it, attached for that if it has to be, but not once the
// virtual machine shuts down: attaching then would wait for good, and the
// reference goes with the process. Throws std::bad_alloc when no reference
// can be made (the virtual machine's OutOfMemoryError is cleared).
std::shared_ptr<const void> keepReachable(JNIEnv* env, jobject object);

// A Java callback threw on a thread this binding attached: nothing above it
// could handle a C++ exception or a pending Java one, so the exception is
// cleared and logged, and its message returned for the callback's error
// result. `method` names the callback ("kvc::KvcScanBusCallback::callback").
std::string failedUpcall(const Swig::Director* director, JNIEnv* env, jthrowable throwable,
                         const char* method) noexcept;

} // namespace kvjava
