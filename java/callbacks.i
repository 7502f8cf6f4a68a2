/* The callback interfaces an application implements in Java: each Java
   object reaches the library as a director that forwards every call to it.
   The runtime the directors use is ours (director.swg, swig_director.hpp);
   here is what happens when the Java method throws. On the thread of a
   native call made from Java, the exception goes back to the native caller
   as Swig::DirectorException. On a thread the binding attached for the
   upcall (a plug-in's own) nothing could catch that: the exception is
   cleared and logged, and the callback answers with an error result where
   it has one. */

%{
#include "kelvora/core/callbacks.hpp"
%}

%feature("director") kvc::KvcCallback;
%feature("director") kvc::KvcDataTransferCallback;
%feature("director") kvc::KvcScanBusCallback;
%feature("director") kvc::KvcLoggingCallback;
%feature("director") kvc::SamplerNotify;

%define KV_RESULT_UPCALL_FAILURE(METHOD)
%feature("director:except") METHOD %{
  jthrowable $error = jenv->ExceptionOccurred();
  if ($error) {
    if (swigjnienv.attachedHere()) {
      ::kvjava::assignWithoutThrowing(c_result, [&] {
        return kvc::ResultVoid(kvc::KvcErrorCode::GeneralError, ::kvjava::failedUpcall(this, jenv, $error, "METHOD"));
      });
      return c_result;
    }
    Swig::DirectorException::raise(jenv, $error);
  }
%}
%enddef
%define KV_VOID_UPCALL_FAILURE(METHOD)
%feature("director:except") METHOD %{
  jthrowable $error = jenv->ExceptionOccurred();
  if ($error) {
    if (swigjnienv.attachedHere()) {
      ::kvjava::failedUpcall(this, jenv, $error, "METHOD");
      return;
    }
    Swig::DirectorException::raise(jenv, $error);
  }
%}
%enddef
KV_RESULT_UPCALL_FAILURE(kvc::KvcCallback::callback)
KV_RESULT_UPCALL_FAILURE(kvc::KvcDataTransferCallback::callback)
KV_RESULT_UPCALL_FAILURE(kvc::KvcScanBusCallback::callback)
KV_VOID_UPCALL_FAILURE(kvc::KvcLoggingCallback::callback)
KV_VOID_UPCALL_FAILURE(kvc::SamplerNotify::notify)

/* Every object an upcall passes by reference (the devices a scan reports, a
   notification's error and samples) is its caller's, valid during the call
   only: Java gets it lent to the call. As the upcall ends (swig_director.cpp)
   the glue class ends its Java object and every object Java took from it,
   as a deleted proxy is ended: a callback that kept one, or handed it to
   another thread, gets the NullPointerException of a deleted proxy instead
   of reading memory the caller has freed. Each such argument gets one small
   record as the upcall begins, the root of what Java takes from it, whether
   Java takes anything or not.

   An argument passed by const reference is lent read-only, with every part
   Java takes from it: the caller goes on using it after the call (a plug-in
   fills its scan's devices further and returns them, and may iterate over
   them across the call), so its changes (a vector's, through any of its
   views, and the setters of its elements) throw
   UnsupportedOperationException instead. */
