// Windows bodies: paths hold UTF-16 made at the Windows layer's seam, never
// by Boost.Filesystem's own conversion, which follows the ANSI code page and
// asks for flags Windows refuses when that page is UTF-8.
#include "core/path_text.hpp"

#include "platform/windows/wide_text.hpp"

namespace kvc {

boost::filesystem::path pathOfText(const std::string& text) {
    return boost::filesystem::path(platform::windows::widePath(text));
}

std::string textOfPath(const boost::filesystem::path& path) {
    return platform::windows::utf8Text(path.native());
}

} // namespace kvc
