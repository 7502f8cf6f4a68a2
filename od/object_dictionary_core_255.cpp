#include "od/object_dictionary_core.hpp"

namespace kvc {

// Discovery of missing entries through the device's sub-index 255 comes with
// device access to dictionaries; until then a bound dictionary answers only
// what it holds, like an unbound one.
void ObjectDictionaryCore::readObjectInfo255(OdIndex odIndex) {
    (void)odIndex;
    if (!commDescriptor) {
        return;
    }
}

} // namespace kvc
