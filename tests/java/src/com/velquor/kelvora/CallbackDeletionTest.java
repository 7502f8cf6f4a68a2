package com.velquor.kelvora;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.math.BigInteger;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.EnumSource;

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
    if (accessor.isBusHardwareOpen(SimulatedBus.BUS)) {
      SimulatedBus.assertSucceeded(accessor.closeBusHardware(SimulatedBus.BUS));
    }
    TestBridge.simReset(SimulatedBus.plugin());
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
}
