package com.velquor.kelvora;

import static com.velquor.kelvora.SimulatedBus.BUS;
import static com.velquor.kelvora.SimulatedBus.assertSucceeded;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.function.BiFunction;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * What an application does, from Java through the real library and the simulated plug-in placed beside it: list,
 * open, scan, add, connect, read and write, dictionaries, uploads, bootloader commands, states, the sampler, logging
 * and closing.
 */
class EndToEndTest {
  private static final int TRANSFER_PROGRESS = 1;
  private static final int SAMPLER_COMPLETED = 3;

  private static KelvoraAccessor accessor;
  private static String plugin;
  private static int nextDeviceNumber = 10;

  @BeforeAll
  static void openTheSimulatedBus() {
    accessor = SimulatedBus.accessor();
    plugin = SimulatedBus.plugin();
    SimulatedBus.open();
  }

  /** A new device connected on the bus; its number is the last one handed out. */
  private static DeviceHandle newDevice() {
    return SimulatedBus.connectedDevice(++nextDeviceNumber, "drive");
  }

  private static void answer(String operation, String text) {
    TestBridge.simSetAnswer(plugin, operation, 0, "", 0, text, null);
  }

  private static byte[] bytesOf(ByteVector vector) {
    byte[] bytes = new byte[vector.size()];
    for (int i = 0; i < bytes.length; i++) {
      bytes[i] = (byte) (short) vector.get(i);
    }
    return bytes;
  }

  @Test
  void listsTheBusAndOpensItAgainOnlyWithEqualOptions() {
    ResultBusHwIds listed = accessor.listAvailableBusHardware();
    assertSucceeded(listed);
    assertTrue(listed.getResult().stream().anyMatch(id -> id.equals(BUS)), "the simulated bus is listed");

    BusHardwareId other = new BusHardwareId("SIM", "CANopen", "sim2", "Simulated bus 2");
    BusHardwareOptions options = new BusHardwareOptions();
    options.addOption(Kelvora.getBusHwOptionsDefaults().getCanBus().getBAUD_RATE_OPTIONS_NAME(),
        Kelvora.getBusHwOptionsDefaults().getCanBus().getBaudRate().getBAUD_RATE_500K());
    assertSucceeded(accessor.openBusHardwareWithProtocol(other, options));
    assertTrue(SimulatedBus.lastCall().contains("can adapter baud rate:500k"), SimulatedBus.lastCall());
    BusHardwareOptions equal = new BusHardwareOptions();
    equal.addOption("can adapter baud rate", "500k");
    assertSucceeded(accessor.openBusHardwareWithProtocol(other, equal));

    BusHardwareOptions different = new BusHardwareOptions();
    different.addOption("can adapter baud rate", "1000k");
    ResultVoid refused = accessor.openBusHardwareWithProtocol(other, different);
    assertTrue(refused.hasError());
    assertTrue(refused.getError().startsWith("BUS already open with different options."), refused.getError());

    assertTrue(accessor.isBusHardwareOpen(other));
    assertSucceeded(accessor.closeBusHardware(other)); // the second open counted one more user
    assertTrue(accessor.isBusHardwareOpen(other));
    assertSucceeded(accessor.closeBusHardware(other));
    assertFalse(accessor.isBusHardwareOpen(other));
  }

  /** Records every scan callback: kind, devices found so far, percent, and the thread. */
  static final class ScanProgress extends KvcScanBusCallback {
    final List<String> calls = new ArrayList<>();
    final List<Thread> threads = new ArrayList<>();
    RuntimeException failure;

    @Override
    public ResultVoid callback(BusScanInfo info, DeviceIdVector found, int percent) {
      calls.add(info.swigValue() + ":" + found.size() + ":" + percent);
      threads.add(Thread.currentThread());
      if (failure != null) {
        throw failure;
      }
      return new ResultVoid();
    }
  }

