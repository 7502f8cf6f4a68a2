package com.velquor.kelvora;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;

import java.math.BigInteger;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.Comparator;
import java.util.List;
import java.util.Random;
import java.util.concurrent.Callable;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.function.BiConsumer;
import java.util.function.Function;
import java.util.function.IntFunction;
import java.util.function.Supplier;
import java.util.function.ToIntFunction;
import java.util.stream.Collectors;
import java.util.stream.IntStream;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The vectors of objects as java.util.List: get lends the element in its slot, yet an element Java took keeps its
 * value whatever the vector does afterwards, and the List algorithms that write back elements they took (sort,
 * reverse, shuffle, swap) give the right elements.
 */
class VectorElementsTest {
  private static final ExecutorService POOL = Executors.newFixedThreadPool(8);

  @BeforeAll
  static void load() {
    TestLibrary.load();
  }

  @AfterAll
  static void stop() {
    POOL.shutdown();
  }

  /** A vector class of the library: its elements are made from a number, which reads back as their key. */
  static final class Kind<V extends List<E>, E> {
    final String name;
    final Supplier<V> vector;
    final IntFunction<E> element;
    final ToIntFunction<E> key;
    /** Changes an element in place so that its key reads the number; null where the element has no setter. */
    final BiConsumer<E, Integer> setKey;

    Kind(String name, Supplier<V> vector, IntFunction<E> element, ToIntFunction<E> key, BiConsumer<E, Integer> setKey) {
      this.name = name;
      this.vector = vector;
      this.element = element;
      this.key = key;
      this.setKey = setKey;
    }

    V of(int... keys) {
      V made = vector.get();
      for (int k : keys) {
        made.add(element.apply(k));
      }
      return made;
    }

    List<Integer> keys(List<E> elements) {
      return elements.stream().map(key::applyAsInt).collect(Collectors.toList());
    }

    @Override
    public String toString() {
      return name;
    }
  }

  private static BusHardwareId bus() {
    TestLibrary.load();
    return new BusHardwareId("SIM", "CANopen", "sim0", "Simulated bus 0");
  }

  private static ProfinetDevice profinetDevice(int key) {
    ProfinetDevice device = new ProfinetDevice();
    device.setIpAddress(key);
    device.setDeviceName("drive " + key);
    return device;
  }

  private static SampleData sample(int key) {
    SampleData sample = new SampleData();
    sample.setIterationNumber(BigInteger.valueOf(key));
    SampledValueVector values = new SampledValueVector();
    values.add(sampledValue(key * 10));
    sample.setSampledValues(values);
    return sample;
  }

  private static SampledValue sampledValue(int key) {
    SampledValue value = new SampledValue();
    value.setValue(key);
    value.setCollectTimeMsec(BigInteger.valueOf(key));
    return value;
  }

  static Stream<Kind<?, ?>> kinds() {
    return Stream.of(
        new Kind<BusHWIdVector, BusHardwareId>(
            "BusHWIdVector", BusHWIdVector::new,
            k -> new BusHardwareId("SIM", "CANopen", "sim" + k, "Simulated bus " + k),
            id -> Integer.parseInt(id.getHardwareSpecifier().substring(3)), null),
        new Kind<DeviceIdVector, DeviceId>(
            "DeviceIdVector", DeviceIdVector::new, k -> new DeviceId(bus(), k, "device " + k),
            id -> (int) id.getDeviceId(), null),
        new Kind<ProfinetDeviceVector, ProfinetDevice>(
            "ProfinetDeviceVector", ProfinetDeviceVector::new, VectorElementsTest::profinetDevice,
            device -> (int) device.getIpAddress(), (device, k) -> device.setIpAddress(k)),
        new Kind<OdIndexVector, OdIndex>(
            "OdIndexVector", OdIndexVector::new, k -> new OdIndex(k, (short) 1), OdIndex::getIndex, null),
        new Kind<SampleDataVector, SampleData>(
            "SampleDataVector", SampleDataVector::new, VectorElementsTest::sample,
            sample -> sample.getIterationNumber().intValue(),
            (sample, k) -> sample.setIterationNumber(BigInteger.valueOf(k))),
        new Kind<SampledValueVector, SampledValue>(
            "SampledValueVector", SampledValueVector::new, VectorElementsTest::sampledValue,
            value -> (int) value.getValue(), (value, k) -> value.setValue(k)));
  }

