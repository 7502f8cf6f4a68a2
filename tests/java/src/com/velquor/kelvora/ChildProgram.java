package com.velquor.kelvora;

/**
 * What the programs the tests run in JVMs of their own share. Without JUnit: the child's class path holds the tests and
 * the binding only.
 */
final class ChildProgram {
  private ChildProgram() {}

  /** Loads the library, opens the simulated plug-in's bus and adds and connects device 1 on it. */
  static DeviceHandle connectedDevice() {
    TestLibrary.load();
    KelvoraAccessor accessor = Kelvora.getKelvoraAccessor();
    check(accessor.openBusHardwareWithProtocol(bus(), new BusHardwareOptions()));
    ResultDeviceHandle added = accessor.addDevice(new DeviceId(bus(), 1, "drive"));
    check(added);
    DeviceHandle device = added.getResult();
    check(accessor.connectDevice(device));
    return device;
  }

  /** The simulated plug-in's bus; made only once the library is loaded. */
  static BusHardwareId bus() {
    return new BusHardwareId("SIM", "CANopen", "sim0", "Simulated bus 0");
  }

  static void check(Result result) {
    if (result.hasError()) {
      throw new IllegalStateException(result.getErrorCode() + ": " + result.getError());
    }
  }
}
