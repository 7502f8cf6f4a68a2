#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <spdlog/logger.h>

namespace kvc {

// A read-only mapping of one whole file, so that its bytes can be parsed in
// place. Belongs to one thread at a time.
class FileView {
public:
    // Nothing mapped; the logger (may be empty) receives the view's records.
    explicit FileView(const std::shared_ptr<spdlog::logger>& logger);
    ~FileView();
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;

    // Maps the whole file after releasing any earlier mapping. Returns 0, or
    // the OS error number: that of open, fstat or mmap; 61 (ENODATA) for an
    // empty file; EISDIR for a directory and ENODEV for anything else that is
    // not a regular file (a FIFO is refused without blocking). A failure
    // leaves the view closed.
    int create(const std::string& path);
    // Unmaps and closes whatever is held.
    void destroy();

    // Start of the mapped bytes; null when nothing is mapped.
    const void* getAddress() const { return address; }
    // Number of mapped bytes; 0 when nothing is mapped.
    uint64_t getSize() const { return size; }

private:
    static bool isValidHandle(long handle);
    void unmapAndClose(bool reset);
    void unmapAndCloseIfOpened(bool reset);

    uint64_t size = 0;
    const void* address = nullptr;
    intptr_t handle = -1;
    std::shared_ptr<spdlog::logger> logger;
};

} // namespace kvc
