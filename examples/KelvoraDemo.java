import com.velquor.kelvora.BusHardwareId;
import com.velquor.kelvora.BusHardwareOptions;
import com.velquor.kelvora.BusScanInfo;
import com.velquor.kelvora.CanBus;
import com.velquor.kelvora.DataTransferInfo;
import com.velquor.kelvora.DeviceHandle;
import com.velquor.kelvora.DeviceId;
import com.velquor.kelvora.DeviceIdVector;
import com.velquor.kelvora.Kelvora;
import com.velquor.kelvora.KelvoraAccessor;
import com.velquor.kelvora.KvcDataTransferCallback;
import com.velquor.kelvora.KvcLoggingCallback;
import com.velquor.kelvora.KvcScanBusCallback;
import com.velquor.kelvora.LogLevel;
import com.velquor.kelvora.LogModule;
import com.velquor.kelvora.MacAddress;
import com.velquor.kelvora.ObjectDictionary;
import com.velquor.kelvora.ObjectSubEntry;
import com.velquor.kelvora.OdIndex;
import com.velquor.kelvora.ProfinetDevice;
import com.velquor.kelvora.Result;
import com.velquor.kelvora.ResultProfinetDevices;
import com.velquor.kelvora.ResultVoid;
import com.velquor.kelvora.SampleData;
import com.velquor.kelvora.SampleDataVector;
import com.velquor.kelvora.SampledValue;
import com.velquor.kelvora.SamplerConfiguration;
import com.velquor.kelvora.SamplerInterface;
import com.velquor.kelvora.SamplerNotify;
import com.velquor.kelvora.SamplerState;
import java.math.BigInteger;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

/**
 * What an application does with the library: it lists the bus hardware the plug-ins offer, opens the first bus,
 * scans it, connects the first device found, reads and writes a few of its objects, gives it its object dictionary,
 * uploads a firmware file, records a short trace and closes everything again. With --profinet-scan it also looks for
 * Profinet devices on the network adapter it is given.
 *
 * <pre>
 * java -Djava.library.path=FOLDER_OF_libkelvora_java.so -cp kelvora_java.jar:kelvora_java_demo.jar KelvoraDemo \
 *     --dictionaries FOLDER --firmware FILE [--profinet-scan ADAPTER]
 * </pre>
 */
public final class KelvoraDemo {
  private static final OdIndex DEVICE_NAME = new OdIndex(0x1008, (short) 0);
  private static final OdIndex CONTROLWORD = new OdIndex(0x6040, (short) 0);
  private static final OdIndex POSITION = new OdIndex(0x6064, (short) 0);

  /** A failed operation: what was being done and what the library answered. */
  static final class Failure extends Exception {
    Failure(String what, Result result) {
      super(what + " failed: error " + result.getErrorCode().swigValue() + ": " + result.getError());
    }
  }

  /** Returns the result, or throws when it holds an error. */
  static <R extends Result> R check(R result, String what) throws Failure {
    if (result.hasError()) {
      throw new Failure(what, result);
    }
    return result;
  }

  public static void main(String[] args) {
    String dictionaries = "";
    String firmware = null;
    String profinetAdapter = null;
    for (int i = 0; i + 1 < args.length; i += 2) {
      switch (args[i]) {
        case "--dictionaries" -> dictionaries = args[i + 1];
        case "--firmware" -> firmware = args[i + 1];
        case "--profinet-scan" -> profinetAdapter = args[i + 1];
        default -> throw new IllegalArgumentException("unknown option " + args[i]);
      }
    }

    KelvoraAccessor accessor = Kelvora.getKelvoraAccessor();
    accessor.setLoggingLevel(LogLevel.Info);
    accessor.setLoggingCallback(new LogPrinter(), LogModule.KelvoraCore);
    boolean failed = false;
    try {
      useTheFirstBus(accessor, dictionaries, firmware);
      if (profinetAdapter != null) {
        scanProfinet(accessor, profinetAdapter);
      }
    } catch (Failure failure) {
      System.out.println(failure.getMessage());
      failed = true;
    } finally {
      accessor.unsetLoggingCallback();
    }
    if (failed) {
      System.exit(1);
    }
  }

