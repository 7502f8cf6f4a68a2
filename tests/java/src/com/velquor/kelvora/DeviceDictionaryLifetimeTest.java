package com.velquor.kelvora;

import static com.velquor.kelvora.SimulatedBus.assertSucceeded;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.ref.WeakReference;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.LongAdder;
import java.util.function.BiConsumer;
import java.util.function.Function;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * A device's dictionary, and the entries and sub-entries taken from it, kept by Java after the device let the
 * dictionary go (the device was removed, given another dictionary, or taken away with its bus): the dictionary stays
 * allocated while Java can reach it, and what would talk to the device answers errors instead, also while other
 * threads let it go. A dictionary of the dictionary library stays lent.
 */
class DeviceDictionaryLifetimeTest {
  static {
    TestLibrary.load();
  }

  private static final OdIndex CONTROLWORD = new OdIndex(0x6040, (short) 0);
  private static final OdIndex POSITION = new OdIndex(0x6064, (short) 0);
  /** How long each race runs. */
  private static final long RACE_NANOS = TimeUnit.SECONDS.toNanos(3);

  private static KelvoraAccessor accessor;
  private static String plugin;
  /** A dictionary of the library, as read from XML. */
  private static ObjectDictionary drive;
  private static int nextDeviceNumber = 100;
  private static int nextBusNumber = 10;

  @BeforeAll
  static void loadTheDrivesDictionary() {
    accessor = SimulatedBus.accessor();
    plugin = SimulatedBus.plugin();
    ResultObjectDictionary loaded = accessor.getObjectDictionaryLibrary()
        .addObjectDictionary(TestDictionaries.bytes(TestDictionaries.drive("Drive", "1")), "lifetime.xml");
    assertSucceeded(loaded);
    drive = loaded.getResult();
  }

  /** A bus of its own, open, with a connected device on it whose controlword and position hold values. */
  private static final class Device {
    final BusHardwareId bus = new BusHardwareId("SIM", "CANopen", "sim" + ++nextBusNumber, "lifetime bus");
    final int number = ++nextDeviceNumber;
    DeviceHandle handle;

    Device() {
      assertSucceeded(accessor.openBusHardwareWithProtocol(bus, new BusHardwareOptions()));
      connect();
      TestBridge.simSetNumber(plugin, number, TestLibrary.addressOf(CONTROLWORD), 6);
      TestBridge.simSetNumber(plugin, number, TestLibrary.addressOf(POSITION), 4242);
    }

    void connect() {
      ResultDeviceHandle added = accessor.addDevice(new DeviceId(bus, number, "drive"));
      assertSucceeded(added);
      handle = added.getResult();
      assertSucceeded(accessor.connectDevice(handle));
    }
  }

  static Stream<Arguments> waysToLetGo() {
    return Stream.of(
        Arguments.of("removed", (BiConsumer<Device, ObjectDictionary>) (device, dictionary) ->
            assertSucceeded(accessor.removeDevice(device.handle))),
        Arguments.of("given another dictionary", (BiConsumer<Device, ObjectDictionary>) (device, dictionary) ->
            assertSucceeded(accessor.assignObjectDictionary(device.handle, dictionary))),
        Arguments.of("taken away with its bus", (BiConsumer<Device, ObjectDictionary>) (device, dictionary) ->
            assertSucceeded(accessor.closeBusHardware(device.bus))));
  }

