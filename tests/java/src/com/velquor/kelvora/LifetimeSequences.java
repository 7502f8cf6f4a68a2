package com.velquor.kelvora;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.IdentityHashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.TreeMap;
import java.util.concurrent.TimeUnit;
import java.util.function.Predicate;

/**
 * Random sequences of what an application does with the binding's objects, checked against a plain-Java model of the
 * values written: owners of every kind are made (results, sample data, configurations, vectors, maps, devices with
 * dictionaries), views are taken at every depth through every kind of getter, deleted, dropped and taken again, the
 * objects are changed through any link (add, set, remove, the bulk operations, an owner's setter), owners are deleted,
 * the collector is run at random points, and a scan's callback keeps what it was shown past the call. Every read gives
 * the value the model holds, or the NullPointerException of an ended object where the model says the object ended.
 *
 * <p>A sequence is a list of steps drawn from a seed. A step names the handles it uses by the ids of the steps that
 * made them, and its numbers are taken modulo what they index, so that any part of a list can be replayed: a failing
 * list is shrunk to the shortest one found that still fails, and printed with its seed.
 *
 * <p>Longer runs, in the plain build or the sanitizer build ({@code build-asan}), through the test class:
 * {@code KV_LIFETIME_SEED=1000 KV_LIFETIME_SECONDS=600 ctest -R java.LifetimeSequencesTest --timeout 0 -V} runs the
 * seeds from 1000 on for ten minutes in one JVM. Run by hand ({@code ctest -R java.LifetimeSequencesTest -V} shows the
 * JVM's command line; put this class in place of the console launcher), {@code LifetimeSequences <first seed>
 * <seconds> [steps]} runs each batch of seeds in a JVM of its own, so that a seed that crashes the JVM or makes the
 * sanitizer report is found and shrunk as well, each try in a JVM of its own.
 */
final class LifetimeSequences {
  /** Steps of a sequence when none are asked for. */
  static final int STEPS = 300;

  /** The simulated plug-in's bus, made once the library is loaded. */
  private static BusHardwareId bus;
  private static final int[] DICTIONARY_ENTRIES = {0x6040, 0x1008, 0x2000, 0x6064};
  private static final Map<Integer, String> ENTRY_NAMES = Map.of(
      0x6040, "Controlword", 0x1008, "Device name", 0x2000, "Limits", 0x6064, "Position actual value");
  private static final int MAX_HANDLES = 48;
  private static final int MAX_ELEMENTS = 10;

  private static ObjectDictionary drive;
  private static int nextDeviceNumber = 1000;

  /** The kinds of object the sequences handle: what each is, and what a getter takes from it. */
  enum Kind {
    RESULT_SAMPLES, RESULT_PROFINET, SAMPLE_VECTOR, SAMPLE, VALUE_VECTOR, VALUE, PROFINET_VECTOR, PROFINET, MAC, CONFIG,
    INDEX_VECTOR, INDEX, TRIGGER, DEVICE_ID_VECTOR, DEVICE_ID, BYTES, MAP, ENTRY, DICT_RESULT, DICTIONARY, ENTRY_RESULT,
    OD_ENTRY, OD_SUB_ENTRY;

    /** The kind of an object vector's elements, or null. */
    Kind element() {
      switch (this) {
        case SAMPLE_VECTOR: return SAMPLE;
        case VALUE_VECTOR: return VALUE;
        case PROFINET_VECTOR: return PROFINET;
        case INDEX_VECTOR: return INDEX;
        case DEVICE_ID_VECTOR: return DEVICE_ID;
        default: return null;
      }
    }

    boolean isVector() {
      return element() != null || this == BYTES;
    }
  }

  /** The kinds an owner is made of. */
  private static final Kind[] OWNERS = {
      Kind.RESULT_SAMPLES, Kind.RESULT_PROFINET, Kind.SAMPLE_VECTOR, Kind.SAMPLE, Kind.VALUE_VECTOR,
      Kind.PROFINET_VECTOR, Kind.CONFIG, Kind.INDEX_VECTOR, Kind.DEVICE_ID_VECTOR, Kind.MAP, Kind.DICT_RESULT};

  /**
   * What a step does. RETAKE takes again what the step that made its target took (a handle deleted, dropped or held),
   * from the same handle with the same numbers.
   */
  enum Op { NEW_OWNER, TAKE, RETAKE, READ, CHANGE, DELETE, DROP, COLLECT, SCAN, SCAN_END, LET_GO }

  /** One step: what it does, the handles it uses (by the id of the step that made them) and its numbers. */
  static final class Step {
    final int id;
    final Op op;
    final int target;
    final int source;
    final int[] numbers;

    Step(int id, Op op, int target, int source, int... numbers) {
      this.id = id;
      this.op = op;
      this.target = target;
      this.source = source;
      this.numbers = numbers;
    }

    int number(int i) {
      return i < numbers.length ? numbers[i] : 0;
    }

    @Override
    public String toString() {
      return id + " " + op + " " + target + " " + source + " " + Arrays.toString(numbers).replaceAll("[\\[\\],]", "");
    }

    static Step parse(String line) {
      String[] words = line.trim().split("\\s+");
      int[] numbers = new int[words.length - 4];
      for (int i = 0; i < numbers.length; i++) {
        numbers[i] = Integer.parseInt(words[4 + i]);
      }
      return new Step(Integer.parseInt(words[0]), Op.valueOf(words[1]), Integer.parseInt(words[2]),
          Integer.parseInt(words[3]), numbers);
    }
  }

  /** What the model knows of one native object or part. */
  static final class Node {
    final Kind kind;
    long a;
    long c;
    String s;
    BigInteger b;
    final Node[] members;
    List<Node> elements;
    List<Long> numbers;
    TreeMap<String, String> map;
    List<Node> entries;
    Node mapOf;
    boolean ended;
    /** A dictionary's object: it never ends while Java holds it. */
    boolean immortal;
    /** A callback's argument, or a part of one: never changed (the callback does not own it). */
    boolean lentToCall;
    /** The handle that owns the object (its delete() frees it), if the test holds it. */
    Handle owner;
    /** The handle the binding hands out again for this part, if the test holds it and has not deleted it. */
    Handle view;

    Node(Kind kind, int members) {
      this.kind = kind;
      this.members = new Node[members];
    }
  }

  /** A proxy the test holds, with the model's node of what it shows. */
  static final class Handle {
    final int id;
    final Object proxy;
    final Node node;
    boolean deleted;

    Handle(int id, Object proxy, Node node) {
      this.id = id;
      this.proxy = proxy;
      this.node = node;
    }

    boolean isLive() {
      return !deleted && !node.ended;
    }
  }

  /** A read or a use that disagrees with the model. */
  static final class Mismatch extends AssertionError {
    Mismatch(String message) {
      super(message);
    }
  }

  /** Where the steps come from: drawn from a seed as the run goes, or a list replayed. */
  interface Steps {
    /** The next step, or null at the end. */
    Step next(LifetimeSequences run);
  }

  /** Draws `count` steps from the seed, each suited to what the run holds when it is drawn; records them. */
  static final class Drawn implements Steps {
    private final Random random;
    private final int count;
    final List<Step> taken = new ArrayList<>();
    private int callLeft = -1;

    Drawn(long seed, int count) {
      this.random = new Random(seed);
      this.count = count;
    }

    @Override
    public Step next(LifetimeSequences run) {
      int id = taken.size();
      if (id >= count && callLeft < 0) {
        return null;
      }
      Step step;
      if (callLeft == 0) {
        callLeft = -1;
        step = new Step(id, Op.SCAN_END, -1, -1);
      } else {
        step = draw(run, id);
        if (callLeft > 0) {
          callLeft--;
        } else if (step.op == Op.SCAN) {
          callLeft = 2 + random.nextInt(8);
        }
      }
      taken.add(step);
      return step;
    }

    /** The step drawn last, whose handle the next step often uses again: a view deleted or dropped is taken again. */
    private Step last;

    private Step draw(LifetimeSequences run, int id) {
      Step step = drawAfter(run, id, last);
      last = step;
      return step;
    }

