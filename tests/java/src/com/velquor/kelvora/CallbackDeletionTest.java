package com.velquor.kelvora;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.math.BigInteger;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicReference;
import java.util.function.IntConsumer;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.EnumSource;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * An application deletes its callback object while the library or a plug-in may still call it, or from inside a call
 * into it: the native object outlives both. A fault here writes into freed memory, which the plain build may not show
 * at once but an AddressSanitizer build reports; the checks below also see a native object freed too early, as its
 * Java object is told of the freeing (swigDirectorDisconnect) while a call into it still runs.
 */
class CallbackDeletionTest {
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

  /** The calls into one callback object and the freeing of its native object, as its Java object sees them. */
  static final class Watch {
    final AtomicInteger calls = new AtomicInteger();
    final AtomicInteger running = new AtomicInteger();
    final CountDownLatch freed = new CountDownLatch(1);
    volatile boolean freedWhileRunning;

    void enter() {
      calls.incrementAndGet();
      running.incrementAndGet();
    }

    void leave() {
      running.decrementAndGet();
    }

    void disconnected() {
      if (running.get() > 0) {
        freedWhileRunning = true;
      }
      freed.countDown();
    }

    void assertFreedAfterItsLastCall(String what) throws InterruptedException {
      assertTrue(freed.await(20, TimeUnit.SECONDS), what + " was not freed");
      assertFalse(freedWhileRunning, what + " was freed while a call into it ran");
    }
  }

  /** Reports a sampler run's notifications; `first` runs inside the first one. */
  static final class Notified extends SamplerNotify {
    final Watch watch = new Watch();
    final AtomicInteger closing = new AtomicInteger();
    final Runnable first;

    Notified(Runnable first) {
      this.first = first;
    }

    @Override
    public void notify(ResultVoid lastError, SamplerState state, SampleDataVector samples, long data) {
      watch.enter();
      try {
        if (watch.calls.get() == 1) {
          first.run();
        }
        if (samples.isEmpty()) {
          closing.incrementAndGet();
        }
      } finally {
        watch.leave();
      }
    }

    @Override
    protected void swigDirectorDisconnect() {
      watch.disconnected();
      super.swigDirectorDisconnect();
    }
  }

  /** The ordinary clean-up: the plug-in's run still sends its closing notification after stop has returned. */
  @Test
  void aNotificationObjectDeletedRightAfterStopOutlivesItsClosingNotification() throws Exception {
    DeviceHandle device = SimulatedBus.connectedDevice(1, "drive");
    TestBridge.simSetSampleCount(SimulatedBus.plugin(), 1000000);
    SamplerInterface sampler = accessor.getSamplerInterface();
    List<Notified> deleted = new ArrayList<>();
    for (int round = 0; round < 200; round++) {
      Notified notification = new Notified(() -> {});
      SimulatedBus.assertSucceeded(sampler.start(device, notification, round));
      SimulatedBus.assertSucceeded(sampler.stop(device));
      notification.delete();
      deleted.add(notification);
    }
    TestBridge.simJoinThreads(SimulatedBus.plugin());
    for (Notified notification : deleted) {
      assertEquals(1, notification.closing.get(), "closing notifications of a run");
    }
    // The bus closed, the plug-in notifies no more: the deleted objects are freed.
    SimulatedBus.assertSucceeded(accessor.closeBusHardware(SimulatedBus.BUS));
    for (Notified notification : deleted) {
      notification.watch.assertFreedAfterItsLastCall("a notification object deleted after stop");
    }
  }

  /** Who deletes a notification object while its run goes on. */
  enum Deleter {
    ITS_OWN_NOTIFICATION,
    ANOTHER_THREAD_DURING_A_NOTIFICATION,
  }

