package com.velquor.kelvora;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.lang.ref.WeakReference;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicIntegerArray;
import java.util.function.BooleanSupplier;
import javax.management.ObjectName;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.EnumSource;

/**
 * Callback objects the application hands over and drops at once: the library and the plug-ins may still call them
 * from their own threads while the collector runs, and they are let go once nothing can call them any more.
 */
class CallbackLifetimesTest {
  private static final KelvoraAccessor accessor = SimulatedBus.accessor();

  @BeforeEach
  void openBus() {
    SimulatedBus.open();
  }

  @AfterEach
  void closeBus() {
    accessor.unsetLoggingCallback();
    SimulatedBus.closeAndReset();
  }

  /** Collects and finalises until the condition holds or the seconds have passed; answers the condition. */
  private static boolean collectUntil(BooleanSupplier condition, int seconds) throws InterruptedException {
    long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(seconds);
    while (!condition.getAsBoolean() && System.nanoTime() < deadline) {
      System.gc();
      System.runFinalization();
      Thread.sleep(5);
    }
    return condition.getAsBoolean();
  }

  /** How the application lets its callback objects go. */
  enum LettingGo {
    DELETING_THEM,
    DROPPING_THEM,
  }

  /**
   * A callback object's native part refers to its Java object through a weak reference, which goes with the native
   * part also when the collector took the Java object first (before, that reference stayed behind in the JVM's memory).
   */
  @ParameterizedTest
  @EnumSource(LettingGo.class)
  void callbackObjectsLetGoLeaveNoWeakReferencesBehind(LettingGo lettingGo) throws Exception {
    long before = TestBridge.weakGlobalRefsLive();
    for (int i = 0; i < 1000; i++) {
      KvcCallback callback = new KvcCallback() {};
      if (lettingGo == LettingGo.DELETING_THEM) {
        callback.delete();
      }
    }
    collectUntil(() -> TestBridge.weakGlobalRefsLive() <= before, 10);
    assertEquals(0, Math.max(0, TestBridge.weakGlobalRefsLive() - before), "weak references left behind");
  }

  private static final int SAMPLES = 5000;
  /** Notifications received, by the index of the object; the test holds none of the objects itself. */
  private static final AtomicIntegerArray notified = new AtomicIntegerArray(2);

  static final class Counting extends SamplerNotify {
    private final int index;

    Counting(int index) {
      this.index = index;
    }

    @Override
    public void notify(ResultVoid lastError, SamplerState state, SampleDataVector samples, long data) {
      notified.incrementAndGet(index);
    }
  }

  @Test
  void aNotificationObjectOfAnEarlierStartLivesWhileItsRunStillDelivers() throws Exception {
    DeviceHandle device = SimulatedBus.connectedDevice(1, "drive");
    TestBridge.simSetSampleCount(SimulatedBus.plugin(), SAMPLES);
    SamplerInterface sampler = accessor.getSamplerInterface();
    // The second start on the same device does not end the first run: both deliver from threads of the plug-in.
    SimulatedBus.assertSucceeded(sampler.start(device, new Counting(0), 0));
    SimulatedBus.assertSucceeded(sampler.start(device, new Counting(1), 1));
    boolean delivered = collectUntil(() -> notified.get(0) == SAMPLES + 1 && notified.get(1) == SAMPLES + 1, 60);
    assertTrue(delivered, "every notification reached a live object: " + notified);
  }

  /** Holds a quarter megabyte of the application's data, as a real notification object may. */
  static final class Heavy extends SamplerNotify {
    final byte[] data = new byte[1 << 18];

    @Override
    public void notify(ResultVoid lastError, SamplerState state, SampleDataVector samples, long data) {}
  }

  @Test
  void notificationObjectsOfEndedRunsOnClosedBusesAreLetGo() throws Exception {
    TestBridge.simSetSampleCount(SimulatedBus.plugin(), 1000000);
    SamplerInterface sampler = accessor.getSamplerInterface();
    List<WeakReference<SamplerNotify>> given = new ArrayList<>();
    for (int round = 0; round < 200; round++) {
      if (round > 0) {
        SimulatedBus.open();
      }
      DeviceHandle device = SimulatedBus.connectedDevice(1, "drive");
      Heavy notification = new Heavy();
      given.add(new WeakReference<>(notification));
      SimulatedBus.assertSucceeded(sampler.start(device, notification, round));
      SimulatedBus.assertSucceeded(sampler.stop(device));
      SimulatedBus.assertSucceeded(accessor.removeDevice(device));
      SimulatedBus.assertSucceeded(accessor.closeBusHardware(SimulatedBus.BUS));
    }
    assertTrue(
        collectUntil(() -> given.stream().allMatch(reference -> reference.get() == null), 20),
        given.stream().filter(reference -> reference.get() != null).count() + " of 200 objects are still held");
  }

