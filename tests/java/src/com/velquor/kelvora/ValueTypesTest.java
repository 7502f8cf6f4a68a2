package com.velquor.kelvora;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;

/** Value types, records and the crossing rules of texts and numbers, through the real exports. */
class ValueTypesTest {
  private static final BigInteger TWO_TO_64 = BigInteger.ONE.shiftLeft(64);

  @BeforeAll
  static void load() {
    TestLibrary.load();
  }

  static void assertNullPointer(String message, Executable call) {
    assertEquals(message, assertThrows(NullPointerException.class, call).getMessage());
  }

  @Test
  void odIndexKeepsSixteenAndEightBits() {
    long index = KelvoraJNI.new_OdIndex__SWIG_0(0x1A00, (short) 0x01);
    assertEquals(6656, KelvoraJNI.OdIndex_getIndex(index, null));
    assertEquals(1, KelvoraJNI.OdIndex_getSubIndex(index, null));
    KelvoraJNI.delete_OdIndex(index);

    long wide = KelvoraJNI.new_OdIndex__SWIG_0(0x11018, (short) 0x1FF);
    assertEquals(0x1018, KelvoraJNI.OdIndex_getIndex(wide, null));
    assertEquals(0xFF, KelvoraJNI.OdIndex_getSubIndex(wide, null));
    assertEquals("0x1018:0xFF", KelvoraJNI.OdIndex_toString(wide, null));
    KelvoraJNI.delete_OdIndex(wide);
    assertEquals("0x0000:0x00", new OdIndex().toString());
  }

  @Test
  void unsignedSixtyFourBitsCrossAsBigInteger() {
    Object[][] cases = {
      {BigInteger.valueOf(-1), new BigInteger("18446744073709551615")},
      {TWO_TO_64.add(BigInteger.valueOf(5)), BigInteger.valueOf(5)},
      {BigInteger.ZERO, BigInteger.ZERO},
      {TWO_TO_64.subtract(BigInteger.ONE), new BigInteger("18446744073709551615")},
      {BigInteger.valueOf(Long.MIN_VALUE), new BigInteger("9223372036854775808")},
      {BigInteger.valueOf(0x1234), BigInteger.valueOf(0x1234)},
      {TWO_TO_64.shiftLeft(40).add(BigInteger.valueOf(77)), BigInteger.valueOf(77)},
    };
    SampledValue value = new SampledValue();
    for (Object[] c : cases) {
      value.setCollectTimeMsec((BigInteger) c[0]);
      assertEquals(c[1], value.getCollectTimeMsec(), "from " + c[0]);
    }
    assertNullPointer("BigInteger null", () -> value.setCollectTimeMsec(null));
    assertEquals(new BigInteger("77"), value.getCollectTimeMsec(), "a refused value changes nothing");
  }

  @Test
  void recordsStartAsDefaultsAndNarrowTheirMembers() {
    SamplerConfiguration config = new SamplerConfiguration();
    assertEquals(16777216L, config.getVersion());
    assertTrue(config.getTrackedAddresses().isEmpty());
    KelvoraJNI.SamplerConfiguration_mode_set(SamplerConfiguration.getCPtr(config), config, 0x1FF);
    assertEquals(0xFF, KelvoraJNI.SamplerConfiguration_mode_get(SamplerConfiguration.getCPtr(config), config));
    assertEquals(16777216L, KelvoraJNI.SamplerConfiguration_SAMPLER_CONFIGURATION_VERSION_get());
    assertEquals(12L, KelvoraJNI.SamplerConfiguration_MAX_TRACKED_ADDRESSES_get());
  }

  @Test
  void memberSettersCopyAndRefuseNull() {
    ProfinetDevice device = new ProfinetDevice();
    device.setDeviceName("drive-1");
    assertNullPointer("null string", () -> device.setDeviceName(null));
    assertEquals("drive-1", device.getDeviceName());

    SamplerConfiguration config = new SamplerConfiguration();
    OdIndexVector addresses = new OdIndexVector();
    addresses.add(new OdIndex(0x6064, (short) 0));
    config.setTrackedAddresses(addresses);
    addresses.clear();
    assertEquals(1, config.getTrackedAddresses().size(), "the member holds a copy");
    config.setTrackedAddresses(config.getTrackedAddresses());
    assertEquals(0x6064, config.getTrackedAddresses().get(0).getIndex(), "assigning itself changes nothing");
    assertNullPointer(
        "std::vector< kvc::OdIndex > const & is null",
        () -> KelvoraJNI.SamplerConfiguration_trackedAddresses_set(SamplerConfiguration.getCPtr(config), config, 0, null));
    assertEquals(1, config.getTrackedAddresses().size());

    // A setter on a freed record changes nothing; a getter refuses it.
    KelvoraJNI.ProfinetDevice_ipAddress_set(0, null, 5);
    assertThrows(NullPointerException.class, () -> KelvoraJNI.ProfinetDevice_ipAddress_get(0, null));
  }

