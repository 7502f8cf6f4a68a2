// POSIX bodies: paths are bytes, as the texts are; the Windows build brings
// its own in platform/windows/.
#include "core/path_text.hpp"

namespace kvc {

boost::filesystem::path pathOfText(const std::string& text) {
    return boost::filesystem::path(text);
}

std::string textOfPath(const boost::filesystem::path& path) {
    return path.string();
}

} // namespace kvc
