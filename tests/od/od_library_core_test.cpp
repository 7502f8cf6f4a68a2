/*
 * Tests for OdLibraryCore: adding dictionaries from memory or files, searching loaded dictionaries
 * by device variant and firmware, and searching a folder tree on disk. Each test gets a fresh
 * library on the shared accessor and its own temporary folder, so counts start at zero and files
 * written by one test are never seen by another. XML is built by fittingXml, whose defaultValue of
 * entry 100A carries the device as the variant attribute and the firmware as its text. Failures
 * are checked through expectFailure, which compares the error code and the text and requires the
 * shared invalid object in place of a dictionary.
 */
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "fixtures/child_process.hpp"
#include "fixtures/privileged.hpp"
#include "fixtures/temp_folder.hpp"
#include "kelvora/core/kelvora_accessor.hpp"
#include "od/od_library_core.hpp"

namespace kvc {
namespace {

// A dictionary whose entry 100A holds the firmware build identifier under
// the variant; the attribute is written as given (quotes included).
std::string fittingXml(const std::string& variantAttribute, const std::string& firmware,
                       const std::string& extra = "") {
    // The extra text goes straight after the root tag, ahead of entry 100A. For example,
    // fittingXml("'A'", "3") gives a defaultValue element of variant='A' whose text is 3.
    return "<objectDictionary>" + extra +
           "<entry index=\"100A\"><objectCode>VARIABLE</objectCode><subEntry>"
           "<defaultValue variant=" +
           variantAttribute + ">" + firmware + "</defaultValue></subEntry></entry></objectDictionary>";
}

// Copies the characters only, with no terminating zero, so the library gets exactly the text's
// length.
std::vector<uint8_t> bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

class OdLibraryCoreTest : public ::testing::Test {
protected:
    // A member rather than a shared instance, so each test starts with an empty list.
    OdLibraryCore library{*getKelvoraAccessor()};
    kvtest::TempFolder dir;

    // The file name of the dictionary a result refers to.
    static std::string fileOf(const ResultObjectDictionary& result) {
        // Both the dictionary and its file name come wrapped in results, so both are unwrapped.
        return result.getResult().getXmlFileName().getResult();
    }

