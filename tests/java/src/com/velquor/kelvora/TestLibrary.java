package com.velquor.kelvora;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.stream.Stream;

/**
 * Loads the real library for one test JVM the way an application does, from a folder of its own: the accessor is
 * one per process and looks for plug-ins beside the library, so the simulated plug-in is copied there under a
 * plug-in name. CTest names the builds through system properties.
 */
final class TestLibrary {
  static final String SIM_PLUGIN_FILE = "libkelvoram_sim.so";

  private static Path folder;

  private TestLibrary() {}

  /** Loads the library (once per JVM) and the test bridge; answers the folder they are in. */
  static synchronized Path load() {
    if (folder == null) {
      try {
        folder = Files.createTempDirectory("kv_java_test");
        Path library = copy(System.getProperty("kelvora.test.library"), "libkelvora_java.so");
        copy(System.getProperty("kelvora.test.simPlugin"), SIM_PLUGIN_FILE);
        Runtime.getRuntime().addShutdownHook(new Thread(TestLibrary::removeFolder));
        System.setProperty("com.velquor.kelvora.library", library.toString());
        System.load(Path.of(System.getProperty("kelvora.test.bridge")).toAbsolutePath().toString());
        KelvoraJNI.class.getName();
        new OdIndex().delete(); // runs the glue class's initialiser
      } catch (IOException e) {
        throw new UncheckedIOException(e);
      }
    }
    return folder;
  }

  /** The native address a proxy object holds (its class's getCPtr). */
  static long addressOf(Object proxy) {
    return addressOf(proxy, proxy.getClass());
  }

  /** The native address of a proxy object as an object of the class (a base class of its own, or its own). */
  static long addressOf(Object proxy, Class<?> type) {
    try {
      java.lang.reflect.Method getCPtr = type.getDeclaredMethod("getCPtr", type);
      getCPtr.setAccessible(true);
      return (long) getCPtr.invoke(null, proxy);
    } catch (ReflectiveOperationException e) {
      throw new IllegalStateException(type + " holds no native address", e);
    }
  }

  /**
   * The accessor, or one of its process-wide services, when the class is one of theirs: the only objects of those
   * classes there are. Null for any other class.
   */
  static Object processWideObject(Class<?> type) {
    KelvoraAccessor accessor = Kelvora.getKelvoraAccessor();
    if (type == KelvoraAccessor.class) {
      return accessor;
    }
    if (type == KelvoraAccessorEx.class) {
      return Kelvora.getKelvoraAccessorEx();
    }
    if (type == OdLibrary.class) {
      return accessor.getObjectDictionaryLibrary();
    }
    if (type == ProfinetDCP.class) {
      return accessor.getProfinetDCP();
    }
    if (type == SamplerInterface.class) {
      return accessor.getSamplerInterface();
    }
    return null;
  }

  /**
   * The command that runs `main` with the arguments in a JVM of its own, started as this one is: under -Xcheck:jni,
   * with the builds and the class path CTest named, and the JVM options given.
   */
  static List<String> childJvm(List<String> options, Class<?> main, String... arguments) {
    List<String> command = new ArrayList<>();
    command.add(Path.of(System.getProperty("java.home"), "bin", "java").toString());
    command.add("-Xcheck:jni");
    command.addAll(options);
    for (String property : new String[] {"kelvora.test.library", "kelvora.test.simPlugin", "kelvora.test.bridge"}) {
      command.add("-D" + property + "=" + System.getProperty(property));
    }
    command.add("-cp");
    command.add(System.getProperty("kelvora.test.classpath"));
    command.add(main.getName());
    command.addAll(List.of(arguments));
    return command;
  }

  /**
   * Runs the collector until the object the reference refers to is collected, if nothing but the binding holds it
   * (the caller dropped it): a few times at most, as the binding may well keep it.
   */
  static void collect(java.lang.ref.WeakReference<?> dropped) {
    for (int i = 0; i < 5 && dropped.get() != null; i++) {
      System.gc();
    }
  }

  static String simPluginPath() {
    return load().resolve(SIM_PLUGIN_FILE).toString();
  }

  private static Path copy(String from, String name) throws IOException {
    return Files.copy(Path.of(from), folder.resolve(name), StandardCopyOption.REPLACE_EXISTING);
  }

  private static void removeFolder() {
    try (Stream<Path> paths = Files.walk(folder)) {
      paths.sorted(Comparator.reverseOrder()).forEach(path -> path.toFile().delete());
    } catch (IOException e) {
      // a leftover temporary folder is harmless
    }
  }
}
