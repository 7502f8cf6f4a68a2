package com.velquor.kelvora;

import static com.velquor.kelvora.SimulatedBus.BUS;
import static com.velquor.kelvora.SimulatedBus.assertSucceeded;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.math.BigInteger;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;
import java.util.Map;
import java.util.function.Supplier;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The exports of the accessor and of what is reached through it: arguments checked in declaration order before the
 * library is called, unsigned arguments cut to their width, the dictionary facades' fixed answers, the overloads with
 * a default argument, and the addresses that must not change.
 */
class InterfaceExportsTest {
  private static final List<String> INTERFACES = List.of("KelvoraAccessor_", "KelvoraAccessorEx_", "OdLibrary_",
      "ProfinetDCP_", "SamplerInterface_", "ObjectDictionary_", "ObjectEntry_", "ObjectSubEntry_");

  /** The message of the NullPointerException for a null argument of each checked kind. */
  private static final Map<Class<?>, String> NULL_TEXTS = Map.of(
      DeviceHandle.class, "Attempt to dereference null kvc::DeviceHandle const",
      OdIndex.class, "Attempt to dereference null kvc::OdIndex const",
      BusHardwareId.class, "kvc::BusHardwareId const & is null",
      BusHardwareOptions.class, "kvc::BusHardwareOptions const & is null",
      DeviceId.class, "kvc::DeviceId const & is null",
      ByteVector.class, "std::vector< uint8_t > const & is null",
      ProfinetDevice.class, "kvc::ProfinetDevice const & is null",
      SamplerConfiguration.class, "kvc::SamplerConfiguration const & is null",
      ObjectDictionary.class, "kvc::ObjectDictionary const & is null",
      String.class, "null string");

  private static KelvoraAccessor accessor;
  private static DeviceHandle device;

  @BeforeAll
  static void connectADevice() {
    accessor = SimulatedBus.accessor();
    SimulatedBus.open();
    device = SimulatedBus.connectedDevice(1, "drive");
  }

  /** A valid value of each checked kind: with it the call would reach the simulated plug-in. */
  private static Object validArgument(Class<?> type) {
    Map<Class<?>, Supplier<Object>> values = Map.of(
        DeviceHandle.class, () -> device,
        OdIndex.class, () -> new OdIndex(0x6064, (short) 0),
        BusHardwareId.class, () -> BUS,
        BusHardwareOptions.class, BusHardwareOptions::new,
        DeviceId.class, () -> new DeviceId(BUS, 77, "another drive"),
        ByteVector.class, () -> new ByteVector(new short[] {1, 2}),
        ProfinetDevice.class, ProfinetDevice::new,
        SamplerConfiguration.class, SamplerConfiguration::new,
        ObjectDictionary.class, ObjectDictionary::new,
        String.class, () -> "x");
    return values.get(type).get();
  }

  /** The process-wide objects, and a facade (the null object) of each dictionary class. */
  private static Object receiverOf(Class<?> type) {
    Object processWide = TestLibrary.processWideObject(type);
    if (processWide != null) {
      return processWide;
    }
    if (type == ObjectDictionary.class) {
      return new ObjectDictionary();
    }
    if (type == ObjectEntry.class) {
      return new ObjectEntry();
    }
    return new ObjectSubEntry();
  }

  /** One argument of a native method: where its Java parameters start, and its kind. */
  private record Argument(int position, Class<?> kind) {}

  /** The arguments after the receiver; an object crosses as its address followed by its proxy. */
  private static List<Argument> argumentsOf(Method method) {
    Class<?>[] types = method.getParameterTypes();
    List<Argument> arguments = new ArrayList<>();
    for (int i = 2; i < types.length; i++) {
      if (types[i] == long.class && i + 1 < types.length && !types[i + 1].isPrimitive()
          && types[i + 1] != String.class && types[i + 1] != BigInteger.class) {
        arguments.add(new Argument(i, types[i + 1]));
        i++;
      } else {
        arguments.add(new Argument(i, types[i]));
      }
    }
    return arguments;
  }

  static Stream<Arguments> checkedArguments() {
    List<Arguments> cases = new ArrayList<>();
    Arrays.stream(KelvoraJNI.class.getDeclaredMethods())
        .filter(method -> Modifier.isNative(method.getModifiers()))
        .filter(method -> INTERFACES.stream().anyMatch(method.getName()::startsWith))
        .filter(method -> !method.getName().endsWith("_SWIGUpcast"))
        .sorted(Comparator.comparing(Method::getName))
        .forEach(method -> {
          List<Argument> arguments = argumentsOf(method);
          for (int k = 0; k < arguments.size(); k++) {
            if (NULL_TEXTS.containsKey(arguments.get(k).kind())) {
              cases.add(Arguments.of(method.getName(), method, k));
            }
          }
        });
    return cases.stream();
  }