    private Step drawAfter(LifetimeSequences run, int id, Step before) {
      int[] numbers = {random.nextInt(1 << 20), random.nextInt(1 << 20), random.nextInt(1 << 20)};
      if (before != null && random.nextInt(2) == 0) {
        switch (before.op) {
          case DELETE:
          case DROP:
            if (run.takes.containsKey(before.target)) {
              return new Step(id, Op.RETAKE, before.target, -1, numbers);
            }
            break;
          case RETAKE:
          case TAKE:
            if (run.handles.containsKey(before.id)) {
              return new Step(id, random.nextInt(2) == 0 ? Op.DROP : Op.DELETE, before.id, -1, numbers);
            }
            break;
          default:
            break;
        }
      }
      if (before != null && before.op == Op.DROP && random.nextInt(3) == 0) {
        return new Step(id, Op.COLLECT, -1, -1, numbers);
      }
      List<Handle> held = new ArrayList<>(run.handles.values());
      if (held.isEmpty() || (held.size() < 4 && random.nextInt(3) == 0)) {
        return new Step(id, Op.NEW_OWNER, -1, -1, numbers);
      }
      if (held.size() > MAX_HANDLES) {
        return new Step(id, random.nextInt(4) == 0 ? Op.DELETE : Op.DROP, pick(held).id, -1, numbers);
      }
      Handle target = callLeft > 0 && random.nextInt(3) > 0 ? pickInCall(held) : pick(held);
      int source = pick(held).id;
      int roll = random.nextInt(100);
      Op op;
      if (roll < 5) {
        op = Op.NEW_OWNER;
      } else if (roll < 30) {
        op = Op.TAKE;
      } else if (roll < 48) {
        op = Op.READ;
      } else if (roll < 74) {
        op = Op.CHANGE;
      } else if (roll < 83) {
        op = Op.DELETE;
      } else if (roll < 91) {
        op = Op.DROP;
      } else if (roll < 95) {
        op = Op.COLLECT;
      } else if (roll < 98) {
        op = callLeft > 0 ? Op.TAKE : Op.SCAN;
      } else {
        op = Op.LET_GO;
      }
      return new Step(id, op, target.id, source, numbers);
    }

    /** A handle, mostly one whose object the model has as live. */
    private Handle pick(List<Handle> held) {
      Handle picked = held.get(random.nextInt(held.size()));
      for (int i = 0; i < 3 && !picked.isLive(); i++) {
        picked = held.get(random.nextInt(held.size()));
      }
      return picked;
    }

    private Handle pickInCall(List<Handle> held) {
      List<Handle> inCall = new ArrayList<>();
      for (Handle handle : held) {
        if (handle.node.lentToCall) {
          inCall.add(handle);
        }
      }
      return inCall.isEmpty() ? pick(held) : pick(inCall);
    }
  }

  /** Replays a list of steps. */
  static final class Replayed implements Steps {
    private final List<Step> steps;
    private int next;

    Replayed(List<Step> steps) {
      this.steps = steps;
    }

    @Override
    public Step next(LifetimeSequences run) {
      return next < steps.size() ? steps.get(next++) : null;
    }
  }

  private final KelvoraAccessor accessor;
  final Map<Integer, Handle> handles = new LinkedHashMap<>();
  /** The steps that took views, by the id of the handle they made: a view can be taken again (RETAKE). */
  final Map<Integer, Step> takes = new java.util.HashMap<>();
  /** Which handle holds each proxy, so that a proxy handed out for another part is noticed. */
  private final Map<Object, Handle> byProxy = new IdentityHashMap<>();
  private final List<DeviceHandle> devices = new ArrayList<>();
  /** Proxies the test made and passes as values: freed after the step. */
  private final List<Object> temporaries = new ArrayList<>();
  private Step current;

  private LifetimeSequences() {
    accessor = Kelvora.getKelvoraAccessor();
  }

  /** Once per JVM: the library, the simulated bus and the dictionary the devices are given. */
  static synchronized void prepare() {
    if (drive != null) {
      return;
    }
    TestLibrary.load();
    bus = new BusHardwareId("SIM", "CANopen", "sim0", "Simulated bus 0");
    KelvoraAccessor accessor = Kelvora.getKelvoraAccessor();
    if (!accessor.isBusHardwareOpen(bus)) {
      check(accessor.openBusHardwareWithProtocol(bus, new BusHardwareOptions()));
    }
    ResultObjectDictionary loaded = accessor.getObjectDictionaryLibrary()
        .addObjectDictionary(TestDictionaries.bytes(TestDictionaries.drive("Drive", "1")), "sequences.xml");
    check(loaded);
    drive = loaded.getResult();
  }

  private static void check(Result result) {
    if (result.hasError()) {
      throw new IllegalStateException(result.getErrorCode() + ": " + result.getError());
    }
  }

  /** Runs the steps; a failure is thrown (a Mismatch, or whatever the binding threw that the model did not expect). */
  static void run(Steps steps) {
    prepare();
    LifetimeSequences run = new LifetimeSequences();
    try {
      for (Step step = steps.next(run); step != null; step = steps.next(run)) {
        run.execute(step, steps);
      }
    } finally {
      run.removeDevices();
    }
  }

  /** The steps the seed draws, run; on a failure, the shortest list found that still fails, with the seed. */
  static void runSeed(long seed, int count) {
    Drawn drawn = new Drawn(seed, count);
    try {
      run(drawn);
    } catch (Throwable failure) {
      List<Step> shortest = shrink(drawn.taken, LifetimeSequences::failsHere);
      AssertionError shown = new AssertionError("seed " + seed + " fails; the shortest sequence found that fails ("
          + shortest.size() + " of " + drawn.taken.size() + " steps):\n" + describe(shortest)
          + "\nits failure: " + failureOf(shortest), failure);
      throw shown;
    }
  }

  private static boolean failsHere(List<Step> steps) {
    return failureOf(steps) != null;
  }

  private static String failureOf(List<Step> steps) {
    try {
      run(new Replayed(steps));
      return null;
    } catch (Throwable failure) {
      return failure.toString();
    }
  }

  static String describe(List<Step> steps) {
    StringBuilder text = new StringBuilder();
    for (Step step : steps) {
      text.append("  ").append(step).append('\n');
    }
    return text.toString();
  }

  /**
   * The shortest list found that `fails` (delta debugging: drops ever smaller chunks while the rest still fails, then
   * single steps).
   */
  static List<Step> shrink(List<Step> steps, Predicate<List<Step>> fails) {
    List<Step> kept = new ArrayList<>(steps);
    int chunks = 2;
    while (kept.size() >= 2) {
      int size = (kept.size() + chunks - 1) / chunks;
      boolean dropped = false;
      for (int start = 0; start < kept.size(); start += size) {
        List<Step> rest = new ArrayList<>(kept.subList(0, start));
        rest.addAll(kept.subList(Math.min(kept.size(), start + size), kept.size()));
        if (!rest.isEmpty() && fails.test(rest)) {
          kept = rest;
          chunks = Math.max(chunks - 1, 2);
          dropped = true;
          break;
        }
      }
      if (!dropped) {
        if (size == 1) {
          break;
        }
        chunks = Math.min(kept.size(), chunks * 2);
      }
    }
    return kept;
  }

  // ---------------------------------------------------------------------------------------------------------------
  // The steps.

  private void execute(Step step, Steps steps) {
    current = step;
    Handle target = handles.get(step.target);
    Handle source = handles.get(step.source);
    try {
      switch (step.op) {
        case NEW_OWNER:
          newOwner(step);
          break;
        case TAKE:
          if (target != null) {
            take(step, target);
          }
          break;
        case RETAKE: {
          Step original = takes.get(step.target);
          Handle from = original == null ? null : handles.get(original.target);
          if (from != null) {
            take(new Step(step.id, Op.TAKE, original.target, -1, original.numbers), from);
          }
          break;
        }
        case READ:
          if (target != null) {
            read(target);
          }
          break;
        case CHANGE:
          if (target != null && target.node.lentToCall) {
            refuse(step, target);
          } else if (target != null) {
            change(step, target, source);
          }
          break;
        case DELETE:
          if (target != null) {
            delete(target);
          }
          break;
        case DROP:
          if (target != null) {
            drop(target);
          }
          break;
        case COLLECT:
          System.gc();
          break;
        case SCAN:
          scan(step, steps);
          break;
        case LET_GO:
          letGo(step);
          break;
        case SCAN_END:
          break;
      }
    } finally {
      for (Object temporary : temporaries) {
        VectorElementsTest.call(temporary, "delete");
      }
      temporaries.clear();
    }
  }

  private <T> T temporary(T proxy) {
    temporaries.add(proxy);
    return proxy;
  }

