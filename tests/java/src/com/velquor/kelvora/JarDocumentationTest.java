package com.velquor.kelvora;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.lang.reflect.Method;
import java.lang.reflect.Parameter;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.jar.JarFile;
import java.util.regex.Pattern;
import java.util.stream.Collectors;
import java.util.zip.ZipEntry;
import org.junit.jupiter.api.Test;

/**
 * What a Java developer gets beside the binding's jar: the C++ parameter names in its classes, its Javadoc and its
 * sources. Nothing here loads the library: reflection does not initialise the classes it looks at.
 */
class JarDocumentationTest {
  /** A method of the binding with the parameter names its C++ declaration gives. */
  record Named(Class<?> owner, String method, Class<?>[] types, String[] names) {}

  private static final Named[] CHOSEN = {
    new Named(KvcScanBusCallback.class, "callback", new Class<?>[] {BusScanInfo.class, DeviceIdVector.class, int.class},
        new String[] {"info", "devicesFound", "data"}),
    new Named(KvcDataTransferCallback.class, "callback", new Class<?>[] {DataTransferInfo.class, int.class},
        new String[] {"info", "data"}),
    new Named(KvcLoggingCallback.class, "callback",
        new Class<?>[] {String.class, String.class, String.class, long.class, BigInteger.class, long.class},
        new String[] {"payload", "formatted", "loggerName", "level", "timeSinceEpoch", "threadId"}),
    new Named(SamplerNotify.class, "notify",
        new Class<?>[] {ResultVoid.class, SamplerState.class, SampleDataVector.class, long.class},
        new String[] {"lastError", "samplerState", "sampleDatas", "applicationData"}),
    new Named(KelvoraAccessor.class, "writeNumber",
        new Class<?>[] {DeviceHandle.class, long.class, OdIndex.class, long.class},
        new String[] {"deviceHandle", "value", "odIndex", "bitLength"}),
    new Named(OdLibrary.class, "addObjectDictionary", new Class<?>[] {ByteVector.class, String.class},
        new String[] {"odXmlData", "xmlFilePath"}),
  };

  @Test
  void theClassesKeepTheCppParameterNames() throws Exception {
    for (Named chosen : CHOSEN) {
      Method method = chosen.owner().getMethod(chosen.method(), chosen.types());
      String[] names = Arrays.stream(method.getParameters())
          .peek(parameter -> assertTrue(parameter.isNamePresent(), method + " has no parameter names"))
          .map(Parameter::getName)
          .toArray(String[]::new);
      assertArrayEquals(chosen.names(), names, method.toString());
    }
  }

  /** Every parameter of the chosen methods is described on its Javadoc page, not only named. */
  @Test
  void theJavadocJarDescribesTheCallbacksArguments() throws IOException {
    try (JarFile javadoc = new JarFile(System.getProperty("kelvora.test.javadocJar"))) {
      for (Named chosen : CHOSEN) {
        String page = read(javadoc, "com/velquor/kelvora/" + chosen.owner().getSimpleName() + ".html");
        int detail = page.indexOf("<section class=\"detail\" id=\"" + chosen.method() + "(");
        assertTrue(detail >= 0, chosen.owner().getSimpleName() + "." + chosen.method() + " has no detail");
        String section = page.substring(detail, page.indexOf("</section>", detail));
        for (String name : chosen.names()) {
          assertTrue(Pattern.compile("<dd><code>" + name + "</code> - \\S").matcher(section).find(),
              chosen.owner().getSimpleName() + "." + chosen.method() + " does not describe " + name);
        }
      }
      // An operation's comment names its error results.
      String accessor = read(javadoc, "com/velquor/kelvora/KelvoraAccessor.html");
      assertTrue(accessor.contains("Invalid bit length"), "writeNumber's error results are missing");
      // One logging callback is in force at a time, whatever the module: the parameter says so too.
      int setLogging = accessor.indexOf("<section class=\"detail\" id=\"setLoggingCallback(");
      assertTrue(setLogging >= 0, "setLoggingCallback has no detail");
      String logModule = accessor.substring(accessor.indexOf("<dd><code>logModule</code>", setLogging));
      assertTrue(logModule.substring(0, logModule.indexOf("</dd>")).replaceAll("\\s+", " ")
              .contains("removes the callback of every other module"),
          "setLoggingCallback's logModule does not say that it removes the other modules' callbacks");
    }
  }

  /**
   * Something a Java developer must be told: the words (matched with the page's white space collapsed) in the section
   * of a class's page with that id, a method's detail ("start(") or a constant's, or the class description when null.
   */
  record Told(Class<?> owner, String section, String words) {}