  @Test
  void identifiersCompareAndPrintAsTheLibraryDoes() {
    BusHardwareId a = new BusHardwareId("SIM", "CANopen", "sim0", "first");
    BusHardwareId b = new BusHardwareId("SIM", "CANopen", "sim0", "", "second");
    assertTrue(a.equals(b));
    assertEquals("BusHardwareId(first) [bus hardware: SIM, protocol: CANopen, hardware specifier: sim0]", a.toString());

    ByteVector extra = new ByteVector();
    extra.add((short) 0x01);
    extra.add((short) 0xAB);
    DeviceId id = new DeviceId(a, 3, "drive", extra, "");
    assertTrue(id.toString().contains(", extra id: 01ab]"), id.toString());
    ByteVector lent = id.getExtraId();
    assertEquals(ByteVector.getCPtr(lent), ByteVector.getCPtr(id.getExtraId()), "the member itself, every time");
    lent.set(0, (short) 0xFF);
    assertEquals((short) 0xFF, id.getExtraId().get(0));

    DeviceHandle handle = new DeviceHandle();
    assertEquals("0x0000", handle.toString());
    assertNullPointer(
        "Attempt to dereference null kvc::DeviceHandle const",
        () -> KelvoraJNI.DeviceHandle_equals(DeviceHandle.getCPtr(handle), handle, 0, null));
  }

  private static ByteVector bytes(int... values) {
    ByteVector vector = new ByteVector();
    for (int value : values) {
      vector.add((short) value);
    }
    return vector;
  }

  private static BusHardwareOptions options(String... keysAndValues) {
    BusHardwareOptions options = new BusHardwareOptions();
    for (int i = 0; i < keysAndValues.length; i += 2) {
      options.addOption(keysAndValues[i], keysAndValues[i + 1]);
    }
    return options;
  }

  /**
   * Java's collections find an identifier, handle or option set that the library calls equal: equals(Object) follows
   * the library's equals and hashCode agrees with it.
   */
  @Test
  void collectionsCompareByTheLibrarysRules() {
    BusHardwareId bus = new BusHardwareId("SIM", "CANopen", "sim0", "first");
    BusHardwareId renamed = new BusHardwareId("SIM", "CANopen", "sim0", "", "second");
    BusHardwareId otherExtra = new BusHardwareId("SIM", "CANopen", "sim0", "x", "first");
    Object[][] cases = {
      // a, b, equal by the library
      {bus, renamed, true},
      {bus, otherExtra, false},
      {bus, new BusHardwareId("SIM", "CANopen", "sim1", "first"), false},
      {new DeviceId(bus, 3, "drive", bytes(1, 0xAB), "s"), new DeviceId(renamed, 3, "another description", bytes(1, 0xAB), "s"), true},
      {new DeviceId(bus, 3, "drive"), new DeviceId(otherExtra, 3, "drive"), false},
      {new DeviceId(bus, 3, "drive"), new DeviceId(bus, 4, "drive"), false},
      {new DeviceId(bus, 3, "drive", bytes(1), ""), new DeviceId(bus, 3, "drive", bytes(2), ""), false},
      {new DeviceId(bus, 3, "drive", bytes(), "a"), new DeviceId(bus, 3, "drive", bytes(), "b"), false},
      {new DeviceHandle(), new DeviceHandle(), true},
      {options("a", "1", "b", "2"), options("b", "2", "a", "1"), true},
      {options("a", "1"), options("a", "1", "b", "2"), false},
      {options("a", "1"), options("a", "2"), false},
    };
    for (Object[] c : cases) {
      Object a = c[0];
      Object b = c[1];
      boolean equal = (Boolean) c[2];
      String pair = a + " / " + b;
      assertEquals(equal, a.equals(b), pair);
      assertEquals(equal, b.equals(a), pair);
      assertEquals(equal, List.of(a).contains(b), "List.contains: " + pair);
      Set<Object> set = new HashSet<>(List.of(a));
      assertEquals(equal, set.contains(b), "HashSet: " + pair);
      Map<Object, String> map = new HashMap<>();
      map.put(a, "found");
      assertEquals(equal ? "found" : null, map.get(b), "HashMap: " + pair);
      if (equal) {
        assertEquals(a.hashCode(), b.hashCode(), pair);
      }
      assertTrue(a.equals(a));
      assertFalse(a.equals(null));
      assertFalse(a.equals(pair), "nothing else is equal to it");
    }
  }