  /** Instances of a class that the heap holds after a full collection, from the JVM's class histogram. */
  private static long liveInstances(Class<?> type) throws Exception {
    String histogram = (String) ManagementFactory.getPlatformMBeanServer().invoke(
        new ObjectName("com.sun.management:type=DiagnosticCommand"), "gcClassHistogram", new Object[] {new String[0]},
        new String[] {String[].class.getName()});
    for (String line : histogram.split("\n")) {
      String[] columns = line.trim().split("\\s+");
      if (columns.length >= 4 && columns[3].equals(type.getName())) {
        return Long.parseLong(columns[1]);
      }
    }
    return 0;
  }

  @Test
  void oneObjectStartedAgainAndAgainOnAnOpenBusIsHeldOnceUntilTheBusCloses() throws Exception {
    DeviceHandle device = SimulatedBus.connectedDevice(1, "drive");
    TestBridge.simSetSampleCount(SimulatedBus.plugin(), 1000000);
    SamplerInterface sampler = accessor.getSamplerInterface();
    // A monitoring application samples periodically with one object while its bus stays open.
    Heavy periodic = new Heavy();
    WeakReference<SamplerNotify> held = new WeakReference<>(periodic);
    for (int run = 0; run < 20000; run++) {
      SimulatedBus.assertSucceeded(sampler.start(device, periodic, run));
      SimulatedBus.assertSucceeded(sampler.stop(device));
    }
    periodic = null;
    assertEquals(1, liveInstances(SamplerInterface.Run.class), "records of the runs held");
    TestBridge.simJoinThreads(SimulatedBus.plugin());
    SimulatedBus.assertSucceeded(accessor.closeBusHardware(SimulatedBus.BUS));
    assertTrue(collectUntil(() -> held.get() == null, 20), "the object is let go once the bus is closed");
    assertEquals(0, liveInstances(SamplerInterface.Run.class), "records of the runs held");
  }

  /**
   * Deletes itself in the last notification of its run, and notes whether its native part was freed while a
   * notification ran.
   */
  static final class FreedAtTheEnd extends SamplerNotify {
    final AtomicInteger running = new AtomicInteger();
    final CountDownLatch deleted = new CountDownLatch(1);
    final CountDownLatch freed = new CountDownLatch(1);
    volatile boolean freedWhileRunning;

    @Override
    public void notify(ResultVoid lastError, SamplerState state, SampleDataVector samples, long data) {
      running.incrementAndGet();
      try {
        if (samples.isEmpty()) {
          delete();
          deleted.countDown();
          // The application goes on after freeing the object, as it may in its last notification.
          Thread.sleep(20);
        }
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
      } finally {
        running.decrementAndGet();
      }
    }

    @Override
    protected void swigDirectorDisconnect() {
      if (running.get() > 0) {
        freedWhileRunning = true;
      }
      super.swigDirectorDisconnect();
      freed.countDown();
    }
  }

  @Test
  void aNotificationObjectFreedWhileItsNotificationRunsIsFreedOnceItHasReturned() throws Exception {
    DeviceHandle device = SimulatedBus.connectedDevice(1, "drive");
    FreedAtTheEnd notification = new FreedAtTheEnd();
    SimulatedBus.assertSucceeded(accessor.getSamplerInterface().start(device, notification, 0));
    assertTrue(notification.deleted.await(20, TimeUnit.SECONDS), "the run ended");
    // The binding frees it once the plug-in can call it no more: its bus is closed.
    SimulatedBus.assertSucceeded(accessor.closeBusHardware(SimulatedBus.BUS));
    assertTrue(notification.freed.await(20, TimeUnit.SECONDS), "the object was freed");
    assertFalse(notification.freedWhileRunning, "the object was freed while its notification ran");
  }

  @Test
  void closingTheBusWhileANotificationAsksForTheSamplersStateReturns() throws Exception {
    Process process = new ProcessBuilder(TestLibrary.childJvm(List.of(), ClosingDuringNotification.class))
        .redirectErrorStream(true)
        .start();
    try {
      CompletableFuture<String> output = CompletableFuture.supplyAsync(() -> {
        try {
          return new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        } catch (IOException e) {
          return e.toString();
        }
      });
      assertTrue(process.waitFor(60, TimeUnit.SECONDS), "the close did not return within 60 s");
      String printed = output.get(10, TimeUnit.SECONDS);
      assertEquals(0, process.exitValue(), printed);
      assertTrue(printed.contains(ClosingDuringNotification.CLOSED), printed);
      assertFalse(printed.contains("WARNING") || printed.contains("Exception"), printed);
    } finally {
      process.destroyForcibly();
    }
  }

  static final AtomicInteger records = new AtomicInteger();

  static final class CountingLog extends KvcLoggingCallback {
    @Override
    public void callback(String payload, String formatted, String loggerName, long level, BigInteger time, long thread) {
      records.incrementAndGet();
    }
  }