  private void hold(Handle handle) {
    handles.put(handle.id, handle);
    byProxy.put(handle.proxy, handle);
  }

  private void forget(Handle handle) {
    handles.remove(handle.id);
    if (byProxy.get(handle.proxy) == handle) {
      byProxy.remove(handle.proxy);
    }
    if (handle.node.view == handle) {
      handle.node.view = null;
    }
  }

  private Mismatch mismatch(String what) {
    return new Mismatch("step " + current + ": " + what);
  }

  /** Runs `use`, which the model expects to succeed when `valid`, or else to raise what an ended object raises. */
  private <T> T expect(boolean valid, String what, java.util.function.Supplier<T> use) {
    T result;
    try {
      result = use.get();
    } catch (NullPointerException e) {
      if (valid) {
        throw mismatch(what + " raised " + e);
      }
      if (e.getMessage() == null || !e.getMessage().startsWith("Attempt to use a deleted ")) {
        throw mismatch(what + " raised " + e + ", not the exception of an ended object");
      }
      return null;
    }
    if (!valid) {
      throw mismatch(what + " worked on an object the model says ended: " + result);
    }
    return result;
  }

  // Owners.

  private void newOwner(Step step) {
    Kind kind = OWNERS[step.number(0) % OWNERS.length];
    int key = step.id * 10;
    int size = step.number(1) % 4;
    Object proxy;
    Node node;
    switch (kind) {
      case RESULT_SAMPLES:
      case RESULT_PROFINET: {
        boolean samples = kind == Kind.RESULT_SAMPLES;
        Object[] payload = freshVector(samples ? Kind.SAMPLE_VECTOR : Kind.PROFINET_VECTOR, key, size);
        Object vector = temporary(payload[0]);
        proxy = samples ? new ResultSampleDataArray((SampleDataVector) vector)
            : new ResultProfinetDevices((ProfinetDeviceVector) vector);
        node = new Node(kind, 1);
        node.members[0] = (Node) payload[1];
        break;
      }
      case SAMPLE:
        proxy = sample(key);
        node = sampleNode(key);
        break;
      case CONFIG:
        proxy = config(key);
        node = configNode(key);
        break;
      case MAP: {
        StringStringMap map = new StringStringMap();
        node = new Node(Kind.MAP, 0);
        node.map = new TreeMap<>();
        node.entries = new ArrayList<>();
        for (int i = 0; i <= size; i++) {
          map.put("k" + (key + i), "v" + i);
          node.map.put("k" + (key + i), "v" + i);
        }
        proxy = map;
        break;
      }
      case DICT_RESULT: {
        ResultDeviceHandle added = accessor.addDevice(new DeviceId(bus, ++nextDeviceNumber, "drive"));
        check(added);
        DeviceHandle device = added.getResult();
        devices.add(device);
        check(accessor.connectDevice(device));
        ResultObjectDictionary assigned = accessor.assignObjectDictionary(device, drive);
        check(assigned);
        proxy = assigned;
        node = new Node(kind, 1);
        Node dictionary = new Node(Kind.DICTIONARY, 0);
        dictionary.immortal = true;
        node.members[0] = dictionary;
        break;
      }
      default: {
        Object[] vector = freshVector(kind, key, size);
        node = (Node) vector[1];
        // A result's payload is handed out as a copy of its own.
        proxy = kind == Kind.DEVICE_ID_VECTOR && step.number(2) % 2 == 0
            ? temporary(new ResultDeviceIds((DeviceIdVector) temporary(vector[0]))).getResult() : vector[0];
      }
    }
    Handle handle = new Handle(step.id, proxy, node);
    node.owner = handle;
    hold(handle);
  }

  private void letGo(Step step) {
    if (devices.isEmpty()) {
      return;
    }
    DeviceHandle device = devices.remove(step.number(0) % devices.size());
    // The device lets its dictionary go: what Java took from it stays readable.
    check(accessor.removeDevice(device));
  }

  private void removeDevices() {
    for (DeviceHandle device : devices) {
      check(accessor.removeDevice(device));
    }
    devices.clear();
  }

  // Taking a view.

  /** The getter of the one member an object of the kind has (a result's payload among them), by kind. */
  private static final Map<Kind, java.util.function.Function<Object, Object>> MEMBER_GETTERS = Map.of(
      Kind.RESULT_SAMPLES, proxy -> ((ResultSampleDataArray) proxy).getResult(),
      Kind.RESULT_PROFINET, proxy -> ((ResultProfinetDevices) proxy).getResult(),
      Kind.SAMPLE, proxy -> ((SampleData) proxy).getSampledValues(),
      Kind.PROFINET, proxy -> ((ProfinetDevice) proxy).getMacAddress(),
      Kind.TRIGGER, proxy -> ((SamplerTrigger) proxy).getAddress(),
      Kind.DEVICE_ID, proxy -> ((DeviceId) proxy).getExtraId(),
      Kind.DICT_RESULT, proxy -> ((ResultObjectDictionary) proxy).getResult(),
      Kind.ENTRY_RESULT, proxy -> ((ResultObjectEntry) proxy).getResult());

  private void take(Step step, Handle from) {
    takes.put(step.id, step);
    Node node = from.node;
    boolean valid = from.isLive();
    Object proxy = from.proxy;
    Node taken;
    Object view;
    java.util.function.Function<Object, Object> getter = MEMBER_GETTERS.get(node.kind);
    if (getter != null) {
      taken = node.members[0];
      view = expect(valid, "the member of a " + node.kind, () -> getter.apply(proxy));
    } else switch (node.kind) {
      case CONFIG: {
        int which = step.number(0) % 3;
        taken = node.members[which];
        SamplerConfiguration configuration = (SamplerConfiguration) proxy;
        view = expect(valid, "a configuration's member", () -> which == 0 ? configuration.getTrackedAddresses()
            : which == 1 ? configuration.getStartTrigger() : configuration.getStopTrigger());
        break;
      }
      case OD_ENTRY: {
        short sub = (short) (step.number(0) % (node.a == 0x2000 ? 3 : 1));
        if (node.members[sub] == null) {
          node.members[sub] = subEntryNode(node, sub);
        }
        taken = node.members[sub];
        view = expect(valid, "getSubEntry", () -> ((ObjectEntry) proxy).getSubEntry(sub));
        break;
      }
      case DICTIONARY: {
        // A new result of the dictionary's: an owner of its own, which keeps the dictionary.
        int index = DICTIONARY_ENTRIES[step.number(0) % DICTIONARY_ENTRIES.length];
        Object found = expect(valid, "getObjectEntry", () -> ((ObjectDictionary) proxy).getObjectEntry(index));
        if (found == null) {
          return;
        }
        Node result = new Node(Kind.ENTRY_RESULT, 1);
        result.immortal = true;
        Node entry = new Node(Kind.OD_ENTRY, 3); // its sub-entries, as they are taken
        entry.immortal = true;
        entry.a = index;
        result.members[0] = entry;
        Handle handle = new Handle(step.id, found, result);
        result.owner = handle;
        hold(handle);
        return;
      }
      case MAP: {
        if (valid && node.map.isEmpty()) {
          return;
        }
        String key = valid ? new ArrayList<>(node.map.keySet()).get(step.number(0) % node.map.size()) : "";
        Map.Entry<String, String> entry = expect(valid, "an entry of entrySet", () -> {
          for (Map.Entry<String, String> e : ((StringStringMap) proxy).entrySet()) {
            if (e.getKey().equals(key)) {
              return e;
            }
          }
          throw mismatch("no entry of key " + key);
        });
        if (entry == null) {
          return;
        }
        Node entryNode = new Node(Kind.ENTRY, 0);
        entryNode.s = key;
        entryNode.mapOf = node;
        node.entries.add(entryNode);
        hold(new Handle(step.id, entry, entryNode));
        return;
      }
      default: {
        if (node.kind.element() == null) {
          return; // nothing to take from it
        }
        if (valid && node.elements.isEmpty()) {
          return;
        }
        int index = valid ? step.number(0) % node.elements.size() : 0;
        taken = valid ? node.elements.get(index) : null;
        view = expect(valid, "get(" + index + ")", () -> ((List<?>) proxy).get(index));
      }
    }
    if (view == null) {
      return;
    }
    Handle known = byProxy.get(view);
    if (taken.view != null && taken.view.proxy != view) {
      throw mismatch("a second proxy for the part handle " + taken.view.id + " shows");
    }
    if (known != null && known.node != taken) {
      throw mismatch("the proxy of handle " + known.id + " handed out for another part");
    }
    if (known != null && known.deleted) {
      throw mismatch("the deleted proxy of handle " + known.id + " handed out again");
    }
    if (known != null) {
      return; // the same view as before
    }
    Handle handle = new Handle(step.id, view, taken);
    taken.view = handle;
    hold(handle);
  }

