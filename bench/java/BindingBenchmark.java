package com.velquor.kelvora;

import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.lang.management.MemoryPoolMXBean;
import java.lang.management.MemoryType;
import java.math.BigInteger;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;

/**
 * What the binding adds to a call, measured from Java in one run and given as ratios against a JNI call that only
 * allocates one object (the least any export returning a result can cost): OdIndex_getIndex, an accessor readNumber
 * through the simulated plug-in while it answers at once and keeps no journal (so the figure is the binding's and the
 * accessor's, not the plug-in's), upcalls on a Java thread and on a native thread that is attached for each upcall,
 * and resident memory over many results created and freed by the application. Beside them, the same readNumber
 * through the public API (the proxy classes, with delete() after each read) against the glue class directly, and
 * reading a 10,000-element SampleDataVector element by element with get. Last, operations that must cost the same
 * however often they ran before, each at two sizes four times apart: a member taken, used and deleted again and again
 * on one object, an element read and deleted, and java.util.List algorithms and bulk operations on a
 * SampledValueVector.
 *
 * <p>Run: java -Xms512m -Xmx512m -XX:+AlwaysPreTouch (a fixed Java heap, so resident memory shows the native
 * side) -cp kelvora_java_tests.jar:kelvora_java_bench.jar:kelvora_java.jar -Dkelvora.test.library=...
 * -Dkelvora.test.simPlugin=... -Dkelvora.test.bridge=... com.velquor.kelvora.BindingBenchmark [iterations]
 *
 * <p>With the arguments "heap SECONDS" (run with -Xmx256m) it reads through the public API at full speed for that
 * long, first with delete() after each read, then leaving every result to the collector, and prints the Java heap in
 * use (all of it, and outside the pool of new objects) and the resident memory every few seconds: all must stay
 * flat.
 */
public final class BindingBenchmark {
  private static final int ROUNDS = 5;
  private static final int SAMPLES = 10_000;
  private static long sink;

  private interface Operation {
    void run(int times);
  }

  /** Work of a given size, set up (untimed) for that size; what it returns is timed. */
  private interface Sized {
    Runnable at(int size);
  }

  /** An operation whose cost must not depend on how often it ran before, timed at two sizes. */
  private static final class Scaling {
    final String name;
    final String unit;
    final int small;
    final int large;
    final Sized work;

    Scaling(String name, String unit, int small, int large, Sized work) {
      this.name = name;
      this.unit = unit;
      this.small = Math.max(8, small);
      this.large = Math.max(32, large);
      this.work = work;
    }
  }

  private BindingBenchmark() {}

  /** Nanoseconds per operation: the best of a few rounds after a warm-up round. */
  private static double measure(int iterations, Operation operation) {
    return measureAll(iterations, operation)[0];
  }

