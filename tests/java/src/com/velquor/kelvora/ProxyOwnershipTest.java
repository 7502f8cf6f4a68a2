package com.velquor.kelvora;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.math.BigInteger;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.function.Supplier;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;

/**
 * Who frees the native object behind a proxy: delete() at once, the collector what the application forgot, nothing
 * for a lent object, and nothing through finalisation.
 */
class ProxyOwnershipTest {
  private static final int PAYLOAD = 64 * 1024;

  @BeforeAll
  static void load() {
    TestLibrary.load();
  }

  /**
   * A finalisable proxy goes through the one finalizer thread even after delete(): an application reading at full
   * speed fills the heap with proxies waiting for it. No class of the binding may be finalisable.
   */
  @Test
  void noClassOfTheBindingIsFinalisable() throws Exception {
    File jar = new File(KelvoraJNI.class.getProtectionDomain().getCodeSource().getLocation().toURI());
    List<String> finalisable = new ArrayList<>();
    int classes = 0;
    try (JarFile file = new JarFile(jar)) {
      for (JarEntry entry : Collections.list(file.entries())) {
        String name = entry.getName();
        if (!name.startsWith("com/velquor/kelvora/") || !name.endsWith(".class")) {
          continue;
        }
        Class<?> type = Class.forName(name.replace('/', '.').replace(".class", ""), false, KelvoraJNI.class.getClassLoader());
        classes++;
        try {
          type.getDeclaredMethod("finalize");
          finalisable.add(type.getName());
        } catch (NoSuchMethodException expected) {
          // not finalisable
        }
      }
    }
    assertTrue(classes > 50, "the binding's jar was read: " + jar);
    assertEquals(List.of(), finalisable);
  }

  /** One kind of owning proxy, with about how many native bytes each holds. */
  private static final class Owner {
    final String kind;
    final int count;
    final long bytesEach;
    final Supplier<Object> make;

    Owner(String kind, int count, long bytesEach, Supplier<Object> make) {
      this.kind = kind;
      this.count = count;
      this.bytesEach = bytesEach;
      this.make = make;
    }
  }

  private static final String TEXT = "x".repeat(PAYLOAD);

  static final class Logging extends KvcLoggingCallback {
    @Override
    public void callback(String payload, String formatted, String loggerName, long level, BigInteger time, long thread) {}
  }

  private static List<Owner> owners() {
    return List.of(
        new Owner("a result (a derived class)", 400, PAYLOAD, () -> new ResultString(TEXT, false)),
        new Owner("a vector (a class of its own)", 400, PAYLOAD, () -> new ByteVector(PAYLOAD, (short) 7)),
        // A director is small: many of them. Its cleanup must not hold the Java object, or it is never collected.
        new Owner("a director", 50_000, 24, Logging::new));
  }

  /**
   * What the application drops without delete() is freed once the collector finds its proxy unreachable, directors
   * included.
   */
  @Test
  void theCollectorFreesWhatTheApplicationForgot() throws InterruptedException {
    for (Owner owner : owners()) {
      long expected = owner.count * owner.bytesEach;
      long before = 0;
      long grown = 0;
      List<Object> held = new ArrayList<>();
      // The JVM allocates and frees beside them: about their size is enough to see them, in one of a few tries.
      for (int attempt = 0; attempt < 3 && grown < expected / 2; attempt++) {
        held = null;
        settle();
        before = TestBridge.nativeHeapBytes();
        held = new ArrayList<>();
        for (int i = 0; i < owner.count; i++) {
          held.add(owner.make.get());
        }
        grown = TestBridge.nativeHeapBytes() - before;
      }
      assertTrue(grown >= expected / 2, owner.kind + ": the objects hold native memory (" + grown + " bytes)");
      held = null;
      // Freeing a director calls into the JVM a few times, checked under -Xcheck:jni: give the cleaner time.
      long left = grown;
      long deadline = System.nanoTime() + 30_000_000_000L;
      while (left > grown / 3 && System.nanoTime() < deadline) {
        System.gc();
        Thread.sleep(50);
        left = TestBridge.nativeHeapBytes() - before;
      }
      assertTrue(left <= grown / 3, owner.kind + ": " + left + " of " + grown + " bytes still held after collection");
    }
  }

  @Test
  void deleteFreesAtOnceAndOnlyOnce() {
    int size = 64 * PAYLOAD;
    // The JVM's own threads (the compilers, the collector) allocate beside the test, more so on a loaded machine: one
    // of a few tries must see the vector's bytes go.
    long freed = 0;
    for (int attempt = 0; attempt < 5 && freed < size * 3 / 4; attempt++) {
      ByteVector vector = new ByteVector(size, (short) 1);
      long before = TestBridge.nativeHeapBytes();
      vector.delete();
      freed = before - TestBridge.nativeHeapBytes();
      vector.delete();
      assertEquals(0, ByteVector.getCPtr(vector));
    }
    assertTrue(freed >= size * 3 / 4, "freed by delete(), without the collector: " + freed + " bytes");
  }

  /** Lent objects live inside their holder or for the process: deleting their proxies frees nothing. */
  @Test
  void aLentObjectIsNeverFreedFromJava() {
    KelvoraAccessor accessor = Kelvora.getKelvoraAccessor();
    long address = KelvoraAccessor.getCPtr(accessor);
    accessor.delete();
    KelvoraAccessor again = Kelvora.getKelvoraAccessor();
    assertEquals(address, KelvoraAccessor.getCPtr(again));
    assertFalse(again.getObjectDictionaryLibrary() == null);

    ByteVector extra = new ByteVector(3, (short) 5);
    DeviceId id = new DeviceId(new BusHardwareId(), 1, "drive", extra, "");
    id.getExtraId().delete();
    assertEquals(3, id.getExtraId().size(), "the member is still the identifier's");
    id.delete();
  }