  @Test
  void scansWithAJavaCallbackAndAddsWhatItFound() {
    BusHardwareId bus = new BusHardwareId("SIM", "CANopen", "sim3", "Simulated bus 3");
    assertSucceeded(accessor.openBusHardwareWithProtocol(bus, new BusHardwareOptions()));
    DeviceIdVector onBus = new DeviceIdVector();
    onBus.add(new DeviceId(bus, 31, "first drive"));
    onBus.add(new DeviceId(bus, 32, "second drive"));
    TestBridge.simSetDevicesOnBus(plugin, TestLibrary.addressOf(bus), TestLibrary.addressOf(onBus));

    ScanProgress progress = new ScanProgress();
    ResultDeviceIds scanned = accessor.scanDevices(bus, progress);
    assertSucceeded(scanned);
    assertEquals(List.of("1:1:50", "1:2:100", "2:2:100"), progress.calls);
    assertTrue(progress.threads.stream().allMatch(thread -> thread == Thread.currentThread()));
    DeviceIdVector found = scanned.getResult();
    assertEquals(2, found.size());
    assertEquals("second drive", found.get(1).getDescription());

    ResultDeviceHandle added = accessor.addDevice(found.get(0));
    assertSucceeded(added);
    assertSucceeded(accessor.connectDevice(added.getResult()));
    assertTrue(accessor.getDeviceIds().getResult().stream().anyMatch(id -> id.getDeviceId() == 31));

    ScanProgress throwing = new ScanProgress();
    throwing.failure = new IllegalStateException("scan stopped by the application");
    ResultDeviceIds stopped = accessor.scanDevices(bus, throwing);
    assertEquals(1, stopped.getErrorCode().swigValue());
    assertTrue(stopped.getError().contains("scan stopped by the application"), stopped.getError());

    RuntimeException notImplemented =
        assertThrows(RuntimeException.class, () -> accessor.scanDevices(bus, new KvcScanBusCallback()));
    assertEquals("Attempted to invoke pure virtual method kvc::KvcScanBusCallback::callback.",
        notImplemented.getMessage());
    assertSucceeded(accessor.closeBusHardware(bus));
  }

  @Test
  void readsAndWritesNumbersTextsAndBytes() {
    DeviceHandle device = newDevice();
    int number = nextDeviceNumber;
    OdIndex position = new OdIndex(0x6064, (short) 0);
    OdIndex controlword = new OdIndex(0x6040, (short) 0);
    OdIndex name = new OdIndex(0x1008, (short) 0);
    OdIndex block = new OdIndex(0x2010, (short) 1);
    TestBridge.simSetNumber(plugin, number, TestLibrary.addressOf(position), -123456);
    TestBridge.simSetString(plugin, number, TestLibrary.addressOf(name), "Drive \u00e9\u20ac");

    assertEquals(-123456, accessor.readNumber(device, position).getResult());
    assertEquals("Drive \u00e9\u20ac", accessor.readString(device, name).getResult());
    assertSucceeded(accessor.writeNumber(device, 6, controlword, 16));
    assertEquals(6, accessor.readNumber(device, controlword).getResult());
    ResultVoid tooWide = accessor.writeNumber(device, 70000, controlword, 16);
    assertTrue(tooWide.hasError());
    assertEquals(6, accessor.readNumber(device, controlword).getResult(), "a refused write leaves the value");

    byte[] written = {0, 1, (byte) 0x7F, (byte) 0x80, (byte) 0xFF};
    ByteVector bytes = new ByteVector();
    for (byte b : written) {
      bytes.add((short) (b & 0xFF));
    }
    assertSucceeded(accessor.writeBytes(device, bytes, block));
    ResultArrayByte read = accessor.readBytes(device, block);
    assertSucceeded(read);
    assertEquals(new String(written, StandardCharsets.ISO_8859_1),
        new String(bytesOf(read.getResult()), StandardCharsets.ISO_8859_1));

    answer("getDeviceName", "DriveName");
    answer("getDeviceFirmwareBuildId", "FW-7");
    assertEquals("DriveName", accessor.getDeviceName(device).getResult());
    assertEquals("FW-7", accessor.getDeviceFirmwareBuildId(device).getResult());

    ResultInt unknown = accessor.readNumber(new DeviceHandle(), position);
    assertEquals(602, unknown.getErrorCode().swigValue());
    assertEquals("Invalid device handle", unknown.getError());
  }