  @ParameterizedTest
  @EnumSource(Deleter.class)
  void aNotificationObjectDeletedWhileItsRunGoesOnReceivesTheRestOfTheRun(Deleter deleter) throws Exception {
    DeviceHandle device = SimulatedBus.connectedDevice(1, "drive");
    int samples = 50;
    TestBridge.simSetSampleCount(SimulatedBus.plugin(), samples);
    CountDownLatch entered = new CountDownLatch(1);
    CountDownLatch deleted = new CountDownLatch(1);
    Notified[] self = new Notified[1];
    Notified notification = new Notified(() -> {
      if (deleter == Deleter.ITS_OWN_NOTIFICATION) {
        self[0].delete();
        return;
      }
      entered.countDown();
      try {
        assertTrue(deleted.await(20, TimeUnit.SECONDS));
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
      }
    });
    self[0] = notification;
    SimulatedBus.assertSucceeded(accessor.getSamplerInterface().start(device, notification, 7));
    if (deleter == Deleter.ANOTHER_THREAD_DURING_A_NOTIFICATION) {
      assertTrue(entered.await(20, TimeUnit.SECONDS));
      notification.delete();
      deleted.countDown();
    }
    TestBridge.simJoinThreads(SimulatedBus.plugin());
    assertEquals(samples + 1, notification.watch.calls.get(), "notifications of the run");
    assertEquals(1, notification.closing.get(), "closing notifications");
    SimulatedBus.assertSucceeded(accessor.closeBusHardware(SimulatedBus.BUS));
    notification.watch.assertFreedAfterItsLastCall("a notification object deleted during its run");
  }

  /**
   * A device handle's text comes round again after 65,535 devices in one slot of the table. A notification object
   * started on a device of another bus that got the text of one it was started on before belongs to the new bus's run:
   * closing the first bus does not free it while that run notifies (before, the start joined the first bus's record,
   * and closing that bus freed the object under the new run).
   */
  @Test
  void aNotificationObjectStartedOnAReusedHandleOfAnotherBusLivesWhileThatRunNotifies() throws Exception {
    String plugin = SimulatedBus.plugin();
    BusHardwareId otherBus = new BusHardwareId("SIM", "CANopen", "sim1", "Simulated bus 1");
    SamplerInterface sampler = accessor.getSamplerInterface();
    Notified notification = new Notified(() -> {});
    TestBridge.simSetSampleCount(plugin, 1);
    DeviceHandle first = SimulatedBus.connectedDevice(1, "drive");
    SimulatedBus.assertSucceeded(sampler.start(first, notification, 1));
    TestBridge.simJoinThreads(plugin);
    SimulatedBus.assertSucceeded(accessor.removeDevice(first));
    // The first bus stays open, and with it the record of the run there.
    SimulatedBus.assertSucceeded(accessor.openBusHardwareWithProtocol(otherBus, new BusHardwareOptions()));
    try {
      // The removal moved the slot's handle a generation on; 65,534 more devices in it bring the text round.
      DeviceId cycled = new DeviceId(otherBus, 2, "cycled");
      TestBridge.simSetBare(plugin, true);
      assertEquals(0, TestBridge.addAndRemoveDevice(TestLibrary.addressOf(accessor), TestLibrary.addressOf(cycled),
          65534), "adds and removes that failed");
      TestBridge.simSetBare(plugin, false);
      ResultDeviceHandle added = accessor.addDevice(new DeviceId(otherBus, 1, "drive"));
      SimulatedBus.assertSucceeded(added);
      DeviceHandle second = added.getResult();
      assertEquals(first.toString(), second.toString(), "the handle's text");
      SimulatedBus.assertSucceeded(accessor.connectDevice(second));

      TestBridge.simSetSampleCount(plugin, 1000000);
      SimulatedBus.assertSucceeded(sampler.start(second, notification, 2));
      notification.delete();
      SimulatedBus.assertSucceeded(accessor.closeBusHardware(SimulatedBus.BUS));
      assertEquals(1, notification.watch.freed.getCount(), "freed while the other bus's run notifies");
      SimulatedBus.assertSucceeded(sampler.stop(second));
      TestBridge.simJoinThreads(plugin);
      SimulatedBus.assertSucceeded(accessor.closeBusHardware(otherBus));
      notification.watch.assertFreedAfterItsLastCall("a notification object of a reused handle's run");
    } finally {
      TestBridge.simSetBare(plugin, false);
      if (accessor.isBusHardwareOpen(otherBus)) {
        accessor.closeBusHardware(otherBus);
      }
    }
  }