  /**
   * With every argument before it valid and every one after it null, a null argument raises its own text, so the
   * first null in declaration order decides; the library is not called.
   */
  @ParameterizedTest(name = "{0}, argument {2}")
  @MethodSource("checkedArguments")
  void aNullArgumentIsRefusedInDeclarationOrderBeforeAnyCall(String name, Method method, int nulled)
      throws Exception {
    Class<?>[] types = method.getParameterTypes();
    Object[] values = new Object[types.length];
    Object receiver = receiverOf(types[1]);
    values[0] = TestLibrary.addressOf(receiver);
    values[1] = receiver;
    for (int i = 2; i < types.length; i++) {
      values[i] = types[i] == long.class ? 0L : types[i] == int.class ? 0 : types[i] == short.class ? (short) 0
          : types[i] == boolean.class ? false : null;
    }
    List<Argument> arguments = argumentsOf(method);
    for (int k = 0; k < nulled; k++) {
      Argument argument = arguments.get(k);
      if (!NULL_TEXTS.containsKey(argument.kind())) {
        continue; // numbers stay 0, callbacks null: never checked
      }
      Object value = validArgument(argument.kind());
      if (argument.kind() == String.class) {
        values[argument.position()] = value;
      } else {
        values[argument.position()] = TestLibrary.addressOf(value);
        values[argument.position() + 1] = value;
      }
    }
    int callsBefore = SimulatedBus.journal().size();
    InvocationTargetException thrown =
        assertThrows(InvocationTargetException.class, () -> method.invoke(null, values));
    assertEquals(NullPointerException.class, thrown.getCause().getClass());
    assertEquals(NULL_TEXTS.get(arguments.get(nulled).kind()), thrown.getCause().getMessage());
    assertEquals(callsBefore, SimulatedBus.journal().size(), "the plug-in was not called");
  }

  @Test
  void unsignedArgumentsReachTheOperationAsTheirLowBits() {
    ProfinetDCP dcp = accessor.getProfinetDCP();
    dcp.setScanTimeout(0x1_0000_0005L);
    dcp.setResponseTimeout(0x1_0000_0007L);
    assertEquals(5, dcp.getScanTimeout());
    assertEquals(7, dcp.getResponseTimeout());
    dcp.setScanTimeout(2000);
    dcp.setResponseTimeout(1000);

    assertSucceeded(accessor.writeNumber(device, 1, new OdIndex(0x6040, (short) 0), 0x1_0000_0010L));
    assertTrue(SimulatedBus.lastCall().startsWith("writeNumber("), SimulatedBus.lastCall());
    assertTrue(SimulatedBus.lastCall().endsWith(", 16)"), SimulatedBus.lastCall());
    KelvoraJNI.KelvoraAccessor_readNumberArray(TestLibrary.addressOf(accessor), accessor,
        TestLibrary.addressOf(device), device, 0x12345);
    assertTrue(SimulatedBus.lastCall().endsWith(", 9029)"), SimulatedBus.lastCall());

    OdLibrary library = accessor.getObjectDictionaryLibrary();
    ResultObjectDictionary loaded =
        library.addObjectDictionary(TestDictionaries.bytes(TestDictionaries.drive("LowBits", "1")));
    assertSucceeded(loaded);
    long position = library.getObjectDictionaryCount() - 1;
    assertEquals(TestLibrary.addressOf(library.getObjectDictionary(position).getResult()),
        TestLibrary.addressOf(library.getObjectDictionary(0x1_0000_0000L + position).getResult()));
    ObjectEntry limits = loaded.getResult().getObjectEntry(0x2000).getResult();
    assertEquals(TestLibrary.addressOf(limits.getSubEntry((short) 1)),
        TestLibrary.addressOf(limits.getSubEntry((short) 0x101)));
    assertEquals("Upper limit", limits.getSubEntry((short) 0x102).getName());
  }

  @Test
  void facadesAnswerWithTheirFixedResults() {
    ObjectDictionary dictionary = new ObjectDictionary();
    ResultInt number = dictionary.readNumber(new OdIndex(0x6064, (short) 0));
    assertEquals(400, number.getErrorCode().swigValue());
    assertEquals("Object doesn't exist", number.getError());
    assertEquals(1, dictionary.getDeviceHandle().getErrorCode().swigValue());
    assertEquals("Dictionary is not assigned", dictionary.getDeviceHandle().getError());
    assertEquals(604, dictionary.getXmlFileName().getErrorCode().swigValue());
    assertEquals("File name not present.", dictionary.getXmlFileName().getError());

    ObjectEntry entry = new ObjectEntry();
    long invalidSubEntry = TestLibrary.addressOf(entry.getSubEntry((short) 0));
    assertEquals(invalidSubEntry, TestLibrary.addressOf(entry.getSubEntry((short) 7)));
    assertEquals(invalidSubEntry, TestLibrary.addressOf(new ObjectEntry().getSubEntry((short) 255)));
    assertEquals(12, entry.getObjectSaveable().swigValue());
    assertTrue(entry.getPrivate());

    ObjectSubEntry subEntry = new ObjectSubEntry();
    assertEquals(400, subEntry.readNumber().getErrorCode().swigValue());
    assertEquals("Invalid object", subEntry.readNumber().getError());
    assertEquals(602, subEntry.getDefaultValueAsString("").getErrorCode().swigValue());
    assertEquals("No default value", subEntry.getDefaultValueAsString("").getError());
    StringStringMap defaults = subEntry.getDefaultValues();
    assertTrue(defaults.isEmpty());
    assertNotEquals(TestLibrary.addressOf(defaults), TestLibrary.addressOf(subEntry.getDefaultValues()));
  }