  // Reading.

  private void read(Handle handle) {
    boolean valid = handle.isLive();
    String read = expect(valid, "reading " + handle.node.kind, () -> text(handle.proxy, handle.node.kind));
    if (valid && !read.equals(text(handle.node))) {
      throw mismatch("handle " + handle.id + " reads " + read + ", the model holds " + text(handle.node));
    }
  }

  /** What the binding shows of an object. */
  private static String text(Object proxy, Kind kind) {
    switch (kind) {
      case RESULT_SAMPLES:
        return "r" + text(((ResultSampleDataArray) proxy).getResult(), Kind.SAMPLE_VECTOR);
      case RESULT_PROFINET:
        return "r" + text(((ResultProfinetDevices) proxy).getResult(), Kind.PROFINET_VECTOR);
      case SAMPLE: {
        SampleData sample = (SampleData) proxy;
        return "s(" + sample.getIterationNumber() + " " + text(sample.getSampledValues(), Kind.VALUE_VECTOR) + ")";
      }
      case VALUE: {
        SampledValue value = (SampledValue) proxy;
        return "v(" + value.getValue() + " " + value.getCollectTimeMsec() + ")";
      }
      case PROFINET: {
        ProfinetDevice device = (ProfinetDevice) proxy;
        return "p(" + device.getIpAddress() + " " + device.getDeviceName() + " "
            + text(device.getMacAddress(), Kind.MAC) + ")";
      }
      case MAC: {
        MacAddress mac = (MacAddress) proxy;
        List<Long> bytes = new ArrayList<>();
        for (int i = 0; i < 6; i++) {
          bytes.add((long) mac.get(i));
        }
        return "m" + bytes;
      }
      case CONFIG: {
        SamplerConfiguration configuration = (SamplerConfiguration) proxy;
        return "c(" + configuration.getPeriodMilliseconds() + " "
            + text(configuration.getTrackedAddresses(), Kind.INDEX_VECTOR) + " "
            + text(configuration.getStartTrigger(), Kind.TRIGGER) + " "
            + text(configuration.getStopTrigger(), Kind.TRIGGER) + ")";
      }
      case INDEX: {
        OdIndex index = (OdIndex) proxy;
        return "i(" + index.getIndex() + " " + index.getSubIndex() + ")";
      }
      case TRIGGER: {
        SamplerTrigger trigger = (SamplerTrigger) proxy;
        return "t(" + trigger.getValue() + " " + text(trigger.getAddress(), Kind.INDEX) + ")";
      }
      case DEVICE_ID: {
        DeviceId id = (DeviceId) proxy;
        return "d(" + id.getDeviceId() + " " + id.getDescription() + " " + text(id.getExtraId(), Kind.BYTES) + ")";
      }
      case BYTES: {
        List<Long> bytes = new ArrayList<>();
        for (Short b : (ByteVector) proxy) {
          bytes.add((long) b);
        }
        return "b" + bytes;
      }
      case MAP: {
        StringStringMap map = (StringStringMap) proxy;
        // Equal to a java.util.Map of the same entries, with its hash code.
        TreeMap<String, String> copy = new TreeMap<>(map);
        return "map" + copy + " " + map.hashCode() + " " + map.equals(copy);
      }
      case ENTRY: {
        @SuppressWarnings("unchecked")
        Map.Entry<String, String> entry = (Map.Entry<String, String>) proxy;
        return entry.getKey() + "=" + entry.getValue();
      }
      case DICT_RESULT:
        return "dr" + text(((ResultObjectDictionary) proxy).getResult(), Kind.DICTIONARY);
      case DICTIONARY:
        return ((ObjectDictionary) proxy).getXmlFileName().getResult();
      case ENTRY_RESULT:
        return "er" + ((ResultObjectEntry) proxy).getResult().getName();
      case OD_ENTRY:
        return ((ObjectEntry) proxy).getName();
      case OD_SUB_ENTRY: {
        ObjectSubEntry sub = (ObjectSubEntry) proxy;
        return sub.getName() + "/" + sub.getBitLength();
      }
      default: {
        List<?> vector = (List<?>) proxy;
        StringBuilder text = new StringBuilder("[");
        for (int i = 0; i < vector.size(); i++) {
          text.append(i == 0 ? "" : " ").append(text(vector.get(i), kind.element()));
        }
        return text.append(']').toString();
      }
    }
  }

  /** What the model holds of an object, as text shows the binding's. */
  private static String text(Node node) {
    switch (node.kind) {
      case RESULT_SAMPLES:
      case RESULT_PROFINET:
        return "r" + text(node.members[0]);
      case SAMPLE:
        return "s(" + node.b + " " + text(node.members[0]) + ")";
      case VALUE:
        return "v(" + node.a + " " + node.b + ")";
      case PROFINET:
        return "p(" + node.a + " " + node.s + " " + text(node.members[0]) + ")";
      case MAC:
        return "m" + node.numbers;
      case CONFIG:
        return "c(" + node.a + " " + text(node.members[0]) + " " + text(node.members[1]) + " "
            + text(node.members[2]) + ")";
      case INDEX:
        return "i(" + node.a + " " + node.c + ")";
      case TRIGGER:
        return "t(" + node.a + " " + text(node.members[0]) + ")";
      case DEVICE_ID:
        return "d(" + node.a + " " + node.s + " " + text(node.members[0]) + ")";
      case BYTES:
        return "b" + node.numbers;
      case MAP:
        return "map" + node.map + " " + node.map.hashCode() + " true";
      case ENTRY:
        return node.s + "=" + node.mapOf.map.get(node.s);
      case DICT_RESULT:
        return "dr" + text(node.members[0]);
      case DICTIONARY:
        return "sequences.xml";
      case ENTRY_RESULT:
        return "er" + ENTRY_NAMES.get((int) node.members[0].a);
      case OD_ENTRY:
        return ENTRY_NAMES.get((int) node.a);
      case OD_SUB_ENTRY:
        return node.s;
      default: {
        StringBuilder text = new StringBuilder("[");
        for (int i = 0; i < node.elements.size(); i++) {
          text.append(i == 0 ? "" : " ").append(text(node.elements.get(i)));
        }
        return text.append(']').toString();
      }
    }
  }

  // Changing.

