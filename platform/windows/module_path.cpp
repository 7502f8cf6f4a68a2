#include "platform/windows/module_path.hpp"

namespace platform::windows {

HMODULE moduleOf(const void* address) {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCSTR>(address), &module)) {
        return nullptr;
    }
    return module;
}

std::string moduleFileName(HMODULE module) {
    // A name that fills the buffer may have been cut; only a shorter answer is
    // known to be whole.
    std::string name(MAX_PATH, '\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameA(module, &name[0], static_cast<DWORD>(name.size()));
        if (length == 0) {
            return {};
        }
        if (length < name.size()) {
            name.resize(length);
            return name;
        }
        if (name.size() >= 0x8000 * 4) {
            return {}; // longer than any path the system can name
        }
        name.resize(name.size() * 2);
    }
}

std::string systemDirectory() {
    std::string folder(MAX_PATH, '\0');
    for (;;) {
        const UINT length = ::GetSystemDirectoryA(&folder[0], static_cast<UINT>(folder.size()));
        if (length == 0) {
            return {};
        }
        if (length < folder.size()) {
            folder.resize(length);
            return folder;
        }
        folder.resize(length + 1); // the answer was the size it needs
    }
}

std::string parentFolder(const std::string& path) {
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