  @Test
  void assignsDictionariesByHandAndFromAFolderAndDiscoversWhatTheyLack() throws IOException {
    DeviceHandle device = newDevice();
    int number = nextDeviceNumber;
    TestBridge.simSetNumber(plugin, number, TestLibrary.addressOf(new OdIndex(0x6064, (short) 0)), 4242);

    OdLibrary library = accessor.getObjectDictionaryLibrary();
    ResultObjectDictionary loaded =
        library.addObjectDictionary(TestDictionaries.bytes(TestDictionaries.drive("Other", "0")), "manual.xml");
    assertSucceeded(loaded);
    ResultObjectDictionary assigned = accessor.assignObjectDictionary(device, loaded.getResult());
    assertSucceeded(assigned);
    ObjectDictionary dictionary = accessor.getAssignedObjectDictionary(device).getResult();
    assertEquals("manual.xml", dictionary.getXmlFileName().getResult());
    assertTrue(dictionary.getDeviceHandle().getResult().equals(device));
    assertEquals(4242, dictionary.readNumber(new OdIndex(0x6064, (short) 0)).getResult());

    ObjectEntry limits = dictionary.getObjectEntry(0x2000).getResult();
    assertEquals("Limits", limits.getName());
    assertEquals(ObjectCode.Array, limits.getObjectCode());
    assertEquals(2, limits.getMaxSubIndex());
    ObjectSubEntry upper = limits.getSubEntry((short) 2);
    assertEquals("Upper limit", upper.getName());
    assertEquals(ObjectEntryDataType.Unsigned32, upper.getDataType());
    assertEquals(32, upper.getBitLength());
    assertSucceeded(upper.writeNumber(4000));
    assertEquals(4000, upper.readNumber().getResult());
    assertEquals(4000, accessor.readNumber(device, new OdIndex(0x2000, (short) 2)).getResult());

    // An entry the file lacks is learnt from the device's sub-index 255: Var, Unsigned32.
    TestBridge.simSetNumber(plugin, number, TestLibrary.addressOf(new OdIndex(0x2100, (short) 255)), 0x0707);
    TestBridge.simSetNumber(plugin, number, TestLibrary.addressOf(new OdIndex(0x2100, (short) 0)), 77);
    ResultObjectEntry discovered = dictionary.getObjectEntry(0x2100);
    assertSucceeded(discovered);
    assertEquals(ObjectCode.Var, discovered.getResult().getObjectCode());
    assertEquals(ObjectEntryDataType.Unsigned32, discovered.getResult().getDataType());
    assertEquals(77, dictionary.readNumber(new OdIndex(0x2100, (short) 0)).getResult());

    Path folder = Files.createTempDirectory(TestLibrary.load(), "dictionaries");
    Files.writeString(folder.resolve("unrelated.xml"), TestDictionaries.drive("SomeoneElse", "9"));
    Files.writeString(folder.resolve("auto_drive.xml"), TestDictionaries.drive("AutoDrive", "FW-AUTO-2"));
    answer("getDeviceName", "AutoDrive");
    answer("getDeviceFirmwareBuildId", "FW-AUTO-2");
    ResultObjectDictionary automatic = accessor.autoAssignObjectDictionary(device, folder.toString());
    assertSucceeded(automatic);
    assertTrue(automatic.getResult().getXmlFileName().getResult().endsWith("auto_drive.xml"));
    assertEquals(4000, accessor.getAssignedObjectDictionary(device).getResult()
        .readNumber(new OdIndex(0x2000, (short) 2)).getResult());
  }

  /** Counts the progress it is given; can throw at a chosen call. */
  static final class UploadProgress extends KvcDataTransferCallback {
    final List<String> calls = new CopyOnWriteArrayList<>();
    int throwAt = -1;

