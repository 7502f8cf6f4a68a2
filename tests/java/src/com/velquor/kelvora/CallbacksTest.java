package com.velquor.kelvora;

import static com.velquor.kelvora.ValueTypesTest.assertNullPointer;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.math.BigInteger;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** Callbacks implemented in Java, called on the Java thread and on native threads the binding attaches. */
class CallbacksTest {
  @BeforeAll
  static void load() {
    TestLibrary.load();
  }

  /** Answers a fixed result, or throws what it is given, and remembers every call. */
  static class Transfer extends KvcDataTransferCallback {
    final List<String> calls = new ArrayList<>();
    final List<Thread> threads = new ArrayList<>();
    RuntimeException failure;
    ResultVoid answer = new ResultVoid();
    int disconnects;

    @Override
    public ResultVoid callback(DataTransferInfo info, int data) {
      calls.add(info.swigValue() + ":" + data);
      threads.add(Thread.currentThread());
      if (failure != null) {
        throw failure;
      }
      return answer;
    }

    @Override
    protected void swigDirectorDisconnect() {
      disconnects++;
      super.swigDirectorDisconnect();
    }
  }

  @Test
  void callbackOnTheJavaThreadAnswersAndThrows() {
    Transfer transfer = new Transfer();
    transfer.answer = new ResultVoid(KvcErrorCode.OperationAborted, 3, "stop");
    long director = KvcDataTransferCallback.getCPtr(transfer);
    long result = KelvoraJNI.KvcDataTransferCallback_callback(director, transfer, 7, 42);
    assertEquals(500, KelvoraJNI.Result_getErrorCode(result, null));
    assertEquals("stop", KelvoraJNI.Result_getError(result, null));
    KelvoraJNI.delete_ResultVoid(result);
    assertEquals(List.of("7:42"), transfer.calls);
    assertEquals(Thread.currentThread(), transfer.threads.get(0));

    transfer.failure = new IllegalStateException("x");
    IllegalStateException again =
        assertThrows(IllegalStateException.class, () -> KelvoraJNI.KvcDataTransferCallback_callback(director, transfer, 0, 0));
    assertEquals("x", again.getMessage());

    transfer.failure = new IllegalStateException();
    assertEquals(
        "Unspecified DirectorException message",
        assertThrows(IllegalStateException.class, () -> KelvoraJNI.KvcDataTransferCallback_callback(director, transfer, 0, 0))
            .getMessage());

    transfer.failure = null;
    transfer.answer = null;
    assertNullPointer(
        "Unexpected null return for type kvc::ResultVoid", () -> KelvoraJNI.KvcDataTransferCallback_callback(director, transfer, 0, 0));
  }

  /** An exception class of the application's own, found by its name like any other. */
  static final class Refused extends RuntimeException {
    Refused(String message) {
      super(message);
    }
  }

  static Stream<Arguments> thrownFromCallbacks() {
    List<Arguments> cases = new ArrayList<>();
    for (String message : new String[] {"emoji \uD83D\uDE00 ", "before\u0000after", "caf\u00E9 \u20AC", "plain"}) {
      cases.add(Arguments.of(new IllegalStateException(message)));
      cases.add(Arguments.of(new Refused(message)));
    }
    return cases.stream();
  }

  @ParameterizedTest
  @MethodSource("thrownFromCallbacks")
  void aCallbacksExceptionComesBackWithItsClassAndExactMessage(RuntimeException thrown) {
    Transfer transfer = new Transfer();
    transfer.failure = thrown;
    long director = KvcDataTransferCallback.getCPtr(transfer);
    RuntimeException again =
        assertThrows(RuntimeException.class, () -> KelvoraJNI.KvcDataTransferCallback_callback(director, transfer, 0, 0));
    assertEquals(thrown.getClass(), again.getClass());
    assertEquals(thrown.getMessage(), again.getMessage());

    // On a plug-in's thread the message becomes the callback's error text, just as exactly.
    ResultVoid answered = new ResultVoid(TestBridge.transferOnNativeThread(director, 1, 50), true);
    assertEquals(thrown.getMessage(), answered.getError());
  }