  /** Prints what the library logs. */
  static final class LogPrinter extends KvcLoggingCallback {
    @Override
    public void callback(String payload, String line, String logger, long level, BigInteger millis, long thread) {
      System.out.println("  [" + logger + "] " + payload);
    }
  }

  static void useTheFirstBus(KelvoraAccessor accessor, String dictionaries, String firmware) throws Failure {
    System.out.println("Bus hardware:");
    var buses = check(accessor.listAvailableBusHardware(), "Listing bus hardware").getResult();
    for (BusHardwareId bus : buses) {
      System.out.println("  " + bus);
    }
    if (buses.isEmpty()) {
      System.out.println("  none: no protocol plug-in beside the library");
      return;
    }
    BusHardwareId bus = buses.get(0);
    CanBus can = Kelvora.getBusHwOptionsDefaults().getCanBus();
    BusHardwareOptions options = new BusHardwareOptions();
    options.addOption(can.getBAUD_RATE_OPTIONS_NAME(), can.getBaudRate().getBAUD_RATE_1000K());
    check(accessor.openBusHardwareWithProtocol(bus, options), "Opening " + bus.getName());
    System.out.println("Opened " + bus.getName() + " with " + options);
    try {
      useTheFirstDevice(accessor, bus, dictionaries, firmware);
    } finally {
      check(accessor.closeBusHardware(bus), "Closing " + bus.getName());
      System.out.println("Closed " + bus.getName());
    }
  }

  /** Shows the scan's progress. */
  static final class ScanProgress extends KvcScanBusCallback {
    @Override
    public ResultVoid callback(BusScanInfo info, DeviceIdVector found, int percent) {
      System.out.printf("  scanning... %3d %%, %d device(s) found%n", percent, found.size());
      return new ResultVoid();
    }
  }

  static void useTheFirstDevice(KelvoraAccessor accessor, BusHardwareId bus, String dictionaries, String firmware)
      throws Failure {
    System.out.println("Scanning " + bus.getName());
    var found = check(accessor.scanDevices(bus, new ScanProgress()), "Scanning").getResult();
    for (DeviceId id : found) {
      System.out.println("  " + id.getDeviceId() + ": " + id.getDescription());
    }
    if (found.isEmpty()) {
      return;
    }
    DeviceHandle device = check(accessor.addDevice(found.get(0)), "Adding the device").getResult();
    try {
      check(accessor.connectDevice(device), "Connecting the device");
      try {
        readAndWrite(accessor, device);
        assignTheDictionary(accessor, device, dictionaries);
        if (firmware != null) {
          uploadFirmware(accessor, device, firmware);
        }
        sampleATrace(accessor, device);
      } finally {
        check(accessor.disconnectDevice(device), "Disconnecting the device");
      }
    } finally {
      check(accessor.removeDevice(device), "Removing the device");
    }
  }

  static void readAndWrite(KelvoraAccessor accessor, DeviceHandle device) throws Failure {
    System.out.println("Device " + check(accessor.readString(device, DEVICE_NAME), "Reading its name").getResult());
    System.out.println("  position: " + check(accessor.readNumber(device, POSITION), "Reading").getResult());
    check(accessor.writeNumber(device, 6, CONTROLWORD, 16), "Writing the controlword");
    System.out.println("  controlword written: " + check(accessor.readNumber(device, CONTROLWORD), "Reading").getResult());
    ResultVoid tooLarge = accessor.writeNumber(device, 70000, CONTROLWORD, 16);
    System.out.println("  70000 into 16 bits is refused: " + tooLarge.getError());
  }