  @Test
  void loadingFromMemoryWithAnEmptyOrNoFileNameRecordsNone() {
    OdLibrary library = accessor.getObjectDictionaryLibrary();
    ByteVector xml = TestDictionaries.bytes(TestDictionaries.drive("NoName", "1"));
    for (ResultObjectDictionary loaded : List.of(library.addObjectDictionary(xml), library.addObjectDictionary(xml, ""))) {
      assertSucceeded(loaded);
      ResultString fileName = loaded.getResult().getXmlFileName();
      assertEquals(604, fileName.getErrorCode().swigValue());
    }
    ResultObjectDictionary named = library.addObjectDictionary(xml, "drive.xml");
    assertEquals("drive.xml", named.getResult().getXmlFileName().getResult());
  }

  @Test
  void theAccessorAndItsServicesKeepTheirAddresses() {
    long address = KelvoraJNI.getKelvoraAccessor();
    assertNotEquals(0, address);
    assertEquals(address, KelvoraJNI.getKelvoraAccessor());
    long extended = KelvoraJNI.getKelvoraAccessorEx();
    assertEquals(extended, KelvoraJNI.getKelvoraAccessorEx());
    assertTrue(extended == 0 || KelvoraJNI.KelvoraAccessorEx_SWIGUpcast(extended) == address);
    assertEquals(KelvoraJNI.KelvoraAccessor_getProfinetDCP(address, null),
        KelvoraJNI.KelvoraAccessor_getProfinetDCP(address, null));
    assertEquals(KelvoraJNI.KelvoraAccessor_getObjectDictionaryLibrary(address, null),
        KelvoraJNI.KelvoraAccessor_getObjectDictionaryLibrary(address, null));
    KelvoraJNI.delete_KelvoraAccessor(address); // never frees the process-wide accessor
    assertSucceeded(accessor.getDeviceId(device));
  }

  @Test
  void upcastsReturnTheirArgument() throws Exception {
    for (Method upcast : KelvoraJNI.class.getDeclaredMethods()) {
      if (upcast.getName().endsWith("_SWIGUpcast")) {
        for (long address : new long[] {0, 0x7000_1000L}) {
          assertEquals(address, upcast.invoke(null, address), upcast.getName());
        }
      }
    }
  }

  /** A scan's time-outs are all checked before either is stored: a refused one leaves both as they were. */
  @Test
  void aTimeoutBelowItsMinimumIsStoredNowhere() {
    ProfinetDCP dcp = accessor.getProfinetDCP();
    BusHardwareId adapter = new BusHardwareId("Network", "Profinet DCP", "kv_absent0", "no adapter");
    String[][] refused = {
        {"1500", null, "Option 'Profinet DCP Scan Timeout': value 1500 is below minimum of 2000"},
        {"3000", "999", "Option 'Profinet DCP Response Timeout': value 999 is below minimum of 1000"},
        {"2500", "-1", "Option 'Profinet DCP Response Timeout': value -1 is out of range [0, 4294967295]"},
    };
    for (String[] option : refused) {
      BusHardwareOptions options = new BusHardwareOptions();
      options.addOption("Profinet DCP Scan Timeout", option[0]);
      if (option[1] != null) {
        options.addOption("Profinet DCP Response Timeout", option[1]);
      }
      ResultProfinetDevices scan = dcp.scanProfinetDevices(adapter, options);
      assertEquals(602, scan.getErrorCode().swigValue());
      assertEquals(option[2], scan.getError());
      assertTrue(scan.getResult().isEmpty());
      assertEquals(2000, dcp.getScanTimeout());
      assertEquals(1000, dcp.getResponseTimeout());
    }
  }

  /** A callback argument of 0 reaches the operation as no callback. */
  @Test
  void noCallbackIsPassedOnAsNone() {
    accessor.scanDevices(BUS, null);
    assertTrue(SimulatedBus.lastCall().startsWith("scanDevices("), SimulatedBus.lastCall());
    assertTrue(SimulatedBus.lastCall().endsWith(", null)"), SimulatedBus.lastCall());
    assertSucceeded(accessor.uploadFirmware(device, new ByteVector(new short[] {9}), null));
    assertTrue(SimulatedBus.lastCall().endsWith(", 09, null)"), SimulatedBus.lastCall());
  }
}
