package com.velquor.kelvora;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import java.util.function.LongSupplier;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Exports facing allocations that fail, and the allocations an export leaves behind, seen through the allocation
 * hook CTest preloads into this JVM and the sweeps it starts (tests/fixtures/failing_allocation.hpp).
 */
class ExportAllocationTest {
  private static final int SLICES = 8;

  @BeforeAll
  static void load() {
    TestLibrary.load();
  }

  static Stream<Arguments> slices() {
    return java.util.stream.IntStream.range(0, SLICES).mapToObj(Arguments::of);
  }

  /**
   * Every export, each of its allocations failing in turn (AllocationSweep): the JVM survives, the JNI checks report
   * nothing, and a failed allocation reaches Java as OutOfMemoryError, as it does for a constructor.
   */
  @ParameterizedTest(name = "slice {0}")
  @MethodSource("slices")
  void everyExportTurnsAFailedAllocationIntoOutOfMemoryError(int slice) throws Exception {
    List<String> lines = SweepProcess.run(AllocationSweep.class, 300, Integer.toString(slice), Integer.toString(SLICES));
    for (int i = 0; i < lines.size(); i++) {
      assertTrue(!lines.get(i).contains(AllocationSweep.UNEXPECTED), SweepProcess.callBefore(lines, i) + lines.get(i));
    }
  }

  static Stream<Arguments> callbacksOnAPluginsThread() {
    String text = "a text too long to be kept in place";
    ResultVoid answer = new ResultVoid(KvcErrorCode.OperationAborted, 3, text); // made here, not on that thread
    return Stream.of(
        Arguments.of("answers", new KvcDataTransferCallback() {
          @Override
          public ResultVoid callback(DataTransferInfo info, int data) {
            return answer;
          }
        }, 500, text),
        Arguments.of("throws", new KvcDataTransferCallback() {
          @Override
          public ResultVoid callback(DataTransferInfo info, int data) {
            throw new IllegalStateException(text);
          }
        }, 1, text));
  }

  /**
   * A plug-in's thread, attached for the upcall, has nobody to catch a C++ exception: each allocation of the upcall
   * failing in turn, the callback answers (606 where what it answered could not be copied) and throws nothing.
   */
  @ParameterizedTest(name = "{0}")
  @MethodSource("callbacksOnAPluginsThread")
  void anUpcallOnAPluginsThreadThrowsNothingWhenAnAllocationFails(
      String name, KvcDataTransferCallback callback, int code, String text) {
    for (int n = 1; ; n++) {
      ResultVoid answered =
          new ResultVoid(TestBridge.transferOnNativeThreadFailing(KvcDataTransferCallback.getCPtr(callback), n), true);
      assertFalse(TestBridge.lastNativeThreadThrew(), "allocation " + n + " failing threw into the plug-in's thread");
      assertFalse(TestBridge.lastNativeThreadStayedAttached());
      if (!TestBridge.lastNativeThreadAllocationFailed()) {
        assertEquals(code, answered.getErrorCode().swigValue());
        assertEquals(text, answered.getError());
        break;
      }
      int answeredCode = answered.getErrorCode().swigValue();
      assertTrue(answeredCode == code || answeredCode == 606, "allocation " + n + ": " + answeredCode + " " + answered.getError());
      assertTrue(n < 1000, "the upcall ends");
    }
  }

  /** A Transfer callback that answers null, which leaves NullPointerException pending. */
  static final class ReturningNull extends KvcDataTransferCallback {
    @Override
    public ResultVoid callback(DataTransferInfo info, int data) {
      return null;
    }
  }

  static Stream<Arguments> callsLeavingAnExceptionPending() {
    ReturningNull returningNull = new ReturningNull();
    KvcCallback withoutOverride = new KvcCallback();
    return Stream.of(
        Arguments.of("a null result", NullPointerException.class, (LongSupplier) () ->
            KelvoraJNI.KvcDataTransferCallback_callback(KvcDataTransferCallback.getCPtr(returningNull), returningNull, 1, 2)),
        Arguments.of("no override", RuntimeException.class, (LongSupplier) () ->
            KelvoraJNI.KvcCallback_callback(KvcCallback.getCPtr(withoutOverride), withoutOverride)));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("callsLeavingAnExceptionPending")
  void aCallThatEndsWithItsCallbacksExceptionPendingLeavesNoResultBehind(
      String name, Class<? extends RuntimeException> raised, LongSupplier call) {
    int calls = 1000;
    for (int i = 0; i < 10; i++) {
      assertThrows(raised, call::getAsLong); // anything made once (a first look-up) is made now
    }
    long before = TestBridge.allocationsLive();
    for (int i = 0; i < calls; i++) {
      assertEquals(raised, assertThrows(raised, call::getAsLong).getClass());
    }
    long left = TestBridge.allocationsLive() - before;
    assertTrue(left < calls / 10, left + " allocations left behind by " + calls + " calls");
  }
}