  /** The List algorithms that take elements and write them back through set. */
  static final class Reordering {
    final String name;
    final BiConsumer<List<Object>, Comparator<Object>> apply;

    Reordering(String name, BiConsumer<List<Object>, Comparator<Object>> apply) {
      this.name = name;
      this.apply = apply;
    }

    @SuppressWarnings("unchecked")
    <T> void apply(List<T> list, Comparator<? super T> order) {
      apply.accept((List<Object>) list, (Comparator<Object>) order);
    }

    @Override
    public String toString() {
      return name;
    }
  }

  private static final List<Reordering> REORDERINGS = List.of(
      new Reordering("List.sort", List::sort),
      new Reordering("Collections.sort", Collections::sort),
      new Reordering("Collections.reverse", (list, order) -> Collections.reverse(list)),
      new Reordering("Collections.shuffle", (list, order) -> Collections.shuffle(list, new Random(7))),
      new Reordering("Collections.swap", (list, order) -> {
        Collections.swap(list, 0, list.size() - 1);
        Collections.swap(list, 1, 1);
      }));

  static Stream<Arguments> reorderings() {
    List<Integer> small = List.of(3, 1, 2);
    // Long enough for reverse's list-iterator path as well as its swaps.
    List<Integer> large = IntStream.range(0, 40).map(i -> (i * 17) % 40 + 1).boxed().collect(Collectors.toList());
    return kinds().flatMap(kind -> REORDERINGS.stream()
        .flatMap(reordering -> Stream.of(Arguments.of(kind, reordering, small), Arguments.of(kind, reordering, large))));
  }

  @ParameterizedTest(name = "{1} of {0} {2}")
  @MethodSource("reorderings")
  <V extends List<E>, E> void reorderingsWriteBackTheRightElements(Kind<V, E> kind, Reordering reordering, List<Integer> keys) {
    V vector = kind.of(keys.stream().mapToInt(Integer::intValue).toArray());
    List<Integer> expected = new ArrayList<>(keys);
    reordering.apply(expected, Comparator.naturalOrder());

    reordering.apply(vector, Comparator.comparingInt(kind.key));

    assertEquals(expected, kind.keys(vector));
  }

  /** Changes of a vector holding 1, 2, 3, with what the vector holds afterwards. */
  enum Change {
    ADD_PAST_THE_CAPACITY("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32") {
      @Override
      <E> void apply(Kind<?, E> kind, List<E> vector) {
        for (int k = 4; k <= 32; k++) {
          vector.add(kind.element.apply(k));
        }
      }
    },
    ADD_AT_THE_FRONT("9 1 2 3") {
      @Override
      <E> void apply(Kind<?, E> kind, List<E> vector) {
        vector.add(0, kind.element.apply(9));
      }
    },
    SET_AT_ITS_INDEX("9 2 3") {
      @Override
      <E> void apply(Kind<?, E> kind, List<E> vector) {
        vector.set(0, kind.element.apply(9));
      }
    },
    REMOVE("2 3") {
      @Override
      <E> void apply(Kind<?, E> kind, List<E> vector) {
        vector.remove(0);
      }
    },
    REMOVE_RANGE("3") {
      @Override
      <E> void apply(Kind<?, E> kind, List<E> vector) {
        vector.subList(0, 2).clear();
      }
    },
    CLEAR_AND_REFILL("9 8") {
      @Override
      <E> void apply(Kind<?, E> kind, List<E> vector) {
        vector.clear();
        vector.add(kind.element.apply(9));
        vector.add(kind.element.apply(8));
      }
    },
    RESERVE("1 2 3") {
      @Override
      <E> void apply(Kind<?, E> kind, List<E> vector) {
        call(vector, "reserve", 1000);
      }
    },
    DELETE("") {
      @Override
      <E> void apply(Kind<?, E> kind, List<E> vector) {
        call(vector, "delete");
        // Vectors of the same size, likely in the memory just freed.
        for (int i = 0; i < 4; i++) {
          kind.of(7, 8, 9);
        }
      }
    };

