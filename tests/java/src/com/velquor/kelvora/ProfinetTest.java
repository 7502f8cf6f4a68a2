package com.velquor.kelvora;

import static com.velquor.kelvora.SimulatedBus.assertSucceeded;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import java.util.TreeSet;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The Profinet DCP exports against the project's DCP responder, in network namespaces made for this JVM by
 * kv_java_in_namespace (tests/java/native/java_in_namespace.cpp), which names the adapter and the devices.
 */
class ProfinetTest {
  /**
   * Scans wait out their whole time-out, so it is kept short, yet long enough for the responder's answers on a
   * loaded machine under the sanitizers.
   */
  private static final long SCAN_MS = 1000;
  /** A Set returns as its answer arrives: this only bounds the wait for an answer that may come late under load. */
  private static final long RESPONSE_MS = 5000;

  private static ProfinetDCP dcp;
  private static BusHardwareId adapter;
  private static List<String> devices;

  @BeforeAll
  static void findTheNamespace() {
    String name = System.getenv("KV_TEST_PROFINET_ADAPTER");
    assertNotNull(name, "run through kv_java_in_namespace, which makes the namespaces and the responder");
    TestLibrary.load();
    dcp = Kelvora.getKelvoraAccessor().getProfinetDCP();
    adapter = new BusHardwareId("Network", "Profinet DCP", name, "test adapter");
    devices = List.of(System.getenv("KV_TEST_PROFINET_DEVICES").split(";"));
  }

  @BeforeEach
  void defaultTimeouts() {
    dcp.setScanTimeout(SCAN_MS);
    dcp.setResponseTimeout(RESPONSE_MS);
  }

  private static String dotted(long address) {
    return (address >>> 24) + "." + ((address >>> 16) & 0xFF) + "." + ((address >>> 8) & 0xFF) + "." + (address & 0xFF);
  }

  private static long address(String dotted) {
    long value = 0;
    for (String part : dotted.split("\\.")) {
      value = (value << 8) | Long.parseLong(part);
    }
    return value;
  }

  private static String macOf(ProfinetDevice device) {
    MacAddress mac = device.getMacAddress();
    StringBuilder text = new StringBuilder();
    for (int i = 0; i < mac.size(); i++) {
      text.append(i == 0 ? "" : ":").append(String.format("%02x", mac.get(i)));
    }
    return text.toString();
  }

  /** A device as the namespace runner describes it: "mac,name,vendor,ip,mask,gateway". */
  private static String described(ProfinetDevice device) {
    return String.join(",", macOf(device), device.getDeviceName(), device.getDeviceVendor(),
        dotted(device.getIpAddress()), dotted(device.getNetMask()), dotted(device.getDefaultGateway()));
  }

  private static Set<String> scan() {
    ResultProfinetDevices found = dcp.scanProfinetDevices(adapter);
    assertSucceeded(found);
    Set<String> described = new TreeSet<>();
    for (ProfinetDevice device : found.getResult()) {
      described.add(described(device));
    }
    return described;
  }

  /** The device to address, by the MAC and fields of a description. */
  private static ProfinetDevice target(String description) {
    String[] fields = description.split(",", -1);
    ProfinetDevice device = new ProfinetDevice();
    MacAddress mac = new MacAddress();
    String[] bytes = fields[0].split(":");
    for (int i = 0; i < 6; i++) {
      mac.set(i, Short.parseShort(bytes[i], 16));
    }
    device.setMacAddress(mac);
    device.setDeviceName(fields[1]);
    device.setIpAddress(address(fields[3]));
    device.setNetMask(address(fields[4]));
    device.setDefaultGateway(address(fields[5]));
    return device;
  }

  @Test
  void theServiceIsAvailableOnTheAdapterAndNotWithoutOne() {
    assertSucceeded(dcp.isServiceAvailable(adapter));
    ResultVoid none = dcp.isServiceAvailable(new BusHardwareId("Network", "Profinet DCP", "", ""));
    assertEquals(602, none.getErrorCode().swigValue());
    assertEquals("Invalid bus hardware.", none.getError());
  }

  @Test
  void aScanFindsEveryDevice() {
    dcp.setScanTimeout(SCAN_MS);
    assertEquals(new TreeSet<>(devices), scan());
  }