  /**
   * Nanoseconds per operation of each, after a warm-up round of each, measured in alternating rounds so that all see
   * the same machine: the best of each.
   */
  private static double[] measureAll(int iterations, Operation... operations) {
    double[] best = new double[operations.length];
    java.util.Arrays.fill(best, Double.MAX_VALUE);
    for (Operation operation : operations) {
      operation.run(iterations);
    }
    for (int round = 0; round < ROUNDS; round++) {
      for (int i = 0; i < operations.length; i++) {
        long start = System.nanoTime();
        operations[i].run(iterations);
        best[i] = Math.min(best[i], (System.nanoTime() - start) / (double) iterations);
      }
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

  /** A device connected on the simulated bus, whose plug-in then answers at once and keeps no journal. */
  private static DeviceHandle connectBareDevice() {
    TestLibrary.load();
    KelvoraAccessor accessor = Kelvora.getKelvoraAccessor();
    BusHardwareId bus = new BusHardwareId("SIM", "CANopen", "sim0", "Simulated bus 0");
    if (accessor.openBusHardwareWithProtocol(bus, new BusHardwareOptions()).hasError()) {
      throw new IllegalStateException("cannot open the simulated bus");
    }
    DeviceHandle device = accessor.addDevice(new DeviceId(bus, 1, "drive")).getResult();
    accessor.connectDevice(device);
    TestBridge.simSetBare(TestLibrary.simPluginPath(), true);
    return device;
  }

  public static void main(String[] args) {
    if (args.length > 0 && args[0].equals("heap")) {
      heap(args.length > 1 ? Integer.parseInt(args[1]) : 60);
      return;
    }
    int iterations = args.length > 0 ? Integer.parseInt(args[0]) : 1_000_000;
    DeviceHandle device = connectBareDevice();
    KelvoraAccessor accessor = Kelvora.getKelvoraAccessor();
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
    // The glue class and the public API in alternating rounds.
    double[] readNumbers =
        measureAll(
            iterations,
            times -> {
              for (int i = 0; i < times; i++) {
                long result =
                    KelvoraJNI.KelvoraAccessor_readNumber(accessorAddress, accessor, deviceAddress, device, indexAddress, index);
                KelvoraJNI.delete_ResultInt(result);
              }
            },
            times -> {
              for (int i = 0; i < times; i++) {
                ResultInt result = accessor.readNumber(device, index);
                result.delete();
              }
            });
    double readNumber = readNumbers[0];
    double readNumberPublic = readNumbers[1];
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

    // A vector of 10,000 samples read element by element with get (each a view of its slot): again and again, so
    // that the views of the pass before may still be held; and each element once, in a new copy each pass, held by a
    // result deleted afterwards (its views end) or on its own, deleted afterwards (the elements Java may still hold
    // become copies first). The copies, made and deleted alone, are measured beside them.
    SampleDataVector samples = new SampleDataVector();
    for (int i = 0; i < SAMPLES; i++) {
      SampleData sample = new SampleData();
      sample.setIterationNumber(BigInteger.valueOf(i));
      samples.add(sample);
      sample.delete();
    }
    int passes = Math.max(1, iterations / SAMPLES);
    double reread = measure(passes, perPass(() -> readAll(samples))) / SAMPLES;
    double[] once = measureAll(passes,
        perPass(() -> new ResultSampleDataArray(samples).delete()),
        perPass(() -> {
          ResultSampleDataArray result = new ResultSampleDataArray(samples);
          readAll(result.getResult());
          result.delete();
        }),
        perPass(() -> new SampleDataVector(samples).delete()),
        perPass(() -> {
          SampleDataVector copy = new SampleDataVector(samples);
          readAll(copy);
          copy.delete();
        }));
    double readResultOnce = (once[1] - once[0]) / SAMPLES;
    double readVectorOnce = (once[3] - once[2]) / SAMPLES;

    List<Scaling> scalings = scalings(iterations);
    double[][] scaled = new double[scalings.size()][];
    for (int i = 0; i < scalings.size(); i++) {
      Scaling scaling = scalings.get(i);
      perUnit(scaling.work, scaling.small); // warm-up
      scaled[i] = new double[] {perUnit(scaling.work, scaling.small), perUnit(scaling.work, scaling.large)};
    }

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
    System.out.printf(
        "accessor.readNumber through the public API, delete() each time: %.1f ns (%.2fx the same call through the glue class; goal at most 1.5x)%n",
        readNumberPublic, readNumberPublic / readNumber);
    System.out.printf("  the same readNumber made from C++: %.1f ns (the accessor's and the plug-in's share)%n", readNumberNatively);
    double binding = readNumber - readNumberNatively;
    System.out.printf("  what the binding adds to it: %.1f ns (%.2fx the empty call)%n", binding, binding / empty);
    System.out.printf("logging upcall on the Java thread: %.1f ns (%.2fx the empty call)%n", javaThreadUpcall, javaThreadUpcall / empty);
    System.out.printf(
        "logging upcall on a native thread attached for it: %.1f ns (%.2fx the empty call)%n",
        nativeThreadUpcall, nativeThreadUpcall / empty);
    System.out.printf(
        "a %d-element SampleDataVector read with get: %.1f ns an element (%.2f ms a pass), read again and again%n",
        SAMPLES, reread, reread * SAMPLES / 1e6);
    System.out.printf("  each element once, the result holding them deleted afterwards: %.1f ns an element%n", readResultOnce);
    System.out.printf("  each element once, the vector deleted afterwards: %.1f ns an element%n", readVectorOnce);
    for (int i = 0; i < scalings.size(); i++) {
      Scaling scaling = scalings.get(i);
      System.out.printf("%s: %.1f ns %s at %,d, %.1f ns at %,d (%.2fx; goal: flat)%n", scaling.name, scaled[i][0],
          scaling.unit, scaling.small, scaled[i][1], scaling.large, scaled[i][1] / scaled[i][0]);
    }
    System.out.printf(
        "resident memory over a second batch of %d results created and freed: %+d KiB (goal: flat)%n", iterations, (after - before) / 1024);
    if (sink == 42) {
      System.out.println();
    }
  }

  private static Operation perPass(Runnable pass) {
    return times -> {
      for (int i = 0; i < times; i++) {
        pass.run();
      }
    };
  }

  /** Nanoseconds per unit of the work at `size`: the best of three runs, each set up afresh. */
  private static double perUnit(Sized work, int size) {
    double best = Double.MAX_VALUE;
    for (int round = 0; round < 3; round++) {
      Runnable run = work.at(size);
      long start = System.nanoTime();
      run.run();
      best = Math.min(best, (System.nanoTime() - start) / (double) size);
    }
    return best;
  }

  /**
   * Operations that once got slower the more they ran, or that must not: a part of a long-lived object taken, used
   * and deleted (each round on a new object, so that a round starts from nothing), an element of a vector read and
   * deleted, the List algorithms that read elements and write them back (List.sort is n log n: about 1.15x between
   * the sizes), the bulk removals and the insertion of many elements in the middle, which must move each element
   * once, an upcall whose argument (and the element read from it) ends as it returns, and a map's entries, which the
   * map tracks.
   */
  private static List<Scaling> scalings(int iterations) {
    int members = iterations / 40;
    int reads = iterations / 4;
    int elements = iterations / 100;
    int bulk = iterations / 10;
    return List.of(
        new Scaling("DeviceId.getExtraId(), used and deleted", "a take", members, members * 4, size -> {
          DeviceId id = new DeviceId(new BusHardwareId(), 1, "drive", new ByteVector(3, (short) 5), "");
          return takeUseDelete(size, id::getExtraId, ByteVector::size, ByteVector::delete);
        }),
        new Scaling("ProfinetDevice.getMacAddress(), used and deleted", "a take", members, members * 4, size -> {
          ProfinetDevice device = new ProfinetDevice();
          return takeUseDelete(size, device::getMacAddress, mac -> mac.get(0), MacAddress::delete);
        }),
        new Scaling("SampleData.getSampledValues(), used and deleted", "a take", members, members * 4, size -> {
          SampleData sample = new SampleData();
          return takeUseDelete(size, sample::getSampledValues, SampledValueVector::size, SampledValueVector::delete);
        }),
        new Scaling("an element of a 10,000-element SampledValueVector read with get and deleted", "a read", reads,
            reads * 4, size -> {
              SampledValueVector values = sampledValues(SAMPLES);
              return () -> {
                for (int i = 0; i < size; i++) {
                  SampledValue value = values.get(i % SAMPLES);
                  sink += value.getValue();
                  value.delete();
                }
              };
            }),
        new Scaling("List.sort of a SampledValueVector", "an element", elements, elements * 4, size -> {
          SampledValueVector values = sampledValues(size);
          return () -> values.sort(java.util.Comparator.comparingLong(SampledValue::getValue));
        }),
        new Scaling("v.set(i, f(v.get(i))) over a SampledValueVector", "an element", elements, elements * 4, size -> {
          SampledValueVector values = sampledValues(size);
          return () -> {
            for (int i = 0; i < size; i++) {
              SampledValue value = values.get(i);
              value.setValue(value.getValue() + 1);
              values.set(i, value).delete();
            }
          };
        }),
        new Scaling("Collections.shuffle of a SampledValueVector", "an element", elements, elements * 4, size -> {
          SampledValueVector values = sampledValues(size);
          return () -> java.util.Collections.shuffle(values, new java.util.Random(7));
        }),
        new Scaling("List.removeIf of every other element of a SampledValueVector", "an element", bulk, bulk * 4,
            size -> {
              SampledValueVector values = sampledValues(size);
              return () -> values.removeIf(value -> value.getValue() % 2 == 0);
            }),
        new Scaling("List.removeAll of every other element of a SampledValueVector", "an element", bulk, bulk * 4,
            size -> {
              SampledValueVector values = sampledValues(size);
              return () -> values.removeAll(EVEN_VALUES);
            }),
        new Scaling("List.retainAll of every other element of a SampledValueVector", "an element", bulk, bulk * 4,
            size -> {
              SampledValueVector values = sampledValues(size);
              return () -> values.retainAll(EVEN_VALUES);
            }),
        new Scaling("List.addAll(size / 2, as many) into a SampledValueVector", "an element", bulk / 2, bulk * 2,
            size -> {
              SampledValueVector values = sampledValues(size);
              List<SampledValue> more = new java.util.ArrayList<>(sampledValues(size));
              return () -> values.addAll(size / 2, more);
            }),
        new Scaling("a scan report whose callback reads a device, ended as it returns", "a report", members,
            members * 4, size -> {
              DeviceIdVector devices = new DeviceIdVector();
              devices.add(new DeviceId(new BusHardwareId(), 7, "drive"));
              KvcScanBusCallback reader = new KvcScanBusCallback() {
                @Override
                public ResultVoid callback(BusScanInfo info, DeviceIdVector devicesFound, int data) {
                  sink += devicesFound.get(0).getDeviceId();
                  return new ResultVoid();
                }
              };
              return () -> TestBridge.scanReportsOnCallingThread(
                  KvcScanBusCallback.getCPtr(reader), DeviceIdVector.getCPtr(devices), size);
            }),
        new Scaling("entrySet() of a map of 10 options, each entry read", "an entry set", members / 10,
            members * 4 / 10, size -> {
              StringStringMap options = new StringStringMap();
              for (int k = 0; k < 10; k++) {
                options.put("option " + k, "value " + k);
              }
              return () -> {
                for (int i = 0; i < size; i++) {
                  for (java.util.Map.Entry<String, String> entry : options.entrySet()) {
                    sink += entry.getValue().length();
                  }
                }
              };
            }));
  }

  /**
   * The samples with an even value, as far as contains tells (all that removeAll and retainAll ask): a SampledValue is
   * equal only to itself, so no set of them matches by value.
   */
  private static final java.util.Collection<SampledValue> EVEN_VALUES = new java.util.AbstractCollection<>() {
    @Override
    public boolean contains(Object value) {
      return ((SampledValue) value).getValue() % 2 == 0;
    }

    @Override
    public java.util.Iterator<SampledValue> iterator() {
      throw new UnsupportedOperationException();
    }

    @Override
    public int size() {
      throw new UnsupportedOperationException();
    }
  };

  /** `size` rounds of taking a part of an object, using it and deleting it. */
  private static <T> Runnable takeUseDelete(int size, java.util.function.Supplier<T> take,
                                            java.util.function.ToLongFunction<T> use,
                                            java.util.function.Consumer<T> delete) {
    return () -> {
      for (int i = 0; i < size; i++) {
        T part = take.get();
        sink += use.applyAsLong(part);
        delete.accept(part);
      }
    };
  }

  /** A vector of `size` values in a scrambled order. */
  private static SampledValueVector sampledValues(int size) {
    SampledValueVector values = new SampledValueVector();
    SampledValue value = new SampledValue();
    for (int i = 0; i < size; i++) {
      value.setValue((i * 7919L) % size);
      values.add(value);
    }
    value.delete();
    return values;
  }

  private static void readAll(SampleDataVector samples) {
    for (int i = 0; i < SAMPLES; i++) {
      sink += SampleData.getCPtr(samples.get(i));
    }
  }

  /** What lives past a young collection now: the Java heap in use outside the pool of new objects, in KiB. */
  private static long survivingHeapKiB() {
    long used = 0;
    for (MemoryPoolMXBean pool : ManagementFactory.getMemoryPoolMXBeans()) {
      if (pool.getType() == MemoryType.HEAP && !pool.getName().contains("Eden")) {
        used += pool.getUsage().getUsed();
      }
    }
    return used / 1024;
  }

  /** Public-API reads at full speed for `seconds`, with delete() and then without it; heap and RSS as it goes. */
  private static void heap(int seconds) {
    DeviceHandle device = connectBareDevice();
    KelvoraAccessor accessor = Kelvora.getKelvoraAccessor();
    OdIndex index = new OdIndex(0x6064, (short) 0);
    System.out.printf("max heap %d MiB%n", Runtime.getRuntime().maxMemory() / (1024 * 1024));
    for (boolean delete : new boolean[] {true, false}) {
      String how = delete ? "delete() after each read" : "results left to the collector";
      long reads = 0;
      long start = System.nanoTime();
      long report = start;
      long end = start + seconds * 1_000_000_000L;
      long now = start;
      while (now < end) {
        for (int i = 0; i < 100_000; i++) {
          ResultInt result = accessor.readNumber(device, index);
          sink += result.getResult();
          if (delete) {
            result.delete();
          }
        }
        reads += 100_000;
        now = System.nanoTime();
        if (now - report >= 5_000_000_000L || now >= end) {
          report = now;
          System.out.printf(
              "%s: %5.1f s, %,d reads (%.1f ns each), heap %,d KiB in use (%,d KiB outside new objects), resident %,d KiB%n",
              how, (now - start) / 1e9, reads, (now - start) / (double) reads,
              (Runtime.getRuntime().totalMemory() - Runtime.getRuntime().freeMemory()) / 1024, survivingHeapKiB(),
              residentBytes() / 1024);
        }
      }
    }
  }
}
