package com.velquor.kelvora;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Every native method of the glue class called with null and zero arguments (NullSweep), a slice of them per JVM
 * under -Xcheck:jni: the JVM survives every call, each call returns or throws a Java exception, and the JNI checks
 * report nothing. A JVM that dies is reported with the method it was calling.
 */
class NullSweepTest {
  private static final int SLICES = 8;
  private static final String[] JNI_COMPLAINTS = {"WARNING in native method", "FATAL ERROR in native method",
      "WARNING: JNI", "handler modified!", "Exception in thread"};

  static Stream<Arguments> slices() {
    List<Arguments> slices = new ArrayList<>();
    for (String mode : new String[] {"zero", "receiver"}) {
      for (int slice = 0; slice < SLICES; slice++) {
        slices.add(Arguments.of(mode, slice));
      }
    }
    return slices.stream();
  }

  @ParameterizedTest(name = "{0} arguments, slice {1}")
  @MethodSource("slices")
  void everyCallReturnsOrThrowsAJavaException(String mode, int slice) throws Exception {
    Process process = new ProcessBuilder(command(mode, slice)).redirectErrorStream(true).start();
    String output;
    try (var stream = process.getInputStream()) {
      output = new String(stream.readAllBytes(), StandardCharsets.UTF_8);
    }
    assertTrue(process.waitFor(120, TimeUnit.SECONDS), "the sweep ends");
    List<String> lines = output.lines().toList();
    String lastCall = lines.stream().filter(line -> line.startsWith("call ")).reduce((a, b) -> b).orElse("no call");
    if (process.exitValue() != 0 || lines.isEmpty() || !lines.get(lines.size() - 1).equals(NullSweep.DONE)) {
      fail("the JVM did not survive " + lastCall + " (exit " + process.exitValue() + "):\n" + tail(lines));
    }
    for (String complaint : JNI_COMPLAINTS) {
      for (int i = 0; i < lines.size(); i++) {
        if (lines.get(i).contains(complaint)) {
          fail("JNI check complained during " + callBefore(lines, i) + ":\n" + lines.get(i));
        }
      }
    }
    assertEquals(NullSweep.DONE, lines.get(lines.size() - 1));
  }

  private static List<String> command(String mode, int slice) {
    return TestLibrary.childJvm(
        List.of("-XX:ErrorFile=" + Path.of(System.getProperty("java.io.tmpdir"), "kv_null_sweep_%p.log")),
        NullSweep.class, mode, Integer.toString(slice), Integer.toString(SLICES));
  }

  private static String callBefore(List<String> lines, int index) {
    for (int i = index; i >= 0; i--) {
      if (lines.get(i).startsWith("call ")) {
        return lines.get(i);
      }
    }
    return "loading";
  }

  private static String tail(List<String> lines) {
    return String.join("\n", lines.subList(Math.max(0, lines.size() - 30), lines.size()));
  }
}
