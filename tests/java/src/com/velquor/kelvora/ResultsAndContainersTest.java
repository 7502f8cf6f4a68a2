package com.velquor.kelvora;

import static com.velquor.kelvora.ValueTypesTest.assertNullPointer;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.ref.WeakReference;
import java.nio.charset.StandardCharsets;
import java.util.HashMap;
import java.util.Iterator;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import java.util.concurrent.TimeUnit;
import java.util.function.IntFunction;
import java.util.function.Supplier;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** Results and containers through their native methods, with the bounds and null texts Java relies on. */
class ResultsAndContainersTest {
  @BeforeAll
  static void load() {
    TestLibrary.load();
  }

  static void assertOutOfBounds(String message, Executable call) {
    assertEquals(message, assertThrows(IndexOutOfBoundsException.class, call).getMessage());
  }

  @Test
  void resultsCarryCodesAndPayloads() {
    ResultString error = new ResultString("abc", true);
    assertTrue(error.hasError());
    assertEquals(1, error.getErrorCode().swigValue());
    assertEquals("", error.getResult());
    ResultString success = new ResultString("abc", false);
    assertFalse(success.hasError());
    assertEquals("abc", success.getResult());

    ResultVoid bad = new ResultVoid(KvcErrorCode.InvalidArgument, 7, "bad");
    ResultInt copied = new ResultInt(bad);
    assertEquals(0, copied.getResult());
    assertEquals(602, copied.getErrorCode().swigValue());
    assertEquals(7, copied.getExErrorCode());
    assertEquals("bad", copied.getError());

    ResultVoid pluginCode = new ResultVoid(KvcErrorCode.swigToEnum(1234), 0xFFFFFFFFL, "");
    assertEquals(1234, new ResultInt(pluginCode).getErrorCode().swigValue());
    assertEquals(0xFFFFFFFFL, pluginCode.getExErrorCode(), "the extended code is unsigned");
    assertNullPointer("kvc::Result const & is null", () -> KelvoraJNI.new_ResultInt__SWIG_4(0, null));
    assertNullPointer("kvc::ObjectEntry const & is null", () -> KelvoraJNI.new_ResultObjectEntry__SWIG_0(0, null));
  }

  @Test
  void vectorsInResultsAreLentOrCopiedAsEachResultSays() {
    ProfinetDeviceVector devices = new ProfinetDeviceVector();
    devices.add(new ProfinetDevice());
    long profinet = KelvoraJNI.new_ResultProfinetDevices__SWIG_0(ProfinetDeviceVector.getCPtr(devices), devices);
    assertEquals(
        KelvoraJNI.ResultProfinetDevices_getResult(profinet, null), KelvoraJNI.ResultProfinetDevices_getResult(profinet, null));
    KelvoraJNI.delete_ResultProfinetDevices(profinet);

    long text = KelvoraJNI.new_ResultProfinetDevices__SWIG_4("no adapter");
    assertEquals(1, KelvoraJNI.Result_getErrorCode(text, null));
    KelvoraJNI.delete_ResultProfinetDevices(text);

    ResultDeviceIds ids = new ResultDeviceIds(new DeviceIdVector());
    assertNotEquals(DeviceIdVector.getCPtr(ids.getResult()), DeviceIdVector.getCPtr(ids.getResult()));

    ResultSamplerState state = new ResultSamplerState(SamplerState.swigToEnum(3));
    assertEquals(3, new ResultSamplerState(state).getResult().swigValue());
    assertNullPointer("kvc::ResultSamplerState const & is null", () -> KelvoraJNI.new_ResultSamplerState__SWIG_4(0, null));
    assertEquals(0, new ResultSampleDataArray().getResult().size());
  }

