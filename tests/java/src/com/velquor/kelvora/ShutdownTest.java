package com.velquor.kelvora;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * A JVM that ends while a plug-in's thread delivers sampler notifications ends (SamplingAtExit in a JVM of its own):
 * the plug-in's thread is not left attaching for good while the plug-in's teardown waits for it. The deadline is on
 * the child process, not a measure of speed.
 */
class ShutdownTest {
  private static final String[] JNI_COMPLAINTS = {"WARNING in native method", "FATAL ERROR in native method",
      "WARNING: JNI", "Exception in thread"};

  @ParameterizedTest(name = "{0}")
  @ValueSource(strings = {"exit", "return"})
  void theJvmEndsDuringASamplerRun(String how) throws Exception {
    Process process = new ProcessBuilder(command(how)).redirectErrorStream(true).start();
    List<String> lines = new ArrayList<>();
    Thread reader = new Thread(() -> {
      try (BufferedReader output =
          new BufferedReader(new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8))) {
        for (String line = output.readLine(); line != null; line = output.readLine()) {
          synchronized (lines) {
            lines.add(line);
            lines.notifyAll();
          }
        }
      } catch (java.io.IOException e) {
        // the process is gone
      }
    });
    reader.setDaemon(true);
    reader.start();
    try {
      synchronized (lines) {
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(60);
        while (!lines.contains(SamplingAtExit.SAMPLING) && process.isAlive() && System.nanoTime() < deadline) {
          lines.wait(100);
        }
        if (!lines.contains(SamplingAtExit.SAMPLING)) {
          fail("the program did not get to sample:\n" + String.join("\n", lines));
        }
      }
      // A hang never ends; a JVM shutting down under the sanitizers on a loaded machine may take many seconds.
      if (!process.waitFor(60, TimeUnit.SECONDS)) {
        fail("the JVM did not end within 60 s of " + how);
      }
    } finally {
      process.destroyForcibly();
    }
    reader.join(5000);
    synchronized (lines) {
      assertEquals(0, process.exitValue(), String.join("\n", lines));
      for (String complaint : JNI_COMPLAINTS) {
        assertFalse(lines.stream().anyMatch(line -> line.contains(complaint)), String.join("\n", lines));
      }
    }
  }

  private static List<String> command(String how) {
    return TestLibrary.childJvm(List.of(), SamplingAtExit.class, how);
  }
}