%typemap(directorin, descriptor="L$packagepath/$javaclassname;") SWIGTYPE & %{
  *($&1_ltype)&$input = ($1_ltype) &$1;
  swigjnienv.lendArgument();
%}
%typemap(javadirectorin) SWIGTYPE & "lendToUpcall(new $javaclassname($jniinput, false), $javaclassname.swigViewType)"
%typemap(javadirectorin) const SWIGTYPE & "lendToUpcall(lentReadOnly(new $javaclassname($jniinput, false), view -> view.swigReadOnly = true), $javaclassname.swigViewType)"
%pragma(java) jniclasscode=%{
  /** `view`, marked read-only by `mark`: a const argument of an upcall. */
  static <T> T lentReadOnly(T view, java.util.function.Consumer<T> mark) {
    mark.accept(view);
    return view;
  }

  /** What a change through an object lent read-only raises. */
  static UnsupportedOperationException readOnly(Object view) {
    return new UnsupportedOperationException("A callback's argument, and what is taken from it, is read-only: change a"
        + " copy of this " + view.getClass().getSimpleName());
  }

  /**
   * The arguments the upcalls running on one thread lent to Java, innermost last, each the root of the record of what
   * was taken from it (ownership.i): the native side counts them as well, and tells where its upcall's begin when it
   * ends.
   */
  private static final class UpcallArguments {
    private static final ThreadLocal<UpcallArguments> ofThread = ThreadLocal.withInitial(UpcallArguments::new);

    private Part[] roots = new Part[4];
    private int count;
  }

  static <T> T lendToUpcall(T view, ViewType type) {
    UpcallArguments lent = UpcallArguments.ofThread.get();
    if (lent.count == lent.roots.length) {
      lent.roots = java.util.Arrays.copyOf(lent.roots, lent.count * 2);
    }
    lent.roots[lent.count++] = Part.root(view, type, type.address(view));
    return view;
  }

  /** An upcall ends: the arguments it lent (from index `from` on) end, with every part taken from them. */
  static void endUpcallArguments(int from) {
    UpcallArguments lent = UpcallArguments.ofThread.get();
    while (lent.count > Math.max(from, 0)) {
      int last = --lent.count;
      Part root = lent.roots[last];
      lent.roots[last] = null;
      root.end();
    }
  }
%}

/* A callback object's address leaves Java held: the proxy reads it under
   the lock its delete() (or the collector's free) takes to look for holders,
   so the library receives either 0 (deleted before) or a native part that
   stays until the call has returned. A hold taken inside the export would
   come too late: a delete() on another thread between the read and the hold
   freed the native part under the library. Whatever the library keeps the
   callback for beyond the call (the core's logging sink, the plug-ins, a
   sampler run) it holds by then, natively or through the sampler's records
   (interfaces.i). */
%typemap(javain, pre="    long held$javainput = $imclassname.CallbackHolds.hold(() -> $javaclassname.getCPtr($javainput));",
         post="      $imclassname.CallbackHolds.letGo(held$javainput);")
  kvc::KvcCallback *, kvc::KvcDataTransferCallback *, kvc::KvcScanBusCallback *, kvc::KvcLoggingCallback *,
  kvc::SamplerNotify * "held$javainput"
%pragma(java) jniclasscode=%{
  /**
   * The callback objects whose native part Java code has handed, or is handing, to the library: by address, how many
   * holders keep it (a call it was passed to, until that returns; a sampler's record), and for those whose delete()
   * or collection came meanwhile, the function that frees them as the last holder lets go.
   */
  static final class CallbackHolds {
    // Guarded by `holders`.
    private static final java.util.Map<Long, Integer> holders = new java.util.HashMap<Long, Integer>();
    private static final java.util.Map<Long, java.util.function.LongConsumer> freedWhileHeld =
        new java.util.HashMap<Long, java.util.function.LongConsumer>();

    private CallbackHolds() {}

    /**
     * Reads a proxy's address (through `address`) and holds the native part it names; answers the address, 0 for a
     * deleted proxy (nothing held then). delete() sets the proxy's address to 0 before it frees under the same lock.
     */
    static long hold(java.util.function.LongSupplier address) {
      synchronized (holders) {
        long held = address.getAsLong();
        if (held != 0) {
          holders.merge(held, 1, Integer::sum);
        }
        return held;
      }
    }

    /** One more holder of a native part this thread holds already (0: none). */
    static void holdAgain(long address) {
      if (address != 0) {
        synchronized (holders) {
          holders.merge(address, 1, Integer::sum);
        }
      }
    }

    /** A holder lets go (0: it held nothing); the last one frees the native part if it was freed meanwhile. */
    static void letGo(long address) {
      if (address == 0) {
        return;
      }
      java.util.function.LongConsumer free;
      synchronized (holders) {
        int left = holders.get(address) - 1;
        if (left > 0) {
          holders.put(address, left);
          return;
        }
        holders.remove(address);
        free = freedWhileHeld.remove(address);
      }
      // Outside the lock: the destruction calls the Java object's code.
      if (free != null) {
        free.accept(address);
      }
    }

    /** A callback proxy's delete() or collection frees its native part by `free`: now, or as its last holder lets go. */
    static void free(long address, java.util.function.LongConsumer free) {
      synchronized (holders) {
        if (holders.containsKey(address)) {
          freedWhileHeld.put(address, free);
          return;
        }
      }
      free.accept(address);
    }
  }
%}