  private static final String DO_NOT_EXIT = "Do not end the virtual machine (System.exit, Runtime.halt) from inside";
  private static final String DO_NOT_WAIT = "Never wait inside it for another thread that calls the library, nor take a"
      + " lock of the application's that such a thread may hold: that thread waits for the accessor's lock, this call"
      + " waits for that thread, and neither ever returns";
  private static final String HAND_OVER = "Hand such work to another thread";
  // What a callback is shown ends with its call: the work handed over needs copies.
  private static final String HAND_OVER_COPIES = "Hand such work to another thread, with copies of";
  private static final String ARGUMENT_ENDS = "raise the NullPointerException \"Attempt to use a deleted ...\" once the"
      + " call has returned";

  private static final Told[] TOLD = {
    // A plug-in's failure in the sampler can arrive as an exception.
    new Told(SamplerInterface.class, null, "so the failure arrives as an exception (in Java an unchecked one"),
    new Told(SamplerInterface.class, "start(", "may arrive as an exception"),
    // How long start holds the notification object, and that reusing one costs nothing more.
    new Told(SamplerInterface.class, "start(", "until the device's bus is closed"),
    new Told(SamplerInterface.class, "start(", "one object reused for periodic runs costs nothing more"),
    // Where the logging callback runs.
    new Told(KvcLoggingCallback.class, "callback(", "Runs synchronously on whichever thread logs the record, inside the"
        + " operation that logs it"),
    new Told(KelvoraAccessor.class, "setLoggingCallback(", "synchronously on the thread that logs it, inside the"
        + " operation that logs"),
    // How an exception thrown in the transfer callback ends an upload.
    new Told(KvcDataTransferCallback.class, "callback(", "it ends the upload with error 605"),
    new Told(KvcDataTransferCallback.class, "callback(", "comes out of the upload method instead of a result"),
    // Callbacks: no exit from a plug-in's thread, and return promptly.
    new Told(SamplerNotify.class, null, DO_NOT_EXIT),
    new Told(KvcLoggingCallback.class, null, DO_NOT_EXIT),
    new Told(KvcScanBusCallback.class, null, DO_NOT_EXIT),
    new Told(KvcDataTransferCallback.class, null, DO_NOT_EXIT),
    new Told(SamplerNotify.class, null, "Return promptly"),
    new Told(KvcLoggingCallback.class, null, "Return promptly"),
    new Told(KvcScanBusCallback.class, null, "Return promptly"),
    new Told(KvcDataTransferCallback.class, null, "Return promptly"),
    // Callbacks that may run under the accessor's lock: what deadlocks there, and what to do instead.
    new Told(SamplerNotify.class, null, "A notification may run while its plug-in holds the accessor's lock"),
    new Told(SamplerNotify.class, null, "nor can the process end then, as unloading the plug-in at exit waits for the"
        + " notification's blocked thread"),
    new Told(SamplerNotify.class, null, DO_NOT_WAIT),
    new Told(KvcLoggingCallback.class, null, DO_NOT_WAIT),
    new Told(KvcScanBusCallback.class, null, DO_NOT_WAIT),
    new Told(KvcDataTransferCallback.class, null, DO_NOT_WAIT),
    new Told(SamplerNotify.class, null, HAND_OVER),
    new Told(SamplerNotify.class, null, HAND_OVER_COPIES),
    new Told(SamplerNotify.class, "notify(", ARGUMENT_ENDS),
    new Told(KvcLoggingCallback.class, null, HAND_OVER),
    new Told(KvcScanBusCallback.class, null, HAND_OVER),
    new Told(KvcScanBusCallback.class, null, HAND_OVER_COPIES),
    new Told(KvcScanBusCallback.class, "callback(", ARGUMENT_ENDS),
    new Told(KvcDataTransferCallback.class, null, HAND_OVER),
    // What delete() of a notification object the binding still holds does.
    new Told(SamplerInterface.class, "start(", "only marks it"),
    // Every delete() says what it frees, when it is safe, and what becomes of the parts it lent.
    new Told(SampleDataVector.class, "delete()", "Frees the native object now if this proxy owns it"),
    new Told(SampleDataVector.class, "delete()", "belong to the object, not to the proxy they were taken through"),
    new Told(ResultSampleDataArray.class, "delete()", "Call it once no other thread uses this proxy"),
    new Told(KvcScanBusCallback.class, "delete()", "freed after the last of them has returned"),
    new Told(KvcLoggingCallback.class, "delete()", "a plug-in module (a logging callback set for any module but the core) for good"),
    new Told(SamplerNotify.class, "delete()", "Safe at any time: inside one of its own calls, or from another thread"),
    // The containers' rules: elements of a vector, its bulk operations, what a callback is shown, a map's views.
    new Told(SampleDataVector.class, null, "An element taken keeps its value whatever the vector does later"),
    new Told(DeviceIdVector.class, null, "a predicate that throws leaves the vector as it was"),
    new Told(OdIndexVector.class, null, "adds all the elements or none of them"),
    new Told(IntVector.class, null, "adds all the elements or none of them"),
    new Told(DeviceIdVector.class, null, "is lent read-only for the call"),
    new Told(ByteVector.class, null, "throws UnsupportedOperationException"),
    new Told(StringStringMap.class, null, "are views of the map, in key order"),
    new Told(StringIntMap.class, null, "equal to any map holding the same entries, with the same hash code"),
    new Told(BusHwOptionString.class, null, "a handle on the record of the option name and default value"),
  };

