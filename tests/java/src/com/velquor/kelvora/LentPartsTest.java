package com.velquor.kelvora;

import static com.velquor.kelvora.SimulatedBus.assertSucceeded;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.ref.WeakReference;
import java.math.BigInteger;
import java.util.function.Consumer;
import java.util.function.Function;
import java.util.function.Supplier;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * What an object lent (its members, a result's payload, the elements of a vector, the objects of a device's
 * dictionary, and their parts in turn) is found from the object that owns the memory, never through the view it was
 * taken through: the application deletes that view, takes the part it showed again and drops the new view, the
 * collector takes it, and a later change or end of the owner still reaches every part taken.
 */
class LentPartsTest {
  private static final KelvoraAccessor accessor = SimulatedBus.accessor();
  private static final OdIndex CONTROLWORD = new OdIndex(0x6040, (short) 0);
  private static ObjectDictionary drive;
  private static int nextDeviceNumber = 10;

  @BeforeAll
  static void openBus() {
    SimulatedBus.open();
    ResultObjectDictionary loaded = accessor.getObjectDictionaryLibrary()
        .addObjectDictionary(TestDictionaries.bytes(TestDictionaries.drive("Drive", "1")), "parts.xml");
    assertSucceeded(loaded);
    drive = loaded.getResult();
  }

  @AfterAll
  static void closeBus() {
    SimulatedBus.closeAndReset();
  }

  /**
   * An owner, the view of one of its parts that the application deletes and takes again, and a part taken through that
   * view, with what it reads. `change` changes the owner so that the part's memory goes (null: it cannot change);
   * `end` ends the owner, after which the part raises the NullPointerException of a deleted proxy, or, when
   * `outlivesEnd`, still reads its value.
   */
  static final class Chain {
    final String name;
    final Supplier<Object> owner;
    final Function<Object, Object> view;
    final Function<Object, Object> part;
    final Function<Object, Object> read;
    final Object value;
    final Consumer<Object> change;
    final Consumer<Object> end;
    final boolean outlivesEnd;

    Chain(String name, Supplier<Object> owner, Function<Object, Object> view, Function<Object, Object> part,
          Function<Object, Object> read, Object value, Consumer<Object> change, Consumer<Object> end,
          boolean outlivesEnd) {
      this.name = name;
      this.owner = owner;
      this.view = view;
      this.part = part;
      this.read = read;
      this.value = value;
      this.change = change;
      this.end = end;
      this.outlivesEnd = outlivesEnd;
    }

    @Override
    public String toString() {
      return name;
    }
  }

  private static SampleData sample(int key) {
    SampleData sample = new SampleData();
    sample.setIterationNumber(BigInteger.valueOf(key));
    SampledValue value = new SampledValue();
    value.setValue(key * 10L);
    sample.getSampledValues().add(value);
    return sample;
  }

  private static SampleDataVector samples(int count) {
    SampleDataVector samples = new SampleDataVector();
    for (int k = 1; k <= count; k++) {
      samples.add(sample(k));
    }
    return samples;
  }

  private static ProfinetDevice profinetDevice(int key) {
    ProfinetDevice device = new ProfinetDevice();
    device.setIpAddress(key);
    device.getMacAddress().fill((short) key);
    return device;
  }

  /** Empties the vector, so that its elements go, and fills it past its capacity, so that its storage moves. */
  private static <E> void refill(java.util.List<E> vector, Supplier<E> element) {
    vector.clear();
    for (int i = 0; i < 64; i++) {
      vector.add(element.get());
    }
  }

  private static void delete(Object proxy) {
    VectorElementsTest.call(proxy, "delete");
  }

  /** A device with the drive's dictionary: the result it came in, and the device's handle. */
  private static Object[] deviceWithDictionary() {
    ResultDeviceHandle added = accessor.addDevice(new DeviceId(SimulatedBus.BUS, ++nextDeviceNumber, "drive"));
    assertSucceeded(added);
    DeviceHandle handle = added.getResult();
    assertSucceeded(accessor.connectDevice(handle));
    ResultObjectDictionary assigned = accessor.assignObjectDictionary(handle, drive);
    assertSucceeded(assigned);
    return new Object[] {assigned, handle};
  }