/* The result a Java callback answers is copied for the native caller; on a
   thread the binding attached, a copy that fails answers an error result
   instead of throwing into the plug-in's thread. */
%typemap(directorout) kvc::ResultVoid ($&1_type argp) %{
  argp = *($&1_ltype*)&$input;
  if (!argp) {
    SWIG_JavaThrowException(jenv, SWIG_JavaNullPointerException, "Unexpected null return for type kvc::ResultVoid");
    return $null;
  }
  if (swigjnienv.attachedHere()) {
    ::kvjava::assignWithoutThrowing($result, [&]() -> const kvc::ResultVoid& { return *argp; });
  } else {
    $result = *argp;
  }
%}

/* The result a Java callback returns is owned by Java and copied by the
   director after the upcall; the thread keeps it reachable until then, so
   the collector cannot free it in between. */
%typemap(javadirectorout) kvc::ResultVoid "ResultVoid.getCPtr(KelvoraJNI.keepUpcallResult($javacall))"
%pragma(java) jniclasscode=%{
  private static final ThreadLocal<ResultVoid> upcallResult = new ThreadLocal<ResultVoid>();

  static ResultVoid keepUpcallResult(ResultVoid result) {
    upcallResult.set(result);
    return result;
  }
%}

/* Once the virtual machine has begun to shut down, attaching a thread it
   does not know waits for good; a plug-in that joins such a thread as it is
   unloaded at exit would then keep the process from ending. The glue class's
   shutdown hook sets its flag and deletes a director of its own: the binding
   reads the flag whenever a director is destroyed. From then on an upcall
   on a thread the binding would have to attach is not made (it returns its
   default result at once), and the hook returns once the upcalls on threads
   already attached are done (waiting 2 s at the most). */
%pragma(java) jniclasscode=%{
  static volatile boolean shuttingDown;

  static {
    try {
      Runtime.getRuntime().addShutdownHook(new Thread(() -> {
        shuttingDown = true;
        new KvcCallback().delete();
      }, "kelvora_java shutdown"));
    } catch (IllegalStateException shutdownUnderWay) {
      shuttingDown = true; // nothing has been handed to a plug-in yet
    }
  }
%}
%wrapper %{
extern "C++" {
namespace kvjava {
jclass glueClass() {
  return Swig::jclass_KelvoraJNI;
}
}
}
%}

/* SWIG's director_connect takes any address as a director and asks the
   class of the Java object before looking at either: address 0 or a null
   Java object would end the virtual machine. Its export is renamed out of
   the way (the version script keeps the new name local) and a checked one
   takes its name: address 0 and a null Java object raise
   NullPointerException; an object that is not a director (tested by its
   dynamic type, as change_ownership does) is left unconnected. */
%define KV_CHECKED_DIRECTOR_CONNECT(CB)
%insert(runtime) %{
#define Java_com_velquor_kelvora_KelvoraJNI_##CB##_1director_1connect kvUncheckedDirectorConnect_##CB
%}
%wrapper %{
#undef Java_com_velquor_kelvora_KelvoraJNI_##CB##_1director_1connect
SWIGEXPORT void JNICALL Java_com_velquor_kelvora_KelvoraJNI_##CB##_1director_1connect(JNIEnv *jenv, jclass jcls,
    jobject jself, jlong objarg, jboolean jswig_mem_own, jboolean jweak_global) {
  kvc::CB *object = *(kvc::CB **)&objarg;
  if (!object) {
    SWIG_JavaThrowException(jenv, SWIG_JavaNullPointerException, "Attempt to use a deleted kvc::CB");
    return;
  }
  if (!jself) {
    SWIG_JavaThrowException(jenv, SWIG_JavaNullPointerException, "null Java object for kvc::CB");
    return;
  }
  if (dynamic_cast<SwigDirector_##CB *>(object)) {
    kvUncheckedDirectorConnect_##CB(jenv, jcls, jself, objarg, jswig_mem_own, jweak_global);
  }
}
%}
%enddef