  private void change(Step step, Handle target, Handle source) {
    Node node = target.node;
    boolean valid = target.isLive();
    int what = step.number(0);
    int n = step.number(1);
    int key = step.id * 10;
    Object proxy = target.proxy;
    switch (node.kind) {
      case SAMPLE: {
        SampleData sample = (SampleData) proxy;
        switch (what % 3) {
          case 0:
            setter(valid, () -> sample.setIterationNumber(BigInteger.valueOf(key)), () -> node.b = BigInteger.valueOf(key));
            return;
          case 1: {
            Object[] values = freshVector(Kind.VALUE_VECTOR, key, n % 3);
            SampledValueVector vector = (SampledValueVector) temporary(values[0]);
            vectorSetter(valid, node.members[0], ((Node) values[1]).elements, () -> sample.setSampledValues(vector));
            return;
          }
          default:
            if (source != null && source.node.kind == Kind.VALUE_VECTOR) {
              vectorSetterFrom(valid, node.members[0], source, () -> sample.setSampledValues((SampledValueVector) source.proxy));
            }
            return;
        }
      }
      case VALUE: {
        SampledValue value = (SampledValue) proxy;
        if (what % 2 == 0) {
          setter(valid, () -> value.setValue(key), () -> node.a = key);
        } else {
          setter(valid, () -> value.setCollectTimeMsec(BigInteger.valueOf(n)), () -> node.b = BigInteger.valueOf(n));
        }
        return;
      }
      case PROFINET: {
        ProfinetDevice device = (ProfinetDevice) proxy;
        switch (what % 4) {
          case 0:
            setter(valid, () -> device.setIpAddress(key), () -> node.a = key);
            return;
          case 1:
            setter(valid, () -> device.setDeviceName("n" + key), () -> node.s = "n" + key);
            return;
          case 2: {
            MacAddress mac = temporary(new MacAddress());
            mac.fill((short) n);
            setter(valid, () -> device.setMacAddress(mac), () -> fillMac(node.members[0], n & 0xFF));
            return;
          }
          default:
            if (source != null && source.node.kind == Kind.MAC) {
              List<Long> from = new ArrayList<>(source.node.numbers);
              setterFrom(valid, source, () -> device.setMacAddress((MacAddress) source.proxy),
                  () -> node.members[0].numbers = from);
            }
            return;
        }
      }
      case MAC: {
        MacAddress mac = (MacAddress) proxy;
        int i = n % 6;
        expect(valid, "MacAddress.set", () -> {
          mac.set(i, (short) what);
          return "";
        });
        if (valid) {
          node.numbers.set(i, (long) (what & 0xFF));
        }
        return;
      }
      case CONFIG: {
        SamplerConfiguration configuration = (SamplerConfiguration) proxy;
        switch (what % 5) {
          case 0:
            setter(valid, () -> configuration.setPeriodMilliseconds(n & 0xFFFF), () -> node.a = n & 0xFFFF);
            return;
          case 1: {
            Object[] addresses = freshVector(Kind.INDEX_VECTOR, key, n % 3);
            OdIndexVector vector = (OdIndexVector) temporary(addresses[0]);
            vectorSetter(valid, node.members[0], ((Node) addresses[1]).elements,
                () -> configuration.setTrackedAddresses(vector));
            return;
          }
          case 2:
            if (source != null && source.node.kind == Kind.INDEX_VECTOR) {
              vectorSetterFrom(valid, node.members[0], source,
                  () -> configuration.setTrackedAddresses((OdIndexVector) source.proxy));
            }
            return;
          default: {
            Node trigger = node.members[what % 5 == 3 ? 1 : 2];
            if (source != null && source.node.kind == Kind.TRIGGER && n % 2 == 0) {
              Node from = copy(source.node);
              setterFrom(valid, source, () -> {
                if (trigger == node.members[1]) {
                  configuration.setStartTrigger((SamplerTrigger) source.proxy);
                } else {
                  configuration.setStopTrigger((SamplerTrigger) source.proxy);
                }
              }, () -> assignTrigger(trigger, from));
            } else {
              SamplerTrigger fresh = temporary(trigger(key));
              setter(valid, () -> {
                if (trigger == node.members[1]) {
                  configuration.setStartTrigger(fresh);
                } else {
                  configuration.setStopTrigger(fresh);
                }
              }, () -> assignTrigger(trigger, triggerNode(key)));
            }
            return;
          }
        }
      }
      case TRIGGER: {
        SamplerTrigger trigger = (SamplerTrigger) proxy;
        if (what % 3 == 0) {
          setter(valid, () -> trigger.setValue(key), () -> node.a = key);
        } else if (what % 3 == 1 || source == null || source.node.kind != Kind.INDEX) {
          OdIndex fresh = temporary(index(key));
          setter(valid, () -> trigger.setAddress(fresh), () -> assignIndex(node.members[0], indexNode(key)));
        } else {
          Node from = copy(source.node);
          setterFrom(valid, source, () -> trigger.setAddress((OdIndex) source.proxy),
              () -> assignIndex(node.members[0], from));
        }
        return;
      }
      case MAP:
        changeMap(valid, node, (StringStringMap) proxy, what, n);
        return;
      case ENTRY: {
        @SuppressWarnings("unchecked")
        Map.Entry<String, String> entry = (Map.Entry<String, String>) proxy;
        String value = "e" + key;
        expect(valid, "Entry.setValue", () -> entry.setValue(value));
        if (valid) {
          node.mapOf.map.put(node.s, value);
        }
        return;
      }
      case BYTES:
      default:
        if (node.kind.isVector()) {
          changeVector(valid, node, proxy, source, what, n, key);
        }
    }
  }

  /**
   * A callback's argument, and every part taken from it, is lent read-only: a change is refused with
   * UnsupportedOperationException (once the call has ended, the NullPointerException of an ended object may come
   * first), and nothing changes.
   */
  private void refuse(Step step, Handle target) {
    Node node = target.node;
    if (!node.kind.isVector()) {
      return; // the records a scan shows have no setters
    }
    List<Object> vector = cast((List<?>) target.proxy);
    int size = target.isLive() ? (node.kind == Kind.BYTES ? node.numbers.size() : node.elements.size()) : 0;
    int op = step.number(0) % 8;
    if (size == 0 && (op == 2 || op == 3)) {
      op = 0;
    }
    Object fresh = newElement(node.kind, step.id * 10);
    try {
      switch (op) {
        case 0: vector.add(fresh); break;
        case 1: vector.add(0, fresh); break;
        case 2: vector.set(0, fresh); break;
        case 3: vector.remove(0); break;
        case 4: vector.clear(); break;
        case 5: vector.removeIf(e -> true); break;
        case 6: vector.addAll(0, List.of(fresh)); break;
        default: reserve(vector, 5);
      }
    } catch (UnsupportedOperationException e) {
      return;
    } catch (NullPointerException e) {
      if (target.isLive()) {
        throw mismatch("a change of an argument lent read-only raised " + e);
      }
      return;
    }
    throw mismatch("a change of handle " + target.id + ", an argument lent read-only, worked");
  }

  /** A setter of a number or text: on an ended receiver it changes nothing and raises nothing. */
  private void setter(boolean valid, Runnable set, Runnable model) {
    try {
      set.run();
    } catch (NullPointerException e) {
      throw mismatch("a setter raised " + e);
    }
    if (valid) {
      model.run();
    }
  }

  /**
   * A setter copying the object of `source`: refused with a NullPointerException when that one ended (whatever the
   * receiver is).
   */
  private void setterFrom(boolean valid, Handle source, Runnable set, Runnable model) {
    boolean sourceValid = source.isLive();
    try {
      set.run();
    } catch (NullPointerException e) {
      if (sourceValid) {
        throw mismatch("a setter raised " + e);
      }
      return;
    }
    if (!sourceValid) {
      throw mismatch("a setter took the object of ended handle " + source.id);
    }
    if (valid) {
      model.run();
    }
  }

  /** The setter of a record's member vector: the elements Java holds become copies first, then the values change. */
  private void vectorSetter(boolean valid, Node member, List<Node> values, Runnable set) {
    setter(valid, set, () -> {
      detach(member);
      member.elements.clear();
      member.elements.addAll(values);
    });
  }

  private void vectorSetterFrom(boolean valid, Node member, Handle source, Runnable set) {
    List<Node> values = new ArrayList<>();
    if (source.isLive()) {
      for (Node element : source.node.elements) {
        values.add(copy(element));
      }
    }
    if (valid) {
      detach(member); // before the setter looks at its value
    }
    setterFrom(valid, source, set, () -> {
      member.elements.clear();
      member.elements.addAll(values);
    });
  }

  private void changeMap(boolean valid, Node node, StringStringMap map, int what, int n) {
    String key = n % 8 == 0 || !valid || node.map.isEmpty()
        ? "k" + n : new ArrayList<>(node.map.keySet()).get(n % node.map.size());
    // Removals through the map and through its views: the entries of the keys removed end.
    Predicate<String> removes;
    Object answered;
    switch (what % 8) {
      case 0:
      case 1:
        answered = expect(valid, "put", () -> String.valueOf(map.put(key, "p" + what)));
        if (valid) {
          if (!answered.equals(String.valueOf(node.map.get(key)))) {
            throw mismatch("put answered " + answered);
          }
          node.map.put(key, "p" + what);
        }
        return;
      case 2:
        answered = expect(valid, "remove", () -> String.valueOf(map.remove(key)));
        removes = key::equals;
        break;
      case 3:
        answered = expect(valid, "clear", () -> {
          map.clear();
          return "";
        });
        removes = k -> true;
        break;
      case 4:
        answered = expect(valid, "keySet().remove", () -> map.keySet().remove(key));
        removes = key::equals;
        break;
      case 5:
        answered = expect(valid, "entrySet().removeIf", () -> map.entrySet().removeIf(e -> e.getKey().equals(key)));
        removes = key::equals;
        break;
      case 6: {
        String value = valid ? node.map.get(key) : null;
        answered = expect(valid, "values().removeIf", () -> map.values().removeIf(v -> v.equals(value)));
        removes = k -> node.map.get(k).equals(value);
        break;
      }
      default:
        answered = expect(valid, "keySet().retainAll", () -> map.keySet().retainAll(java.util.Set.of(key)));
        removes = k -> !k.equals(key);
    }
    if (!valid) {
      return;
    }
    List<String> removed = new ArrayList<>();
    for (String k : node.map.keySet()) {
      if (removes.test(k)) {
        removed.add(k);
      }
    }
    if (answered instanceof Boolean && (Boolean) answered != !removed.isEmpty()) {
      throw mismatch("a removal from the map answered " + answered);
    }
    if (what % 8 == 2 && !answered.equals(String.valueOf(node.map.get(key)))) {
      throw mismatch("remove answered " + answered);
    }
    for (String k : removed) {
      node.map.remove(k);
      for (Node entry : node.entries) {
        if (entry.s.equals(k)) {
          entry.ended = true;
        }
      }
    }
  }