  /** A scan progress callback that deletes itself in the scan's last call. */
  static final class ScanDeletingItself extends KvcScanBusCallback {
    static final int FINISHED = 2; // the simulated plug-in's last report of a scan
    final Watch watch = new Watch();

    @Override
    public ResultVoid callback(BusScanInfo info, DeviceIdVector devicesFound, int data) {
      watch.enter();
      try {
        if (info.swigValue() == FINISHED) {
          delete();
        }
        return new ResultVoid();
      } finally {
        watch.leave();
      }
    }

    @Override
    protected void swigDirectorDisconnect() {
      watch.disconnected();
      super.swigDirectorDisconnect();
    }
  }

  /** An upload progress callback that deletes itself and ends the upload with an error. */
  static final class UploadDeletingItself extends KvcDataTransferCallback {
    final Watch watch = new Watch();

    @Override
    public ResultVoid callback(DataTransferInfo info, int data) {
      watch.enter();
      try {
        delete();
        return new ResultVoid(KvcErrorCode.OperationAborted, 0, "cancelled by the application");
      } finally {
        watch.leave();
      }
    }

    @Override
    protected void swigDirectorDisconnect() {
      watch.disconnected();
      super.swigDirectorDisconnect();
    }
  }

  /** A core logging callback that unsubscribes and disposes of itself on its first record. */
  static final class LogDeletingItself extends KvcLoggingCallback {
    final Watch watch = new Watch();

    @Override
    public void callback(String payload, String formatted, String loggerName, long level, BigInteger time, long thread) {
      watch.enter();
      try {
        if (watch.calls.get() == 1) {
          accessor.unsetLoggingCallback();
          delete();
        }
      } finally {
        watch.leave();
      }
    }

    @Override
    protected void swigDirectorDisconnect() {
      watch.disconnected();
      super.swigDirectorDisconnect();
    }
  }

  @Test
  void aScanCallbackDeletingItselfInTheScansLastCallIsFreedAfterItReturned() throws Exception {
    DeviceIdVector onBus = new DeviceIdVector();
    onBus.add(new DeviceId(SimulatedBus.BUS, 5, "drive"));
    TestBridge.simSetDevicesOnBus(SimulatedBus.plugin(), TestLibrary.addressOf(SimulatedBus.BUS),
        TestLibrary.addressOf(onBus));
    ScanDeletingItself callback = new ScanDeletingItself();
    SimulatedBus.assertSucceeded(accessor.scanDevices(SimulatedBus.BUS, callback));
    assertEquals(2, callback.watch.calls.get(), "scan reports");
    callback.watch.assertFreedAfterItsLastCall("a scan callback deleted in its last call");
  }

  @Test
  void anUploadCallbackDeletingItselfAndCancellingIsFreedAfterItReturned() throws Exception {
    DeviceHandle device = SimulatedBus.connectedDevice(1, "drive");
    TestBridge.simSetTransferSteps(SimulatedBus.plugin(), 4);
    UploadDeletingItself callback = new UploadDeletingItself();
    ResultVoid upload = accessor.uploadFirmware(device, new ByteVector(new short[] {1, 2}), callback);
    assertEquals("cancelled by the application", upload.getError());
    assertEquals(1, callback.watch.calls.get(), "progress reports after the cancel");
    callback.watch.assertFreedAfterItsLastCall("an upload callback deleted in its call");
  }

  @Test
  void aCoreLoggingCallbackUnsettingAndDeletingItselfIsFreedAfterItReturned() throws Exception {
    LogDeletingItself callback = new LogDeletingItself();
    accessor.setLoggingCallback(callback, LogModule.KelvoraCore);
    accessor.connectDevice(new DeviceHandle()); // logs "Invalid device handle"
    accessor.connectDevice(new DeviceHandle());
    assertEquals(1, callback.watch.calls.get(), "records after the unset");
    callback.watch.assertFreedAfterItsLastCall("a logging callback deleted in its call");
  }

  /** Runs `onCall` inside each counted call of a callback object (numbered from 1), watched. */
  static final class Hook {
    final Watch watch = new Watch();
    volatile IntConsumer onCall = n -> {};

    void call() {
      watch.enter();
      try {
        onCall.accept(watch.calls.get());
      } finally {
        watch.leave();
      }
    }
  }

