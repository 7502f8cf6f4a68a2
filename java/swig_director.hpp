#pragma once

#include <jni.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "kelvora/core/callbacks.hpp"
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
// - a director counts its native users: the upcalls running into it, from
//   the first step of the upcall to its last (the Java object is kept alive
//   during the Java call by the upcall's own reference, but the steps before
//   and after it use the director), and the native holders that may still
//   call it (see hold). destroyWhenIdle, which is how Java lets a director
//   go, defers the destruction until the last of them has let go;
// - arguments an upcall lends to Java for the call only (the devices a scan
//   reports, a notification's samples and error) end with the upcall: their
//   Java objects, and every object Java took from them, raise the
//   NullPointerException of a deleted proxy afterwards instead of reading
//   memory the caller may have freed.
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

    // Java lets the director go (delete(), or the collector): destroys it
    // now, or, while native users hold it (upcalls running into it on this
    // thread or others, holders), as the last of them lets go, on its thread.
    void destroyWhenIdle();

    // A native holder takes the director: code that may call it later (an
    // operation it was handed to, the core's logging sink, a plug-in) keeps
    // it from being destroyed, whatever Java does meanwhile, until it lets
    // go. The director may be gone once letGo returns.
    void hold() const;
    void letGo() const;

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
        // Java is handed an argument for this call only: it ends as the
        // upcall ends (see endLentArguments).
        void lendArgument();

    private:
        void endLentArguments() noexcept;

        const Director* director;
        // Copied: the director may be destroyed as the upcall ends.
        JavaVM* vm;
        bool upcall;
        JNIEnv* env = nullptr;
        bool attached = false;
        bool framed = false;
        jthrowable setAside = nullptr;
        // How many arguments upcalls on this thread had lent to Java when
        // this one began: what lies above is this upcall's.
        int lentBefore = 0;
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

    // USER per native user (an upcall running, or a holder), plus
    // DESTROY_ASKED once Java let the director go.
    static constexpr unsigned USER = 2;
    static constexpr unsigned DESTROY_ASKED = 1;
    mutable std::atomic<unsigned> usersAndDestroy{0};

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

// The native holders of a callback object (see Swig::Director::hold).
// Every place that hands native code a callback it may call after the export
// returns takes one of these (during the export Java holds it: callbacks.i),
// so that Java's delete() or the collector never frees a director that can
// still be called: a director Java let go is freed by the last of its
// holders to let go, after its last upcall returned.

// Holds the director behind `callback` and returns it; null (nothing held)
// for a callback that is not a director (none reaches here from Java).
template <typename Callback>
const Swig::Director* holdDirector(Callback* callback) {
    const auto* director = dynamic_cast<const Swig::Director*>(callback);
    if (director != nullptr) {
        director->hold();
    }
    return director;
}

// Held for good: a logging callback handed to the plug-ins, which may deliver
// to it for as long as they are loaded, and they stay loaded.
template <typename Callback>
void holdForGood(Callback* callback) {
    holdDirector(callback);
}

// Held as long as the returned pointer or a copy of it lives (the core's
// logging sink keeps it until the sink is off the logger and its last call
// has returned): the director, and its Java object through a global
// reference, so the callback's upcalls reach the object Java gave. Whichever
// thread drops the last copy lets both go, attached for that if it has to
// be, but not once the virtual machine shuts down: attaching then would wait
// for good, and the reference goes with the process. Throws std::bad_alloc
// when no reference can be made (the virtual machine's OutOfMemoryError is
// cleared); the director is not held then.
std::shared_ptr<const void> keepCallback(JNIEnv* env, jobject object, kvc::KvcLoggingCallback* callback);

// A Java callback threw on a thread this binding attached: nothing above it
// could handle a C++ exception or a pending Java one, so the exception is
// cleared and logged, and its message returned for the callback's error
// result. `method` names the callback ("kvc::KvcScanBusCallback::callback").
std::string failedUpcall(const Swig::Director* director, JNIEnv* env, jthrowable throwable,
                         const char* method) noexcept;

} // namespace kvjava