  /** Each error code's number, which its constant's Javadoc starts with. */
  private static final Object[][] ERROR_CODES = {
    {"Success", 0}, {"GeneralError", 1}, {"BusUnavailable", 100}, {"CommunicationError", 200}, {"ProtocolError", 300},
    {"ODDoesNotExist", 400}, {"TypeMismatch", 402}, {"OperationAborted", 500}, {"OperationNotSupported", 600},
    {"InvalidState", 601}, {"InvalidArgument", 602}, {"AccessDenied", 603}, {"ResourceNotFound", 604},
    {"ResourceUnavailable", 605}, {"OutOfMemory", 606}, {"Timeout", 607},
  };

  @Test
  void theJavadocTellsWhatTheBindingDoesBeyondTheResults() throws IOException {
    try (JarFile javadoc = new JarFile(System.getProperty("kelvora.test.javadocJar"))) {
      for (Told told : TOLD) {
        String page = read(javadoc, "com/velquor/kelvora/" + told.owner().getSimpleName() + ".html");
        String where = told.section() == null ? "<section class=\"class-description\""
                                               : "<section class=\"detail\" id=\"" + told.section();
        String section = section(page, where);
        assertTrue(section.replaceAll("\\s+", " ").contains(told.words()),
            told.owner().getSimpleName() + " " + (told.section() == null ? "" : told.section()) + " does not say: "
                + told.words());
      }
      for (String page : new String[] {"KvcLoggingCallback", "KelvoraAccessor"}) {
        assertFalse(read(javadoc, "com/velquor/kelvora/" + page + ".html").contains("on the logging thread"),
            page + " still says the logging callback runs on the logging thread");
      }
      String codes = read(javadoc, "com/velquor/kelvora/KvcErrorCode.html");
      for (Object[] code : ERROR_CODES) {
        String section = section(codes, "<section class=\"detail\" id=\"" + code[0] + "\"");
        assertTrue(section.contains("<div class=\"block\">" + code[1] + ": "), code[0] + " does not give " + code[1]);
      }
    }
  }

  /** Every public class of the binding says what it is: its page has a class description. */
  @Test
  void everyClassHasADescription() throws IOException {
    try (JarFile javadoc = new JarFile(System.getProperty("kelvora.test.javadocJar"))) {
      List<String> pages = javadoc.stream()
          .map(ZipEntry::getName)
          .filter(name -> name.matches("com/velquor/kelvora/[A-Z]\\w*\\.html"))
          .sorted()
          .collect(Collectors.toList());
      assertTrue(pages.size() > 100, pages.size() + " class pages");
      List<String> bare = new ArrayList<>();
      for (String name : pages) {
        if (!section(read(javadoc, name), "<section class=\"class-description\"").contains("<div class=\"block\">")) {
          bare.add(name);
        }
      }
      assertEquals(List.of(), bare);
    }
  }

  private static String section(String page, String start) {
    int at = page.indexOf(start);
    assertTrue(at >= 0, start + " is not on the page");
    return page.substring(at, page.indexOf("</section>", at));
  }

  @Test
  void theSourcesJarHoldsTheProxies() throws IOException {
    try (JarFile sources = new JarFile(System.getProperty("kelvora.test.sourcesJar"))) {
      String accessor = read(sources, "com/velquor/kelvora/KelvoraAccessor.java");
      assertTrue(accessor.contains("public ResultVoid writeNumber(DeviceHandle deviceHandle, long value, OdIndex odIndex,"
          + " long bitLength)"), "KelvoraAccessor.java lacks writeNumber");
      assertTrue(sources.getEntry("com/velquor/kelvora/KelvoraJNI.java") != null, "the glue class's source is missing");
    }
  }

  private static String read(JarFile jar, String name) throws IOException {
    ZipEntry entry = jar.getEntry(name);
    assertTrue(entry != null, name + " is not in " + jar.getName());
    return new String(jar.getInputStream(entry).readAllBytes(), StandardCharsets.UTF_8);
  }
}
