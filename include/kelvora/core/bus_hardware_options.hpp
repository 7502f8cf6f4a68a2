#pragma once

#include <map>
#include <string>

#include "kelvora/core/export.hpp"

namespace kvc {

// Option name -> option value, given when bus hardware is opened.
class KV_API BusHardwareOptions {
public:
    BusHardwareOptions() = default;
    BusHardwareOptions(std::map<std::string, std::string> options) : options(std::move(options)) {}

    // Keeps the value already stored for a key; the new one is dropped.
    void addOption(const std::string& key, const std::string& value) { options.emplace(key, value); }

    std::map<std::string, std::string> getOptions() const { return options; }

    bool equals(const BusHardwareOptions& other) const { return options == other.options; }

    std::string toString() const {
        std::string text = "BusHardwareOptions [options: ";
        for (const auto& [key, value] : options) {
            text += key + ":" + value + " ";
        }
        return text + "]";
    }

private:
    std::map<std::string, std::string> options;
};

} // namespace kvc
