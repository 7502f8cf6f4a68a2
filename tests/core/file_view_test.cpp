/*
 * Tests FileView, which create fills from a path, exposes through getAddress and getSize, and
 * empties on destroy, on a later create or on destruction. create returns an errno value, 0 on
 * success, and after any failure the view reads as closed. Files come from a fresh TempFolder and
 * log text from a CaptureLogger. Counts of /proc/self/fd entries show that failures and replaced
 * views leave no descriptor open, and two tests with a second writer check that a file changed by
 * others cannot alter bytes already viewed.
 */
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "core/file_view.hpp"
#include "fixtures/capture_logger.hpp"
#include "fixtures/temp_folder.hpp"

namespace kvc {
namespace {

// Counts the entries of /proc/self/fd, one per open descriptor of this process; callers only
// compare two counts taken the same way, so whatever the iteration itself holds open cancels out.
size_t openDescriptorCount() {
    size_t count = 0;
    for (auto it = boost::filesystem::directory_iterator("/proc/self/fd"); it != boost::filesystem::directory_iterator();
         ++it) {
        ++count;
    }
    return count;
}

// Copies the viewed bytes, so that two copies taken at different times show whether the view
// changed in between.
std::string mappedText(const FileView& view) {
    return std::string(static_cast<const char*>(view.getAddress()), view.getSize());
}

void expectClosed(const FileView& view) {
    EXPECT_EQ(view.getAddress(), nullptr);
    EXPECT_EQ(view.getSize(), 0u);
}

class FileViewTest : public ::testing::Test {
protected:
    kvtest::TempFolder dir;
    kvtest::CaptureLogger log;
};

TEST_F(FileViewTest, MapsTheWholeFile) {
    FileView view(log.logger);
    ASSERT_EQ(view.create(dir.write("a.xml", "<objectDictionary/>")), 0);
    EXPECT_EQ(mappedText(view), "<objectDictionary/>");
    view.destroy();
    expectClosed(view);
    view.destroy(); // closed already: nothing happens
    expectClosed(view);
}

TEST_F(FileViewTest, RefusesWhatCannotBeMapped) {
    ASSERT_EQ(::mkfifo(dir.file("fifo.xml").c_str(), 0600), 0);
    boost::filesystem::create_directory(dir.file("folder.xml"));
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {dir.write("empty.xml", ""), ENODATA},
        {dir.file("missing.xml"), ENOENT},
        {dir.file("folder.xml"), EISDIR},
        // Opening a FIFO for reading would wait for a writer; it must not.
        {dir.file("fifo.xml"), ENODEV},
    };
    const size_t before = openDescriptorCount();
    for (const auto& c : cases) {
        FileView view(log.logger);
        EXPECT_EQ(view.create(c.path), c.error) << c.path;
        expectClosed(view);
    }
    EXPECT_EQ(openDescriptorCount(), before);
    // Pins ENODATA to 61, so the number create returns for an empty file is known as well as its
    // name.
    EXPECT_EQ(ENODATA, 61);
}

TEST_F(FileViewTest, LogsWhyAFileWasRefused) {
    FileView view(log.logger);
    const std::string missing = dir.file("missing.xml");
    view.create(missing);
    EXPECT_NE(log.text().find("Failed to open the file \"" + missing + "\". Error: 2 " + std::strerror(ENOENT)),
              std::string::npos)
        << log.text();
    const std::string empty = dir.write("empty.xml", "");
    view.create(empty);
    EXPECT_NE(log.text().find("The file \"" + empty + "\" cannot be mapped because it is empty."), std::string::npos);
}

TEST_F(FileViewTest, SecondCreateReleasesTheFirstMapping) {
    const std::string first = dir.write("first.xml", "first");
    const std::string second = dir.write("second.xml", "second file");
    const size_t before = openDescriptorCount();
    {
        FileView view(log.logger);
        ASSERT_EQ(view.create(first), 0);
        ASSERT_EQ(view.create(second), 0);
        EXPECT_EQ(mappedText(view), "second file");
        // One descriptor more than before, not two: replacing the first file's view released its
        // descriptor, and the open view keeps one for itself.
        EXPECT_EQ(openDescriptorCount(), before + 1);
        // A failing create releases the earlier mapping as well.
        EXPECT_EQ(view.create(dir.file("missing.xml")), ENOENT);
        expectClosed(view);
        EXPECT_EQ(openDescriptorCount(), before);
        // Left open on purpose, so the end of the scope shows that the destructor releases it.
        ASSERT_EQ(view.create(first), 0);
    }
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST_F(FileViewTest, WorksWithoutALogger) {
    FileView view(nullptr);
    EXPECT_EQ(view.create(dir.file("missing.xml")), ENOENT);
    EXPECT_EQ(view.create(dir.write("a.xml", "x")), 0);
}

// Several pages, so that a mapping of them would have pages past a new end.
std::string pagesOfText() {
    std::string text;
    // Entries of roughly twenty bytes are added until the text passes 5 * 4096 + 100 = 20580
    // bytes, just over five 4096-byte pages.
    for (int i = 0; text.size() < 5 * 4096 + 100; ++i) {
        text += "<entry index=\"" + std::to_string(i) + "\"/>\n";
    }
    return text;
}

TEST_F(FileViewTest, FileTruncatedByAnotherProcessKeepsTheBytesRead) {
    const std::string text = pagesOfText();
    const std::string path = dir.write("shared.xml", text);
    FileView view(log.logger);
    ASSERT_EQ(view.create(path), 0);
    // Another process shortening the file must not reach the bytes already
    // in the view (with a mapping, touching them raised SIGBUS).
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    // The view still shows the full text after the file became empty, so its bytes were fixed when
    // create returned.
    EXPECT_EQ(mappedText(view), text);
}

TEST_F(FileViewTest, FileRewrittenWhileItIsReadGivesAPrefixOrEmpty) {
    const std::string text = pagesOfText();
    const std::string path = dir.write("shared.xml", text);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        while (!stop) {
            ASSERT_EQ(::ftruncate(fd, 0), 0);
            ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
        }
        ::close(fd);
    });
    int viewed = 0;
    for (int i = 0; i < 2000; ++i) {
        FileView view(nullptr);
        const int error = view.create(path);
        // Caught between the truncate and the write: an empty file is refused and the view stays
        // closed.
        if (error == ENODATA) {
            expectClosed(view);
            continue;
        }
        ASSERT_EQ(error, 0);
        ++viewed;
        const std::string seen = mappedText(view);
        // Another round of rewriting must not change what was read.
        std::this_thread::yield();
        ASSERT_EQ(seen, mappedText(view));
        // Whatever length was seen, those bytes are the start of the text, never bytes from
        // somewhere else.
        ASSERT_EQ(seen, text.substr(0, seen.size()));
    }
    stop = true;
    writer.join();
    // Without at least one non-empty view, the loop would only have tested the empty case.
    EXPECT_GT(viewed, 0);
}

} // namespace
} // namespace kvc
