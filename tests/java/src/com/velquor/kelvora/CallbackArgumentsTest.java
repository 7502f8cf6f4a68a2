package com.velquor.kelvora;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.ref.WeakReference;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;
import java.util.function.Supplier;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;

/**
 * The objects a callback is shown (a scan's devices, a notification's error and samples) are the caller's, valid during
 * the call only: kept past the call, they and whatever Java took from them raise what a deleted proxy raises, instead
 * of reading memory the plug-in has freed or reused. Copies made during the call are the application's own.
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
}