  /**
   * Only a sub-entry is kept: through its entry and the entry's result it keeps the dictionary, whose device let it
   * go. Neither talks to the device any more (also not one that still exists, whose value would be read through a
   * dictionary it no longer has); what the dictionary holds of its own is still there.
   */
  @ParameterizedTest(name = "{0}")
  @MethodSource("waysToLetGo")
  void aKeptDictionaryAndItsSubEntryAnswerErrorsOnceTheDeviceLetItGo(String way,
      BiConsumer<Device, ObjectDictionary> letGo) throws InterruptedException {
    Device device = new Device();
    ObjectDictionary dictionary = accessor.assignObjectDictionary(device.handle, drive).getResult();
    ObjectSubEntry controlword = dictionary.getObjectEntry(0x6040).getResult().getSubEntry((short) 0);
    assertEquals(6, dictionary.readNumber(CONTROLWORD).getResult());
    assertEquals(6, controlword.readNumber().getResult());
    WeakReference<ObjectDictionary> kept = new WeakReference<>(dictionary);

    letGo.accept(device, drive);
    assertError(400, "Object doesn't exist", dictionary.readNumber(CONTROLWORD));
    assertError(400, "Object doesn't exist", dictionary.writeNumber(POSITION, 1));
    assertError(400, "Object doesn't exist", dictionary.readString(new OdIndex(0x1008, (short) 0)));
    // What the device would have to tell is not learnt any more.
    TestBridge.simSetNumber(plugin, device.number, TestLibrary.addressOf(new OdIndex(0x2100, (short) 255)), 0x0707);
    assertError(400, "Object doesn't exist", dictionary.getObjectEntry(0x2100));

    dictionary = null;
    collectGarbage();
    dictionary = kept.get();
    assertNotNull(dictionary, "the sub-entry keeps its dictionary's proxy");
    assertError(400, "Object doesn't exist", controlword.readNumber());
    assertError(400, "Object doesn't exist", controlword.writeNumber(7));
    // The dictionary's own data.
    assertEquals("Controlword", dictionary.getObjectEntry(0x6040).getResult().getName());
    assertEquals("lifetime.xml", dictionary.getXmlFileName().getResult());
    assertEquals(16, controlword.getBitLength());
    if (way.equals("given another dictionary")) {
      // The device itself is still there, with its new dictionary.
      assertEquals(6, accessor.getAssignedObjectDictionary(device.handle).getResult().readNumber(CONTROLWORD)
          .getResult());
    }
  }

  /**
   * The result the dictionary came in is deleted before the device lets the dictionary go: the dictionary and what was
   * taken from it were never that result's to end, so they stay as they are, and the result's share of the dictionary
   * stays with them.
   */
  @ParameterizedTest(name = "{0}")
  @MethodSource("waysToLetGo")
  void aDictionaryOutlivesTheDeletedResultItCameIn(String way, BiConsumer<Device, ObjectDictionary> letGo) {
    Device device = new Device();
    ResultObjectDictionary assigned = accessor.assignObjectDictionary(device.handle, drive);
    ObjectDictionary dictionary = assigned.getResult();
    ObjectSubEntry controlword = dictionary.getObject(CONTROLWORD).getResult();
    assigned.delete();
    assertEquals(6, dictionary.readNumber(CONTROLWORD).getResult());

    letGo.accept(device, drive);
    assertError(400, "Object doesn't exist", dictionary.readNumber(CONTROLWORD));
    assertError(400, "Object doesn't exist", controlword.readNumber());
    assertEquals("lifetime.xml", dictionary.getXmlFileName().getResult());
    assertEquals("Controlword", controlword.getName());
  }

  static Stream<Arguments> resultsMadeFromJava() {
    return Stream.of(
        Arguments.of("of the dictionary", (Function<ObjectDictionary, ObjectSubEntry>) dictionary ->
            new ResultObjectDictionary(dictionary).getResult().getObject(CONTROLWORD).getResult()),
        Arguments.of("of an entry", (Function<ObjectDictionary, ObjectSubEntry>) dictionary ->
            new ResultObjectEntry(dictionary.getObjectEntry(0x6040).getResult()).getResult().getSubEntry((short) 0)),
        Arguments.of("of a sub-entry", (Function<ObjectDictionary, ObjectSubEntry>) dictionary ->
            new ResultObjectSubEntry(dictionary.getObject(CONTROLWORD).getResult()).getResult()));
  }

