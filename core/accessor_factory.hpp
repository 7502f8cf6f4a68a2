#pragma once

#include <string>

namespace kvc {

class KelvoraAccessorCore;

// The one accessor; null until the library's static initialisation has run.
extern KelvoraAccessorCore* kelvoraAccessorPtr;

// The library's own folder, resolved once while the library loads.
const std::string& loadedModuleDirectory();

} // namespace kvc
