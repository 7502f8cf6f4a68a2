// POSIX body; the Windows build brings its own in platform/windows/.
#include "od/directory_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace kvc {

namespace {

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

DirectoryEntryKind kindOfMode(mode_t mode) {
    if (S_ISDIR(mode)) {
        return DirectoryEntryKind::Directory;
    }
    return S_ISREG(mode) ? DirectoryEntryKind::RegularFile : DirectoryEntryKind::Other;
}

// Some file systems do not report the kind in the listing; then it is asked
// for without following a symbolic link.
DirectoryEntryKind kindOf(DIR* directory, const dirent& entry) {
    switch (entry.d_type) {
    case DT_DIR:
        return DirectoryEntryKind::Directory;
    case DT_REG:
        return DirectoryEntryKind::RegularFile;
    case DT_UNKNOWN: {
        struct stat status {};
        if (::fstatat(::dirfd(directory), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            return DirectoryEntryKind::Other;
        }
        return kindOfMode(status.st_mode);
    }
    default:
        return DirectoryEntryKind::Other;
    }
}

} // namespace

bool listDirectory(const std::string& directory,
                   const std::function<bool(const std::string& name, DirectoryEntryKind kind)>& visit) {
    std::unique_ptr<DIR, DirectoryCloser> handle(::opendir(directory.c_str()));
    if (!handle) {
        return false;
    }
    while (const dirent* entry = ::readdir(handle.get())) {
        if (!visit(entry->d_name, kindOf(handle.get(), *entry))) {
            break;
        }
    }
    return true;
}

void appendDirectorySeparator(std::string& folder) {
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
}

} // namespace kvc
