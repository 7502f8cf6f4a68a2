#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

namespace kvc {

// The only ways between the library's path texts and the paths that
// Boost.Filesystem and the standard library are handed: on Windows a path
// holds UTF-16 made from the library's UTF-8 text (bytes of the ANSI code
// page taken as such), so that no conversion of their own, which follows the
// code page in force, takes part; on POSIX the bytes pass unchanged. Each
// system has its body in a file of its own.

// The path a text names; throws std::invalid_argument when the text is no
// text the system can take (never on POSIX).
boost::filesystem::path pathOfText(const std::string& text);

// The text of a path, as the library's texts are.
std::string textOfPath(const boost::filesystem::path& path);

} // namespace kvc