  /** A part of an object, built and used after the object's delete(). */
  private static final class Part {
    final String kind;
    final String deleted;
    final Supplier<Executable> useAfterDelete;

    Part(String kind, String deleted, Supplier<Executable> useAfterDelete) {
      this.kind = kind;
      this.deleted = deleted;
      this.useAfterDelete = useAfterDelete;
    }
  }

  private static ResultSampleDataArray samples() {
    SampleData sample = new SampleData();
    sample.getSampledValues().add(new SampledValue());
    return new ResultSampleDataArray(new SampleDataVector(new SampleData[] {sample}));
  }

  private static List<Part> parts() {
    return List.of(
        new Part("a member", "std::vector< uint8_t >", () -> {
          DeviceId id = new DeviceId(new BusHardwareId(), 1, "drive", new ByteVector(3, (short) 5), "");
          ByteVector extra = id.getExtraId();
          id.delete();
          return extra::size;
        }),
        new Part("a member of a member", "kvc::OdIndex", () -> {
          SamplerConfiguration configuration = new SamplerConfiguration();
          OdIndex address = configuration.getStartTrigger().getAddress();
          configuration.delete();
          return address::getIndex;
        }),
        new Part("a result's payload", "std::vector< kvc::SampleData >", () -> {
          ResultSampleDataArray result = samples();
          SampleDataVector payload = result.getResult();
          result.delete();
          return payload::size;
        }),
        new Part("an element of a result's payload", "kvc::SampleData", () -> {
          ResultSampleDataArray result = samples();
          SampleData sample = result.getResult().get(0);
          result.delete();
          return sample::getIterationNumber;
        }),
        new Part("an element of an element's vector", "kvc::SampledValue", () -> {
          ResultSampleDataArray result = samples();
          SampledValue value = result.getResult().get(0).getSampledValues().get(0);
          result.delete();
          return value::getValue;
        }),
        // A view the application deleted and took again still answers for what it lent.
        new Part("an element lent by a payload deleted and taken again", "kvc::SampleData", () -> {
          ResultSampleDataArray result = samples();
          SampleDataVector payload = result.getResult();
          SampleData sample = payload.get(0);
          payload.delete();
          result.getResult().size();
          result.delete();
          return sample::getIterationNumber;
        }),
        new Part("a member lent by an element deleted and taken again", "std::vector< kvc::SampledValue >", () -> {
          ResultSampleDataArray result = samples();
          SampleData sample = result.getResult().get(0);
          SampledValueVector values = sample.getSampledValues();
          sample.delete();
          result.getResult().get(0).getIterationNumber();
          result.delete();
          return values::size;
        }),
        new Part("a member of a Profinet scan's device", "std::array< uint8_t,6 >", () -> {
          ResultProfinetDevices result = new ResultProfinetDevices(new ProfinetDeviceVector(new ProfinetDevice[] {new ProfinetDevice()}));
          MacAddress mac = result.getResult().get(0).getMacAddress();
          result.delete();
          return () -> mac.get(0);
        }));
  }

  /**
   * A lent object lives inside its holder: once the holder's delete() freed it, using the lent object raises what a
   * deleted proxy raises, at any depth, instead of reading freed memory.
   */
  @Test
  void aPartOfADeletedObjectRaisesWhatADeletedProxyRaises() {
    for (Part part : parts()) {
      NullPointerException thrown = assertThrows(NullPointerException.class, part.useAfterDelete.get(), part.kind);
      // A const member names the type with its const.
      assertTrue(thrown.getMessage().startsWith("Attempt to use a deleted " + part.deleted), part.kind + ": " + thrown.getMessage());
    }
  }

  /** What a result only names (a dictionary's entry) lives elsewhere: deleting the result leaves it usable. */
  @Test
  void anObjectAResultNamesOutlivesTheResult() {
    ObjectEntry entry = new ObjectEntry();
    ResultObjectEntry result = new ResultObjectEntry(entry);
    ObjectEntry named = result.getResult();
    result.delete();
    assertEquals(entry.getIndex(), named.getIndex());
  }

  /** A director handed to the native side stays there, however the Java side forgets it, until the native side frees it. */
  @Test
  void aDirectorHandedToTheNativeSideIsFreedThereOnly() throws InterruptedException {
    List<String> calls = Collections.synchronizedList(new ArrayList<>());
    KvcDataTransferCallback transfer = new KvcDataTransferCallback() {
      @Override
      public ResultVoid callback(DataTransferInfo info, int data) {
        calls.add(info.swigValue() + ":" + data);
        return new ResultVoid();
      }
    };
    long director = KvcDataTransferCallback.getCPtr(transfer);
    transfer.swigReleaseOwnership();
    transfer = null;
    for (int i = 0; i < 3; i++) {
      System.gc();
      Thread.sleep(20);
    }
    KelvoraJNI.delete_ResultVoid(KelvoraJNI.KvcDataTransferCallback_callback(director, null, 2, 3));
    assertEquals(List.of("2:3"), calls, "the director and its Java object are alive");
    KelvoraJNI.delete_KvcDataTransferCallback(director); // the native side frees it; Java must not again
    for (int i = 0; i < 3; i++) {
      System.gc();
      Thread.sleep(20);
    }
  }

  /** Lets earlier garbage go, so that a measurement sees only its own objects. */
  private static void settle() {
    for (int i = 0; i < 3; i++) {
      System.gc();
      try {
        Thread.sleep(20);
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
      }
    }
  }
}