    @Override
    public ResultVoid callback(DataTransferInfo info, int data) {
      calls.add(info.swigValue() + ":" + data);
      if (calls.size() == throwAt) {
        throw new IllegalStateException("upload cancelled");
      }
      return new ResultVoid();
    }
  }

  private record Upload(String operation, BiFunction<DeviceHandle, UploadProgress, ResultVoid> call, String images) {}

  static Stream<Arguments> uploads() throws IOException {
    Path folder = TestLibrary.load();
    String firmware = Files.write(folder.resolve("firmware.bin"), new byte[] {1, 2, 3}).toString();
    String bootloader = Files.write(folder.resolve("bootloader.bin"), new byte[] {(byte) 0xB0}).toString();
    String program = Files.write(folder.resolve("program.bin"), new byte[] {0x0C, 0x0D}).toString();
    ByteVector firmwareBytes = new ByteVector(new short[] {1, 2, 3});
    ByteVector bootloaderBytes = new ByteVector(new short[] {0xB0});
    ByteVector programBytes = new ByteVector(new short[] {0x0C, 0x0D});
    return Stream.of(
        new Upload("uploadFirmware", (d, p) -> accessor.uploadFirmware(d, firmwareBytes, p), "010203"),
        new Upload("uploadBootloader", (d, p) -> accessor.uploadBootloader(d, bootloaderBytes, p), "b0"),
        new Upload("uploadBootloaderFirmware",
            (d, p) -> accessor.uploadBootloaderFirmware(d, bootloaderBytes, firmwareBytes, p), "b0 010203"),
        new Upload("uploadOvrix", (d, p) -> accessor.uploadOvrix(d, programBytes, p), "0c0d"),
        new Upload("uploadFirmware", (d, p) -> accessor.uploadFirmwareFromFile(d, firmware, p), "010203"),
        new Upload("uploadBootloader", (d, p) -> accessor.uploadBootloaderFromFile(d, bootloader, p), "b0"),
        new Upload("uploadBootloaderFirmware",
            (d, p) -> accessor.uploadBootloaderFirmwareFromFile(d, bootloader, firmware, p), "b0 010203"),
        new Upload("uploadOvrix", (d, p) -> accessor.uploadOvrixFromFile(d, program, p), "0c0d"))
        .map(upload -> Arguments.of(upload.operation(), upload));
  }

  @ParameterizedTest(name = "{index}: {0}")
  @MethodSource("uploads")
  void uploadsWithAJavaProgressCallback(String operation, Upload upload) {
    DeviceHandle device = newDevice();
    TestBridge.simSetTransferSteps(plugin, 4);
    UploadProgress progress = new UploadProgress();
    int uploadsBefore = TestBridge.simUploads(plugin).length;
    assertSucceeded(upload.call().apply(device, progress));
    List<String> uploads = List.of(TestBridge.simUploads(plugin));
    assertEquals(uploadsBefore + 1, uploads.size());
    assertEquals(operation + " " + upload.images(), uploads.get(uploads.size() - 1));
    List<String> pluginProgress = progress.calls.stream().filter(call -> call.startsWith(TRANSFER_PROGRESS + ":")).toList();
    assertEquals(List.of("1:25", "1:50", "1:75", "1:100"), pluginProgress);
    // An upload from a file is told about first by the library itself, before it reads the file.
    assertTrue(progress.calls.size() == 4 || progress.calls.get(0).startsWith("0:"), progress.calls.toString());
  }

