/*
 * Detects an embedded NUL byte in the path by a linear search.
 */
#include "core/exact_path.hpp"

namespace kvc {

bool isExactPath(std::string_view path) {
    return path.find('\0') == std::string_view::npos;
}

} // namespace kvc