  static Stream<Chain> chains() {
    return Stream.of(
        new Chain("a result's payload, its element",
            () -> new ResultSampleDataArray(samples(3)),
            owner -> ((ResultSampleDataArray) owner).getResult(),
            view -> ((SampleDataVector) view).get(0),
            part -> ((SampleData) part).getIterationNumber().intValue(), 1,
            owner -> refill(((ResultSampleDataArray) owner).getResult(), () -> sample(9)),
            LentPartsTest::delete, false),
        new Chain("a result's payload, an element's member",
            () -> new ResultProfinetDevices(new ProfinetDeviceVector(new ProfinetDevice[] {profinetDevice(5)})),
            owner -> ((ResultProfinetDevices) owner).getResult(),
            view -> ((ProfinetDeviceVector) view).get(0).getMacAddress(),
            part -> (int) ((MacAddress) part).get(0), 5,
            owner -> refill(((ResultProfinetDevices) owner).getResult(), () -> profinetDevice(9)),
            LentPartsTest::delete, false),
        new Chain("an element's member vector",
            () -> samples(3),
            owner -> ((SampleDataVector) owner).get(0),
            view -> ((SampleData) view).getSampledValues().get(0),
            part -> ((SampledValue) part).getValue(), 10L,
            owner -> refill((SampleDataVector) owner, () -> sample(9)),
            // The vector's own delete() leaves its storage to what Java still holds of its elements.
            LentPartsTest::delete, true),
        new Chain("a record's member vector, replaced by the record's setter",
            () -> {
              SamplerConfiguration configuration = new SamplerConfiguration();
              configuration.getTrackedAddresses().add(new OdIndex(0x6064, (short) 0));
              return configuration;
            },
            owner -> ((SamplerConfiguration) owner).getTrackedAddresses(),
            view -> ((OdIndexVector) view).get(0),
            part -> ((OdIndex) part).getIndex(), 0x6064,
            owner -> {
              OdIndexVector addresses = new OdIndexVector();
              refill(addresses, () -> new OdIndex(0x1000, (short) 0));
              ((SamplerConfiguration) owner).setTrackedAddresses(addresses);
            },
            LentPartsTest::delete, false),
        new Chain("a record's member of a member",
            () -> {
              SamplerConfiguration configuration = new SamplerConfiguration();
              configuration.getStartTrigger().setAddress(new OdIndex(0x6041, (short) 2));
              return configuration;
            },
            owner -> ((SamplerConfiguration) owner).getStartTrigger(),
            view -> ((SamplerTrigger) view).getAddress(),
            part -> ((OdIndex) part).getIndex(), 0x6041,
            null, LentPartsTest::delete, false),
        new Chain("an option group's member of a member",
            CanBus::new,
            owner -> ((CanBus) owner).getIxxat(),
            view -> ((Ixxat) view).getAdapterBusNumber(),
            part -> ((IxxatAdapterBusNumber) part).getBUS_NUMBER_1(), new IxxatAdapterBusNumber().getBUS_NUMBER_1(),
            null, LentPartsTest::delete, false),
        new Chain("a device's dictionary, an entry of it",
            LentPartsTest::deviceWithDictionary,
            owner -> ((ResultObjectDictionary) ((Object[]) owner)[0]).getResult(),
            view -> ((ObjectDictionary) view).getObjectEntry(0x6040).getResult(),
            part -> ((ObjectEntry) part).getName(), "Controlword",
            null,
            // The device lets the dictionary go and the result it came in is deleted: what Java took keeps it.
            owner -> {
              assertSucceeded(accessor.removeDevice((DeviceHandle) ((Object[]) owner)[1]));
              delete(((Object[]) owner)[0]);
            },
            true));
  }

  static Stream<Arguments> chainsAndOutcomes() {
    return chains().flatMap(chain -> (chain.change == null ? Stream.of("end") : Stream.of("change", "end"))
        .map(outcome -> Arguments.of(chain, outcome)));
  }

  /** Takes the part, deletes the view it was taken through, takes that view again and drops it for the collector. */
  private static Object partLentByAViewGoneTwice(Chain chain, Object owner) {
    Object view = chain.view.apply(owner);
    Object part = chain.part.apply(view);
    assertEquals(chain.value, chain.read.apply(part));
    delete(view);
    WeakReference<Object> again = new WeakReference<>(chain.view.apply(owner));
    TestLibrary.collect(again);
    return part;
  }

  @ParameterizedTest(name = "{1} of {0}")
  @MethodSource("chainsAndOutcomes")
  void anOwnerReachesWhatADeletedViewLent(Chain chain, String outcome) {
    Object owner = chain.owner.get();
    Object part = partLentByAViewGoneTwice(chain, owner);

    if (outcome.equals("change")) {
      chain.change.accept(owner);
      assertEquals(chain.value, chain.read.apply(part), "a part the change left showing freed memory");
      return;
    }
    chain.end.accept(owner);
    if (chain.outlivesEnd) {
      assertEquals(chain.value, chain.read.apply(part));
    } else {
      NullPointerException thrown = assertThrows(NullPointerException.class, () -> chain.read.apply(part));
      assertTrue(thrown.getMessage().startsWith("Attempt to use a deleted "), thrown.getMessage());
    }
  }

  /**
   * As an application reading in a loop does, with no System.gc(): the payload's view is taken and deleted again and
   * again while the collector runs on its own, then the payload is emptied and refilled. The element taken in the first
   * round keeps its value.
   */
  @Test
  void anElementKeptWhileItsVectorIsTakenAndDeletedInALoop() {
    ResultSampleDataArray result = new ResultSampleDataArray(samples(3));
    SampleDataVector first = result.getResult();
    SampleData kept = first.get(0);
    first.delete();
    WeakReference<Object> deletedBefore = new WeakReference<>(first);
    first = null;
    int collections = 0;
    for (int round = 0; round < 20_000_000 && collections < 3; round++) {
      SampleDataVector view = result.getResult();
      view.delete();
      if (deletedBefore.get() == null) {
        collections++; // the view deleted in an earlier round went before this round's take
      }
      deletedBefore = new WeakReference<>(view);
      byte[] garbage = new byte[1024];
      garbage[round & 1023] = 1;
    }
    assertTrue(collections > 0, "the collector never ran");

    refill(result.getResult(), () -> sample(9));
    assertEquals(1, kept.getIterationNumber().intValue());
    assertNotNull(result.getResult().get(0));
  }
}