  /** A callback object whose calls run its hook. */
  interface Hooked {
    Hook hook();

    void delete();
  }

  static final class HookedScan extends KvcScanBusCallback implements Hooked {
    final Hook hook = new Hook();

    @Override
    public Hook hook() {
      return hook;
    }

    @Override
    public ResultVoid callback(BusScanInfo info, DeviceIdVector devicesFound, int data) {
      hook.call();
      return new ResultVoid();
    }

    @Override
    protected void swigDirectorDisconnect() {
      hook.watch.disconnected();
      super.swigDirectorDisconnect();
    }
  }

  static final class HookedUpload extends KvcDataTransferCallback implements Hooked {
    final Hook hook = new Hook();

    @Override
    public Hook hook() {
      return hook;
    }

    @Override
    public ResultVoid callback(DataTransferInfo info, int data) {
      hook.call();
      return new ResultVoid();
    }

    @Override
    protected void swigDirectorDisconnect() {
      hook.watch.disconnected();
      super.swigDirectorDisconnect();
    }
  }

  /** Counts the records whose message starts with `counted`; others pass uncounted. */
  static final class HookedLog extends KvcLoggingCallback implements Hooked {
    final Hook hook = new Hook();
    final String counted;

    HookedLog(String counted) {
      this.counted = counted;
    }

    @Override
    public Hook hook() {
      return hook;
    }

    @Override
    public void callback(String payload, String formatted, String loggerName, long level, BigInteger time, long thread) {
      if (payload.startsWith(counted)) {
        hook.call();
      }
    }

    @Override
    protected void swigDirectorDisconnect() {
      hook.watch.disconnected();
      super.swigDirectorDisconnect();
    }
  }

  /**
   * What holds a callback object on the native side, and how the test hands it over for its CALLS calls: an operation
   * that was handed it (until it returns), the core's logging sink (until unset), a plug-in module (for good).
   */
  enum Holder {
    A_SCAN {
      @Override
      Hooked make() {
        return new HookedScan();
      }

      @Override
      void prepare() {
        DeviceIdVector onBus = new DeviceIdVector();
        for (int k = 1; k < CALLS; k++) {
          onBus.add(new DeviceId(SimulatedBus.BUS, k, "drive " + k));
        }
        TestBridge.simSetDevicesOnBus(SimulatedBus.plugin(), TestLibrary.addressOf(SimulatedBus.BUS),
            TestLibrary.addressOf(onBus));
      }

      @Override
      void handOver(Hooked callback) {
        // A report per device found, then the last.
        SimulatedBus.assertSucceeded(accessor.scanDevices(SimulatedBus.BUS, (KvcScanBusCallback) callback));
      }
    },
    AN_UPLOAD {
      private DeviceHandle device;

      @Override
      Hooked make() {
        return new HookedUpload();
      }

      @Override
      void prepare() {
        device = SimulatedBus.connectedDevice(1, "drive");
        TestBridge.simSetTransferSteps(SimulatedBus.plugin(), CALLS);
      }

      @Override
      void handOver(Hooked callback) {
        SimulatedBus.assertSucceeded(
            accessor.uploadFirmware(device, new ByteVector(new short[] {1, 2}), (KvcDataTransferCallback) callback));
      }
    },
    THE_CORE_LOGGER {
      @Override
      Hooked make() {
        return new HookedLog("Invalid device handle");
      }

      @Override
      void handOver(Hooked callback) {
        accessor.setLoggingCallback((KvcLoggingCallback) callback, LogModule.KelvoraCore);
        for (int k = 0; k < CALLS; k++) {
          accessor.connectDevice(new DeviceHandle()); // logs "Invalid device handle: ..."
        }
        accessor.unsetLoggingCallback();
      }
    },
    A_PLUG_IN_MODULE {
      @Override
      Hooked make() {
        return new HookedLog("plug-in record");
      }

      @Override
      void handOver(Hooked callback) {
        accessor.setLoggingCallback((KvcLoggingCallback) callback, LogModule.KelvoraCanopen);
        for (int k = 0; k < CALLS; k++) {
          TestBridge.simLog(SimulatedBus.plugin(), "plug-in record " + k);
        }
        accessor.unsetLoggingCallback();
      }

      @Override
      boolean letsGo() {
        return false; // a plug-in may deliver to it as long as it is loaded
      }
    };