/* A director is freed only when nothing native can still call it: Java's
   delete() or the collector only let it go, and it is destroyed as the last
   of its native holders lets go (swig_director.hpp): an upcall running into
   it, the core's logging sink or a plug-in module (interfaces.i). So a
   callback may delete its own object in any of its calls, and another thread
   may delete it while it runs (these destructors take the place of the
   header's). One that a call under way was passed, or that a sampler may
   still call, is not even handed here yet: see the holds above. */
%define KV_DIRECTOR_DESTROYED_WHEN_IDLE(CB)
%warnfilter(SWIGWARN_PARSE_REDEFINED) kvc::CB::~CB;
%extend kvc::CB {
  ~CB() {
    if (Swig::Director* director = dynamic_cast<Swig::Director*>($self)) {
      director->destroyWhenIdle();
    } else {
      delete $self;
    }
  }
}
%enddef
KV_DIRECTOR_DESTROYED_WHEN_IDLE(KvcCallback)
KV_DIRECTOR_DESTROYED_WHEN_IDLE(KvcDataTransferCallback)
KV_DIRECTOR_DESTROYED_WHEN_IDLE(KvcScanBusCallback)
KV_DIRECTOR_DESTROYED_WHEN_IDLE(KvcLoggingCallback)
KV_DIRECTOR_DESTROYED_WHEN_IDLE(SamplerNotify)

/* What delete() does to a callback object, for the application. */
#define KV_CALLBACK_DELETE_DOC(HOLDERS) "/**\n" \
"   * Lets this callback object go. While the library or a plug-in may still call it, they keep it:\n" \
"   * " HOLDERS ".\n" \
"   * Until then it goes on receiving those calls, and its native part is freed after the last of them has returned.\n" \
"   * Safe at any time: inside one of its own calls, or from another thread while one runs; a second call does nothing.\n" \
"   * Passed to the library afterwards, it counts as null.\n" \
"   */"
%define KV_HELD_UNTIL_LET_GO
"an operation it was handed to (a scan, an upload) until that returns, the core logger until the\n"
"   * callback is unset or replaced, a plug-in module (a logging callback set for any module but the core) for good"
%enddef
/* Freed through the holds above, which keep a native part while a call it
   was passed to runs, or a sampler's record says a run may call it. */
%define KV_CALLBACK_FREE(CB)
KelvoraJNI.CallbackHolds.free(swigCPtr, KelvoraJNI::delete_##CB);
%enddef
KV_OWNED_DELETE(kvc::KvcCallback, KV_CALLBACK_FREE(KvcCallback), KV_CALLBACK_DELETE_DOC(KV_HELD_UNTIL_LET_GO))
KV_OWNED_DELETE(kvc::KvcDataTransferCallback, KV_CALLBACK_FREE(KvcDataTransferCallback),
                KV_CALLBACK_DELETE_DOC(KV_HELD_UNTIL_LET_GO))
KV_OWNED_DELETE(kvc::KvcScanBusCallback, KV_CALLBACK_FREE(KvcScanBusCallback),
                KV_CALLBACK_DELETE_DOC(KV_HELD_UNTIL_LET_GO))
KV_OWNED_DELETE(kvc::KvcLoggingCallback, KV_CALLBACK_FREE(KvcLoggingCallback),
                KV_CALLBACK_DELETE_DOC(KV_HELD_UNTIL_LET_GO))
KV_OWNED_DELETE(kvc::SamplerNotify, KV_CALLBACK_FREE(SamplerNotify),
                KV_CALLBACK_DELETE_DOC("a sampler started with it on a device, from that start until the start fails or the\n"
"   * device's bus is closed (a run may still notify after stop)"))

%include "kelvora/core/callbacks.hpp"

KV_CHECKED_DIRECTOR_CONNECT(KvcCallback)
KV_CHECKED_DIRECTOR_CONNECT(KvcDataTransferCallback)
KV_CHECKED_DIRECTOR_CONNECT(KvcScanBusCallback)
KV_CHECKED_DIRECTOR_CONNECT(KvcLoggingCallback)
KV_CHECKED_DIRECTOR_CONNECT(SamplerNotify)
