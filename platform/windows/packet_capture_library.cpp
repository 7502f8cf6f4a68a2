// The packet-capture library (wpcap.dll with its Packet.dll), loaded at run
// time and reference counted by its users: raw Ethernet service objects,
// connected Windows Ethernet sockets and the Profinet availability check.
#include "platform/windows/packet_capture_library.hpp"

#include <cstring>
#include <memory>

#include <spdlog/logger.h>

#include "core/logger.hpp"
#include "platform/windows/module_path.hpp"
#include "platform/windows/wide_text.hpp"

namespace platform::windows {

namespace {

constexpr HRESULT COUNT_CANNOT_GROW = static_cast<HRESULT>(0x800703EBu);
constexpr HRESULT NO_REFERENCE = static_cast<HRESULT>(0x80070001u);
constexpr HRESULT NO_LIBRARY = static_cast<HRESULT>(0x8007007Eu);

// Users may give their last reference back while the process runs its static
// destructors; the lock and the logger therefore live until the process
// ends: an SRW lock needs no destruction, and the logger is never released.
SRWLOCK packetCaptureLibraryLock = SRWLOCK_INIT;
uint64_t referenceCount = 0;
HMODULE libraryModule = nullptr;
PacketCaptureEntryPoints entryPoints{};
std::vector<std::string> (*testFolders)() = nullptr;

const std::shared_ptr<spdlog::logger>& packetCaptureLogger() {
    static const auto* logger = new std::shared_ptr<spdlog::logger>(kvlog::Logger::getLogger("kelvora_core"));
    return *logger;
}

// Obtained while the library loads, like every class-wide logger.
[[maybe_unused]] const bool loggerAtLoad = (packetCaptureLogger(), true);

template <class... Args>
void logQuietly(spdlog::level::level_enum level, const char* format, const Args&... args) {
    try {
        if (const auto& logger = packetCaptureLogger()) {
            logger->log(level, fmt::runtime(format), args...);
        }
    } catch (...) {
        // Logging never makes loading or unloading fail.
    }
}

struct LibraryLockGuard {
    LibraryLockGuard() { ::AcquireSRWLockExclusive(&packetCaptureLibraryLock); }
    ~LibraryLockGuard() { ::ReleaseSRWLockExclusive(&packetCaptureLibraryLock); }
    LibraryLockGuard(const LibraryLockGuard&) = delete;
    LibraryLockGuard& operator=(const LibraryLockGuard&) = delete;
};

template <class F>
bool resolve(HMODULE module, const char* name, F& entry) {
    entry = reinterpret_cast<F>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
    return entry != nullptr;
}

// Whether the module is one of wine's own DLLs, which carry this mark where
// a DOS stub program would be.
bool isWineBuiltin(HMODULE module) {
    static const char mark[] = "Wine builtin DLL";
    constexpr size_t DOS_HEADER_SIZE = 0x40;
    return std::memcmp(reinterpret_cast<const char*>(module) + DOS_HEADER_SIZE, mark, sizeof mark - 1) == 0;
}

const char* missingEntryPoint(HMODULE module) {
    if (!resolve(module, "pcap_findalldevs", entryPoints.findAllDevices)) return "pcap_findalldevs";
    if (!resolve(module, "pcap_freealldevs", entryPoints.freeAllDevices)) return "pcap_freealldevs";
    if (!resolve(module, "pcap_open_live", entryPoints.openLive)) return "pcap_open_live";
    if (!resolve(module, "pcap_close", entryPoints.close)) return "pcap_close";
    if (!resolve(module, "pcap_next_ex", entryPoints.nextEx)) return "pcap_next_ex";
    if (!resolve(module, "pcap_sendpacket", entryPoints.sendPacket)) return "pcap_sendpacket";
    if (!resolve(module, "pcap_geterr", entryPoints.getError)) return "pcap_geterr";
    resolve(module, "pcap_setbuff", entryPoints.setBuffer);
    resolve(module, "pcap_stats", entryPoints.statistics);
    resolve(module, "pcap_setfilter", entryPoints.setFilter);
    resolve(module, "pcap_setnonblock", entryPoints.setNonblocking);
    // wine's own capture library exports pcap_getevent only as a stub that
    // raises an exception when called: a capture there is read without it.
    if (!isWineBuiltin(module)) {
        resolve(module, "pcap_getevent", entryPoints.getEvent);
    }
    return nullptr;
}

// The folder text ending in a separator, judged on its last character.
std::string withSeparator(const std::string& folder) {
    std::wstring wide;
    if (folder.empty() || (toWide(folder, wide) && endsWithSeparator(wide))) {
        return folder;
    }
    return folder + "\\";
}

} // namespace

bool isWin10PcapAt(const char* folder) {
    std::wstring path;
    if (!toWide(withSeparator(folder != nullptr ? folder : "") + "Packet.dll", path)) {
        return false;
    }
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) {
        return false;
    }
    std::vector<char> resource(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, resource.data())) {
        return false;
    }
    wchar_t* product = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(resource.data(), L"\\StringFileInfo\\040904B0\\ProductName",
                          reinterpret_cast<void**>(&product), &length) ||
        product == nullptr) {
        return false;
    }
    // Nine characters and the terminating zero.
    return length == 10 && ::lstrcmpiW(product, L"Win10Pcap") == 0;
}

