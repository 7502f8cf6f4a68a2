// Windows body of the dictionary search's directory listing.
#include "od/directory_listing.hpp"

#include "platform/windows/directory_listing.hpp"

#include <cwchar>

#include "platform/windows/wide_text.hpp"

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
    std::wstring pattern;
    if (!platform::windows::toWide(directory.empty() ? std::string(".") : directory, pattern)) {
        return false;
    }
    if (!platform::windows::endsWithSeparator(pattern)) {
        pattern += L'\\';
    }
    pattern += L"*.*";

    WIN32_FIND_DATAW entry{};
    FindHandle search;
    const HANDLE found = ::FindFirstFileW(pattern.c_str(), &entry);
    if (found == INVALID_HANDLE_VALUE) {
        return false;
    }
    search.handle = found;
    std::string name;
    do {
        if (!platform::windows::nameToUtf8(entry.cFileName, std::wcslen(entry.cFileName), name)) {
            continue; // no UTF-8 names it: nothing could open it by name
        }
        if (!visit(name, kindOf(entry.dwFileAttributes))) {
            break;
        }
    } while (::FindNextFileW(search.handle, &entry));
    return true;
}

void appendDirectorySeparator(std::string& folder) {
    // The entries' names come in UTF-8; the folder is made UTF-8 too, so
    // that they can be appended to it, and its separator is judged on its
    // last character.
    std::wstring wide;
    if (folder.empty() || !platform::windows::toWide(folder, wide)) {
        return;
    }
    std::string text;
    if (platform::windows::nameToUtf8(wide.data(), wide.size(), text)) {
        folder = std::move(text);
    }
    if (!platform::windows::endsWithSeparator(wide)) {
        folder += '\\';
    }
}

} // namespace kvc