  /** Changes a vector, as its List methods do; an object vector's elements Java holds become copies first. */
  @SuppressWarnings("unchecked")
  private void changeVector(boolean valid, Node node, Object proxy, Handle source, int what, int n, int key) {
    List<Object> vector = (List<Object>) proxy;
    Kind element = node.kind.element();
    List<Node> model = node.elements;
    int size = valid ? (node.kind == Kind.BYTES ? node.numbers.size() : model.size()) : 0;
    int op = what % 12;
    if (size >= MAX_ELEMENTS && (op == 0 || op == 1 || op == 7 || op == 10)) {
      op = 3;
    }
    if (size == 0 && (op == 2 || op == 3 || op == 11)) {
      op = 0;
    }
    int index = size == 0 ? 0 : n % size;
    boolean append = op == 0;
    switch (op) {
      case 0:
      case 1: {
        int at = op == 0 ? size : n % (size + 1);
        Object fresh = newElement(node.kind, key);
        expect(valid, "add", () -> {
          if (append) {
            vector.add(fresh);
          } else {
            vector.add(at, fresh);
          }
          return "";
        });
        if (valid) {
          detach(node);
          insert(node, at, key);
        }
        return;
      }
      case 2: {
        Object fresh = newElement(node.kind, key);
        expect(valid, "set", () -> vector.set(index, fresh));
        if (valid) {
          detach(node);
          remove(node, index);
          insert(node, index, key);
        }
        return;
      }
      case 3:
        expect(valid, "remove", () -> vector.remove(index));
        if (valid) {
          detach(node);
          remove(node, index);
        }
        return;
      case 4:
        expect(valid, "clear", () -> {
          vector.clear();
          return "";
        });
        if (valid) {
          detach(node);
          clear(node);
        }
        return;
      case 5:
        expect(valid, "reserve", () -> {
          reserve(vector, n % 40);
          return "";
        });
        if (valid) {
          detach(node);
        }
        return;
      case 6: {
        int rest = n % 3;
        boolean removes = false;
        for (int i = 0; valid && i < size; i++) {
          removes |= keyOf(node, i) % 3 == rest;
        }
        Kind kind = node.kind;
        Boolean removed = expect(valid, "removeIf", () -> vector.removeIf(e -> keyOf(e, kind) % 3 == rest));
        if (valid) {
          if (removed != removes) {
            throw mismatch("removeIf answered " + removed);
          }
          if (removes) {
            detach(node);
            for (int i = size - 1; i >= 0; i--) {
              if (keyOf(node, i) % 3 == rest) {
                remove(node, i);
              }
            }
          }
        }
        return;
      }
      case 7: {
        int count = n % 3;
        int at = n % (size + 1);
        List<Object> added = new ArrayList<>();
        for (int i = 0; i < count; i++) {
          added.add(newElement(node.kind, key + i));
        }
        expect(valid, "addAll", () -> vector.addAll(at, added));
        if (valid && count > 0) {
          detach(node);
          for (int i = 0; i < count; i++) {
            insert(node, at + i, key + i);
          }
        }
        return;
      }
      case 8: {
        int from = size == 0 ? 0 : n % (size + 1);
        int to = from + (size - from == 0 ? 0 : (n / 7) % (size - from + 1));
        expect(valid, "subList.clear", () -> {
          vector.subList(from, to).clear();
          return "";
        });
        if (valid) {
          detach(node);
          for (int i = to - 1; i >= from; i--) {
            remove(node, i);
          }
        }
        return;
      }
      case 9: {
        boolean descending = n % 2 == 0;
        Kind kind = node.kind;
        Comparator<Object> order = Comparator.comparingLong(e -> keyOf(e, kind));
        expect(valid, "sort", () -> {
          vector.sort(descending ? order.reversed() : order);
          return "";
        });
        if (valid && size > 0) {
          detach(node);
          sort(node, descending);
        }
        return;
      }
      default: {
        // An element of another handle as the value (set or add): copied in, or refused when that one ended.
        if (source == null || source.node.kind != element) {
          return;
        }
        boolean sourceValid = source.isLive();
        boolean add = op == 10;
        Node from = sourceValid ? copy(source.node) : null;
        try {
          if (add) {
            vector.add(source.proxy);
          } else {
            vector.set(index, source.proxy);
          }
        } catch (NullPointerException e) {
          if (valid && sourceValid) {
            throw mismatch("adding the element of handle " + source.id + " raised " + e);
          }
          if (valid) {
            detach(node); // the vector made its elements copies before it looked at the value
          }
          return;
        }
        if (!valid || !sourceValid) {
          throw mismatch("a change through an ended vector, or of an ended element, worked");
        }
        detach(node);
        if (add) {
          model.add(from);
        } else {
          model.set(index, from);
        }
      }
    }
  }

  private static void reserve(Object vector, int count) {
    if (vector instanceof ByteVector) {
      ((ByteVector) vector).reserve(count);
    } else if (vector instanceof SampleDataVector) {
      ((SampleDataVector) vector).reserve(count);
    } else if (vector instanceof SampledValueVector) {
      ((SampledValueVector) vector).reserve(count);
    } else if (vector instanceof ProfinetDeviceVector) {
      ((ProfinetDeviceVector) vector).reserve(count);
    } else if (vector instanceof OdIndexVector) {
      ((OdIndexVector) vector).reserve(count);
    } else {
      ((DeviceIdVector) vector).reserve(count);
    }
  }

  private Object newElement(Kind vector, int key) {
    return vector == Kind.BYTES ? (Object) (short) (key & 0xFF) : temporary(fresh(vector.element(), key));
  }

  private static void insert(Node vector, int at, int key) {
    if (vector.kind == Kind.BYTES) {
      vector.numbers.add(at, (long) (key & 0xFF));
    } else {
      vector.elements.add(at, freshNode(vector.kind.element(), key));
    }
  }

  private static void remove(Node vector, int at) {
    if (vector.kind == Kind.BYTES) {
      vector.numbers.remove(at);
    } else {
      vector.elements.remove(at);
    }
  }

  private static void clear(Node vector) {
    if (vector.kind == Kind.BYTES) {
      vector.numbers.clear();
    } else {
      vector.elements.clear();
    }
  }

  private static void sort(Node vector, boolean descending) {
    if (vector.kind == Kind.BYTES) {
      vector.numbers.sort(descending ? Comparator.reverseOrder() : Comparator.naturalOrder());
      return;
    }
    Comparator<Node> order = Comparator.comparingLong(LifetimeSequences::keyOf);
    vector.elements.sort(descending ? order.reversed() : order);
  }

  private static long keyOf(Node vector, int i) {
    return vector.kind == Kind.BYTES ? vector.numbers.get(i) : keyOf(vector.elements.get(i));
  }

  private static long keyOf(Node element) {
    return element.kind == Kind.SAMPLE ? element.b.longValue() : element.a;
  }

  private static long keyOf(Object element, Kind vector) {
    switch (vector) {
      case BYTES: return (Short) element;
      case SAMPLE_VECTOR: return ((SampleData) element).getIterationNumber().longValue();
      case VALUE_VECTOR: return ((SampledValue) element).getValue();
      case PROFINET_VECTOR: return ((ProfinetDevice) element).getIpAddress();
      case INDEX_VECTOR: return ((OdIndex) element).getIndex();
      default: return ((DeviceId) element).getDeviceId();
    }
  }

  // The model's rules.