  @Test
  void aLoggingCallbackHandedToThePlugInsOutlivesItsReplacement() throws Exception {
    List<WeakReference<KvcLoggingCallback>> handed = new ArrayList<>();
    int before = records.get();
    for (int i = 0; i < 400; i++) {
      if (i == 1) {
        TestBridge.simLogOnThreads(SimulatedBus.plugin(), 2, 20000);
      }
      KvcLoggingCallback callback = new CountingLog();
      handed.add(new WeakReference<>(callback));
      accessor.setLoggingCallback(callback, LogModule.KelvoraCanopen);
      if (i % 20 == 0) {
        System.gc();
        System.runFinalization();
      }
    }
    TestBridge.simJoinThreads(SimulatedBus.plugin());
    accessor.unsetLoggingCallback();
    assertTrue(records.get() > before, "the plug-in's records arrived");
    // A plug-in may deliver to a callback it was handed as long as it is loaded, which is for good.
    collectUntil(() -> false, 1);
    assertEquals(0, handed.stream().filter(reference -> reference.get() == null).count(), "callbacks let go");
  }

  /** Blocks its first record, on the thread that logs it, until released. */
  static final class Blocking extends KvcLoggingCallback {
    final CountDownLatch entered = new CountDownLatch(1);
    final CountDownLatch release = new CountDownLatch(1);

    @Override
    public void callback(String payload, String formatted, String loggerName, long level, BigInteger time, long thread) {
      if (entered.getCount() > 0) {
        entered.countDown();
        try {
          release.await(20, TimeUnit.SECONDS);
        } catch (InterruptedException e) {
          Thread.currentThread().interrupt();
        }
      }
    }
  }

  private static long pluginUnsets() {
    return SimulatedBus.journal().stream().filter(call -> call.startsWith("unsetLoggingCallback")).count();
  }

  @Test
  void aCoreLoggingCallbackSetWhileAnUnsetStillWaitsStaysHeld() throws Exception {
    Blocking first = new Blocking();
    accessor.setLoggingCallback(first, LogModule.KelvoraCore);
    // A record logged outside the accessor's lock (Profinet DCP refuses a bus without an adapter name) holds the
    // first callback's delivery open.
    Thread logging = new Thread(() -> accessor.getProfinetDCP().scanProfinetDevices(new BusHardwareId()));
    logging.start();
    assertTrue(first.entered.await(10, TimeUnit.SECONDS));
    // The unset takes the first callback off (telling the plug-ins too) and waits for that delivery to end.
    long unsets = pluginUnsets();
    Thread unsetting = new Thread(accessor::unsetLoggingCallback);
    unsetting.start();
    for (int i = 0; i < 10000 && pluginUnsets() == unsets; i++) {
      Thread.sleep(1);
    }
    // Meanwhile a new callback is set: the library holds it, also once the unset has returned.
    CountingLog second = new CountingLog();
    WeakReference<KvcLoggingCallback> secondHeld = new WeakReference<>(second);
    accessor.setLoggingCallback(second, LogModule.KelvoraCore);
    second = null;
    first.release.countDown();
    unsetting.join(10000);
    logging.join(10000);
    collectUntil(() -> secondHeld.get() == null, 1);
    assertNotNull(secondHeld.get(), "the callback the library holds is held");
    int before = records.get();
    accessor.connectDevice(new DeviceHandle()); // logs "Invalid device handle"
    assertTrue(records.get() > before, "it still receives records");
  }

  /**
   * A core logging callback replaced on a thread that holds the accessor's lock (a scan callback's): the replacement
   * does not wait for the call still running on another thread, the callback stays reachable while that call runs,
   * and it is let go once the call has returned.
   */
  @Test
  void aCoreLoggingCallbackReplacedWithoutWaitingIsLetGoAfterItsLastCall() throws Exception {
    Blocking first = new Blocking();
    CountDownLatch entered = first.entered;
    CountDownLatch release = first.release;
    WeakReference<KvcLoggingCallback> firstHeld = new WeakReference<>(first);
    accessor.setLoggingCallback(first, LogModule.KelvoraCore);
    first = null;
    // A record logged outside the accessor's lock holds a call of the first callback open.
    Thread logging = new Thread(() -> accessor.getProfinetDCP().scanProfinetDevices(new BusHardwareId()));
    logging.start();
    assertTrue(entered.await(10, TimeUnit.SECONDS));

    CountingLog second = new CountingLog();
    KvcScanBusCallback replacing = new KvcScanBusCallback() {
      @Override
      public ResultVoid callback(BusScanInfo info, DeviceIdVector devicesFound, int data) {
        accessor.setLoggingCallback(second, LogModule.KelvoraCore);
        return new ResultVoid();
      }
    };
    SimulatedBus.assertSucceeded(accessor.scanDevices(SimulatedBus.BUS, replacing));
    collectUntil(() -> firstHeld.get() == null, 1);
    assertNotNull(firstHeld.get(), "let go while its call still runs");

    release.countDown();
    logging.join(10000);
    assertTrue(collectUntil(() -> firstHeld.get() == null, 20), "still held after its last call returned");
  }
}
