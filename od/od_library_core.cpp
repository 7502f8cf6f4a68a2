#include "od/od_library_core.hpp"

namespace kvc {

uint32_t OdLibraryCore::getObjectDictionaryCount() const {
    return 0;
}

ResultObjectDictionary OdLibraryCore::getObjectDictionary(uint32_t odIndex) {
    (void)odIndex;
    return ResultObjectDictionary(KvcErrorCode::ResourceNotFound, "Dictionary doesn't exist");
}

ResultObjectDictionary OdLibraryCore::addObjectDictionaryFromFile(const std::string& odXmlFilePath) {
    (void)odXmlFilePath;
    return ResultObjectDictionary(KvcErrorCode::OperationNotSupported, "Loading dictionaries is not implemented yet.");
}

ResultObjectDictionary OdLibraryCore::addObjectDictionary(const std::vector<uint8_t>& odXmlData,
                                                          const std::string& xmlFilePath) {
    (void)odXmlData;
    (void)xmlFilePath;
    return ResultObjectDictionary(KvcErrorCode::OperationNotSupported, "Loading dictionaries is not implemented yet.");
}

} // namespace kvc
