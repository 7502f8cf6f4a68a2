package com.velquor.kelvora;

/** The native side of the tests (tests/java/native/java_test_bridge.cpp). */
final class TestBridge {
  private TestBridge() {}

  /** Calls the transfer callback on a new native thread; the ResultVoid it answered, owned by Java. */
  static native long transferOnNativeThread(long callback, int info, int data);

  /**
   * As transferOnNativeThread, with the native thread's n-th allocation from the call on failing (the preloaded
   * allocation hook); 0 without the hook.
   */
  static native long transferOnNativeThreadFailing(long callback, long n);

  /** Whether the allocation armed by the last transferOnNativeThreadFailing was reached. */
  static native boolean lastNativeThreadAllocationFailed();

  static native boolean lastNativeThreadStayedAttached();

  static native boolean lastNativeThreadThrew();

  /** Logs through the callback `times` times on a new native thread; the nanoseconds it took. */
  static native long logOnNativeThread(long callback, String text, int times);

  /** Logs through the callback `times` times on the calling thread; the nanoseconds it took. */
  static native long logOnCallingThread(long callback, String text, int times);

  /**
   * Calls the transfer callback `times` times in one native call on the calling thread, going on after exceptions as
   * a plug-in may; the number of calls that ended by an exception.
   */
  static native int transferOnCallingThread(long callback, int times);

  /** Reports the devices (a DeviceIdVector's address) to the scan callback `times` times on the calling thread. */
  static native void scanReportsOnCallingThread(long callback, long devices, int times);

  /**
   * The JNI weak global references made and not deleted since the first call, which starts counting them (through the
   * JVM's tool interface, in its JNI functions, so whoever calls them on whatever thread).
   */
  static native long weakGlobalRefsLive();

  /** Loads the library at the path for the rest of the process; false when it cannot be loaded. */
  static native boolean keepLoaded(String path);

  // The allocation hook preloaded into the JVM (tests/fixtures/failing_allocation.hpp); each raises
  // IllegalStateException without it.

  /** This thread's n-th allocation from now on fails (std::bad_alloc); 0 disarms. */
  static native void failAllocation(long n);

  /** Whether the allocation armed last was reached. */
  static native boolean allocationFailed();

  /** Allocations this thread made minus those it freed. */
  static native long allocationsLive();

  /** Logs one record through each callback in one native call. */
  static native void logThroughBoth(long first, long second, String text);

  /** A ResultString whose payload is exactly these bytes, owned by Java. */
  static native long newResultString(byte[] bytes);

  /** The payload bytes of a ResultString as the library holds them. */
  static native byte[] payloadBytes(long resultString);

  /** Allocates one ResultInt and does nothing else: the baseline of the benchmarks. */
  static native long emptyCall();

  /** The bytes the process holds from malloc now (all arenas): native objects appear and disappear in it. */
  static native long nativeHeapBytes();

  /** The accessor's readNumber called from C++ `times` times; the nanoseconds. */
  static native long readNumberNatively(long accessor, long handle, long index, int times);

  /** Adds the device (a DeviceId's address) and removes it again, `times` times, from C++; the calls that failed. */
  static native int addAndRemoveDevice(long accessor, long device, int times);

  /**
   * The option vocabulary as the C++ headers hold it, a line a member: "path=value" for texts and numbers,
   * "path=@offset" for a nested group and "path=@offset name:default" for an option record, the offset being the
   * member's distance from the start of the object holding it.
   */
  static native String[] optionVocabulary();

  /** "name:default" of the option record at the address; kind is "Uint32", "UnsignedLong" or "String". */
  static native String optionRecord(long address, String kind);

  // Scripting the simulated plug-in copy at `plugin` (see tests/fixtures/sim_plugin/sim_plugin_control.hpp).

  static native void simReset(String plugin);

  /** Every call the plug-in received, as "operation(argument, argument, ...)". */
  static native String[] simJournal(String plugin);

  /** Every upload's images, as "operation hex hex...". */
  static native String[] simUploads(String plugin);

  static native void simSetDevicesOnBus(String plugin, long bus, long deviceIdVector);

  /** How an operation answers from now on: an error code and text, or payloads of a success. */
  static native void simSetAnswer(String plugin, String operation, int code, String text, long number, String string,
      byte[] bytes);

  static native void simSetNumber(String plugin, int deviceNumber, long odIndex, long value);

  static native void simSetString(String plugin, int deviceNumber, long odIndex, String value);

  static native void simSetTransferSteps(String plugin, int steps);

  static native void simSetSampleCount(String plugin, int count);

  /** While bare, readNumber (and adding and removing devices) answers at once and leaves no trace. */
  static native void simSetBare(String plugin, boolean bare);

  /** Logs `records` errors on each of `threads` threads of the plug-in's own, through the callback it holds then. */
  static native void simLogOnThreads(String plugin, int threads, int records);

  /** Waits for the plug-in's own threads (its logging threads and its sampler runs). */
  static native void simJoinThreads(String plugin);

  /**
   * Whether a thread holds the accessor's lock the plug-in's sampler was handed (the calling thread included); false
   * before one was handed over.
   */
  static native boolean simSamplerLockHeld(String plugin);

  /** Logs an error through the plug-in's logging callback; the module it was handed, or "" without a callback. */
  static native String simLog(String plugin, String message);
}