  @Test
  void vectorBoundsAndNullElements() {
    long ints = KelvoraJNI.new_IntVector__SWIG_2(2, 7);
    KelvoraJNI.IntVector_doAdd__SWIG_1(ints, null, 2, 9);
    assertEquals(3, KelvoraJNI.IntVector_doSize(ints, null));
    assertOutOfBounds("vector index out of range", () -> KelvoraJNI.IntVector_doAdd__SWIG_1(ints, null, 4, 1));
    assertEquals(3, KelvoraJNI.IntVector_doSize(ints, null));
    assertOutOfBounds("vector reserve size must be positive", () -> KelvoraJNI.IntVector_doReserve(ints, null, -1));
    KelvoraJNI.IntVector_doReserve(ints, null, 100);
    assertTrue(KelvoraJNI.IntVector_doCapacity(ints, null) >= 100);
    assertNullPointer("std::vector< long long > const & is null", () -> KelvoraJNI.new_IntVector__SWIG_1(0, null));
    KelvoraJNI.delete_IntVector(ints);
    assertEquals(0, KelvoraJNI.IntVector_doSize(KelvoraJNI.new_IntVector__SWIG_2(0, 1), null));
    assertOutOfBounds("vector count must be positive", () -> KelvoraJNI.new_IntVector__SWIG_2(-1, 1));

    ByteVector bytes = new ByteVector(new short[] {1, 2, 3, 255});
    long b = ByteVector.getCPtr(bytes);
    assertEquals(255, KelvoraJNI.ByteVector_doGet(b, bytes, 3), "bytes read as 0 to 255");
    assertEquals(1, KelvoraJNI.ByteVector_doSet(b, bytes, 0, (short) 300));
    assertEquals(44, KelvoraJNI.ByteVector_doGet(b, bytes, 0));
    KelvoraJNI.ByteVector_doRemoveRange(b, bytes, 1, 1);
    assertEquals(4, bytes.size());
    assertOutOfBounds("vector index out of range", () -> KelvoraJNI.ByteVector_doRemoveRange(b, bytes, 2, 1));
    KelvoraJNI.ByteVector_doRemoveRange(b, bytes, 2, 4);
    assertEquals(2, bytes.size());

    assertNullPointer("kvc::BusHardwareId const & is null", () -> KelvoraJNI.new_BusHWIdVector__SWIG_2(-1, 0, null));
    OdIndexVector indexes = new OdIndexVector();
    assertNullPointer(
        "std::vector< kvc::OdIndex >::value_type const & is null",
        () -> KelvoraJNI.OdIndexVector_doSet(OdIndexVector.getCPtr(indexes), indexes, 5, 0, null));
  }

  @Test
  void objectElementsAreLentByGetAndCopiedByRemove() {
    DeviceIdVector ids = new DeviceIdVector();
    ids.add(new DeviceId(new BusHardwareId(), 1, "first"));
    long vector = DeviceIdVector.getCPtr(ids);
    DeviceId inside = new DeviceId(KelvoraJNI.DeviceIdVector_doGet(vector, ids, 0), false);
    KelvoraJNI.ByteVector_doAdd__SWIG_0(ByteVector.getCPtr(inside.getExtraId()), null, (short) 9);
    assertEquals(1, ids.get(0).getExtraId().size(), "a change through doGet's address is seen");
    DeviceId removed = new DeviceId(KelvoraJNI.DeviceIdVector_doRemove(vector, ids, 0), true);
    ids.delete();
    assertEquals("first", removed.getDescription(), "the removed copy outlives the vector");
  }