  @Test
  void argumentsAreCheckedInTheirOrder() {
    BusHardwareId bus = new BusHardwareId();
    long busAddress = BusHardwareId.getCPtr(bus);
    long bytes = ByteVector.getCPtr(new ByteVector());
    assertNullPointer("kvc::BusHardwareId const & is null", () -> KelvoraJNI.new_DeviceId__SWIG_1(0, null, 1, null, 0, null, null));
    assertNullPointer("null string", () -> KelvoraJNI.new_DeviceId__SWIG_1(busAddress, bus, 1, null, 0, null, null));
    assertNullPointer("std::vector< uint8_t > const & is null", () -> KelvoraJNI.new_DeviceId__SWIG_1(busAddress, bus, 1, "d", 0, null, null));
    assertNullPointer("null string", () -> KelvoraJNI.new_DeviceId__SWIG_1(busAddress, bus, 1, "d", bytes, null, null));
    assertNullPointer("kvc::BusHardwareId const & is null", () -> KelvoraJNI.new_BusHardwareId__SWIG_2(0, null));
    assertNullPointer("null string", () -> KelvoraJNI.new_BusHardwareId__SWIG_0("a", "b", null, "d"));
  }

  @Test
  void textsCrossAsRealUtf8() {
    String text = "drive \uD83D\uDE00 \u00E9\u0000end";
    BusHardwareId id = new BusHardwareId("", "", "", text);
    assertEquals(text, id.getName(), "non-BMP characters and NUL survive the round trip");

    ResultString result = new ResultString(text, false);
    byte[] held = TestBridge.payloadBytes(ResultString.getCPtr(result));
    assertEquals(new String(held, StandardCharsets.UTF_8), text);
    assertEquals(text.getBytes(StandardCharsets.UTF_8).length, held.length, "UTF-8, not modified UTF-8");

    byte[] invalid = {'a', (byte) 0xFF, 'b', (byte) 0xC3, (byte) 0xF0, (byte) 0x9F, (byte) 0x98, 'c', (byte) 0xED, (byte) 0xA0, (byte) 0x80};
    ResultString fromDevice = new ResultString(TestBridge.newResultString(invalid), true);
    assertEquals("a\uFFFDb\uFFFD\uFFFDc\uFFFD\uFFFD\uFFFD", fromDevice.getResult());

    ResultString lone = new ResultString("x\uD800y", false);
    assertEquals("x\uFFFDy", lone.getResult(), "an unpaired surrogate becomes U+FFFD");
  }

  @Test
  void constantsAndEnumeratorsHaveTheirValues() {
    assertEquals(0, KelvoraJNI.ObjectCode_Null_get());
    assertEquals(600, KelvoraJNI.KvcErrorCode_OperationNotSupported_get());
    assertEquals(0x1C, KelvoraJNI.SamplerTriggerCondition_TC_MULTI_EDGE_get());
    assertEquals(0, KelvoraJNI.LogModule_KelvoraCore_get());
    assertEquals(0xFFFF, KelvoraJNI.ObjectEntryDataType_Unknown_get());
    assertEquals(6, KelvoraJNI.LOG_LEVEL_OFF_get());
    assertEquals(602, KvcErrorCode.InvalidArgument.swigValue());
    assertEquals(1234, KvcErrorCode.swigToEnum(1234).swigValue(), "codes the library does not name still cross");
    assertEquals("Warning", LogLevelConverter.toString(LogLevel.Warning));
    assertEquals("kelvora_unknown", LogModuleConverter.toString(LogModule.swigToEnum(9)));
    assertEquals(ObjectEntryDataType.PdoMapping, OdTypesHelper.uintToObjectEntryDataType(33));
    assertEquals(ObjectEntryDataType.Simple, OdTypesHelper.uintToObjectEntryDataType(0x1000E));
    assertEquals(ObjectEntryDataType.Unsigned32, OdTypesHelper.stringToObjectEntryDatatype("unsigned32"));
    assertNullPointer("null string", () -> OdTypesHelper.stringToObjectEntryDatatype(null));
    assertEquals("PRE_OPERATIONAL", Kelvora.getCanOpenNmtState().getPRE_OPERATIONAL());
    assertEquals(KelvoraJNI.canOpenNmtState_get(), KelvoraJNI.canOpenNmtState_get(), "the binding's own object, lent");
    assertFalse(new EtherCATState().getOPERATIONAL().isEmpty());
  }
}