    // Looks among the loaded dictionaries first, then searches the test's temporary folder.
    ResultObjectDictionary search(const std::string& device, const std::string& firmware) {
        return library.findLoadedOrFindAndLoadCompatibleObjectDictionary(device, firmware, dir.path().string());
    }
};

// A failed result must not hand out any stored dictionary: it points at the shared invalid object.
void expectFailure(const ResultObjectDictionary& result, KvcErrorCode code, const std::string& text) {
    EXPECT_EQ(result.getErrorCode(), code);
    EXPECT_EQ(result.getError(), text);
    EXPECT_EQ(&result.getResult(), &ResultObjectDictionary::invalidObject);
}

// Every rejection below must leave the list empty, which the final count checks.
TEST_F(OdLibraryCoreTest, RefusesBadInputsAndAddsNothing) {
    expectFailure(library.getObjectDictionary(0), KvcErrorCode::ResourceNotFound, "Dictionary doesn't exist");
    expectFailure(library.addObjectDictionary({}), KvcErrorCode::InvalidArgument, "The data is invalid.");
    expectFailure(library.addObjectDictionaryFromMemory(nullptr, 10, "x"), KvcErrorCode::InvalidArgument,
                  "The data is invalid.");
    expectFailure(library.addObjectDictionaryFromFile(""), KvcErrorCode::InvalidArgument,
                  "The specified path is invalid.");

    // The file exists but holds nothing, so it fails as a load error rather than as a missing
    // resource.
    const std::string empty = dir.write("empty.xml", "");
    const ResultObjectDictionary emptyFile = library.addObjectDictionaryFromFile(empty);
    expectFailure(emptyFile, KvcErrorCode::GeneralError, "Failed to load the file \"" + empty + "\".");
    EXPECT_EQ(emptyFile.getExErrorCode(), 61u);

    const ResultObjectDictionary missing = library.addObjectDictionaryFromFile(dir.file("missing.xml"));
    EXPECT_EQ(missing.getErrorCode(), KvcErrorCode::ResourceNotFound);
    // For a missing file the extended code is the system's errno value.
    EXPECT_EQ(missing.getExErrorCode(), static_cast<unsigned>(ENOENT));

    // Not well formed, the wrong root element, and an index that is not a number; the last one
    // passes on the conversion function's name as its error text.
    const struct {
        std::string xml;
        KvcErrorCode code;
        std::string text;
    } badXml[] = {
        {"<objectDictionary>", KvcErrorCode::GeneralError, "Failed to load xml document from memory buffer."},
        {"<other/>", KvcErrorCode::InvalidArgument, "The submitted data is not a valid XML object dictionary."},
        {"<objectDictionary><entry index=\"q\"><subEntry/></entry></objectDictionary>", KvcErrorCode::GeneralError,
         "stoul"},
    };
    for (const auto& c : badXml) {
        expectFailure(library.addObjectDictionary(bytes(c.xml), "named.xml"), c.code, c.text);
    }
    // Index 1 appears twice, so the whole dictionary is refused, not just the second entry.
    const std::string twice = "<objectDictionary>"
                              "<entry index=\"1\"><objectCode>ARRAY</objectCode><subEntry/></entry>"
                              "<entry index=\"1\"><objectCode>ARRAY</objectCode><subEntry/></entry>"
                              "</objectDictionary>";
    expectFailure(library.addObjectDictionary(bytes(twice)), KvcErrorCode::InvalidArgument,
                  "Object Entry already exist");
    EXPECT_EQ(library.getObjectDictionaryCount(), 0u);
}

// The library hands out references, so a stored dictionary must keep its address while more are
// added after it.
TEST_F(OdLibraryCoreTest, KeepsDictionariesAtFixedPlaces) {
    const std::string path = KV_OD_TEST_DATA "/example_od.xml";
    const ResultObjectDictionary fromFile = library.addObjectDictionaryFromFile(path);
    ASSERT_FALSE(fromFile.hasError()) << fromFile.getError();
    EXPECT_EQ(fileOf(fromFile), path);
    EXPECT_FALSE(fromFile.getResult().getObjectEntry(0x1018).hasError());

    // Index 0 is the dictionary added first.
    const ResultObjectDictionary first = library.getObjectDictionary(0);
    EXPECT_EQ(&first.getResult(), &fromFile.getResult());
    for (int i = 0; i < 10; ++i) {
        ASSERT_FALSE(library.addObjectDictionary(bytes(fittingXml("'A'", std::to_string(i)))).hasError());
    }
    EXPECT_EQ(library.getObjectDictionaryCount(), 11u);
    EXPECT_EQ(&library.getObjectDictionary(0).getResult(), &first.getResult());
    EXPECT_EQ(fileOf(first), path);
    // Dictionaries added from memory without a name have no file name to give.
    EXPECT_TRUE(library.getObjectDictionary(10).getResult().getXmlFileName().hasError());
    // Eleven dictionaries fill indices 0 to 10, so 11 is one past the end.
    expectFailure(library.getObjectDictionary(11), KvcErrorCode::ResourceNotFound, "Dictionary doesn't exist");

    const ResultObjectDictionary named = library.addObjectDictionary(bytes(fittingXml("'A'", "x")), "memory.xml");
    EXPECT_EQ(fileOf(named), "memory.xml");
}

// Among loaded dictionaries that fit, the one added first wins; on success the list of names is
// emptied, on failure it gets the file names of the ones that did not fit.
TEST_F(OdLibraryCoreTest, FindsTheFirstLoadedFitAndListsTheOthersFileNames) {
    library.addObjectDictionary(bytes(fittingXml("'DevA'", "FW0")), "a0.xml");
    library.addObjectDictionary(bytes(fittingXml("'DevA'", "FW0")));
    const ResultObjectDictionary first = library.addObjectDictionary(bytes(fittingXml("'DevA'", "FW1")), "a1.xml");
    library.addObjectDictionary(bytes(fittingXml("'DevA'", "FW1")), "a1-again.xml");

    // The stale name shows that the list is cleared, not appended to.
    std::vector<std::string> fileNames{"stale"};
    const ResultObjectDictionary found = library.findLoadedCompatibleObjectDictionary(fileNames, "DevA", "FW1");
    ASSERT_FALSE(found.hasError());
    EXPECT_EQ(&found.getResult(), &first.getResult());
    EXPECT_TRUE(fileNames.empty());

    // FW2 fits none of the four, and the error text is empty.
    const ResultObjectDictionary none = library.findLoadedCompatibleObjectDictionary(fileNames, "DevA", "FW2");
    expectFailure(none, KvcErrorCode::ResourceNotFound, "");
    // The dictionary without a file name is not in the list.
    EXPECT_EQ(fileNames, (std::vector<std::string>{"a0.xml", "a1.xml", "a1-again.xml"}));
}

// The text is first checked raw for a defaultValue whose variant and text match, and only then
// parsed. The cases show what the raw look accepts: whitespace around the equals sign, but only
// single quotes and only the exact device and firmware, so FW10 and DevAB fail.
TEST_F(OdLibraryCoreTest, RawLookOnlyLetsFittingDictionariesThrough) {
    const std::string fit = fittingXml("'DevA'", "FW1");
    const struct {
        std::string xml;
        bool loaded;
    } cases[] = {
        {fit, true},
        {"<objectDictionary><entry index=\"100A\"><objectCode>VARIABLE</objectCode><subEntry>"
         "<defaultValue\tvariant =\n 'DevA' >FW1</defaultValue></subEntry></entry></objectDictionary>",
         true},
        {fittingXml("\"DevA\"", "FW1"), false},
        {fittingXml("'DevA'", "FW2"), false},
        {fittingXml("'DevA'", "FW10"), false},
        {fittingXml("'DevAB'", "FW1"), false},
        // Pass the raw look but do not fit once parsed.
        {fittingXml("'DevA'", " FW1 "), false},
        {fittingXml("'DevB'", "FW0", "<!-- <defaultValue variant='DevA'>FW1</defaultValue> -->"), false},
        {fittingXml("'DevB'", "FW0",
                    "<entry index=\"2000\"><objectCode>VARIABLE</objectCode><subEntry>"
                    "<defaultValue variant='DevA'>FW1</defaultValue></subEntry></entry>"),
         false},
        {"<objectDictionary><entry index=\"100A\"><objectCode>VARIABLE</objectCode><subEntry>"
         "<defaultValue variant='DevA'>FW0</defaultValue><defaultValue variant='DevA'>FW1</defaultValue>"
         "</subEntry></entry></objectDictionary>",
         false},
        // The variant must belong to a defaultValue element after the root.
        {"<x variant='DevA'>FW1</defaultValue>" + fittingXml("'DevB'", "FW1"), false},
        {"<objectDictionary><name variant='DevA'>FW1</defaultValue></objectDictionary>", false},
        {"<defaultValue variant='DevA'>FW1</defaultValue>", false},
    };
    // Each text gets its own call, so the two that load add two dictionaries.
    for (const auto& c : cases) {
        const ResultObjectDictionary result =
            library.loadIfIsCompatibleObjectDictionary(c.xml.data(), c.xml.size(), "DevA", "FW1", "f.xml");
        EXPECT_EQ(!result.hasError(), c.loaded) << c.xml;
        if (!c.loaded) {
            expectFailure(result, KvcErrorCode::ResourceNotFound, "");
        }
    }
    // Only the first two cases were loaded.
    EXPECT_EQ(library.getObjectDictionaryCount(), 2u);

    // No cut of a fitting text reads past its end or loads anything.
    for (size_t length = 0; length < fit.size(); ++length) {
        // A vector of exactly the cut length, so any read past its end goes outside the
        // allocation, where tools can report it.
        std::vector<char> exact(fit.begin(), fit.begin() + static_cast<long>(length));
        library.loadIfIsCompatibleObjectDictionary(exact.data(), exact.size(), "DevA", "FW1", "cut.xml");
    }
    EXPECT_EQ(library.getObjectDictionaryCount(), 2u);
}

// broken.xml passes the raw look but fails to parse; the search must move on to deeper/good.xml,
// and the broken file adds nothing.
TEST_F(OdLibraryCoreTest, SearchContinuesPastAFileThatPassesTheRawLookButIsNotXml) {
    dir.write("broken.xml", "<objectDictionary><defaultValue variant='DevA'>FW1</defaultValue>");
    dir.write("deeper/good.xml", fittingXml("'DevA'", "FW1"));
    const ResultObjectDictionary found = search("DevA", "FW1");
    ASSERT_FALSE(found.hasError()) << found.getError();
    EXPECT_EQ(fileOf(found), dir.path().string() + "/deeper/good.xml");
    EXPECT_EQ(library.getObjectDictionaryCount(), 1u);
}

// a/shallow.xml is two levels down and b/c/deep.xml three, so breadth-first order finds the
// shallow one first; top.xml is higher still but has the wrong firmware.
TEST_F(OdLibraryCoreTest, SearchesBreadthFirst) {
    dir.write("top.xml", fittingXml("'DevA'", "FW0"));
    dir.write("b/c/deep.xml", fittingXml("'DevA'", "FW1"));
    dir.write("a/shallow.xml", fittingXml("'DevA'", "FW1"));
    dir.write("z/y/x/w.xml", fittingXml("'DevA'", "FW1"));
    const ResultObjectDictionary found = search("DevA", "FW1");
    ASSERT_FALSE(found.hasError()) << found.getError();
    EXPECT_EQ(fileOf(found), dir.path().string() + "/a/shallow.xml");
}

// The .XML suffix shows that the extension is matched regardless of case.
TEST_F(OdLibraryCoreTest, FindsAFileOnDiskOnlyOnce) {
    dir.write("sub/od.XML", fittingXml("'DevA'", "FW1"));
    const ResultObjectDictionary first = search("DevA", "FW1");
    ASSERT_FALSE(first.hasError()) << first.getError();
    EXPECT_EQ(fileOf(first), dir.path().string() + "/sub/od.XML");
    // The second search finds the loaded dictionary and does not add the file again.
    const ResultObjectDictionary second = search("DevA", "FW1");
    EXPECT_EQ(&second.getResult(), &first.getResult());
    EXPECT_EQ(library.getObjectDictionaryCount(), 1u);

    // A file the library holds already is not read again.
    expectFailure(library.findAndLoadCompatibleObjectDictionary("DevA", "FW1", dir.path().string() + "/",
                                                                {dir.file("sub/od.XML")}),
                  KvcErrorCode::ResourceNotFound, "No files found.");
}

// Links to files or folders, a dangling link, wrong suffixes, double-quoted variants and a FIFO
// are all passed over, so nothing is found.
TEST_F(OdLibraryCoreTest, TakesOnlyRegularXmlFilesAndRealFolders) {
    // The temporary folder is removed when the full expression ends, so the path points at
    // nothing.
    const std::string outside = kvtest::TempFolder().path().string(); // removed again: a dangling target
    kvtest::TempFolder elsewhere;
    const std::string target = elsewhere.write("real.xml", fittingXml("'DevA'", "FW1"));
    boost::filesystem::create_symlink(target, dir.file("link.xml"));
    boost::filesystem::create_directory_symlink(elsewhere.path().string(), dir.file("linked-folder"));
    boost::filesystem::create_symlink(outside, dir.file("dangling.xml"));
    dir.write("od.xml.bak", fittingXml("'DevA'", "FW1"));
    dir.write("odxml", fittingXml("'DevA'", "FW1"));
    dir.write("double.xml", fittingXml("\"DevA\"", "FW1"));
    // A FIFO would block whoever opens it for reading.
    ASSERT_EQ(::mkfifo(dir.file("fifo.xml").c_str(), 0600), 0);
    // None of those entries counts as a searchable file.
    expectFailure(search("DevA", "FW1"), KvcErrorCode::ResourceNotFound, "No files found.");

    // A folder named like a dictionary is searched, not read.
    dir.write("folder.xml/inside.xml", fittingXml("'DevA'", "FW1"));
    // The folder named folder.xml is descended into, and the file inside it is loaded.
    const ResultObjectDictionary found = search("DevA", "FW1");
    ASSERT_FALSE(found.hasError()) << found.getError();
    EXPECT_EQ(fileOf(found), dir.path().string() + "/folder.xml/inside.xml");
}

// An empty folder and a folder that does not exist report the same error.
TEST_F(OdLibraryCoreTest, ReportsWhenNothingCouldBeSearched) {
    expectFailure(search("DevA", "FW1"), KvcErrorCode::ResourceNotFound, "No files found.");
    expectFailure(library.findLoadedOrFindAndLoadCompatibleObjectDictionary("DevA", "FW1", dir.file("missing")),
                  KvcErrorCode::ResourceNotFound, "No files found.");
}

// Root reads every file, so the unreadable file is searched by an
// unprivileged child process.
TEST_F(OdLibraryCoreTest, UnreadableFileMakesTheSearchReportNoAccess) {
    // The folder stays readable and traversable while the file gets mode 0, so only the file
    // itself is unreadable.
    const std::string file = dir.write("locked.xml", fittingXml("'DevA'", "FW1"));
    ASSERT_EQ(::chmod(dir.path().string().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);

    constexpr int SKIPPED = 77;
    // Forked so that dropping privileges leaves the test process as it was.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // Only root drops its ids; if that fails, the child reports a skip.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(SKIPPED);
        }
        // If the file is still readable, the error the test looks for cannot arise.
        if (::access(file.c_str(), R_OK) == 0) {
            ::_exit(SKIPPED); // privileges could not be dropped
        }
        // The child only reports through its exit status, since its test assertions would not
        // reach the parent.
        const ResultObjectDictionary result = search("DevA", "FW1");
        const bool expected = result.getErrorCode() == KvcErrorCode::ResourceUnavailable &&
                              result.getError() == "No accessible files found." &&
                              &result.getResult() == &ResultObjectDictionary::invalidObject;
        ::_exit(expected ? 0 : 1);
    }
    bool timedOut = false;
    // The wait is bounded, so a hung child fails the test instead of blocking it.
    const int status = kvtest::waitForChild(child, std::chrono::seconds(60), &timedOut);
    ASSERT_FALSE(timedOut);
    ASSERT_TRUE(WIFEXITED(status));
    // The child's skip status becomes a skip of the test.
    if (WEXITSTATUS(status) == SKIPPED) {
        KV_SKIP_UNPRIVILEGED("cannot run without the right to read every file");
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace kvc