  /** Returns null, or throws, on every call. */
  static Stream<Arguments> failingCallbacks() {
    return Stream.of(
        Arguments.of("returns null", new Transfer() {
          {
            answer = null;
          }
        }),
        Arguments.of("throws", new Transfer() {
          {
            failure = new IllegalStateException("no");
          }
        }));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("failingCallbacks")
  void manyFailingUpcallsInOneNativeCallFreeTheirLocalReferences(String name, Transfer transfer) {
    // Each upcall that left a local reference behind would fill the native call's frame: -Xcheck:jni warns past 32.
    int failures;
    try {
      failures = TestBridge.transferOnCallingThread(KvcDataTransferCallback.getCPtr(transfer), 250);
    } catch (NullPointerException e) {
      assertEquals("Unexpected null return for type kvc::ResultVoid", e.getMessage());
      failures = 0;
    }
    assertEquals(250, transfer.calls.size());
    assertEquals(transfer.failure != null ? 250 : 0, failures);
  }

  @Test
  void callbackWithoutOverrideAnswersSuccessAndRaisesOnReturn() {
    KvcScanBusCallback base = new KvcScanBusCallback();
    DeviceIdVector found = new DeviceIdVector();
    long[] result = new long[1];
    RuntimeException raised =
        assertThrows(
            RuntimeException.class,
            () ->
                result[0] =
                    KelvoraJNI.KvcScanBusCallback_callback(
                        KvcScanBusCallback.getCPtr(base), base, 1, DeviceIdVector.getCPtr(found), found, 0));
    assertEquals("Attempted to invoke pure virtual method kvc::KvcScanBusCallback::callback.", raised.getMessage());
    assertNullPointer(
        "std::vector< kvc::DeviceId > const & is null",
        () -> KelvoraJNI.KvcScanBusCallback_callback(KvcScanBusCallback.getCPtr(base), base, 1, 0, null, 0));
  }

  @Test
  void loggingCallbackArgumentsAreCheckedInOrder() {
    KvcLoggingCallback logging = new KvcLoggingCallback() {
      @Override
      public void callback(String payload, String formatted, String loggerName, long level, BigInteger time, long thread) {}
    };
    long l = KvcLoggingCallback.getCPtr(logging);
    assertNullPointer("null string", () -> KelvoraJNI.KvcLoggingCallback_callback(l, logging, "p", null, null, 1, null, 0));
    assertNullPointer("BigInteger null", () -> KelvoraJNI.KvcLoggingCallback_callback(l, logging, "p", "f", "n", 1, null, 0));
    assertNullPointer(
        "kvc::ResultVoid const & is null",
        () -> KelvoraJNI.SamplerNotify_notify(SamplerNotify.getCPtr(new SamplerNotify()), null, 0, null, 0, 0, null, 0));
  }

  @Test
  void callbackOnANativeThreadIsAttachedThenDetached() {
    Transfer transfer = new Transfer();
    ResultVoid answered =
        new ResultVoid(TestBridge.transferOnNativeThread(KvcDataTransferCallback.getCPtr(transfer), 1, 50), true);
    assertFalse(answered.hasError());
    assertEquals(List.of("1:50"), transfer.calls);
    assertNotEquals(Thread.currentThread(), transfer.threads.get(0));
    assertFalse(TestBridge.lastNativeThreadStayedAttached(), "the binding detaches what it attached");
  }

  @Test
  void failureOnANativeThreadBecomesTheCallbacksErrorResult() {
    Transfer transfer = new Transfer();
    transfer.failure = new IllegalStateException("device gone");
    ResultVoid answered =
        new ResultVoid(TestBridge.transferOnNativeThread(KvcDataTransferCallback.getCPtr(transfer), 1, 50), true);
    assertFalse(TestBridge.lastNativeThreadThrew(), "nothing is thrown into the plug-in's thread");
    assertEquals(1, answered.getErrorCode().swigValue());
    assertEquals("device gone", answered.getError());
    assertFalse(TestBridge.lastNativeThreadStayedAttached());

    // Without an override the upcall's exception has nobody to go to on that thread: it is reported, not left.
    KvcDataTransferCallback base = new KvcDataTransferCallback();
    ResultVoid defaulted = new ResultVoid(TestBridge.transferOnNativeThread(KvcDataTransferCallback.getCPtr(base), 1, 1), true);
    assertFalse(defaulted.hasError());
    assertFalse(TestBridge.lastNativeThreadThrew());
  }

  @Test
  void anEarlierPendingFailureIsNotTakenForTheNextCallbacks() {
    // The first upcall leaves its exception pending for this native call; the next one must still run and answer.
    KvcLoggingCallback base = new KvcLoggingCallback();
    List<String> seen = new ArrayList<>();
    KvcLoggingCallback logging = new KvcLoggingCallback() {
      @Override
      public void callback(String payload, String formatted, String loggerName, long level, BigInteger time, long thread) {
        seen.add(payload);
      }
    };
    RuntimeException raised =
        assertThrows(
            RuntimeException.class,
            () -> TestBridge.logThroughBoth(KvcLoggingCallback.getCPtr(base), KvcLoggingCallback.getCPtr(logging), "two"));
    assertEquals("Attempted to invoke pure virtual method kvc::KvcLoggingCallback::callback.", raised.getMessage());
    assertEquals(List.of("two"), seen, "the second callback ran although the first left its failure pending");
  }

  @Test
  void deletingAConnectedDirectorDisconnectsItOnce() {
    Transfer transfer = new Transfer();
    transfer.delete();
    assertEquals(1, transfer.disconnects);
    transfer.delete();
    assertEquals(1, transfer.disconnects);
  }

  @Test
  void ownershipChangesOnlyWhenItMoves() {
    Transfer transfer = new Transfer();
    long director = KvcDataTransferCallback.getCPtr(transfer);
    KelvoraJNI.KvcDataTransferCallback_change_ownership(transfer, director, true); // already weak: nothing changes
    KelvoraJNI.KvcDataTransferCallback_director_connect(transfer, director, true, false); // a second connect is ignored
    KelvoraJNI.KvcDataTransferCallback_change_ownership(transfer, director, false); // strong now
    KelvoraJNI.KvcDataTransferCallback_change_ownership(null, 0, false);
    long result = KelvoraJNI.KvcDataTransferCallback_callback(director, transfer, 2, 3);
    KelvoraJNI.delete_ResultVoid(result);
    assertEquals(List.of("2:3"), transfer.calls);
    KelvoraJNI.KvcDataTransferCallback_change_ownership(transfer, director, true);
    transfer.delete();
  }
}
