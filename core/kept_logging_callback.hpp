#pragma once

#include <memory>

#include "kelvora/core/callbacks.hpp"
#include "kelvora/core/kelvora_accessor.hpp"
#include "kelvora/core/log_types.hpp"

namespace kvc {

// setLoggingCallback for a callback that can be called only while `keeper`
// lives. This library's accessor keeps a core callback's keeper with its
// sink until the last call under way has returned, also where the removal
// returned without waiting for it; any other accessor is given the callback
// alone.
void setLoggingCallbackKept(KelvoraAccessor& accessor, KvcLoggingCallback* callback, const LogModule& logModule,
                            std::shared_ptr<const void> keeper);

} // namespace kvc
