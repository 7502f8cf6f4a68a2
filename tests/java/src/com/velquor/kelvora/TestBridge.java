package com.velquor.kelvora;

/** The native side of the tests (tests/java/native/java_test_bridge.cpp). */
final class TestBridge {
  private TestBridge() {}

  /** Calls the transfer callback on a new native thread; the ResultVoid it answered, owned by Java. */
  static native long transferOnNativeThread(long callback, int info, int data);

  static native boolean lastNativeThreadStayedAttached();

  static native boolean lastNativeThreadThrew();

  /** Logs through the callback `times` times on a new native thread; the nanoseconds it took. */
  static native long logOnNativeThread(long callback, String text, int times);

  /** Logs through the callback `times` times on the calling thread; the nanoseconds it took. */
  static native long logOnCallingThread(long callback, String text, int times);

  /** Logs one record through each callback in one native call. */
  static native void logThroughBoth(long first, long second, String text);

  /** A ResultString whose payload is exactly these bytes, owned by Java. */
  static native long newResultString(byte[] bytes);

  /** The payload bytes of a ResultString as the library holds them. */
  static native byte[] payloadBytes(long resultString);

  /** Allocates one ResultInt and does nothing else: the baseline of the benchmarks. */
  static native long emptyCall();

  static native void clearSimJournal(String pluginPath);

  /** The accessor's readNumber called from C++ `times` times (clearing the plug-in's journal); the nanoseconds. */
  static native long readNumberNatively(long accessor, long handle, long index, int times, String pluginPath);
}