    final String after;

    Change(String after) {
      this.after = after;
    }

    abstract <E> void apply(Kind<?, E> kind, List<E> vector);
  }

  static void call(Object target, String method, Object... arguments) {
    try {
      Class<?>[] types = new Class<?>[arguments.length];
      Arrays.fill(types, int.class);
      target.getClass().getMethod(method, types).invoke(target, arguments);
    } catch (ReflectiveOperationException e) {
      throw new AssertionError(e);
    }
  }

  static Stream<Arguments> changes() {
    return kinds().flatMap(kind -> Stream.of(Change.values()).map(change -> Arguments.of(kind, change)));
  }

  @ParameterizedTest(name = "{1} of {0}")
  @MethodSource("changes")
  <V extends List<E>, E> void anElementTakenBeforeAChangeKeepsItsValue(Kind<V, E> kind, Change change) {
    V vector = kind.of(1, 2, 3);
    E first = vector.get(0);
    List<E> taken = new ArrayList<>(vector);

    change.apply(kind, vector);

    assertEquals(1, kind.key.applyAsInt(first));
    assertEquals(List.of(1, 2, 3), kind.keys(taken));
    if (change != Change.DELETE) {
      assertEquals(change.after, kind.keys(vector).stream().map(String::valueOf).collect(Collectors.joining(" ")));
    }
  }