  @Test
  void aThrowingProgressCallbackEndsTheUpload() throws IOException {
    DeviceHandle device = newDevice();
    TestBridge.simSetTransferSteps(plugin, 4);
    UploadProgress throwing = new UploadProgress();
    throwing.throwAt = 2;
    // From memory, the plug-in calls it: the exception comes back to Java as it was thrown.
    IllegalStateException thrown = assertThrows(IllegalStateException.class,
        () -> accessor.uploadFirmware(device, new ByteVector(new short[] {1}), throwing));
    assertEquals("upload cancelled", thrown.getMessage());
    assertEquals(2, throwing.calls.size());
    assertSucceeded(accessor.getDeviceId(device)); // the accessor is free again

    // From a file, the library's own first call fails: error 605 naming the file.
    Path firmware = Files.write(TestLibrary.load().resolve("throwing.bin"), new byte[] {1});
    UploadProgress first = new UploadProgress();
    first.throwAt = 1;
    ResultVoid ended = accessor.uploadFirmwareFromFile(device, firmware.toString(), first);
    assertEquals(605, ended.getErrorCode().swigValue());
    assertTrue(ended.getError().contains("upload cancelled") && ended.getError().contains(firmware.toString()),
        ended.getError());
  }

  @Test
  void sendsBootloaderCommands() {
    DeviceHandle device = newDevice();
    KelvoraAccessorEx extended = Kelvora.getKelvoraAccessorEx();
    assertSucceeded(extended.activateBootloader(device));
    assertTrue(SimulatedBus.lastCall().startsWith("activateBootloader("), SimulatedBus.lastCall());

    TestBridge.simSetAnswer(plugin, "sendBootloaderCmd", 0, "", 0, "", new byte[] {0x4F, 0x4B});
    ResultArrayByte answer = extended.sendBootloaderCmd(device, new ByteVector(new short[] {0x10, 0x20}), 500);
    assertSucceeded(answer);
    assertEquals("OK", new String(bytesOf(answer.getResult()), StandardCharsets.US_ASCII));
    assertTrue(SimulatedBus.lastCall().endsWith(", 1020, 500)"), SimulatedBus.lastCall());

    assertSucceeded(extended.sendBootloaderCmdWithoutResponse(device, new ByteVector(new short[] {0x30}), 250, true));
    assertTrue(SimulatedBus.lastCall().endsWith(", 30, 250, true)"), SimulatedBus.lastCall());
  }

  @Test
  void changesNmtAndEtherCATStatesWithTheVocabularysTexts() {
    DeviceHandle device = newDevice();
    assertSucceeded(accessor.setDeviceState(device, Kelvora.getCanOpenNmtService().getSTART()));
    assertTrue(SimulatedBus.lastCall().endsWith(", START)"), SimulatedBus.lastCall());
    answer("getDeviceState", Kelvora.getCanOpenNmtState().getPRE_OPERATIONAL());
    assertEquals("PRE_OPERATIONAL", accessor.getDeviceState(device).getResult());

    assertSucceeded(accessor.setBusState(BUS, Kelvora.getEtherCATStates().getSAFE_OPERATIONAL()));
    assertTrue(SimulatedBus.lastCall().endsWith(", SAFE-OPERATIONAL)"), SimulatedBus.lastCall());
  }

  /** Notifications until the sampler reports its final state. */
  static final class Trace extends SamplerNotify {
    final List<Long> values = new CopyOnWriteArrayList<>();
    final List<Thread> threads = new CopyOnWriteArrayList<>();
    final CountDownLatch finished = new CountDownLatch(1);
    volatile int finalState = -1;

    @Override
    public void notify(ResultVoid lastError, SamplerState state, SampleDataVector samples, long data) {
      threads.add(Thread.currentThread());
      for (SampleData sample : samples) {
        for (SampledValue value : sample.getSampledValues()) {
          values.add(value.getValue());
        }
      }
      if (state.swigValue() != 2) {
        finalState = state.swigValue();
        finished.countDown();
      }
    }
  }

