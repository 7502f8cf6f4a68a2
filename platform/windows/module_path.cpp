#include "platform/windows/module_path.hpp"

#include "platform/windows/wide_text.hpp"

namespace platform::windows {

namespace {

// The UTF-8 of a name the system gave; empty when it cannot be converted.
std::string nameText(const std::wstring& name) {
    std::string text;
    return nameToUtf8(name.data(), name.size(), text) ? text : std::string();
}

} // namespace

HMODULE moduleOf(const void* address) {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(address), &module)) {
        return nullptr;
    }
    return module;
}

std::string moduleFileName(HMODULE module) {
    // A name that fills the buffer may have been cut; only a shorter answer is
    // known to be whole.
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(module, &name[0], static_cast<DWORD>(name.size()));
        if (length == 0) {
            return {};
        }
        if (length < name.size()) {
            name.resize(length);
            return nameText(name);
        }
        if (name.size() >= 0x8000) {
            return {}; // longer than any path the system can name
        }
        name.resize(name.size() * 2);
    }
}

std::string systemDirectory() {
    std::wstring folder(MAX_PATH, L'\0');
    for (;;) {
        const UINT length = ::GetSystemDirectoryW(&folder[0], static_cast<UINT>(folder.size()));
        if (length == 0) {
            return {};
        }
        if (length < folder.size()) {
            folder.resize(length);
            return nameText(folder);
        }
        folder.resize(length + 1); // the answer was the size it needs
    }
}

std::string parentFolder(const std::string& path) {
    // UTF-8 holds no byte of '\' or '/' inside another character.
    const std::string::size_type separator = path.find_last_of("\\/");
    if (separator == std::string::npos) {
        return {};
    }
    if (separator == 2 && path[1] == ':') {
        return path.substr(0, 3);
    }
    return path.substr(0, separator);
}

} // namespace platform::windows