  /** Time-outs given with a scan are checked, then kept for later operations. */
  @Test
  void aScansTimeoutOptionsStayInForce() {
    dcp.setScanTimeout(SCAN_MS);
    BusHardwareOptions options = new BusHardwareOptions();
    options.addOption(Kelvora.getBusHwOptionsDefaults().getProfinetDcpBus().getTimeoutOptions().getSCAN_TIMEOUT_OPTION_NAME(), "2000");
    options.addOption("Profinet DCP Response Timeout", "1500");
    ResultProfinetDevices found = dcp.scanProfinetDevices(adapter, options);
    assertSucceeded(found);
    assertEquals(devices.size(), found.getResult().size());
    assertEquals(2000, dcp.getScanTimeout());
    assertEquals(1500, dcp.getResponseTimeout());
  }

  @Test
  void blinksAndResetsADeviceThatAnswers() {
    assertSucceeded(dcp.blinkProfinetDevice(adapter, target(devices.get(0))));
    assertSucceeded(dcp.resetProfinetDevice(adapter, target(devices.get(1))));
    dcp.setResponseTimeout(200);
    ProfinetDevice absent = target(devices.get(0));
    absent.getMacAddress().set(5, (short) 0x99);
    ResultVoid unanswered = dcp.blinkProfinetDevice(adapter, absent);
    assertEquals(607, unanswered.getErrorCode().swigValue());
    assertEquals("There is no response from the device within the specified time interval.", unanswered.getError());
  }

  @Test
  void setsUpANameAndAnAddressThatTheNextScanFinds() {
    String original = devices.get(2);
    ProfinetDevice renamed = target(original);
    renamed.setDeviceName("axis-renamed");
    renamed.setIpAddress(address("10.77.0.60"));
    assertSucceeded(dcp.setupProfinetDevice(adapter, renamed, true));
    dcp.setScanTimeout(SCAN_MS);
    // The responder keeps the name a Set gives it (its address stays as it was).
    String expected = original.replaceFirst(",,", ",axis-renamed,");
    assertTrue(scan().contains(expected), scan().toString());

    assertSucceeded(dcp.setupProfinetDevice(adapter, target(original), false));
    assertTrue(scan().contains(original));

    ProfinetDevice badName = target(original);
    badName.setDeviceName("-axis");
    ResultVoid refused = dcp.setupProfinetDevice(adapter, badName, false);
    assertEquals(602, refused.getErrorCode().swigValue());
    assertEquals("Invalid device name.", refused.getError());
  }

  @ParameterizedTest(name = "{0}/{1}: {2}")
  @CsvSource(delimiter = '|', value = {
      "10.77.0.0   | 255.255.255.0 | The IP address is the network or broadcast address of the adapter's network.",
      "10.77.0.255 | 255.255.255.0 | The IP address is the network or broadcast address of the adapter's network.",
      "10.77.0.60  | 255.255.255.0 | ",
      "10.77.1.1   | 255.255.255.0 | The IP address is outside the network bounds.",
      "10.77.0.1   | 255.255.255.0 | The IP address matches the address of the network adapter.",
      "10.77.0.60  | 0.0.0.0       | Invalid network mask.",
      "0.0.0.0     | 0.0.0.0       | Invalid network mask.",
      "0.0.0.0     | 255.255.255.0 | Invalid IP address.",
  })
  void validatesAnAddressAgainstTheAdaptersNetwork(String ip, String mask, String error) {
    assertEquals("10.77.0.1/24", System.getenv("KV_TEST_PROFINET_HOST"));
    ProfinetDevice device = new ProfinetDevice();
    device.setIpAddress(address(ip));
    device.setNetMask(address(mask));
    ResultVoid validated = dcp.validateProfinetDeviceIp(adapter, device);
    if (error == null) {
      assertSucceeded(validated);
    } else {
      assertEquals(602, validated.getErrorCode().swigValue());
      assertEquals(error, validated.getError());
    }
  }

  /** The lent list of a scan's result and the devices in it stay readable while the application holds them. */
  @Test
  void theDevicesOfAScanStayReadableWhileHeld() {
    dcp.setScanTimeout(SCAN_MS);
    List<ProfinetDevice> held = new ArrayList<>(dcp.scanProfinetDevices(adapter).getResult());
    for (int i = 0; i < 3; i++) {
      System.gc();
    }
    Set<String> described = new TreeSet<>();
    for (ProfinetDevice device : held) {
      described.add(described(device));
    }
    assertEquals(new TreeSet<>(devices), described);
  }
}
