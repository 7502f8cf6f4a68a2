#pragma once

#include <vector>

#include <boost/filesystem/path.hpp>

namespace kvc {

// Decides by name which files of the library's folder are protocol plug-ins.
class DllDirectoryWalker {
public:
    // Keeps, in order, the paths whose whole text (folder included) contains
    // a match of the plug-in file pattern anywhere.
    static void removeAllNonDllFiles(std::vector<boost::filesystem::path>& paths);
};

} // namespace kvc