  static Stream<Kind<?, ?>> changeableKinds() {
    return kinds().filter(kind -> kind.setKey != null);
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("changeableKinds")
  <V extends List<E>, E> void aChangeThroughAnElementIsInTheVectorUntilTheVectorChanges(Kind<V, E> kind) {
    V vector = kind.of(1, 2, 3);
    E first = vector.get(0);
    kind.setKey.accept(first, 10);
    assertEquals(List.of(10, 2, 3), kind.keys(vector), "the element is the vector's own");

    vector.add(kind.element.apply(4));
    assertEquals(List.of(10, 2, 3, 4), kind.keys(vector));
    assertEquals(10, kind.key.applyAsInt(first));

    kind.setKey.accept(first, 20);
    assertEquals(20, kind.key.applyAsInt(first));
    assertEquals(List.of(10, 2, 3, 4), kind.keys(vector), "once the vector changed, the element taken is a copy");
  }

  /** What an element lent in turn (its members, the elements of its member vectors) stays right as well. */
  @Test
  void thePartsOfAnElementFollowItIntoItsCopy() {
    ByteVector extra = new ByteVector(new short[] {1, 2});
    DeviceIdVector ids = new DeviceIdVector();
    ids.add(new DeviceId(bus(), 1, "device 1", extra, "one"));
    DeviceId id = ids.get(0);
    ByteVector idExtra = id.getExtraId();
    ids.clear();
    ids.add(new DeviceId(bus(), 2, "device 2", new ByteVector(new short[] {7, 7, 7}), "two"));
    assertEquals(List.of((short) 1, (short) 2), new ArrayList<>(idExtra));
    idExtra.add((short) 3);
    assertEquals(3, id.getExtraId().size(), "the member is the copy's own");
    assertEquals(3, ids.get(0).getExtraId().size());

    SampleDataVector samples = new SampleDataVector();
    samples.add(sample(5));
    SampleData sample = samples.get(0);
    SampledValueVector values = sample.getSampledValues();
    values.add(sampledValue(51));
    SampledValue second = values.get(1);
    samples.set(0, sample(6));
    assertEquals(List.of(50L, 51L), values.stream().map(SampledValue::getValue).collect(Collectors.toList()));
    assertEquals(51, second.getValue());
    values.clear();
    assertEquals(51, second.getValue(), "an element of the copy's vector is kept as well");
    assertEquals(0, sample.getSampledValues().size());
    assertEquals(6, samples.get(0).getIterationNumber().intValue());

    ProfinetDeviceVector devices = new ProfinetDeviceVector();
    devices.add(profinetDevice(1));
    MacAddress mac = devices.get(0).getMacAddress();
    mac.set(0, (short) 0xAB);
    for (int k = 2; k < 40; k++) {
      devices.add(profinetDevice(k));
    }
    assertEquals(0xAB, mac.get(0));
    assertEquals(0xAB, devices.get(0).getMacAddress().get(0));
  }

  /**
   * Several threads reading one result at once take views of the same parts at the same moment: each gets the right
   * one, and the result's delete() still reaches every view taken, so none reads freed memory afterwards.
   */
  @Test
  void threadsReadingOneResultAtOnceGetTheRightPartsAndLoseNone() throws Exception {
    int threads = 8;
    SampleDataVector samples = new SampleDataVector();
    for (int k = 0; k < 20; k++) {
      samples.add(sample(k));
    }
    for (int round = 0; round < 300; round++) {
      ResultSampleDataArray result = new ResultSampleDataArray(samples);
      List<Object> taken = Collections.synchronizedList(new ArrayList<>());
      CyclicBarrier start = new CyclicBarrier(threads);
      List<Callable<Void>> readers = Collections.nCopies(threads, () -> {
        start.await();
        for (int k = 0; k < samples.size(); k++) {
          SampleDataVector payload = result.getResult();
          SampleData sample = payload.get(k);
          SampledValue value = sample.getSampledValues().get(0);
          assertEquals(k * 10, value.getValue());
          assertEquals(k, sample.getIterationNumber().intValue());
          taken.addAll(List.of(payload, sample, value));
        }
        return null;
      });
      for (Future<Void> read : POOL.invokeAll(readers)) {
        read.get();
      }
      result.delete();
      List<Object> stillShowing = taken.stream().filter(view -> TestLibrary.addressOf(view) != 0).collect(Collectors.toList());
      assertEquals(List.of(), stillShowing, "views the result's delete() did not reach");
    }
  }

  /**
   * A record's member vector is reached anew through each getter call: an element taken through one call survives a
   * change through another, and the record's setter.
   */
  @Test
  void anElementOfARecordsVectorSurvivesChangesThroughTheRecord() {
    SamplerConfiguration configuration = new SamplerConfiguration();
    configuration.getTrackedAddresses().add(new OdIndex(0x6064, (short) 0));
    configuration.getTrackedAddresses().add(new OdIndex(0x6041, (short) 0));
    OdIndex first = configuration.getTrackedAddresses().get(0);
    List<OdIndex> taken = new ArrayList<>(configuration.getTrackedAddresses());
    configuration.getTrackedAddresses().clear();
    configuration.getTrackedAddresses().add(new OdIndex(0x1000, (short) 0));
    assertEquals(0x6064, first.getIndex());

    configuration.setTrackedAddresses(new OdIndexVector(new OdIndex[] {new OdIndex(0x2000, (short) 0)}));
    assertEquals(List.of(0x6064, 0x6041), taken.stream().map(OdIndex::getIndex).collect(Collectors.toList()));
    assertEquals(0x2000, configuration.getTrackedAddresses().get(0).getIndex());

    SampleData sample = sample(3);
    SampledValue value = sample.getSampledValues().get(0);
    sample.setSampledValues(new SampledValueVector());
    assertEquals(30, value.getValue());
  }

  /**
   * A record's member vector whose element Java took through a view it then deleted: `vector` reaches the vector anew
   * (a new view), `replace` gives the record a vector of that many elements through its setter. Reached through a
   * vector's element, the element's view is deleted too.
   */
  static final class Lender {
    final String name;
    final int key;
    final Supplier<Object[]> make;
    final Function<Object, List<?>> vector;
    final BiConsumer<Object, Integer> replace;
    final IntFunction<Object> element;
    final ToIntFunction<Object> keyOf;

    Lender(String name, int key, Supplier<Object[]> make, Function<Object, List<?>> vector,
           BiConsumer<Object, Integer> replace, IntFunction<Object> element, ToIntFunction<Object> keyOf) {
      this.name = name;
      this.key = key;
      this.make = make;
      this.vector = vector;
      this.replace = replace;
      this.element = element;
      this.keyOf = keyOf;
    }

    @Override
    public String toString() {
      return name;
    }
  }

  @SuppressWarnings("unchecked")
  private static void addTo(List<?> vector, Object element) {
    ((List<Object>) vector).add(element);
  }

  private static SampledValueVector sampledValues(int count) {
    SampledValueVector values = new SampledValueVector();
    for (int k = 0; k < count; k++) {
      values.add(sampledValue(1000 + k));
    }
    return values;
  }

  private static final List<Lender> LENDERS = List.of(
      new Lender("SampleData.getSampledValues", 111,
          () -> {
            SampleData sample = new SampleData();
            sample.getSampledValues().add(sampledValue(111));
            return new Object[] {sample};
          },
          owner -> ((SampleData) owner).getSampledValues(),
          (owner, count) -> ((SampleData) owner).setSampledValues(sampledValues(count)),
          VectorElementsTest::sampledValue, value -> (int) ((SampledValue) value).getValue()),
      new Lender("SamplerConfiguration.getTrackedAddresses", 0x6064,
          () -> {
            SamplerConfiguration configuration = new SamplerConfiguration();
            configuration.getTrackedAddresses().add(new OdIndex(0x6064, (short) 0));
            return new Object[] {configuration};
          },
          owner -> ((SamplerConfiguration) owner).getTrackedAddresses(),
          (owner, count) -> {
            OdIndexVector addresses = new OdIndexVector();
            for (int k = 0; k < count; k++) {
              addresses.add(new OdIndex(1000 + k, (short) 0));
            }
            ((SamplerConfiguration) owner).setTrackedAddresses(addresses);
          },
          k -> new OdIndex(k, (short) 0), index -> ((OdIndex) index).getIndex()),
      // The record is itself an element of a vector, its view deleted with its member's.
      new Lender("SampleDataVector.get(0).getSampledValues", 111,
          () -> {
            SampleDataVector samples = new SampleDataVector();
            SampleData sample = new SampleData();
            sample.getSampledValues().add(sampledValue(111));
            samples.add(sample);
            return new Object[] {samples, samples.get(0)};
          },
          owner -> ((SampleDataVector) owner).get(0).getSampledValues(),
          (owner, count) -> ((SampleDataVector) owner).get(0).setSampledValues(sampledValues(count)),
          VectorElementsTest::sampledValue, value -> (int) ((SampledValue) value).getValue()));

  /** Changes of the owner made after the view an element was taken through was deleted. */
  enum OwnerChange {
    ADD_THROUGH_A_NEW_VIEW {
      @Override
      void apply(Lender lender, Object owner) {
        for (int k = 0; k < 1000; k++) {
          addTo(lender.vector.apply(owner), lender.element.apply(2000 + k));
        }
      }
    },
    THE_SETTER {
      @Override
      void apply(Lender lender, Object owner) {
        lender.replace.accept(owner, 5000);
      }
    },
    CLEAR_AND_ADD_THROUGH_A_NEW_VIEW {
      @Override
      void apply(Lender lender, Object owner) {
        lender.vector.apply(owner).clear();
        for (int k = 0; k < 100; k++) {
          addTo(lender.vector.apply(owner), lender.element.apply(3000 + k));
        }
      }
    };

    abstract void apply(Lender lender, Object owner);
  }

  static Stream<Arguments> deletedViews() {
    return LENDERS.stream().flatMap(lender -> Stream.of(OwnerChange.values()).map(change -> Arguments.of(lender, change)));
  }

  /**
   * What a view lent belongs to the part it shows, not to that view: after the application deleted the view, a change
   * through a new view or the owner's setter still makes the element taken a copy with its value (before, it went on
   * showing the vector's freed storage).
   */
  @ParameterizedTest(name = "{1} of {0}")
  @MethodSource("deletedViews")
  void anElementLentByADeletedViewKeepsItsValueWhenItsOwnerChanges(Lender lender, OwnerChange change) {
    Object[] made = lender.make.get();
    Object owner = made[0];
    List<?> view = lender.vector.apply(owner);
    Object element = view.get(0);
    long inTheVector = TestLibrary.addressOf(element);
    call(view, "delete");
    for (int i = 1; i < made.length; i++) {
      call(made[i], "delete"); // the views the vector was reached through
    }

    change.apply(lender, owner);

    assertNotEquals(inTheVector, TestLibrary.addressOf(element), "the element still shows the vector's old storage");
    assertEquals(lender.key, lender.keyOf.applyAsInt(element));
  }
}
