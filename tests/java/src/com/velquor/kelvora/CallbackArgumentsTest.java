package com.velquor.kelvora;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.ref.WeakReference;
import java.math.BigInteger;
import java.util.ArrayList;
import java.util.Collections;
import java.util.Iterator;
import java.util.List;
import java.util.ListIterator;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;
import java.util.function.BiConsumer;
import java.util.function.Supplier;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;

/**
 * The objects a callback is shown (a scan's devices, a notification's error and samples) are the caller's, valid during
 * the call only: kept past the call, they and whatever Java took from them raise what a deleted proxy raises, instead
 * of reading memory the plug-in has freed or reused. Copies made during the call are the application's own. What the
 * library passes const is read-only: changes through it throw UnsupportedOperationException and leave it as it was.
 */
class CallbackArgumentsTest {
  private static final KelvoraAccessor accessor = SimulatedBus.accessor();

  @BeforeEach
  void openBus() {
    SimulatedBus.open();
  }

  @AfterEach
  void closeBus() {
    SimulatedBus.closeAndReset();
  }

  /** A later use of something a callback was shown, named for the failure message. */
  static final class LaterUse {
    final String what;
    final Executable use;

    LaterUse(String what, Executable use) {
      this.what = what;
      this.use = use;
    }
  }

  static void assertEnded(List<LaterUse> uses) {
    assertTrue(uses.size() > 0);
    for (LaterUse use : uses) {
      NullPointerException thrown = assertThrows(NullPointerException.class, use.use, use.what);
      assertTrue(thrown.getMessage().startsWith("Attempt to use a deleted "), use.what + ": " + thrown.getMessage());
    }
  }

  /** A user interface filling its list from the scan's reports: what it kept ends, its copies stay. */
  @Test
  void theDevicesAScanShowsEndWithTheirReport() {
    DeviceIdVector onBus = new DeviceIdVector();
    for (int k = 1; k <= 20; k++) {
      onBus.add(new DeviceId(SimulatedBus.BUS, k, "drive " + k, new ByteVector(new short[] {(short) k}), "id" + k));
    }
    TestBridge.simSetDevicesOnBus(SimulatedBus.plugin(), TestLibrary.addressOf(SimulatedBus.BUS),
        TestLibrary.addressOf(onBus));
    List<LaterUse> kept = new ArrayList<>();
    List<DeviceId> copies = new ArrayList<>();
    KvcScanBusCallback callback = new KvcScanBusCallback() {
      @Override
      public ResultVoid callback(BusScanInfo info, DeviceIdVector devicesFound, int data) {
        kept.add(new LaterUse("the report's vector", devicesFound::size));
        DeviceId last = devicesFound.get(devicesFound.size() - 1);
        ByteVector extraId = last.getExtraId();
        assertEquals(devicesFound.size(), extraId.get(0).intValue());
        kept.add(new LaterUse("a device of the report", last::getDescription));
        kept.add(new LaterUse("a device's extra id", extraId::size));
        copies.add(new DeviceId(last));
        return new ResultVoid();
      }
    };

    SimulatedBus.assertSucceeded(accessor.scanDevices(SimulatedBus.BUS, callback));

    assertEnded(kept);
    assertEquals(21, copies.size());
    for (int k = 1; k <= 20; k++) {
      assertEquals("drive " + k, copies.get(k - 1).getDescription());
      assertEquals(k, copies.get(k - 1).getExtraId().get(0).intValue());
    }
  }

  /**
   * A part taken through a device of the report whose view the callback deleted, took again and dropped (the collector
   * took it before the call returned): it ends with the call all the same.
   */
  @Test
  void aPartTakenThroughADeletedViewEndsWithTheReport() {
    DeviceIdVector onBus = new DeviceIdVector();
    onBus.add(new DeviceId(SimulatedBus.BUS, 1, "drive", new ByteVector(new short[] {1, 2, 3}), "one"));
    List<LaterUse> kept = new ArrayList<>();
    KvcScanBusCallback callback = new KvcScanBusCallback() {
      @Override
      public ResultVoid callback(BusScanInfo info, DeviceIdVector devicesFound, int data) {
        if (devicesFound.isEmpty()) {
          return new ResultVoid();
        }
        DeviceId device = devicesFound.get(0);
        ByteVector extraId = device.getExtraId();
        assertEquals(3, extraId.size());
        device.delete();
        TestLibrary.collect(new WeakReference<>(devicesFound.get(0)));
        kept.add(new LaterUse("the extra id of a device taken again", extraId::size));
        return new ResultVoid();
      }
    };
    TestBridge.scanReportsOnCallingThread(TestLibrary.addressOf(callback, KvcScanBusCallback.class),
        TestLibrary.addressOf(onBus), 3);

    assertEquals(3, kept.size());
    assertEnded(kept);
  }

