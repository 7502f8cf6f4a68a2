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
    DeviceHandle device = ChildProgram.connectedDevice();
    KelvoraAccessor accessor = Kelvora.getKelvoraAccessor();
    TestBridge.simSetSampleCount(TestLibrary.simPluginPath(), Integer.MIN_VALUE); // 2^31 as the plug-in's unsigned count
    CountDownLatch delivering = new CountDownLatch(100);
    SamplerNotify notification = new SamplerNotify() {
      @Override
      public void notify(ResultVoid lastError, SamplerState state, SampleDataVector samples, long data) {
        delivering.countDown();
      }
    };
    ChildProgram.check(accessor.getSamplerInterface().start(device, notification, 7));
    if (!delivering.await(30, TimeUnit.SECONDS)) {
      throw new IllegalStateException("the sampler does not deliver");
    }
    System.out.println(SAMPLING);
    System.out.flush();
    if (args[0].equals("exit")) {
      System.exit(0);
    }
  }
}