HMODULE loadPacketCaptureLibraryFrom(const char* folder) {
    const std::string given = folder != nullptr ? folder : "";
    std::wstring prefix;
    std::string shown;
    if (!toWide(given, prefix) || !toUtf8(prefix.data(), prefix.size(), shown)) {
        // Never another folder in its place: nothing is loaded.
        logQuietly(spdlog::level::err,
                   "The folder \"{}\" cannot be named to the system: it is neither UTF-8 nor text of the ANSI code "
                   "page.",
                   given);
        return nullptr;
    }
    if (!prefix.empty() && !endsWithSeparator(prefix)) {
        prefix += L'\\';
        shown += '\\';
    }
    if (prefix.empty()) {
        logQuietly(spdlog::level::trace, "Trying to load packet capture library from any available location.");
    } else {
        logQuietly(spdlog::level::trace, "Trying to load packet capture library from \"{}\".", shown);
        if (isWin10PcapAt(shown.c_str())) {
            logQuietly(spdlog::level::warn, "Ignored Win10Pcap found at \"{}\", because it is not supported.",
                       shown);
            return nullptr;
        }
    }
    const std::string path = shown + "wpcap.dll";
    const std::wstring file = prefix + L"wpcap.dll";
    // With a folder, the library's own DLLs (Packet.dll) are taken from that
    // same folder, the one just checked, not from wherever the search order
    // would find some.
    const HMODULE module = prefix.empty() ? ::LoadLibraryW(file.c_str())
                                          : ::LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        logQuietly(spdlog::level::debug, "Loading library \"{}\" failed with error code {}.", path,
                   static_cast<unsigned>(::GetLastError()));
        return nullptr;
    }
    logQuietly(spdlog::level::trace, "The library \"{}\" loaded at {}.", path, static_cast<const void*>(module));
    if (const char* missing = missingEntryPoint(module)) {
        logQuietly(spdlog::level::warn, "The library \"{}\" does not export function \"{}\".", path, missing);
        entryPoints = PacketCaptureEntryPoints{};
        ::FreeLibrary(module);
        logQuietly(spdlog::level::trace, "The library \"{}\" has been unloaded.", path);
        return nullptr;
    }
    return module;
}

std::vector<std::string> packetCaptureSearchFolders() {
    if (testFolders != nullptr) {
        return testFolders();
    }
    std::vector<std::string> folders;
    const std::string own = moduleFileName(moduleOf(reinterpret_cast<const void*>(&packetCaptureSearchFolders)));
    const std::string::size_type separator = own.find_last_of('\\');
    if (separator != std::string::npos) {
        folders.push_back(own.substr(0, separator + 1));
    }
    const std::string system = systemDirectory();
    if (!system.empty()) {
        folders.push_back(withSeparator(system));
        folders.push_back(withSeparator(system) + "Npcap\\");
    }
    return folders;
}

void setPacketCaptureSearchFoldersForTesting(std::vector<std::string> (*folders)()) {
    testFolders = folders;
}

HRESULT acquirePacketCaptureLibrary() {
    LibraryLockGuard guard;
    if (referenceCount == UINT64_MAX) {
        return COUNT_CANNOT_GROW;
    }
    if (referenceCount > 0) {
        ++referenceCount;
        return S_OK;
    }
    try {
        for (const std::string& folder : packetCaptureSearchFolders()) {
            const HMODULE module = loadPacketCaptureLibraryFrom(folder.c_str());
            if (module != nullptr) {
                libraryModule = module;
                referenceCount = 1;
                return S_OK;
            }
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    logQuietly(spdlog::level::err, "Failed to initialize packet capture library.");
    return NO_LIBRARY;
}

HRESULT releasePacketCaptureLibrary() {
    LibraryLockGuard guard;
    if (referenceCount == 0) {
        return NO_REFERENCE;
    }
    if (--referenceCount == 0) {
        ::FreeLibrary(libraryModule);
        libraryModule = nullptr;
        entryPoints = PacketCaptureEntryPoints{};
        logQuietly(spdlog::level::trace, "Packet capture library has been unloaded.");
    }
    return S_OK;
}

const PacketCaptureEntryPoints& packetCaptureEntryPoints() {
    return entryPoints;
}

uint64_t packetCaptureReferenceCount() {
    LibraryLockGuard guard;
    return referenceCount;
}

} // namespace platform::windows
