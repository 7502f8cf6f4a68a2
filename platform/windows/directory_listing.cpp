// Windows body of the dictionary search's directory listing.
#include "od/directory_listing.hpp"

#include "platform/windows/directory_listing.hpp"

namespace platform::windows {

void closeFindHandle(HANDLE& handle) {
    if (handle != nullptr) {
        ::FindClose(handle);
        handle = nullptr;
    }
}

} // namespace platform::windows

namespace kvc {

namespace {

// Links and junctions are reparse points: never followed, as on POSIX.
DirectoryEntryKind kindOf(DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return DirectoryEntryKind::Other;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return DirectoryEntryKind::Directory;
    }
    // Hidden, system, archive and the like are files like any other.
    return DirectoryEntryKind::RegularFile;
}

// Closes the search when the walk ends, however it ends.
struct FindHandle {
    HANDLE handle = nullptr;
    ~FindHandle() { platform::windows::closeFindHandle(handle); }
};

} // namespace

bool listDirectory(const std::string& directory,
                   const std::function<bool(const std::string& name, DirectoryEntryKind kind)>& visit) {
    std::string pattern = directory.empty() ? std::string(".") : directory;
    if (pattern.back() != '\\' && pattern.back() != '/') {
        pattern += '\\';
    }
    pattern += "*.*";

    WIN32_FIND_DATAA entry{};
    FindHandle search;
    const HANDLE found = ::FindFirstFileA(pattern.c_str(), &entry);
    if (found == INVALID_HANDLE_VALUE) {
        return false;
    }
    search.handle = found;
    do {
        if (!visit(entry.cFileName, kindOf(entry.dwFileAttributes))) {
            break;
        }
    } while (::FindNextFileA(search.handle, &entry));
    return true;
}

} // namespace kvc
