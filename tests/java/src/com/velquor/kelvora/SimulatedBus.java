package com.velquor.kelvora;

import static org.junit.jupiter.api.Assertions.assertFalse;

import java.util.List;

/**
 * The simulated plug-in's bus, opened through the accessor of this test JVM, with devices added and connected on it,
 * and the plug-in's journal of the calls it received.
 */
final class SimulatedBus {
  static {
    TestLibrary.load();
  }

  static final BusHardwareId BUS = new BusHardwareId("SIM", "CANopen", "sim0", "Simulated bus 0");

  private SimulatedBus() {}

  static KelvoraAccessor accessor() {
    TestLibrary.load();
    return Kelvora.getKelvoraAccessor();
  }

  static String plugin() {
    return TestLibrary.simPluginPath();
  }

  static void open() {
    assertSucceeded(accessor().openBusHardwareWithProtocol(BUS, new BusHardwareOptions()));
  }

  /** After a test: closes the bus if the test left it open, and resets the plug-in's script. */
  static void closeAndReset() {
    if (accessor().isBusHardwareOpen(BUS)) {
      assertSucceeded(accessor().closeBusHardware(BUS));
    }
    TestBridge.simReset(plugin());
  }

  /** Adds and connects the device of that number on the bus. */
  static DeviceHandle connectedDevice(int number, String description) {
    ResultDeviceHandle added = accessor().addDevice(new DeviceId(BUS, number, description));
    assertSucceeded(added);
    DeviceHandle device = added.getResult();
    assertSucceeded(accessor().connectDevice(device));
    return device;
  }

  static List<String> journal() {
    return List.of(TestBridge.simJournal(plugin()));
  }

  static String lastCall() {
    List<String> journal = journal();
    return journal.isEmpty() ? "" : journal.get(journal.size() - 1);
  }

  static void assertSucceeded(Result result) {
    assertFalse(result.hasError(), () -> result.getErrorCode() + ": " + result.getError());
  }
}