  static void assignTheDictionary(KelvoraAccessor accessor, DeviceHandle device, String folder) throws Failure {
    ObjectDictionary dictionary =
        check(accessor.autoAssignObjectDictionary(device, folder), "Finding the device's dictionary").getResult();
    System.out.println("Dictionary " + check(dictionary.getXmlFileName(), "Naming the dictionary").getResult());
    String name = check(dictionary.getObjectEntry(POSITION.getIndex()), "Looking up 6064").getResult().getName();
    long value = check(dictionary.readNumber(POSITION), "Reading through the dictionary").getResult();
    System.out.println("  " + name + ": " + value);
    // What the dictionary says of the controlword: an access word the reader
    // does not know would show here as NoAccess.
    ObjectSubEntry controlword = check(dictionary.getObject(CONTROLWORD), "Looking up 6040:00").getResult();
    System.out.println("  " + controlword.getName() + " 6040:00 access: " + controlword.getSdoAccess());
  }

  /** Draws a progress bar. */
  static final class ProgressBar extends KvcDataTransferCallback {
    @Override
    public ResultVoid callback(DataTransferInfo info, int percent) {
      if (info.swigValue() == 0) {
        System.out.println("  reading the file");
      } else {
        int done = Math.max(0, Math.min(20, percent / 5));
        System.out.printf("\r  [%s%s] %3d %%", "#".repeat(done), " ".repeat(20 - done), percent);
        if (percent >= 100) {
          System.out.println();
        }
      }
      return new ResultVoid();
    }
  }

  static void uploadFirmware(KelvoraAccessor accessor, DeviceHandle device, String file) throws Failure {
    System.out.println("Uploading " + file);
    check(accessor.uploadFirmwareFromFile(device, file, new ProgressBar()), "Uploading the firmware");
    System.out.println("  done");
  }

  /** Prints every sample; its last notification carries no samples. */
  static final class TracePrinter extends SamplerNotify {
    final CountDownLatch finished = new CountDownLatch(1);

    @Override
    public void notify(ResultVoid lastError, SamplerState state, SampleDataVector samples, long data) {
      for (SampleData sample : samples) {
        for (SampledValue value : sample.getSampledValues()) {
          System.out.printf("  sample %s: %d at %s ms%n", sample.getIterationNumber(), value.getValue(),
              value.getCollectTimeMsec());
        }
      }
      if (samples.isEmpty()) {
        finished.countDown();
      }
    }
  }

  static void sampleATrace(KelvoraAccessor accessor, DeviceHandle device) throws Failure {
    SamplerInterface sampler = accessor.getSamplerInterface();
    SamplerConfiguration configuration = new SamplerConfiguration();
    configuration.getTrackedAddresses().add(POSITION);
    configuration.setPeriodMilliseconds(10);
    configuration.setDurationMilliseconds(50);
    check(sampler.configure(device, configuration), "Configuring the sampler");
    System.out.println("Sampling 6064:00");
    TracePrinter trace = new TracePrinter();
    check(sampler.start(device, trace, 0), "Starting the sampler");
    try {
      if (!trace.finished.await(2, TimeUnit.SECONDS)) {
        System.out.println("  (the trace is still running)");
      }
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    } finally {
      check(sampler.stop(device), "Stopping the sampler");
    }
  }

  static void scanProfinet(KelvoraAccessor accessor, String adapterName) {
    BusHardwareId adapter = new BusHardwareId("Network", "Profinet DCP", adapterName, adapterName);
    System.out.println("Profinet devices on " + adapterName + ":");
    ResultProfinetDevices found = accessor.getProfinetDCP().scanProfinetDevices(adapter);
    if (found.hasError()) {
      System.out.println("  " + found.getError());
      return;
    }
    for (ProfinetDevice device : found.getResult()) {
      System.out.printf("  %s  name \"%s\"  vendor \"%s\"  ip %s/%s  gateway %s%n", mac(device.getMacAddress()),
          device.getDeviceName(), device.getDeviceVendor(), ip(device.getIpAddress()), ip(device.getNetMask()),
          ip(device.getDefaultGateway()));
    }
  }

  static String mac(MacAddress mac) {
    StringBuilder text = new StringBuilder();
    for (int i = 0; i < mac.size(); i++) {
      text.append(i == 0 ? "" : ":").append(String.format("%02X", mac.get(i)));
    }
    return text.toString();
  }

  static String ip(long address) {
    return (address >>> 24) + "." + ((address >>> 16) & 0xFF) + "." + ((address >>> 8) & 0xFF) + "." + (address & 0xFF);
  }
}