  @Test
  void macAddressAndMaps() {
    MacAddress mac = new MacAddress();
    long m = MacAddress.getCPtr(mac);
    assertOutOfBounds("array index out of range", () -> KelvoraJNI.MacAddress_get(m, mac, 6));
    assertOutOfBounds("array index out of range", () -> KelvoraJNI.MacAddress_get(m, mac, -1));
    KelvoraJNI.MacAddress_fill(m, mac, (short) 511);
    assertEquals(255, KelvoraJNI.MacAddress_get(m, mac, 5));
    assertFalse(KelvoraJNI.MacAddress_isEmpty(m, mac));
    assertEquals(6, KelvoraJNI.MacAddress_size(m, mac));
    assertThrows(NullPointerException.class, () -> KelvoraJNI.MacAddress_set(0, null, 0, (short) 1));

    StringStringMap map = new StringStringMap();
    long s = StringStringMap.getCPtr(map);
    long absent = KelvoraJNI.StringStringMap_find(s, map, "absent");
    long end = KelvoraJNI.StringStringMap_end(s, map);
    assertFalse(KelvoraJNI.StringStringMap_Iterator_isNot(absent, null, end, null));
    assertNullPointer("null string", () -> KelvoraJNI.StringStringMap_putUnchecked(s, map, "key", null));
    assertEquals(0, map.size());
    assertNullPointer(
        "Attempt to dereference null std::map< std::string,std::string >::iterator",
        () -> KelvoraJNI.StringStringMap_Iterator_isNot(absent, null, 0, null));
    KelvoraJNI.delete_StringStringMap_Iterator(absent);
    KelvoraJNI.delete_StringStringMap_Iterator(end);

    StringIntMap counts = new StringIntMap();
    counts.put("a", 1);
    counts.put("a", 2);
    assertEquals(2, counts.get("a"));
    BusHardwareOptions options = new BusHardwareOptions();
    assertEquals("BusHardwareOptions [options: ]", options.toString());
    options.addOption("a", "1");
    options.addOption("a", "2");
    assertEquals("BusHardwareOptions [options: a:1 ]", options.toString());
    assertNullPointer(
        "std::map< std::string,std::string,std::less< std::string > > const & is null",
        () -> KelvoraJNI.new_BusHardwareOptions__SWIG_1(0, null));
    assertNullPointer("kvc::BusHardwareOptions const & is null", () -> options.equals(null));
  }

  /**
   * A lent object lives inside its holder: while Java uses it, the holder's proxy stays reachable, so the collector
   * cannot free the holder (and with it the lent object) underneath, as in result.getResult().get(0).
   */
  @Test
  void aLentObjectKeepsItsHolderAlive() throws InterruptedException {
    SampleDataVector samples = new SampleDataVector();
    samples.add(new SampleData());
    ResultSampleDataArray result = new ResultSampleDataArray(samples);
    WeakReference<ResultSampleDataArray> holder = new WeakReference<>(result);
    SampleDataVector lent = result.getResult();
    SampleData element = lent.get(0);
    lent = null;
    result = null;
    for (int i = 0; i < 5 && holder.get() != null; i++) {
      System.gc();
      Thread.sleep(10);
    }
    assertTrue(holder.get() != null, "the result is still reachable through its element");
    assertEquals(0, element.getIterationNumber().intValue());
    assertEquals(1, holder.get().getResult().size());
  }

  /**
   * The entries of a map's entrySet() point into its nodes: they keep the map reachable (an entry set of a map read
   * from an object and dropped at once), and end as the map erases their node or is deleted, instead of reading freed
   * nodes; the entries of the other nodes stay the map's.
   */
  @Test
  void aMapsEntriesKeepTheMapAndEndWithTheirNode() throws InterruptedException {
    BusHardwareOptions options = new BusHardwareOptions();
    for (int k = 0; k < 50; k++) {
      options.addOption("option " + k, "value " + k);
    }
    java.util.Set<java.util.Map.Entry<String, String>> entries = options.getOptions().entrySet();
    WeakReference<Object> forgotten = new WeakReference<>(new StringStringMap());
    for (int i = 0; i < 5 && forgotten.get() != null; i++) {
      System.gc();
      Thread.sleep(10);
      new StringStringMap(); // frees what the collector found, as owned proxies are made
    }
    for (java.util.Map.Entry<String, String> entry : entries) {
      assertEquals(entry.getKey().replace("option", "value"), entry.getValue());
    }

    StringStringMap map = new StringStringMap();
    map.put("a", "1");
    map.put("b", "2");
    map.put("c", "3");
    java.util.Map<String, java.util.Map.Entry<String, String>> byKey = new java.util.HashMap<>();
    for (java.util.Map.Entry<String, String> entry : map.entrySet()) {
      byKey.put(entry.getKey(), entry);
    }
    assertEquals("2", map.remove("b"));
    assertEndedEntry(() -> byKey.get("b").getValue());
    assertEquals("1", byKey.get("a").getValue());
    byKey.get("c").setValue("33");
    assertEquals("33", map.get("c"));
    map.put("d", "4");
    assertEquals("1", byKey.get("a").getValue(), "an insert leaves the entries as they are");

    map.clear();
    assertEndedEntry(() -> byKey.get("a").getKey());
    map.put("e", "5");
    java.util.Map.Entry<String, String> last = map.entrySet().iterator().next();
    map.delete();
    assertEndedEntry(last::getValue);
  }

