package com.velquor.kelvora;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.lang.reflect.Method;
import java.lang.reflect.Parameter;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.jar.JarFile;
import java.util.regex.Pattern;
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
