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
 * only up to it) and one with an unpaired surrogate (it would become U+FFFD). Java's own file classes refuse them;
 * every operation of the library that opens a file or searches a folder refuses them too, with the error it gives
 * for a path that names nothing, although the file the path would otherwise reach exists and fits. Other texts
 * convert as before.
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

  /** How a bad path is spelled from the name it would reach, and that name. */
  private record Spelling(String what, String suffix, String reachedSuffix) {}

  private static final List<Spelling> SPELLINGS = List.of(
      new Spelling("U+0000 before a tail", "\u0000.not-this", ""),
      new Spelling("U+0000 before a way out", "\u0000/../../../etc/passwd", ""),
      new Spelling("unpaired surrogate", "\uD800", "\uFFFD"));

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

  @ParameterizedTest(name = "{0}")
  @MethodSource("cases")
  void aPathThatNoFileNameHoldsIsRefused(String name, Operation operation, Spelling spelling) throws IOException {
    int number = ++nextNumber;
    String device = "PathDevice" + number;
    String stem = folder.resolve("other" + number).toString();
    // What the path would reach exists, and fits the device.
    Path reached = Path.of(stem + spelling.reachedSuffix());
    Path file = operation.takesFolder() ? Files.createDirectory(reached).resolve("fit.xml") : reached;
    Files.writeString(file, TestDictionaries.drive(device, "FW"));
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
