#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kelvora/core/kelvora_accessor.hpp"
#include "kelvora/core/od_library.hpp"

namespace kvc {

// The accessor's dictionary library.
class OdLibraryCore : public OdLibrary {
public:
    explicit OdLibraryCore(KelvoraAccessor& accessor) : accessor(accessor) {}

    uint32_t getObjectDictionaryCount() const override;
    ResultObjectDictionary getObjectDictionary(uint32_t odIndex) override;
    ResultObjectDictionary addObjectDictionaryFromFile(const std::string& odXmlFilePath) override;
    ResultObjectDictionary addObjectDictionary(const std::vector<uint8_t>& odXmlData,
                                               const std::string& xmlFilePath = "") override;

private:
    KelvoraAccessor& accessor;
};

} // namespace kvc
