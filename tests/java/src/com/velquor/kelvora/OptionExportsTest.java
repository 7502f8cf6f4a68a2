package com.velquor.kelvora;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Set;
import java.util.stream.Collectors;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/** The bus option vocabulary as Java reads it, against the C++ headers' own values. */
class OptionExportsTest {
  @BeforeAll
  static void load() {
    TestLibrary.load();
  }

  /**
   * Every constant text, option name, default and lent member Java reaches from the process-wide defaults, the
   * state-name objects and the namespace constants, read through the proxies, equals what C++ holds: same texts, same
   * numbers, and each lent member at its own place inside its holder (not a copy).
   */
  @Test
  void javaReadsTheVocabularyTheHeadersHold() throws Exception {
    List<String> fromJava = new ArrayList<>();
    for (Method constant : Kelvora.class.getMethods()) {
      String name = constant.getName().substring(3);
      if (Modifier.isStatic(constant.getModifiers()) && constant.getParameterCount() == 0
          && (name.startsWith("BUS_HARDWARE_ID_") || name.startsWith("PCAN_USBBUS") || name.equals("VELQUOR_VENDOR_ID"))) {
        fromJava.add(name + "=" + constant.invoke(null));
      }
    }
    walk("busHwOptionsDefaults.", Kelvora.getBusHwOptionsDefaults(), fromJava);
    walk("canOpenNmtState.", Kelvora.getCanOpenNmtState(), fromJava);
    walk("canOpenNmtService.", Kelvora.getCanOpenNmtService(), fromJava);
    walk("EtherCATStates.", Kelvora.getEtherCATStates(), fromJava);

    List<String> fromCpp = new ArrayList<>(Arrays.asList(TestBridge.optionVocabulary()));
    fromJava.sort(null);
    fromCpp.sort(null);
    assertEquals(String.join("\n", fromCpp), String.join("\n", fromJava));
  }

  /** Reads every getter of a proxy: texts and numbers as they are, lent members as their place in the holder. */
  private static void walk(String prefix, Object holder, List<String> lines) throws Exception {
    long holderAddress = TestLibrary.addressOf(holder);
    for (Method getter : holder.getClass().getDeclaredMethods()) {
      if (!getter.getName().startsWith("get") || getter.getParameterCount() != 0
          || !Modifier.isPublic(getter.getModifiers()) || Modifier.isStatic(getter.getModifiers())) {
        continue;
      }
      String member = memberName(getter.getName());
      Object value = getter.invoke(holder);
      if (value instanceof String || value instanceof Number) {
        lines.add(prefix + member + "=" + value);
        continue;
      }
      long offset = TestLibrary.addressOf(value) - holderAddress;
      String kind = value.getClass().getSimpleName();
      if (kind.startsWith("BusHwOption") && !kind.equals("BusHwOptionsDefault")) {
        String record = TestBridge.optionRecord(TestLibrary.addressOf(value), kind.substring("BusHwOption".length()));
        lines.add(prefix + member + "=@" + offset + " " + record);
      } else {
        lines.add(prefix + member + "=@" + offset);
        walk(prefix + member + ".", value, lines);
      }
    }
  }

  /** The C++ member behind a proxy getter: getSdoTimeout is sdoTimeout, getSDO_TIMEOUT_OPTION_NAME keeps its case. */
  private static String memberName(String getter) {
    String name = getter.substring(3);
    boolean upperCase = name.length() > 1 && Character.isUpperCase(name.charAt(1));
    return upperCase ? name : Character.toLowerCase(name.charAt(0)) + name.substring(1);
  }

  @Test
  void theProcessWideDefaultsAndTheirMembersKeepTheirAddresses() {
    long defaults = KelvoraJNI.busHwOptionsDefaults_get();
    assertNotEquals(0, defaults);
    assertEquals(defaults, KelvoraJNI.busHwOptionsDefaults_get());
    long canBus = KelvoraJNI.BusHwOptionsDefault_canBus_get(defaults, null);
    assertEquals(canBus, KelvoraJNI.BusHwOptionsDefault_canBus_get(defaults, null));
    long timeouts = KelvoraJNI.CanBus_timeoutOptions_get(canBus, null);
    assertEquals(timeouts, KelvoraJNI.CanBus_timeoutOptions_get(canBus, null));
    long record = KelvoraJNI.CanBusTimeoutOptions_sdoTimeout_get(timeouts, null);
    assertEquals(record, KelvoraJNI.CanBusTimeoutOptions_sdoTimeout_get(timeouts, null));
    assertEquals(300, KelvoraJNI.CanBusTimeoutOptions_DEFAULT_SDO_TIMEOUT_get(timeouts, null));
  }

  @Test
  void instancesMadeFromJavaAreIndependentOfEachOtherAndOfTheProcessWideOne() {
    CanBus first = new CanBus();
    CanBus second = new CanBus();
    assertNotEquals(TestLibrary.addressOf(first), TestLibrary.addressOf(second));
    assertNotEquals(TestLibrary.addressOf(first.getTimeoutOptions()), TestLibrary.addressOf(second.getTimeoutOptions()));
    first.delete();
    assertEquals(300, second.getTimeoutOptions().getDEFAULT_SDO_TIMEOUT());
    assertEquals("CANopen SDO Timeout",
        Kelvora.getBusHwOptionsDefaults().getCanBus().getTimeoutOptions().getSDO_TIMEOUT_OPTION_NAME());
    second.delete();
  }

  @Test
  void textsComeBackAsNewStringsOfTheSameText() {
    long timeouts = KelvoraJNI.CanBus_timeoutOptions_get(
        KelvoraJNI.BusHwOptionsDefault_canBus_get(KelvoraJNI.busHwOptionsDefaults_get(), null), null);
    String name = KelvoraJNI.CanBusTimeoutOptions_SDO_TIMEOUT_OPTION_NAME_get(timeouts, null);
    String again = KelvoraJNI.CanBusTimeoutOptions_SDO_TIMEOUT_OPTION_NAME_get(timeouts, null);
    assertEquals("CANopen SDO Timeout", name);
    assertEquals(name, again);
    assertNotSame(name, again);
    assertEquals(KelvoraJNI.BUS_HARDWARE_ID_QW_USB_CAN_get(), KelvoraJNI.BUS_HARDWARE_ID_QW_USB_CAN_get());
  }

  /** The three empty option groups: only made and destroyed, with no members to read. */
  @ParameterizedTest
  @ValueSource(strings = {"ModbusSerialRetryOptions", "UsbMscBusRetryOptions", "ProfinetDcpRetryOptions"})
  void emptyGroupsHaveOnlyAConstructorAndADestructor(String group) {
    Set<String> exports = Arrays.stream(KelvoraJNI.class.getDeclaredMethods())
        .map(Method::getName)
        .filter(name -> name.contains(group))
        .collect(Collectors.toSet());
    assertEquals(Set.of("new_" + group, "delete_" + group), exports);
    long made = TestLibrary.addressOf(new ModbusSerialRetryOptions());
    assertTrue(made != 0);
    KelvoraJNI.delete_ModbusSerialRetryOptions(made);
  }

  @Test
  void aDestroyedInstanceIsRefusedNotRead() {
    NullPointerException refused =
        assertThrows(NullPointerException.class, () -> KelvoraJNI.CanBusTimeoutOptions_SDO_TIMEOUT_OPTION_NAME_get(0, null));
    assertTrue(refused.getMessage().contains("CanBusTimeoutOptions"), refused.getMessage());
    KelvoraJNI.delete_CanBus(0); // nothing to destroy
  }
}
