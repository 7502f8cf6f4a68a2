// Windows body of systemErrorText: the system formats Windows error numbers
// and result codes alike, so no facility is taken apart.
#include "platform/system_error_text.hpp"

#include <new>

#include "platform/windows/error_text.hpp"

namespace platform {

HRESULT systemErrorText(uint32_t code, std::string& text) {
    try {
        text = windows::systemMessage(code);
    } catch (const std::bad_alloc&) {
        text.clear();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

} // namespace platform