  /** A notification handing its samples to another thread, read there after it returned. */
  @Test
  void theSamplesANotificationHandsToAnotherThreadEndWithIt() throws Exception {
    DeviceHandle device = SimulatedBus.connectedDevice(1, "drive");
    TestBridge.simSetSampleCount(SimulatedBus.plugin(), 200);
    ExecutorService worker = Executors.newSingleThreadExecutor();
    List<Supplier<List<LaterUse>>> handedOver = Collections.synchronizedList(new ArrayList<>());
    List<SampleDataVector> copies = Collections.synchronizedList(new ArrayList<>());
    SamplerNotify notification = new SamplerNotify() {
      @Override
      public void notify(ResultVoid lastError, SamplerState state, SampleDataVector samples, long data) {
        copies.add(new SampleDataVector(samples));
        SampleData first = samples.isEmpty() ? null : samples.get(0);
        SampledValueVector values = first == null ? null : first.getSampledValues();
        handedOver.add(() -> {
          List<LaterUse> uses = new ArrayList<>();
          uses.add(new LaterUse("the notification's error", lastError::hasError));
          uses.add(new LaterUse("the notification's samples", samples::size));
          if (first != null) {
            uses.add(new LaterUse("a sample", first::getIterationNumber));
            uses.add(new LaterUse("a sample's values", values::size));
          }
          return uses;
        });
      }
    };
    SimulatedBus.assertSucceeded(accessor.getSamplerInterface().start(device, notification, 3));
    TestBridge.simJoinThreads(SimulatedBus.plugin());

    List<LaterUse> uses = worker.submit(() -> {
      List<LaterUse> all = new ArrayList<>();
      for (Supplier<List<LaterUse>> handed : handedOver) {
        all.addAll(handed.get());
      }
      return all;
    }).get();
    worker.shutdown();
    assertTrue(worker.awaitTermination(20, TimeUnit.SECONDS));
    assertEnded(uses);
    List<Long> values = new ArrayList<>();
    for (SampleDataVector copy : copies) {
      for (SampleData sample : copy) {
        values.add(sample.getSampledValues().get(0).getValue());
      }
    }
    assertEquals(200, values.size());
    for (int n = 0; n < values.size(); n++) {
      assertEquals(10L * n, values.get(n).longValue(), "sample " + n);
    }
  }

  /** A change made through java.util.List, with an element it may put in. */
  record ListChange(String name, BiConsumer<List<Object>, Object> change) {}

  private static final List<ListChange> LIST_CHANGES = List.of(
      new ListChange("add", (l, e) -> l.add(e)),
      new ListChange("add at 0", (l, e) -> l.add(0, e)),
      new ListChange("set", (l, e) -> l.set(0, e)),
      new ListChange("remove at 0", (l, e) -> l.remove(0)),
      new ListChange("remove of an element", (l, e) -> l.remove(l.get(0))),
      new ListChange("clear", (l, e) -> l.clear()),
      new ListChange("removeIf", (l, e) -> l.removeIf(x -> true)),
      new ListChange("removeAll", (l, e) -> l.removeAll(new ArrayList<>(l))),
      new ListChange("retainAll", (l, e) -> l.retainAll(List.of())),
      new ListChange("addAll", (l, e) -> l.addAll(List.of(e))),
      new ListChange("addAll at 0", (l, e) -> l.addAll(0, List.of(e))),
      new ListChange("sort", (l, e) -> l.sort((a, b) -> 0)),
      new ListChange("replaceAll", (l, e) -> l.replaceAll(x -> x)),
      new ListChange("iterator().remove()", (l, e) -> {
        Iterator<Object> i = l.iterator();
        i.next();
        i.remove();
      }),
      new ListChange("listIterator().set", (l, e) -> {
        ListIterator<Object> i = l.listIterator();
        i.next();
        i.set(e);
      }),
      new ListChange("listIterator().add", (l, e) -> l.listIterator().add(e)),
      new ListChange("listIterator().remove()", (l, e) -> {
        ListIterator<Object> i = l.listIterator(1);
        i.previous();
        i.remove();
      }),
      new ListChange("subList().add", (l, e) -> l.subList(0, 1).add(e)),
      new ListChange("subList().set", (l, e) -> l.subList(0, 1).set(0, e)),
      new ListChange("subList().remove at 0", (l, e) -> l.subList(0, 1).remove(0)),
      new ListChange("subList().clear()", (l, e) -> l.subList(0, 1).clear()),
      new ListChange("subList().removeIf", (l, e) -> l.subList(0, 1).removeIf(x -> true)),
      new ListChange("subList().addAll", (l, e) -> l.subList(0, 1).addAll(List.of(e))),
      new ListChange("reserve", (l, e) -> reserve(l, 1000)));

  /** The vector's reserve, which java.util.List does not have. */
  private static void reserve(Object vector, int count) {
    try {
      vector.getClass().getMethod("reserve", int.class).invoke(vector, count);
    } catch (java.lang.reflect.InvocationTargetException e) {
      throw (RuntimeException) e.getCause();
    } catch (ReflectiveOperationException e) {
      throw new AssertionError(e);
    }
  }