  @Test
  void samplesATraceWithNotificationsFromThePluginsThread() throws InterruptedException {
    DeviceHandle device = newDevice();
    SamplerInterface sampler = accessor.getSamplerInterface();
    SamplerConfiguration configuration = new SamplerConfiguration();
    configuration.getTrackedAddresses().add(new OdIndex(0x6064, (short) 0));
    configuration.setPeriodMilliseconds(1);
    assertSucceeded(sampler.configure(device, configuration));
    TestBridge.simSetSampleCount(plugin, 5);

    Trace trace = new Trace();
    assertSucceeded(sampler.start(device, trace, 99));
    assertTrue(trace.finished.await(10, TimeUnit.SECONDS), "the sampler finished");
    assertEquals(SAMPLER_COMPLETED, trace.finalState);
    assertEquals(List.of(0L, 10L, 20L, 30L, 40L), trace.values);
    assertTrue(trace.threads.stream().noneMatch(thread -> thread == Thread.currentThread()));
    assertEquals(SAMPLER_COMPLETED, sampler.getState(device).getResult().swigValue());
    ResultSampleDataArray data = sampler.getData(device);
    assertSucceeded(data);
    assertEquals(5, data.getResult().size());
    assertEquals(BigInteger.valueOf(4), data.getResult().get(4).getIterationNumber());
    assertSucceeded(sampler.stop(device));
  }

  /** Remembers each record's logger name and payload. */
  static final class Records extends KvcLoggingCallback {
    final List<String> records = new CopyOnWriteArrayList<>();

    @Override
    public void callback(String payload, String formatted, String loggerName, long level, BigInteger time, long thread) {
      records.add(loggerName + ": " + payload);
    }
  }

  @Test
  void loggingCallbacksPerModule() {
    accessor.setLoggingLevel(LogLevel.Debug);
    Records core = new Records();
    accessor.setLoggingCallback(core, LogModule.KelvoraCore);
    accessor.connectDevice(new DeviceHandle()); // the core logs the refused handle
    assertTrue(core.records.stream().anyMatch(record -> record.startsWith("kelvora_core: ")), core.records.toString());
    assertEquals("", TestBridge.simLog(plugin, "not for the core"), "the plug-ins have no callback");

    Records canopen = new Records();
    accessor.setLoggingCallback(canopen, LogModule.KelvoraCanopen);
    int coreRecords = core.records.size();
    assertEquals("kelvora_canopen", TestBridge.simLog(plugin, "from the plug-in"));
    assertEquals(List.of("kelvora_canopen: from the plug-in"), canopen.records);
    accessor.connectDevice(new DeviceHandle());
    assertEquals(coreRecords, core.records.size(), "one callback at a time: the core's was removed");

    accessor.unsetLoggingCallback();
    assertEquals("", TestBridge.simLog(plugin, "after unset"));
    assertEquals(1, canopen.records.size());
    accessor.setLoggingLevel(LogLevel.Info);
  }

  @Test
  void closingTheBusRemovesItsDevices() {
    BusHardwareId bus = new BusHardwareId("SIM", "CANopen", "sim4", "Simulated bus 4");
    assertSucceeded(accessor.openBusHardwareWithProtocol(bus, new BusHardwareOptions()));
    ResultDeviceHandle added = accessor.addDevice(new DeviceId(bus, 41, "drive on bus 4"));
    assertSucceeded(added);
    DeviceHandle device = added.getResult();
    assertSucceeded(accessor.connectDevice(device));

    assertSucceeded(accessor.closeBusHardware(bus));
    assertFalse(accessor.isBusHardwareOpen(bus));
    assertEquals(602, accessor.readNumber(device, new OdIndex(0x6064, (short) 0)).getErrorCode().swigValue());
    assertTrue(accessor.getDeviceIds().getResult().stream().noneMatch(id -> id.getDeviceId() == 41));
    List<String> journal = SimulatedBus.journal();
    int disconnect = indexOfCall(journal, "disconnectDevice(");
    int remove = indexOfCall(journal, "removeDevice(");
    int close = indexOfCall(journal, "closeBusHardware(");
    assertTrue(disconnect >= 0 && disconnect < remove && remove < close, journal.toString());
    assertNotEquals(-1, close);
  }

  private static int indexOfCall(List<String> journal, String call) {
    for (int i = journal.size() - 1; i >= 0; i--) {
      if (journal.get(i).startsWith(call)) {
        return i;
      }
    }
    return -1;
  }
}
