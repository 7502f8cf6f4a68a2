package com.velquor.kelvora;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * Runs a sweep (a main class that prints "call NAME" before each call and {@link #DONE} at its end) in a JVM of its
 * own under -Xcheck:jni, with the properties that load the test library and the environment of this JVM: fails when
 * that JVM does not survive, or when the JNI checks or an uncaught exception complain, naming the call it was in.
 */
final class SweepProcess {
  static final String DONE = "sweep done";

  private static final String[] JNI_COMPLAINTS = {"WARNING in native method", "FATAL ERROR in native method",
      "WARNING: JNI", "handler modified!", "Exception in thread"};

  private SweepProcess() {}

  /** The sweep's output lines, once it has passed those checks. */
  static List<String> run(Class<?> sweep, int seconds, String... arguments) throws IOException, InterruptedException {
    Path outputFile = Files.createTempFile("kv_sweep", ".out");
    List<String> lines;
    boolean ended;
    Process process = new ProcessBuilder(command(sweep, arguments)).redirectErrorStream(true)
        .redirectOutput(outputFile.toFile()).start();
    try {
      ended = process.waitFor(seconds, TimeUnit.SECONDS);
      if (!ended) {
        process.destroyForcibly().waitFor();
      }
      lines = Files.readAllLines(outputFile, StandardCharsets.UTF_8);
    } finally {
      Files.deleteIfExists(outputFile);
    }
    String lastCall = lines.stream().filter(line -> line.startsWith("call ")).reduce((a, b) -> b).orElse("no call");
    assertTrue(ended, () -> "the sweep did not end within " + seconds + " s, during " + lastCall + ":\n" + tail(lines));
    if (process.exitValue() != 0 || lines.isEmpty() || !lines.get(lines.size() - 1).equals(DONE)) {
      fail("the JVM did not survive " + lastCall + " (exit " + process.exitValue() + "):\n" + tail(lines));
    }
    for (String complaint : JNI_COMPLAINTS) {
      for (int i = 0; i < lines.size(); i++) {
        if (lines.get(i).contains(complaint)) {
          fail("JNI check complained during " + callBefore(lines, i) + ":\n" + lines.get(i));
        }
      }
    }
    assertEquals(DONE, lines.get(lines.size() - 1));
    return lines;
  }

  /** The "call" line before the line at the index. */
  static String callBefore(List<String> lines, int index) {
    for (int i = index; i >= 0; i--) {
      if (lines.get(i).startsWith("call ")) {
        return lines.get(i);
      }
    }
    return "loading";
  }

  private static List<String> command(Class<?> sweep, String... arguments) {
    return TestLibrary.childJvm(
        List.of("-XX:ErrorFile=" + Path.of(System.getProperty("java.io.tmpdir"), "kv_sweep_%p.log")), sweep, arguments);
  }

  private static String tail(List<String> lines) {
    return String.join("\n", lines.subList(Math.max(0, lines.size() - 30), lines.size()));
  }
}