  /**
   * Tries every change of `list`, named `what`, and lists those that were not refused with
   * UnsupportedOperationException; reading it goes on, also through an iterator taken before.
   */
  @SuppressWarnings("unchecked")
  static List<String> notRefused(String what, List<?> list, Object element) {
    List<Object> shown = (List<Object>) list;
    List<String> missed = new ArrayList<>();
    List<Object> before = new ArrayList<>(shown);
    Iterator<Object> reading = shown.iterator();
    reading.next();
    for (ListChange change : LIST_CHANGES) {
      refused(missed, what + ": " + change.name(), () -> change.change().accept(shown, element));
    }
    if (!before.equals(new ArrayList<>(shown))) {
      missed.add(what + " changed");
    } else if (before.size() > 1) {
      assertEquals(before.get(1), reading.next(), what + ": an iterator taken before goes on");
    }
    return missed;
  }

  /** Adds `what` to `missed` unless `change` is refused with UnsupportedOperationException. */
  static void refused(List<String> missed, String what, Runnable change) {
    try {
      change.run();
      missed.add(what);
    } catch (UnsupportedOperationException refused) {
      // as it should
    } catch (RuntimeException other) {
      missed.add(what + " threw " + other);
    }
  }

  /**
   * The devices a scan shows are the plug-in's, which it goes on filling and returns as the scan's result: every change
   * through them, or through a device's extra id, is refused, and the scan's result stays what the plug-in found.
   */
  @Test
  void aScanCallbackCannotChangeTheDevicesItIsShown() {
    DeviceIdVector onBus = new DeviceIdVector();
    for (int k = 1; k <= 3; k++) {
      onBus.add(new DeviceId(SimulatedBus.BUS, k, "drive " + k, new ByteVector(new short[] {(short) k, 0}), ""));
    }
    TestBridge.simSetDevicesOnBus(SimulatedBus.plugin(), TestLibrary.addressOf(SimulatedBus.BUS),
        TestLibrary.addressOf(onBus));
    List<String> missed = Collections.synchronizedList(new ArrayList<>());
    KvcScanBusCallback callback = new KvcScanBusCallback() {
      @Override
      public ResultVoid callback(BusScanInfo info, DeviceIdVector devicesFound, int data) {
        // What a list filled from the reports might do: start again from the latest.
        refused(missed, "clear", devicesFound::clear);
        refused(missed, "add", () -> devicesFound.add(new DeviceId(SimulatedBus.BUS, 9, "not on the bus")));
        if (devicesFound.size() == 2) {
          missed.addAll(notRefused("the devices", devicesFound, new DeviceId(SimulatedBus.BUS, 9, "not on the bus")));
          missed.addAll(notRefused("a device's extra id", devicesFound.get(0).getExtraId(), (short) 9));
        }
        return new ResultVoid();
      }
    };

    ResultDeviceIds scan = accessor.scanDevices(SimulatedBus.BUS, callback);

    SimulatedBus.assertSucceeded(scan);
    assertEquals(List.of(), missed);
    assertEquals(onBus, scan.getResult());
  }

  /** A notification's samples, each sample and its values are the sampler's: changes through them are refused. */
  @Test
  void aNotificationCannotChangeItsSamples() {
    SampleDataVector samples = new SampleDataVector();
    for (int n = 0; n < 2; n++) {
      SampleData sample = new SampleData();
      sample.setIterationNumber(BigInteger.valueOf(n));
      SampledValue value = new SampledValue();
      value.setValue(10 * n);
      sample.setSampledValues(new SampledValueVector(List.of(value, new SampledValue())));
      samples.add(sample);
    }
    List<String> missed = new ArrayList<>();
    SamplerNotify notification = new SamplerNotify() {
      @Override
      public void notify(ResultVoid lastError, SamplerState state, SampleDataVector shown, long data) {
        missed.addAll(notRefused("the samples", shown, new SampleData()));
        SampleData sample = shown.get(1);
        missed.addAll(notRefused("a sample's values", sample.getSampledValues(), new SampledValue()));
        SampledValue value = sample.getSampledValues().get(0);
        refused(missed, "setIterationNumber", () -> sample.setIterationNumber(BigInteger.TEN));
        refused(missed, "setSampledValues", () -> sample.setSampledValues(new SampledValueVector()));
        refused(missed, "setValue", () -> value.setValue(99));
        refused(missed, "setCollectTimeMsec", () -> value.setCollectTimeMsec(BigInteger.TEN));
      }
    };
    ResultVoid lastError = new ResultVoid();

    KelvoraJNI.SamplerNotify_notify(SamplerNotify.getCPtr(notification), notification, ResultVoid.getCPtr(lastError),
        lastError, 3, SampleDataVector.getCPtr(samples), samples, 0);

    assertEquals(List.of(), missed);
    assertEquals(2, samples.size());
    for (int n = 0; n < 2; n++) {
      assertEquals(n, samples.get(n).getIterationNumber().intValue());
      List<Long> values = new ArrayList<>();
      samples.get(n).getSampledValues().forEach(value -> values.add(value.getValue()));
      assertEquals(List.of(10L * n, 0L), values);
    }
  }
}
