package com.velquor.kelvora;

import java.util.ArrayList;
import java.util.List;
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
    SweepProcess.run(NullSweep.class, 120, mode, Integer.toString(slice), Integer.toString(SLICES));
  }
}