  /**
   * The vector is about to change: each element becomes a copy of its own, with the parts taken from it (the vector
   * keeps copies of the values). An element's own vectors are not the copy's: their elements become copies as well.
   */
  private static void detach(Node vector) {
    if (vector.elements == null) {
      return;
    }
    for (int i = 0; i < vector.elements.size(); i++) {
      Node element = vector.elements.get(i);
      vector.elements.set(i, copy(element));
      element.owner = element.view; // the element's proxy owns the copy now
      movedIntoCopy(element);
    }
  }

  private static void movedIntoCopy(Node node) {
    for (Node member : node.members) {
      if (member == null) {
        continue;
      }
      if (member.kind.element() != null) {
        detach(member);
      }
      movedIntoCopy(member);
    }
  }

  /** Its owner freed it (or its call returned): it and every part of it end. */
  private static void end(Node node) {
    if (node.immortal) {
      return;
    }
    node.ended = true;
    for (Node member : node.members) {
      if (member != null) {
        end(member);
      }
    }
    if (node.elements != null) {
      for (Node element : node.elements) {
        end(element);
      }
    }
    if (node.entries != null) {
      for (Node entry : node.entries) {
        entry.ended = true;
      }
    }
  }

  /** Whether the test holds a handle (not deleted) of a part of an element of the vector. */
  private boolean holdsPartOfElement(Node vector) {
    List<Node> under = new ArrayList<>();
    for (Node element : vector.elements) {
      collect(element, under);
    }
    for (Handle handle : handles.values()) {
      if (!handle.deleted && under.stream().anyMatch(node -> node == handle.node)) {
        return true;
      }
    }
    return false;
  }

  private static void collect(Node node, List<Node> into) {
    into.add(node);
    for (Node member : node.members) {
      if (member != null) {
        collect(member, into);
      }
    }
    if (node.elements != null) {
      for (Node element : node.elements) {
        collect(element, into);
      }
    }
  }

  private void delete(Handle handle) {
    Node node = handle.node;
    if (node.kind == Kind.ENTRY) {
      return; // a map's entry has no delete()
    }
    boolean owns = node.owner == handle && !handle.deleted;
    try {
      VectorElementsTest.call(handle.proxy, "delete");
    } catch (AssertionError e) {
      if (!(e.getCause() instanceof java.lang.reflect.InvocationTargetException)) {
        throw e;
      }
      throw mismatch("delete() raised " + e.getCause().getCause());
    }
    handle.deleted = true;
    if (node.view == handle) {
      node.view = null;
    }
    if (!owns || node.ended) {
      return;
    }
    node.owner = null;
    if (node.kind.element() != null && holdsPartOfElement(node)) {
      return; // the elements Java holds keep the vector's storage
    }
    end(node);
  }

  private void drop(Handle handle) {
    forget(handle);
    if (handle.node.owner == handle) {
      handle.node.owner = null; // freed by the collector once nothing reaches it
    }
  }

  // A scan's report: the callback takes, reads, deletes and keeps what it is shown; all of it ends with the call.

  private void scan(Step step, Steps steps) {
    Object[] devices = freshVector(Kind.DEVICE_ID_VECTOR, step.id * 10, 1 + step.number(0) % 3);
    Object input = temporary(devices[0]);
    Node shown = (Node) devices[1];
    markLentToCall(shown);
    Throwable[] failure = {null};
    KvcScanBusCallback callback = new KvcScanBusCallback() {
      @Override
      public ResultVoid callback(BusScanInfo info, DeviceIdVector devicesFound, int data) {
        try {
          Handle handle = new Handle(step.id, devicesFound, shown);
          shown.view = handle;
          hold(handle);
          for (Step inner = steps.next(LifetimeSequences.this); inner != null && inner.op != Op.SCAN_END;
               inner = steps.next(LifetimeSequences.this)) {
            execute(inner, steps);
          }
        } catch (Throwable e) {
          failure[0] = e;
        }
        return new ResultVoid();
      }
    };
    List<Object> keep = new ArrayList<>(temporaries);
    temporaries.clear();
    try {
      TestBridge.scanReportsOnCallingThread(TestLibrary.addressOf(callback, KvcScanBusCallback.class),
          TestLibrary.addressOf(input), 1);
    } finally {
      temporaries.addAll(keep);
      callback.delete();
    }
    current = step;
    end(shown);
    if (failure[0] instanceof RuntimeException) {
      throw (RuntimeException) failure[0];
    }
    if (failure[0] instanceof Error) {
      throw (Error) failure[0];
    }
  }

  private static void markLentToCall(Node node) {
    node.lentToCall = true;
    for (Node member : node.members) {
      if (member != null) {
        markLentToCall(member);
      }
    }
    if (node.elements != null) {
      for (Node element : node.elements) {
        markLentToCall(element);
      }
    }
  }

  // Fresh objects of the binding, and the model's nodes of the same values.

  /** A new vector of the kind holding `size` fresh elements from `key` on, and its node. */
  private Object[] freshVector(Kind kind, int key, int size) {
    List<Object> vector = newVector(kind);
    Node node = vectorNode(kind);
    for (int i = 0; i < size; i++) {
      vector.add(temporary(fresh(kind.element(), key + i)));
      node.elements.add(freshNode(kind.element(), key + i));
    }
    return new Object[] {vector, node};
  }

  private static List<Object> newVector(Kind kind) {
    switch (kind) {
      case SAMPLE_VECTOR: return cast(new SampleDataVector());
      case VALUE_VECTOR: return cast(new SampledValueVector());
      case PROFINET_VECTOR: return cast(new ProfinetDeviceVector());
      case INDEX_VECTOR: return cast(new OdIndexVector());
      default: return cast(new DeviceIdVector());
    }
  }

  @SuppressWarnings("unchecked")
  private static List<Object> cast(List<?> vector) {
    return (List<Object>) vector;
  }

  private Object fresh(Kind kind, int key) {
    switch (kind) {
      case SAMPLE: return sample(key);
      case VALUE: return value(key);
      case PROFINET: return profinet(key);
      case INDEX: return index(key);
      default: return deviceId(key);
    }
  }

  private static Node freshNode(Kind kind, int key) {
    switch (kind) {
      case SAMPLE: return sampleNode(key);
      case VALUE: return valueNode(key);
      case PROFINET: return profinetNode(key);
      case INDEX: return indexNode(key);
      default: return deviceIdNode(key);
    }
  }

  private static Node vectorNode(Kind kind) {
    Node node = new Node(kind, 0);
    node.elements = new ArrayList<>();
    return node;
  }

  private SampleData sample(int key) {
    SampleData sample = new SampleData();
    sample.setIterationNumber(BigInteger.valueOf(key));
    SampledValueVector values = sample.getSampledValues();
    for (int i = 0; i < key % 3; i++) {
      values.add(temporary(value(key * 10 + i)));
    }
    return sample;
  }

  private static Node sampleNode(int key) {
    Node node = new Node(Kind.SAMPLE, 1);
    node.b = BigInteger.valueOf(key);
    node.members[0] = vectorNode(Kind.VALUE_VECTOR);
    for (int i = 0; i < key % 3; i++) {
      node.members[0].elements.add(valueNode(key * 10 + i));
    }
    return node;
  }

  private static SampledValue value(int key) {
    SampledValue value = new SampledValue();
    value.setValue(key);
    value.setCollectTimeMsec(BigInteger.valueOf(key % 1000));
    return value;
  }

  private static Node valueNode(int key) {
    Node node = new Node(Kind.VALUE, 0);
    node.a = key;
    node.b = BigInteger.valueOf(key % 1000);
    return node;
  }

  private static ProfinetDevice profinet(int key) {
    ProfinetDevice device = new ProfinetDevice();
    device.setIpAddress(key);
    device.setDeviceName("n" + key);
    device.getMacAddress().fill((short) key);
    return device;
  }

  private static Node profinetNode(int key) {
    Node node = new Node(Kind.PROFINET, 1);
    node.a = key;
    node.s = "n" + key;
    node.members[0] = new Node(Kind.MAC, 0);
    fillMac(node.members[0], key & 0xFF);
    return node;
  }

  private static void fillMac(Node mac, int value) {
    mac.numbers = new ArrayList<>();
    for (int i = 0; i < 6; i++) {
      mac.numbers.add((long) (value & 0xFF));
    }
  }

  private static OdIndex index(int key) {
    return new OdIndex(0x1000 + key % 0xE000, (short) (key & 0xFF));
  }

  private static Node indexNode(int key) {
    Node node = new Node(Kind.INDEX, 0);
    node.a = 0x1000 + key % 0xE000;
    node.c = key & 0xFF;
    return node;
  }