  /** A result made from Java keeps the device's dictionary of what it refers to, as one the library made does. */
  @ParameterizedTest(name = "{0}")
  @MethodSource("resultsMadeFromJava")
  void aResultMadeFromJavaKeepsTheDictionary(String kind, Function<ObjectDictionary, ObjectSubEntry> make)
      throws InterruptedException {
    Device device = new Device();
    ObjectDictionary dictionary = accessor.assignObjectDictionary(device.handle, drive).getResult();
    ObjectSubEntry controlword = make.apply(dictionary);
    WeakReference<ObjectDictionary> madeFrom = new WeakReference<>(dictionary);
    dictionary = null;
    assertSucceeded(accessor.removeDevice(device.handle));
    collectGarbage();
    assertNull(madeFrom.get(), "nothing holds the proxy the result was made from");

    assertError(400, "Object doesn't exist", controlword.readNumber());
    assertEquals("Controlword", controlword.getName());
  }

  /**
   * One thread reads through the device's dictionary and a sub-entry of it, taken anew now and then, while another
   * gives the device a dictionary again and again and a third has the collector free what the first dropped.
   */
  @Test
  void readingWhileTheDeviceIsGivenDictionariesAgainAndAgain() throws Exception {
    Device device = new Device();
    TestBridge.simSetBare(plugin, true); // reads answer 0 at once and leave no trace
    Map<Integer, LongAdder> codes = new ConcurrentHashMap<>();
    AtomicBoolean running = new AtomicBoolean(true);
    ExecutorService threads = Executors.newFixedThreadPool(3);
    try {
      Future<?> reader = threads.submit(() -> {
        while (running.get()) {
          ObjectDictionary dictionary = accessor.getAssignedObjectDictionary(device.handle).getResult();
          ObjectSubEntry controlword = dictionary.getObject(CONTROLWORD).getResult();
          for (int i = 0; i < 20; i++) {
            count(codes, dictionary.readNumber(CONTROLWORD));
            count(codes, controlword.readNumber());
          }
        }
      });
      Future<?> assigner = threads.submit(() -> {
        while (running.get()) {
          assertSucceeded(accessor.assignObjectDictionary(device.handle, drive));
        }
      });
      Future<?> collector = threads.submit(collectWhileRunning(running));
      race(running, List.of(reader, assigner, collector));
    } finally {
      running.set(false);
      threads.shutdown();
      TestBridge.simSetBare(plugin, false);
    }
    assertCodes(codes, Set.of(0, 400));
  }

  /**
   * Threads of a pool poll through the device's current dictionary and a sub-entry of it while another thread closes
   * the bus, which takes the device and its dictionary away, and opens it again with the device and a new
   * dictionary.
   */
  @Test
  void pollingOnAPoolWhileTheBusIsClosedAndOpenedAgain() throws Exception {
    Device device = new Device();
    class Current {
      final ObjectDictionary dictionary;
      final ObjectSubEntry position;

      Current(ObjectDictionary dictionary) {
        this.dictionary = dictionary;
        this.position = dictionary.getObject(POSITION).getResult();
      }
    }
    AtomicBoolean running = new AtomicBoolean(true);
    Map<Integer, LongAdder> codes = new ConcurrentHashMap<>();
    Current[] current = {new Current(accessor.assignObjectDictionary(device.handle, drive).getResult())};
    ExecutorService pool = Executors.newFixedThreadPool(4);
    List<Future<?>> tasks = new ArrayList<>();
    try {
      for (int i = 0; i < 3; i++) {
        tasks.add(pool.submit(() -> {
          while (running.get()) {
            Current polled;
            synchronized (current) {
              polled = current[0];
            }
            count(codes, polled.dictionary.readNumber(POSITION));
            count(codes, polled.position.readNumber());
          }
        }));
      }
      tasks.add(pool.submit(() -> {
        while (running.get()) {
          assertSucceeded(accessor.closeBusHardware(device.bus));
          assertSucceeded(accessor.openBusHardwareWithProtocol(device.bus, new BusHardwareOptions()));
          device.connect();
          Current next = new Current(accessor.assignObjectDictionary(device.handle, drive).getResult());
          synchronized (current) {
            current[0] = next;
          }
          sleep(5);
        }
      }));
      tasks.add(pool.submit(collectWhileRunning(running)));
      race(running, tasks);
    } finally {
      running.set(false);
      pool.shutdown();
    }
    // Between the close's disconnect and its removal a read finds the device not connected.
    assertCodes(codes, Set.of(0, 400, 601));
    assertTrue(codes.containsKey(400), "polls went on through dictionaries their device let go: " + codes);
  }

