#pragma once

#include <functional>
#include <string>

namespace kvc {

// What a directory entry is, as far as the dictionary search cares.
enum class DirectoryEntryKind {
    Directory,
    RegularFile,
    Other, // symbolic links, devices, FIFOs, sockets, unknown kinds
};

// Calls visit with the name (UTF-8 on Windows) and kind of every entry of
// the directory, in the order the system returns them ("." and ".."
// included), until visit returns false. Returns false when the directory cannot be opened. Symbolic links
// are reported as Other, never followed. This is the dictionary search's only
// contact with the file system's directories; the Windows build has its own.
bool listDirectory(const std::string& directory,
                   const std::function<bool(const std::string& name, DirectoryEntryKind kind)>& visit);

// Ends a non-empty folder text in the system's separator, so an entry's name
// can be appended: "/" on POSIX; "\" on Windows, where a text that already
// ends in "/" is left as it is. On Windows the names come as UTF-8, and a
// folder given in the ANSI code page is made UTF-8 here to match; the
// separator is judged on the last character, not the last byte.
void appendDirectorySeparator(std::string& folder);

} // namespace kvc