  private static void assignIndex(Node to, Node from) {
    to.a = from.a;
    to.c = from.c;
  }

  private SamplerTrigger trigger(int key) {
    SamplerTrigger trigger = new SamplerTrigger();
    trigger.setValue(key);
    trigger.setAddress(temporary(index(key)));
    return trigger;
  }

  private static Node triggerNode(int key) {
    Node node = new Node(Kind.TRIGGER, 1);
    node.a = key;
    node.members[0] = indexNode(key);
    return node;
  }

  private static void assignTrigger(Node to, Node from) {
    to.a = from.a;
    assignIndex(to.members[0], from.members[0]);
  }

  private SamplerConfiguration config(int key) {
    SamplerConfiguration configuration = new SamplerConfiguration();
    configuration.setPeriodMilliseconds(key % 1000);
    for (int i = 0; i < key % 3; i++) {
      configuration.getTrackedAddresses().add(temporary(index(key + i)));
    }
    configuration.setStartTrigger(temporary(trigger(key)));
    configuration.setStopTrigger(temporary(trigger(key + 1)));
    return configuration;
  }

  private static Node configNode(int key) {
    Node node = new Node(Kind.CONFIG, 3);
    node.a = key % 1000;
    node.members[0] = vectorNode(Kind.INDEX_VECTOR);
    for (int i = 0; i < key % 3; i++) {
      node.members[0].elements.add(indexNode(key + i));
    }
    node.members[1] = triggerNode(key);
    node.members[2] = triggerNode(key + 1);
    return node;
  }

  private DeviceId deviceId(int key) {
    ByteVector extra = temporary(new ByteVector());
    for (int i = 0; i < key % 3; i++) {
      extra.add((short) ((key + i) & 0xFF));
    }
    return new DeviceId(bus, key, "d" + key, extra, "");
  }

  private static Node deviceIdNode(int key) {
    Node node = new Node(Kind.DEVICE_ID, 1);
    node.a = key;
    node.s = "d" + key;
    Node extra = new Node(Kind.BYTES, 0);
    extra.numbers = new ArrayList<>();
    for (int i = 0; i < key % 3; i++) {
      extra.numbers.add((long) ((key + i) & 0xFF));
    }
    node.members[0] = extra;
    return node;
  }

  private static Node subEntryNode(Node entry, short sub) {
    Node node = new Node(Kind.OD_SUB_ENTRY, 0);
    node.immortal = true;
    String[] limits = {"Highest sub-index supported/8", "Lower limit/32", "Upper limit/32"};
    switch ((int) entry.a) {
      case 0x6040: node.s = "Controlword/16"; break;
      case 0x6064: node.s = "Position actual value/32"; break;
      case 0x1008: node.s = "Device name/0"; break;
      default: node.s = limits[sub];
    }
    return node;
  }

  /** A copy of the values, nothing of it taken yet. */
  private static Node copy(Node node) {
    Node copy = new Node(node.kind, node.members.length);
    copy.a = node.a;
    copy.c = node.c;
    copy.s = node.s;
    copy.b = node.b;
    copy.immortal = node.immortal;
    for (int i = 0; i < node.members.length; i++) {
      copy.members[i] = node.members[i] == null ? null : copy(node.members[i]);
    }
    if (node.elements != null) {
      copy.elements = new ArrayList<>();
      for (Node element : node.elements) {
        copy.elements.add(copy(element));
      }
    }
    if (node.numbers != null) {
      copy.numbers = new ArrayList<>(node.numbers);
    }
    return copy;
  }

  // Long runs by hand.

  /**
   * {@code <first seed> <seconds> [steps]}: runs seeds from the first on, in batches, each batch in a JVM of its own
   * started like this one; a seed whose JVM fails is shrunk, each try in a JVM of its own. {@code --replay <file>}
   * (what such a JVM is given) replays the steps listed in the file. {@code --seeds <first> <seconds> <steps>} runs
   * seeds in this JVM.
   */
  public static void main(String[] arguments) throws Exception {
    if (arguments[0].equals("--replay")) {
      List<Step> steps = new ArrayList<>();
      for (String line : Files.readAllLines(Path.of(arguments[1]))) {
        if (!line.isBlank()) {
          steps.add(Step.parse(line));
        }
      }
      run(new Replayed(steps));
      System.out.println("passed");
      System.exit(0);
    }
    if (arguments[0].equals("--seeds")) {
      long seed = Long.parseLong(arguments[1]);
      long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(Long.parseLong(arguments[2]));
      int steps = Integer.parseInt(arguments[3]);
      for (; System.nanoTime() < deadline; seed++) {
        System.out.println("running seed " + seed);
        runSeed(seed, steps);
      }
      System.out.println("next seed " + seed);
      System.exit(0);
    }
    supervise(Long.parseLong(arguments[0]), Long.parseLong(arguments[1]),
        arguments.length > 2 ? Integer.parseInt(arguments[2]) : STEPS);
  }

  private static void supervise(long seed, long seconds, int steps) throws Exception {
    long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(seconds);
    long first = seed;
    while (System.nanoTime() < deadline) {
      long slice = Math.max(1, Math.min(120, TimeUnit.NANOSECONDS.toSeconds(deadline - System.nanoTime())));
      Child child = Child.run(List.of("--seeds", String.valueOf(seed), String.valueOf(slice), String.valueOf(steps)));
      Long next = null;
      Long running = null;
      for (String line : child.lines) {
        if (line.startsWith("next seed ")) {
          next = Long.parseLong(line.substring(10));
        } else if (line.startsWith("running seed ")) {
          running = Long.parseLong(line.substring(13));
        }
      }
      if (child.exitCode == 0 && next != null && !child.sanitizerReported()) {
        seed = next;
        continue;
      }
      System.out.println(String.join("\n", child.lines));
      if (running == null) {
        throw new IllegalStateException("the JVM failed before its first seed");
      }
      shrinkInChildren(running, steps);
      System.exit(1);
    }
    System.out.println("seeds " + first + " to " + (seed - 1) + " (" + (seed - first) + " seeds of " + steps
        + " steps each) ran clean");
  }

  /** Shrinks the seed's steps, each try in a JVM of its own, and prints the shortest list found that still fails. */
  private static void shrinkInChildren(long seed, int count) throws Exception {
    prepare();
    Drawn drawn = new Drawn(seed, count);
    // The steps are drawn again here, by a run that stops before the step that failed there: the steps drawn depend
    // only on what the run holds, which a failure the JVM survives does not change.
    List<Step> all;
    try {
      run(drawn);
      all = drawn.taken;
    } catch (Throwable failure) {
      all = drawn.taken;
    }
    Predicate<List<Step>> fails = steps -> {
      try {
        Path file = Files.createTempFile("kv_lifetime", ".steps");
        try {
          Files.write(file, describe(steps).getBytes(StandardCharsets.UTF_8));
          Child child = Child.run(List.of("--replay", file.toString()));
          return child.exitCode != 0 || child.sanitizerReported();
        } finally {
          Files.deleteIfExists(file);
        }
      } catch (IOException | InterruptedException e) {
        throw new IllegalStateException(e);
      }
    };
    if (!fails.test(all)) {
      System.out.println("seed " + seed + " failed in its batch but not alone");
      return;
    }
    List<Step> shortest = shrink(all, fails);
    System.out.println("seed " + seed + " fails; the shortest sequence found that fails (" + shortest.size() + " of "
        + all.size() + " steps):\n" + describe(shortest));
  }

  /** A JVM of its own running this class, with what it printed. */
  private static final class Child {
    final List<String> lines = new ArrayList<>();
    int exitCode;

    static Child run(List<String> arguments) throws IOException, InterruptedException {
      List<String> command = new ArrayList<>(TestLibrary.childJvm(List.of(), LifetimeSequences.class));
      command.addAll(arguments);
      Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
      Child child = new Child();
      try (var reader = new java.io.BufferedReader(
          new java.io.InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8))) {
        for (String line = reader.readLine(); line != null; line = reader.readLine()) {
          child.lines.add(line);
        }
      } catch (UncheckedIOException e) {
        throw e.getCause();
      }
      child.exitCode = process.waitFor();
      return child;
    }

    boolean sanitizerReported() {
      return lines.stream().anyMatch(line -> line.contains("ERROR: AddressSanitizer") || line.contains("runtime error:"));
    }
  }
}
