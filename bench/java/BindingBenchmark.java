package com.velquor.kelvora;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.math.BigInteger;

/**
 * What the binding adds to a call, measured from Java in one run and given as ratios against a JNI call that only
 * allocates one object (the least any export returning a result can cost): OdIndex_getIndex, an accessor readNumber
 * through the simulated plug-in while it answers at once and keeps no journal (so the figure is the binding's and the
 * accessor's, not the plug-in's), upcalls on a Java thread and on a native thread that is attached for each upcall,
 * and resident memory over many results created and freed by the application.
 *
 * <p>Run: java -Xms512m -Xmx512m -XX:+AlwaysPreTouch (a fixed Java heap, so resident memory shows the native
 * side) -cp kelvora_java_tests.jar:kelvora_java_bench.jar:kelvora_java.jar -Dkelvora.test.library=...
 * -Dkelvora.test.simPlugin=... -Dkelvora.test.bridge=... com.velquor.kelvora.BindingBenchmark [iterations]
 */
public final class BindingBenchmark {
  private static final int ROUNDS = 5;
  private static long sink;

  private interface Operation {
    void run(int times);
  }

  private BindingBenchmark() {}

  /** Nanoseconds per operation: the best of a few rounds after a warm-up round. */
  private static double measure(int iterations, Operation operation) {
    operation.run(iterations);
    double best = Double.MAX_VALUE;
    for (int round = 0; round < ROUNDS; round++) {
      long start = System.nanoTime();
      operation.run(iterations);
      best = Math.min(best, (System.nanoTime() - start) / (double) iterations);
    }
    return best;
  }

  private static long residentBytes() {
    try {
      String[] fields = Files.readString(Path.of("/proc/self/statm")).trim().split("\\s+");
      return Long.parseLong(fields[1]) * 4096;
    } catch (IOException e) {
      return -1;
    }
  }

  public static void main(String[] args) {
    int iterations = args.length > 0 ? Integer.parseInt(args[0]) : 1_000_000;
    TestLibrary.load();
    String simPlugin = TestLibrary.simPluginPath();

    KelvoraAccessor accessor = Kelvora.getKelvoraAccessor();
    BusHardwareId bus = new BusHardwareId("SIM", "CANopen", "sim0", "Simulated bus 0");
    if (accessor.openBusHardwareWithProtocol(bus, new BusHardwareOptions()).hasError()) {
      throw new IllegalStateException("cannot open the simulated bus");
    }
    DeviceHandle device = accessor.addDevice(new DeviceId(bus, 1, "drive")).getResult();
    accessor.connectDevice(device);
    TestBridge.simSetBare(simPlugin, true);
    OdIndex index = new OdIndex(0x6064, (short) 0);
    long accessorAddress = KelvoraAccessor.getCPtr(accessor);
    long deviceAddress = DeviceHandle.getCPtr(device);
    long indexAddress = OdIndex.getCPtr(index);

    double empty =
        measure(iterations, times -> {
          for (int i = 0; i < times; i++) {
            KelvoraJNI.delete_ResultInt(TestBridge.emptyCall());
          }
        });
    double getIndex =
        measure(iterations, times -> {
          for (int i = 0; i < times; i++) {
            sink += KelvoraJNI.OdIndex_getIndex(indexAddress, index);
          }
        });
    double readNumber =
        measure(iterations, times -> {
          for (int i = 0; i < times; i++) {
            long result = KelvoraJNI.KelvoraAccessor_readNumber(accessorAddress, accessor, deviceAddress, device, indexAddress, index);
            KelvoraJNI.delete_ResultInt(result);
          }
        });
    double readNumberNatively =
        measure(iterations, times -> TestBridge.readNumberNatively(accessorAddress, deviceAddress, indexAddress, times));

    KvcLoggingCallback callback = new KvcLoggingCallback() {
      @Override
      public void callback(String payload, String formatted, String loggerName, long level, BigInteger time, long thread) {
        sink += level;
      }
    };
    long callbackAddress = KvcLoggingCallback.getCPtr(callback);
    int upcalls = Math.max(1, iterations / 10);
    double javaThreadUpcall = measure(upcalls, times -> TestBridge.logOnCallingThread(callbackAddress, "record", times));
    double nativeThreadUpcall = measure(upcalls, times -> TestBridge.logOnNativeThread(callbackAddress, "record", times));

    // Results created and freed by the application: resident memory must stay flat.
    Operation results = times -> {
      for (int i = 0; i < times; i++) {
        long result = KelvoraJNI.new_ResultString__SWIG_0("a text of some length", false);
        sink += KelvoraJNI.ResultString_getResult(result, null).length();
        KelvoraJNI.delete_ResultString(result);
      }
    };
    // A first batch settles the heaps; the second must not grow them.
    results.run(iterations);
    System.gc();
    long before = residentBytes();
    results.run(iterations);
    System.gc();
    long after = residentBytes();

    System.out.printf("empty JNI call returning one allocated object: %.1f ns%n", empty);
    System.out.printf("OdIndex_getIndex: %.1f ns (%.2fx the empty call)%n", getIndex, getIndex / empty);
    System.out.printf(
        "KelvoraAccessor_readNumber through the do-nothing plug-in: %.1f ns (%.2fx the empty call; goal at most 3x)%n",
        readNumber, readNumber / empty);
    System.out.printf("  the same readNumber made from C++: %.1f ns (the accessor's and the plug-in's share)%n", readNumberNatively);
    double binding = readNumber - readNumberNatively;
    System.out.printf("  what the binding adds to it: %.1f ns (%.2fx the empty call)%n", binding, binding / empty);
    System.out.printf("logging upcall on the Java thread: %.1f ns (%.2fx the empty call)%n", javaThreadUpcall, javaThreadUpcall / empty);
    System.out.printf(
        "logging upcall on a native thread attached for it: %.1f ns (%.2fx the empty call)%n",
        nativeThreadUpcall, nativeThreadUpcall / empty);
    System.out.printf(
        "resident memory over a second batch of %d results created and freed: %+d KiB (goal: flat)%n", iterations, (after - before) / 1024);
    if (sink == 42) {
      System.out.println();
    }
  }
}
