package com.velquor.kelvora;

import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

/**
 * A program that ends while the simulated plug-in's sampler delivers a run of 2^31 samples from its own thread: by
 * System.exit ("exit") or by returning from main ("return"). ShutdownTest runs it in a JVM of its own.
 */
final class SamplingAtExit {
  static final String SAMPLING = "sampling";

  private SamplingAtExit() {}

  public static void main(String[] args) throws Exception {
    TestLibrary.load();
    KelvoraAccessor accessor = Kelvora.getKelvoraAccessor();
    BusHardwareId bus = new BusHardwareId("SIM", "CANopen", "sim0", "Simulated bus 0");
    check(accessor.openBusHardwareWithProtocol(bus, new BusHardwareOptions()));
    ResultDeviceHandle added = accessor.addDevice(new DeviceId(bus, 1, "drive"));
    check(added);
    DeviceHandle device = added.getResult();
    check(accessor.connectDevice(device));
    TestBridge.simSetSampleCount(TestLibrary.simPluginPath(), Integer.MIN_VALUE); // 2^31 as the plug-in's unsigned count
    CountDownLatch delivering = new CountDownLatch(100);
    SamplerNotify notification = new SamplerNotify() {
      @Override
      public void notify(ResultVoid lastError, SamplerState state, SampleDataVector samples, long data) {
        delivering.countDown();
      }
    };
    check(accessor.getSamplerInterface().start(device, notification, 7));
    if (!delivering.await(30, TimeUnit.SECONDS)) {
      throw new IllegalStateException("the sampler does not deliver");
    }
    System.out.println(SAMPLING);
    System.out.flush();
    if (args[0].equals("exit")) {
      System.exit(0);
    }
  }

  // Without JUnit: the child's class path holds the tests and the binding only.
  private static void check(Result result) {
    if (result.hasError()) {
      throw new IllegalStateException(result.getErrorCode() + ": " + result.getError());
    }
  }
}