  private static void assertEndedEntry(Executable use) {
    String message = assertThrows(NullPointerException.class, use).getMessage();
    assertTrue(message.startsWith("Attempt to use a deleted std::map< std::string,std::string >::iterator"), message);
  }

  /** A map class of the library, with the value it holds for a number. */
  record MapKind(String name, Supplier<Map<String, Object>> map, IntFunction<Object> value) {
    @Override
    public String toString() {
      return name;
    }
  }

  @SuppressWarnings("unchecked")
  static Stream<MapKind> mapKinds() {
    TestLibrary.load();
    return Stream.of(
        new MapKind("StringStringMap", () -> (Map<String, Object>) (Map<String, ?>) new StringStringMap(),
            String::valueOf),
        new MapKind("StringIntMap", () -> (Map<String, Object>) (Map<String, ?>) new StringIntMap(), k -> k));
  }

  interface MapCheck {
    /** What the check gives, or the class of what it throws. */
    Object apply(Map<String, Object> map, IntFunction<Object> value);
  }

  record Contract(String name, MapCheck check) {
    @Override
    public String toString() {
      return name;
    }
  }

  /** Removes through the iterator what `remove` picks. */
  static <T> boolean removeThroughIterator(Iterator<T> iterator, java.util.function.Predicate<T> remove) {
    boolean removed = false;
    while (iterator.hasNext()) {
      if (remove.test(iterator.next())) {
        iterator.remove();
        removed = true;
      }
    }
    return removed;
  }

  // Keys whose order in a HashMap is their sorted order, as the library's maps keep them.
  private static final List<Contract> CONTRACTS = List.of(
      new Contract("keySet().remove of a key", (m, v) -> m.keySet().remove("b")),
      new Contract("keySet().remove of no key", (m, v) -> m.keySet().remove("x")),
      new Contract("keySet().iterator().remove()", (m, v) -> removeThroughIterator(m.keySet().iterator(), "b"::equals)),
      new Contract("keySet().removeIf", (m, v) -> m.keySet().removeIf(k -> !k.equals("b"))),
      new Contract("keySet().retainAll", (m, v) -> m.keySet().retainAll(Set.of("a", "x"))),
      new Contract("keySet().removeAll", (m, v) -> m.keySet().removeAll(Set.of("a", "c", "x"))),
      new Contract("keySet().clear()", (m, v) -> {
        m.keySet().clear();
        return m.isEmpty();
      }),
      new Contract("values().remove", (m, v) -> m.values().remove(v.apply(2))),
      new Contract("values().iterator().remove()",
          (m, v) -> removeThroughIterator(m.values().iterator(), v.apply(3)::equals)),
      new Contract("values().removeIf", (m, v) -> m.values().removeIf(v.apply(1)::equals)),
      new Contract("values().retainAll", (m, v) -> m.values().retainAll(List.of(v.apply(2)))),
      new Contract("values().clear()", (m, v) -> {
        m.values().clear();
        return m.size();
      }),
      new Contract("entrySet().contains of an entry", (m, v) -> m.entrySet().contains(Map.entry("b", v.apply(2)))),
      new Contract("entrySet().contains of another value", (m, v) -> m.entrySet().contains(Map.entry("b", v.apply(9)))),
      new Contract("entrySet().contains of no entry", (m, v) -> m.entrySet().contains("b")),
      new Contract("entrySet().remove of an entry", (m, v) -> m.entrySet().remove(Map.entry("b", v.apply(2)))),
      new Contract("entrySet().remove of another value", (m, v) -> m.entrySet().remove(Map.entry("b", v.apply(9)))),
      new Contract("entrySet().iterator().remove()",
          (m, v) -> removeThroughIterator(m.entrySet().iterator(), e -> e.getKey().equals("a"))),
      new Contract("entrySet().removeIf", (m, v) -> m.entrySet().removeIf(e -> e.getValue().equals(v.apply(3)))),
      new Contract("entrySet().retainAll", (m, v) -> m.entrySet().retainAll(Set.of(Map.entry("c", v.apply(3))))),
      new Contract("entrySet() sees a later put", (m, v) -> {
        Set<Map.Entry<String, Object>> entries = m.entrySet();
        m.put("d", v.apply(4));
        return entries.size() + " " + entries.contains(Map.entry("d", v.apply(4)));
      }),
      new Contract("an entry's setValue", (m, v) -> m.entrySet().iterator().next().setValue(v.apply(7))),
      new Contract("an entry equals Map.entry and hashes as it does", (m, v) -> {
        Map.Entry<String, Object> first = m.entrySet().iterator().next();
        Map.Entry<String, Object> same = Map.entry("a", v.apply(1));
        return first.equals(same) + " " + same.equals(first) + " " + (first.hashCode() == same.hashCode());
      }),
      new Contract("hashCode() twice", (m, v) -> m.hashCode() + " " + m.hashCode()),
      new Contract("equals an equal map, both ways", (m, v) -> {
        Map<String, Object> copy = new HashMap<>(m);
        return m.equals(copy) + " " + copy.equals(m) + " " + (m.hashCode() == copy.hashCode());
      }),
      new Contract("equals a map with another value", (m, v) -> {
        Map<String, Object> other = new HashMap<>(m);
        other.put("b", v.apply(9));
        return m.equals(other) + " " + other.equals(m);
      }),
      new Contract("keySet() and entrySet() equal a set of the same", (m, v) -> {
        Set<Object> entries =
            Set.of(Map.entry("a", v.apply(1)), Map.entry("b", v.apply(2)), Map.entry("c", v.apply(3)));
        return m.keySet().equals(Set.of("a", "b", "c")) + " " + m.entrySet().equals(entries) + " "
            + entries.equals(m.entrySet()) + " " + (m.entrySet().hashCode() == entries.hashCode());
      }));

