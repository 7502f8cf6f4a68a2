package com.velquor.kelvora;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.math.BigInteger;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/** Java callbacks handed to the accessor and called by the library and by the simulated plug-in's own threads. */
class SimulatedPluginCallbacksTest {
  private static BusHardwareId simBus;
  private static KelvoraAccessor accessor;
  private static DeviceHandle device;

  @BeforeAll
  static void openBusAndConnectDevice() {
    TestLibrary.load();
    simBus = new BusHardwareId("SIM", "CANopen", "sim0", "Simulated bus 0");
    accessor = Kelvora.getKelvoraAccessor();
    assertFalse(accessor.openBusHardwareWithProtocol(simBus, new BusHardwareOptions()).hasError());
    ResultDeviceHandle added = accessor.addDevice(new DeviceId(simBus, 1, "drive"));
    assertFalse(added.hasError(), added.getError());
    device = added.getResult();
    assertFalse(accessor.connectDevice(device).hasError());
  }

  static final AtomicInteger records = new AtomicInteger();

  @Test
  void aDroppedLoggingCallbackStaysAliveWhileTheLibraryHoldsIt() throws Exception {
    accessor.setLoggingLevel(LogLevel.Trace);
    accessor.setLoggingCallback(
        new KvcLoggingCallback() {
          @Override
          public void callback(String payload, String formatted, String loggerName, long level, BigInteger time, long thread) {
            records.incrementAndGet();
          }
        },
        LogModule.KelvoraCore);
    for (int i = 0; i < 5; i++) {
      System.gc();
      System.runFinalization();
      Thread.sleep(20);
    }
    int before = records.get();
    accessor.connectDevice(new DeviceHandle()); // logs "Invalid device handle"
    assertTrue(records.get() > before, "the callback still receives records");
    accessor.unsetLoggingCallback();
    accessor.setLoggingLevel(LogLevel.Info);
  }

  /** Counts notifications and where they come from; throws on the first one when asked to. */
  static final class Notifications extends SamplerNotify {
    final List<Thread> threads = new CopyOnWriteArrayList<>();
    final List<Long> applicationData = new CopyOnWriteArrayList<>();
    final CountDownLatch done = new CountDownLatch(4);
    boolean throwFirst;

    @Override
    public void notify(ResultVoid lastError, SamplerState state, SampleDataVector samples, long data) {
      threads.add(Thread.currentThread());
      applicationData.add(data);
      done.countDown();
      if (throwFirst && threads.size() == 1) {
        throw new IllegalStateException("first notification refused");
      }
    }
  }

  @Test
  void samplerNotificationsArriveOnThePluginsOwnThread() throws Exception {
    for (boolean throwFirst : new boolean[] {false, true}) {
      Notifications notifications = new Notifications();
      notifications.throwFirst = throwFirst;
      SamplerInterface sampler = accessor.getSamplerInterface();
      assertFalse(sampler.configure(device, new SamplerConfiguration()).hasError());
      ResultVoid started = sampler.start(device, notifications, 42);
      assertFalse(started.hasError(), started.getError());
      CountDownLatch done = notifications.done;
      List<Thread> threads = notifications.threads;
      List<Long> applicationData = notifications.applicationData;
      notifications = null; // the application drops it; the Java side keeps it while the sampler runs
      System.gc();
      assertTrue(done.await(10, TimeUnit.SECONDS), "all notifications arrive, also after one threw");
      assertNotEquals(Thread.currentThread(), threads.get(0));
      assertEquals(42L, applicationData.get(0));
      sampler.stop(device);
    }
  }

  @Test
  void anUploadWhoseCallbackReturnsNullOnEveryStepFreesWhatEachUpcallMade() {
    // Under -Xcheck:jni a local reference left per progress step is warned about past 32 of them.
    AtomicInteger calls = new AtomicInteger();
    KvcDataTransferCallback returningNull = new KvcDataTransferCallback() {
      @Override
      public ResultVoid callback(DataTransferInfo info, int data) {
        calls.incrementAndGet();
        return null;
      }
    };
    String plugin = TestLibrary.simPluginPath();
    TestBridge.simSetTransferSteps(plugin, 250);
    try {
      NullPointerException raised = assertThrows(NullPointerException.class,
          () -> accessor.uploadFirmware(device, new ByteVector(new short[] {1}), returningNull));
      assertEquals("Unexpected null return for type kvc::ResultVoid", raised.getMessage());
    } finally {
      TestBridge.simSetTransferSteps(plugin, 4);
    }
    assertEquals(250, calls.get(), "a null result counts as success: every step is told");
  }

  @Test
  void aThrowingTransferCallbackEndsAnUploadFromAFileWith605() throws Exception {
    Path firmware = Files.write(TestLibrary.load().resolve("firmware.bin"), new byte[] {1, 2, 3, 4});
    KvcDataTransferCallback throwing = new KvcDataTransferCallback() {
      @Override
      public ResultVoid callback(DataTransferInfo info, int data) {
        throw new IllegalStateException("x");
      }
    };
    ResultVoid upload = accessor.uploadFirmwareFromFile(device, firmware.toString(), throwing);
    assertEquals(605, upload.getErrorCode().swigValue());
    assertTrue(upload.getError().contains("x"), upload.getError());
    assertTrue(upload.getError().contains(firmware.toString()), upload.getError());
  }
}
