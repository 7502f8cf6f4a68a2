#pragma once

#include <map>
#include <string>

#include "kelvora/core/export.hpp"

namespace kvc {

/// Options by name, given when a bus hardware is opened (the names and
/// values are those of the option vocabulary, such as the CAN baud rates).
class KV_API BusHardwareOptions {
public:
    BusHardwareOptions() = default;
    BusHardwareOptions(std::map<std::string, std::string> options) : options(std::move(options)) {}

    /// Adds an option; keeps the value already stored for a key, the new one
    /// is dropped.
    /// \param key the option's name
    /// \param value the option's value
    void addOption(const std::string& key, const std::string& value) { options.emplace(key, value); }

    /// The options by name (a copy).
    std::map<std::string, std::string> getOptions() const { return options; }

    /// Equal when both hold the same names with the same values.
    /// \param other the options to compare with
    bool equals(const BusHardwareOptions& other) const { return options == other.options; }

    /// A text for logs and display.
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
