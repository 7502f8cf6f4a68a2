#pragma once

#include <cstddef>
#include <cstdint>

#include "kelvora/core/callbacks.hpp"
#include "kelvora/core/log_types.hpp"
#include "kelvora/core/result.hpp"

namespace kvc {

// The version of the plug-in tables in this folder. A plug-in built against
// other tables reports another number and is not loaded.
constexpr uint32_t PLUGIN_HEADER_VERSION = 2;

// Names under which a plug-in library exports its three objects, with C
// linkage.
constexpr const char* PLUGIN_META_SYMBOL = "pluginMeta";
constexpr const char* PLUGIN_API_SYMBOL = "pluginApi";
constexpr const char* PLUGIN_OD_SYMBOL = "pluginOd";

// What a protocol plug-in says about itself, and how the library hands it
// logging level and callback. The table has no destructor slot: the object is
// a static of the plug-in and is never deleted through this type.
class IPluginMeta {
public:
    // Contains the protocol text of every bus hardware id the plug-in serves;
    // an error result means "serves nothing".
    virtual ResultString getProtocolName() = 0;
    virtual ResultString getHardwareName() = 0;
    virtual unsigned getMajorVersion() = 0;
    virtual unsigned getMinorVersion() = 0;
    virtual unsigned getPatchVersion() = 0;
    virtual void setLoggingLevel(LogLevel level) = 0;
    // The callback stays the application's; the plug-in calls it until
    // unsetLoggingCallback.
    virtual void setLoggingCallback(KvcLoggingCallback* callback, LogModule module) = 0;
    virtual void unsetLoggingCallback() = 0;

    // Read by the loader before any call; must be PLUGIN_HEADER_VERSION.
    uint32_t headerVersion;

protected:
    explicit IPluginMeta(uint32_t headerVersion = PLUGIN_HEADER_VERSION) : headerVersion(headerVersion) {}
    IPluginMeta(const IPluginMeta&) = default;
    IPluginMeta& operator=(const IPluginMeta&) = default;
    ~IPluginMeta() = default;
};

#if KV_CHECK_LAYOUT
KV_LAYOUT_CHECKS_BEGIN
static_assert(sizeof(IPluginMeta) == 16, "table pointer, then the header version");
static_assert(offsetof(IPluginMeta, headerVersion) == 8, "the loader reads the header version at 8");
KV_LAYOUT_CHECKS_END
#endif

} // namespace kvc
