package com.velquor.kelvora;

import static com.velquor.kelvora.SimulatedBus.assertSucceeded;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.util.List;
import java.util.function.BiFunction;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Java strings that no file name can hold exactly, given as paths: one with U+0000 (the system would read the path
 * only up to it) and one with an unpaired surrogate (it would become U+FFFD, or the surrogate's three UTF-8-style
 * bytes, which a C++ caller's legacy names hold). Java's own file classes refuse them; every operation of the library
 * that opens a file or searches a folder refuses them too, with the error it gives for a path that names nothing,
 * although each file the path would otherwise reach exists and fits. Other texts convert as before.
 */
class PathTextsTest {
  private static KelvoraAccessor accessor;
  private static String plugin;
  private static Path folder;
  private static Path good;
  private static int nextNumber;

  @BeforeAll
  static void openTheSimulatedBus() throws IOException {
    accessor = SimulatedBus.accessor();
    plugin = SimulatedBus.plugin();
    SimulatedBus.open();
    folder = Files.createTempDirectory(TestLibrary.load(), "paths");
    good = Files.writeString(folder.resolve("good.bin"), "good");
  }

  /**
   * How a bad path is spelled from the name it would reach, and that name; for a surrogate also the bytes it would
   * reach as a POSIX name, which no Java string names.
   */
  private record Spelling(String what, String suffix, String reachedSuffix, byte[] reachedBytes) {}

  private static final List<Spelling> SPELLINGS = List.of(
      new Spelling("U+0000 before a tail", "\u0000.not-this", "", null),
      new Spelling("U+0000 before a way out", "\u0000/../../../etc/passwd", "", null),
      new Spelling("unpaired surrogate", "\uD800", "\uFFFD",
          new byte[] {(byte) 0xED, (byte) 0xA0, (byte) 0x80}));

  /** An operation given the bad path (and the good file where it takes two). */
  private record Operation(String name, boolean takesFolder, int code, String text,
      BiFunction<DeviceHandle, String, Result> call) {}

  private static final String OPENING_FAILED = "Error while opening file ";

  private static final List<Operation> OPERATIONS = List.of(
      new Operation("addObjectDictionaryFromFile", false, 602, "The specified path is invalid.",
          (device, bad) -> accessor.getObjectDictionaryLibrary().addObjectDictionaryFromFile(bad)),
      new Operation("autoAssignObjectDictionary", true, 604, "No files found.",
          (device, bad) -> accessor.autoAssignObjectDictionary(device, bad)),
      new Operation("uploadFirmwareFromFile", false, 605, OPENING_FAILED,
          (device, bad) -> accessor.uploadFirmwareFromFile(device, bad, null)),
      new Operation("uploadBootloaderFromFile", false, 605, OPENING_FAILED,
          (device, bad) -> accessor.uploadBootloaderFromFile(device, bad, null)),
      new Operation("uploadOvrixFromFile", false, 605, OPENING_FAILED,
          (device, bad) -> accessor.uploadOvrixFromFile(device, bad, null)),
      new Operation("uploadBootloaderFirmwareFromFile, firmware", false, 605, OPENING_FAILED,
          (device, bad) -> accessor.uploadBootloaderFirmwareFromFile(device, good.toString(), bad, null)),
      new Operation("uploadBootloaderFirmwareFromFile, bootloader", false, 605, OPENING_FAILED,
          (device, bad) -> accessor.uploadBootloaderFirmwareFromFile(device, bad, good.toString(), null)));

  static Stream<Arguments> cases() {
    return OPERATIONS.stream().flatMap(operation -> SPELLINGS.stream()
        .map(spelling -> Arguments.of(operation.name() + ", " + spelling.what(), operation, spelling)));
  }

  /** Plants a file that fits the device, or a folder holding one, at the path. */
  private static void plantFitting(Path reached, boolean folder, String device) throws IOException {
    Path file = folder ? Files.createDirectory(reached).resolve("fit.xml") : reached;
    Files.writeString(file, TestDictionaries.drive(device, "FW"));
  }

  /** Moves what is at `from` to the name `stem` followed by raw bytes, which Java cannot name itself. */
  private static void moveToRawName(Path from, String stem, byte[] suffix) throws IOException, InterruptedException {
    StringBuilder octal = new StringBuilder();
    for (byte b : suffix) {
      octal.append(String.format("\\%03o", b & 0xFF));
    }
    Process move = new ProcessBuilder("sh", "-c", "mv -- \"$1\" \"$2$(printf '" + octal + "')\"", "sh",
        from.toString(), stem).inheritIO().start();
    assertEquals(0, move.waitFor(), "the look-alike of raw bytes is planted");
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("cases")
  void aPathThatNoFileNameHoldsIsRefused(String name, Operation operation, Spelling spelling)
      throws IOException, InterruptedException {
    int number = ++nextNumber;
    String device = "PathDevice" + number;
    String stem = folder.resolve("other" + number).toString();
    // What the path would reach exists, and fits the device.
    plantFitting(Path.of(stem + spelling.reachedSuffix()), operation.takesFolder(), device);
    if (spelling.reachedBytes() != null) {
      Path planted = Path.of(stem + ".planted");
      plantFitting(planted, operation.takesFolder(), device);
      moveToRawName(planted, stem, spelling.reachedBytes());
    }
    TestBridge.simSetAnswer(plugin, "getDeviceName", 0, "", 0, device, null);
    TestBridge.simSetAnswer(plugin, "getDeviceFirmwareBuildId", 0, "", 0, "FW", null);
    String bad = stem + spelling.suffix();
    assertThrows(InvalidPathException.class, () -> Path.of(bad), "Java's own file classes refuse it too");

    DeviceHandle handle = SimulatedBus.connectedDevice(100 + number, "drive");
    long dictionaries = accessor.getObjectDictionaryLibrary().getObjectDictionaryCount();
    int uploads = TestBridge.simUploads(plugin).length;
    Result result = operation.call().apply(handle, bad);
    assertEquals(operation.code(), result.getErrorCode().swigValue(), result::getError);
    if (operation.text().equals(OPENING_FAILED)) {
      // The path as given: its U+0000 kept, its surrogate no longer a character.
      assertTrue(result.getError().startsWith(OPENING_FAILED + stem), result.getError());
    } else {
      assertEquals(operation.text(), result.getError());
    }
    assertEquals(dictionaries, accessor.getObjectDictionaryLibrary().getObjectDictionaryCount());
    assertEquals(uploads, TestBridge.simUploads(plugin).length);
  }

  /** A name the library only records converts as every text does: the surrogate becomes U+FFFD. */
  @Test
  void aRecordedNameStillTakesTheReplacementCharacter() {
    ResultObjectDictionary added = accessor.getObjectDictionaryLibrary()
        .addObjectDictionary(TestDictionaries.bytes(TestDictionaries.drive("Named", "FW")), "name\uD800.xml");
    assertSucceeded(added);
    assertEquals("name\uFFFD.xml", added.getResult().getXmlFileName().getResult());
  }
}