    static final int CALLS = 5;

    abstract Hooked make();

    /** Sets the bus up for hand-overs. */
    void prepare() {}

    /** Hands the object over for the CALLS calls; the holder has let it go when this returns, if it ever does. */
    abstract void handOver(Hooked callback);

    boolean letsGo() {
      return true;
    }
  }

  /** When the application deletes the callback object. */
  enum Deletion {
    IN_ITS_FIRST_CALL(1, false),
    IN_A_MIDDLE_CALL(3, false),
    IN_ITS_LAST_CALL(Holder.CALLS, false),
    BY_ANOTHER_THREAD_DURING_A_CALL(2, true);

    final int call;
    final boolean byAnotherThread;

    Deletion(int call, boolean byAnotherThread) {
      this.call = call;
      this.byAnotherThread = byAnotherThread;
    }
  }

  static Stream<Arguments> deletions() {
    return Stream.of(Holder.values()).flatMap(holder -> Stream.of(Deletion.values())
        .map(deletion -> Arguments.of(holder, deletion)));
  }

  /**
   * A callback object deleted in any of its calls, or by another thread while one runs, stays callable while the
   * native side may still call it: it receives every call, and is freed once its holder let it go, after its last
   * call (before, a plug-in's next call went into freed memory).
   */
  @ParameterizedTest(name = "held by {0}, deleted {1}")
  @MethodSource("deletions")
  void aCallbackObjectDeletedWhileHeldReceivesEveryCall(Holder holder, Deletion deletion) throws Exception {
    Hooked callback = holder.make();
    Hook hook = callback.hook();
    Runnable delete = callback::delete;
    hook.onCall = n -> {
      if (n != deletion.call) {
        return;
      }
      if (!deletion.byAnotherThread) {
        delete.run();
        return;
      }
      Thread deleter = new Thread(delete, "deleter");
      deleter.start();
      try {
        deleter.join();
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
      }
    };

    holder.prepare();
    holder.handOver(callback);

    assertEquals(Holder.CALLS, hook.watch.calls.get(), "calls received");
    if (holder.letsGo()) {
      hook.watch.assertFreedAfterItsLastCall("a callback object deleted while held");
    } else {
      assertEquals(1, hook.watch.freed.getCount(), "a callback object handed to the plug-ins was freed");
    }
  }

  /**
   * delete() on another thread while the object is being handed over: the library never gets the address of a native
   * part that delete() frees (before, the address was read before the library took its hold, and a delete() in between
   * freed the object under it). Each object is freed once, after its last call.
   */
  @ParameterizedTest
  @EnumSource(value = Holder.class, names = {"A_SCAN", "AN_UPLOAD", "THE_CORE_LOGGER"})
  void aCallbackObjectDeletedByAnotherThreadAsItIsHandedOverIsFreedAfterItsLastCall(Holder holder) throws Exception {
    int rounds = 5000;
    holder.prepare();
    AtomicReference<Hooked> toDelete = new AtomicReference<>();
    AtomicInteger deletions = new AtomicInteger();
    AtomicBoolean done = new AtomicBoolean();
    Thread deleter = new Thread(() -> {
      for (int round = 0; !done.get(); ) {
        Hooked callback = toDelete.getAndSet(null);
        if (callback == null) {
          Thread.onSpinWait();
          continue;
        }
        // A delay that differs from round to round, so that the deletions fall all over the hand-over.
        for (int spin = (round++ * 7) % 40; spin > 0; spin--) {
          Thread.onSpinWait();
        }
        callback.delete();
        deletions.incrementAndGet();
      }
    }, "deleter");
    deleter.start();
    try {
      for (int round = 0; round < rounds; round++) {
        Hooked callback = holder.make();
        toDelete.set(callback);
        holder.handOver(callback);
        while (deletions.get() <= round) {
          Thread.onSpinWait();
        }
        callback.hook().watch.assertFreedAfterItsLastCall("a callback object deleted as it was handed over");
      }
    } finally {
      done.set(true);
      deleter.join();
    }
  }
}
