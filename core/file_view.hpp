#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <spdlog/logger.h>

namespace kvc {

// The bytes of one whole file, read into memory so that they can be parsed in
// place. Read, not mapped: the files come from shared folders, and once
// another process truncates a mapped file, touching the lost pages raises
// SIGBUS, which ends the host process (a JVM) instead of failing one call.
// Belongs to one thread at a time.
class FileView {
public:
    // Nothing mapped; the logger (may be empty) receives the view's records.
    explicit FileView(const std::shared_ptr<spdlog::logger>& logger);
    ~FileView();
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;

    // Reads the whole file after releasing any earlier view. Returns 0, or
    // the OS error number: that of open, fstat or read (ENOMEM when the bytes
    // do not fit in memory); 61 (ENODATA) for an empty file; EISDIR for a
    // directory and ENODEV for anything else that is not a regular file (a
    // FIFO is refused without blocking). A file that shrinks while it is read
    // gives the bytes read. A failure leaves the view closed.
    int create(const std::string& path);
    // Frees the bytes and closes whatever is held.
    void destroy();

    // Start of the bytes; null when nothing is held.
    const void* getAddress() const { return address; }
    // Number of bytes; 0 when nothing is held.
    uint64_t getSize() const { return size; }

private:
    static bool isValidHandle(long handle);
    void unmapAndClose(bool reset);
    void unmapAndCloseIfOpened(bool reset);

    uint64_t size = 0;
    const void* address = nullptr; // owned: allocated with new[]
    intptr_t handle = -1;
    std::shared_ptr<spdlog::logger> logger;
};

} // namespace kvc
