package com.velquor.kelvora;

import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicReference;

/**
 * A program that closes the simulated bus while a sampler notification of that bus is asking the sampler for the
 * device's state, then checks that no notification was running when the close returned and none came afterwards, and
 * prints CLOSED. CallbackLifetimesTest runs it in a JVM of its own, under a deadline: a close that waited for the
 * notification while holding the accessor's lock would never return.
 */
final class ClosingDuringNotification {
  static final String CLOSED = "closed";

  private ClosingDuringNotification() {}

  public static void main(String[] args) throws Exception {
    DeviceHandle device = ChildProgram.connectedDevice();
    String plugin = TestLibrary.simPluginPath();
    KelvoraAccessor accessor = Kelvora.getKelvoraAccessor();
    TestBridge.simSetSampleCount(plugin, 1000000);
    SamplerInterface sampler = accessor.getSamplerInterface();

    CountDownLatch inFlight = new CountDownLatch(1);
    CountDownLatch closing = new CountDownLatch(1);
    AtomicInteger running = new AtomicInteger();
    AtomicBoolean closeReturned = new AtomicBoolean();
    AtomicInteger afterClose = new AtomicInteger();
    AtomicReference<String> askedState = new AtomicReference<>();
    SamplerNotify notification = new SamplerNotify() {
      private final AtomicBoolean first = new AtomicBoolean(true);

      @Override
      public void notify(ResultVoid lastError, SamplerState state, SampleDataVector samples, long data) {
        running.incrementAndGet();
        try {
          if (closeReturned.get()) {
            afterClose.incrementAndGet();
          }
          if (first.getAndSet(false)) {
            inFlight.countDown();
            closing.await();
            // Until the close holds the accessor's lock, or this thread does (the close then waits for it).
            while (!TestBridge.simSamplerLockHeld(plugin)) {
              Thread.sleep(1);
            }
            ResultSamplerState asked = sampler.getState(device);
            askedState.set(asked.hasError() ? asked.getError() : asked.getResult().toString());
          }
        } catch (InterruptedException e) {
          Thread.currentThread().interrupt();
        } finally {
          running.decrementAndGet();
        }
      }
    };
    ChildProgram.check(sampler.start(device, notification, 7));
    if (!inFlight.await(30, TimeUnit.SECONDS)) {
      throw new IllegalStateException("the sampler does not deliver");
    }
    closing.countDown();
    ChildProgram.check(accessor.closeBusHardware(ChildProgram.bus()));
    int runningAtReturn = running.get();
    closeReturned.set(true);
    TestBridge.simJoinThreads(plugin);
    if (runningAtReturn != 0 || afterClose.get() != 0 || askedState.get() == null) {
      throw new IllegalStateException("running when the close returned: " + runningAtReturn + ", begun afterwards: "
          + afterClose.get() + ", state asked: " + askedState.get());
    }
    System.out.println(CLOSED);
  }
}