  /** The library's own dictionaries are lent and live as long as the process, not as long as a proxy. */
  @Test
  void aDictionaryOfTheLibraryStaysLent() throws InterruptedException {
    OdLibrary library = accessor.getObjectDictionaryLibrary();
    ResultObjectDictionary loaded =
        library.addObjectDictionary(TestDictionaries.bytes(TestDictionaries.drive("Lent", "2")), "lent.xml");
    assertSucceeded(loaded);
    long address = TestLibrary.addressOf(loaded.getResult());
    assertFalse(loaded.getResult().swigCMemOwn, "lent");
    loaded = null;
    collectGarbage();

    ResultObjectDictionary found = library.getObjectDictionary(library.getObjectDictionaryCount() - 1);
    ObjectDictionary dictionary = found.getResult();
    assertEquals(address, TestLibrary.addressOf(dictionary), "the same dictionary, still the library's");
    assertEquals("lent.xml", dictionary.getXmlFileName().getResult());
    assertEquals("Controlword", dictionary.getObjectEntry(0x6040).getResult().getName());
    assertError(601, "This is not a device object dictionary!", dictionary.readNumber(CONTROLWORD));

    // A device gets a copy of it of its own: taking that away leaves the library's as it was.
    Device device = new Device();
    ObjectDictionary copy = accessor.assignObjectDictionary(device.handle, dictionary).getResult();
    assertNotEquals(address, TestLibrary.addressOf(copy));
    assertSucceeded(accessor.removeDevice(device.handle));
    assertEquals("Controlword", dictionary.getObjectEntry(0x6040).getResult().getName());
    assertEquals("lent.xml", library.getObjectDictionary(library.getObjectDictionaryCount() - 1).getResult()
        .getXmlFileName().getResult());
  }

  private static void assertError(int code, String text, Result result) {
    assertEquals(code, result.getErrorCode().swigValue(), result.getError());
    assertEquals(text, result.getError());
  }

  private static void count(Map<Integer, LongAdder> codes, Result result) {
    codes.computeIfAbsent(result.getErrorCode().swigValue(), code -> new LongAdder()).increment();
  }

  private static void assertCodes(Map<Integer, LongAdder> codes, Set<Integer> allowed) {
    assertTrue(allowed.containsAll(codes.keySet()), "codes seen: " + codes);
    assertTrue(codes.containsKey(0), "some reads went through: " + codes);
  }

  /** Lets the threads run for a while, then stops them and rethrows what any of them threw. */
  private static void race(AtomicBoolean running, List<Future<?>> tasks) throws Exception {
    long deadline = System.nanoTime() + RACE_NANOS;
    while (System.nanoTime() < deadline && tasks.stream().noneMatch(Future::isDone)) {
      Thread.sleep(20);
    }
    running.set(false);
    for (Future<?> task : tasks) {
      task.get(60, TimeUnit.SECONDS);
    }
  }

  private static Runnable collectWhileRunning(AtomicBoolean running) {
    return () -> {
      while (running.get()) {
        System.gc();
        sleep(20);
      }
    };
  }

  private static void collectGarbage() throws InterruptedException {
    for (int i = 0; i < 3; i++) {
      System.gc();
      Thread.sleep(20);
    }
  }

  private static void sleep(long millis) {
    try {
      Thread.sleep(millis);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
  }
}