  static Stream<Arguments> contracts() {
    return mapKinds().flatMap(kind -> CONTRACTS.stream().map(contract -> Arguments.of(kind, contract)));
  }

  private static Object check(MapCheck check, Map<String, Object> map, IntFunction<Object> value) {
    try {
      return check.apply(map, value);
    } catch (RuntimeException e) {
      return e.getClass();
    }
  }

  /**
   * A map's collection views are views of the map, as java.util.Map says: removing through them removes from the map,
   * and equals, hashCode and contains compare entries by key and value. A HashMap holding the same does the same.
   */
  @ParameterizedTest(name = "{1} of {0}")
  @MethodSource("contracts")
  void aMapKeepsJavaUtilMapsContract(MapKind kind, Contract contract) {
    Map<String, Object> model = new HashMap<>();
    Map<String, Object> map = kind.map().get();
    for (int k = 1; k <= 3; k++) {
      model.put(String.valueOf((char) ('a' + k - 1)), kind.value().apply(k));
      map.put(String.valueOf((char) ('a' + k - 1)), kind.value().apply(k));
    }
    Object expected = check(contract.check(), model, kind.value());
    Object got = check(contract.check(), map, kind.value());
    assertEquals(List.of(expected, new TreeMap<>(model)), List.of(got, new TreeMap<>(map)));
  }

  /**
   * A map lends the iterators its entries are read through and ends them as it removes their entries. Removals while
   * the collector takes the iterators dropped before (a small heap makes it run all the time) neither throw nor leave
   * the key in the map.
   */
  @Test
  void removingFromAMapWhileTheCollectorRuns() throws Exception {
    Process process = new ProcessBuilder(TestLibrary.childJvm(List.of("-Xmx48m"), MapChurn.class, "2000"))
        .redirectErrorStream(true).start();
    String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    assertTrue(process.waitFor(60, TimeUnit.SECONDS));
    System.out.print(output); // the sanitizers' reports of the child JVM fail the test as well
    assertEquals(0, process.exitValue(), output);
  }
}
