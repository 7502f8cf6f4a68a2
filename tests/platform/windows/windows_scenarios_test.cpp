// kelvora_java.dll end to end under wine, loaded as a JVM loads it: the
// simulated plug-in beside it as kelvoram_sim.dll, the road of an
// application through it, a plug-in's own DLLs beside it, the names it
// exports, the "KvGetClassObject" variable, two copies logging into one
// file, and logging when the log folder cannot be made. Each test runs in a
// process of its own (one CTest test each): the accessor, its logger and its
// plug-ins are one per process.
#include <windows.h>

#include <io.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "identity_dictionary.hpp"
#include "kelvora/platform/ethernet_socket_interface.hpp"
#include "kelvora/platform/kvcom.hpp"
#include "kelvora/platform/kvcomiid.hpp"
#include "kelvora/platform/microsecond_timers.hpp"
#include "kelvora/platform/network_adapters.hpp"
#include "code_page_texts.hpp"
#include "windows_library.hpp"

using namespace kvc;
using kvtest::WindowsScenario;

namespace {

const BusHardwareId SIM_BUS("SIM", "CANopen", "sim0", "Simulated bus 0");
const char* const SIM_DEPENDENCY = "kv_sim_dependency.dll";

// Points APPDATA, and so the log folder, somewhere of the test's own.
void setAppData(const std::string& folder) {
    ::SetEnvironmentVariableA("APPDATA", folder.c_str());
}

class Scan : public KvcScanBusCallback {
public:
    std::vector<std::pair<int, size_t>> calls;
    ResultVoid callback(BusScanInfo info, const std::vector<DeviceId>& found, int) override {
        calls.emplace_back(static_cast<int>(info), found.size());
        return ResultVoid();
    }
};

class Transfer : public KvcDataTransferCallback {
public:
    int calls = 0;
    ResultVoid callback(DataTransferInfo, int) override {
        ++calls;
        return ResultVoid();
    }
};

TEST(WindowsScenario, AnApplicationsRoadThroughTheSimulatedPlugIn) {
    WindowsScenario scenario;
    kvtest::WindowsTempFolder logs;
    setAppData(logs.path);
    scenario.addSimPlugin();
    KelvoraAccessor& accessor = scenario.load();

    // The plug-in was found beside the DLL.
    const auto listed = accessor.listAvailableBusHardware();
    ASSERT_FALSE(listed.hasError()) << listed.getError();
    ASSERT_EQ(listed.getResult().size(), 1u);
    EXPECT_TRUE(listed.getResult()[0].equals(SIM_BUS));

    const auto opened = accessor.openBusHardwareWithProtocol(SIM_BUS, BusHardwareOptions());
    ASSERT_FALSE(opened.hasError()) << opened.getError();
    EXPECT_TRUE(accessor.isBusHardwareOpen(SIM_BUS));
    kvsim::Control& sim = scenario.sim();

    sim.setDevicesOnBus(SIM_BUS, {DeviceId(SIM_BUS, 1, "drive 1"), DeviceId(SIM_BUS, 2, "drive 2")});
    Scan scan;
    const auto scanned = accessor.scanDevices(SIM_BUS, &scan);
    ASSERT_FALSE(scanned.hasError()) << scanned.getError();
    ASSERT_EQ(scanned.getResult().size(), 2u);
    ASSERT_FALSE(scan.calls.empty());
    EXPECT_EQ(scan.calls.back(), std::make_pair(static_cast<int>(kvsim::SCAN_FINISHED), size_t{2}));

    const auto added = accessor.addDevice(scanned.getResult()[1]);
    ASSERT_FALSE(added.hasError()) << added.getError();
    const DeviceHandle device = added.getResult();
    ASSERT_FALSE(accessor.connectDevice(device).hasError());

    const OdIndex position(0x6064, 0);
    sim.setNumber(2, position, -1234);
    sim.setString(2, OdIndex(0x1008, 0), "simulated drive");
    EXPECT_EQ(accessor.readNumber(device, position).getResult(), -1234);
    EXPECT_EQ(accessor.readString(device, OdIndex(0x1008, 0)).getResult(), "simulated drive");
    ASSERT_FALSE(accessor.writeNumber(device, 300, OdIndex(0x6040, 0), 16).hasError());
    EXPECT_EQ(sim.number(2, OdIndex(0x6040, 0)), 300);
    const auto tooWide = accessor.writeNumber(device, 300, OdIndex(0x6040, 0), 8);
    EXPECT_TRUE(tooWide.hasError());
    ASSERT_FALSE(accessor.writeBytes(device, {0xde, 0xad}, OdIndex(0x2100, 3)).hasError());
    EXPECT_EQ(accessor.readBytes(device, OdIndex(0x2100, 3)).getResult(), (std::vector<uint8_t>{0xde, 0xad}));

    // An upload from a file named by a Windows path.
    const std::string firmware = scenario.file("firmware.bin");
    kvtest::writeFile(firmware, std::string("\x01\x02\x03\x04", 4));
    sim.setTransferSteps(2);
    Transfer transfer;
    const auto uploaded = accessor.uploadFirmwareFromFile(device, firmware, &transfer);
    ASSERT_FALSE(uploaded.hasError()) << uploaded.getError();
    ASSERT_EQ(sim.uploads().size(), 1u);
    EXPECT_EQ(sim.uploads()[0].images.at(0), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_GE(transfer.calls, 3); // the library's own call and the plug-in's two
    const auto missing = accessor.uploadFirmwareFromFile(device, scenario.file("missing.bin"), &transfer);
    EXPECT_EQ(missing.getErrorCode(), static_cast<KvcErrorCode>(605)) << missing.getError();

    ASSERT_FALSE(accessor.closeBusHardware(SIM_BUS).hasError());
    EXPECT_FALSE(accessor.isBusHardwareOpen(SIM_BUS));
    EXPECT_EQ(sim.knownDevices(), 0u);
    EXPECT_TRUE(accessor.getDeviceIds().getResult().empty());

    // The core logger's file is under APPDATA.
    EXPECT_NE(::GetFileAttributesA((logs / "Velquor\\log\\kelvora_core.log").c_str()), INVALID_FILE_ATTRIBUTES);
}

// A plug-in that imports a DLL of its maker placed beside it is loaded
// although the program runs from another folder, as java.exe does: unless
// told otherwise, the system looks for a DLL's imports beside the program.
TEST(WindowsScenario, APlugInFindsTheDllItImportsBesideIt) {
    WindowsScenario scenario;
    scenario.addBuilt("KV_WINDOWS_SIM_PLUGIN_WITH_DEPENDENCY", kvtest::SIM_FILE);
    scenario.addBuilt("KV_WINDOWS_SIM_DEPENDENCY", SIM_DEPENDENCY);
    wchar_t program[MAX_PATH] = {};
    ASSERT_GT(::GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
    const std::string besideProgram = kvtest::utf8(program);
    wchar_t current[MAX_PATH] = {};
    ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, current), 0u);
    for (const std::string& elsewhere : {besideProgram.substr(0, besideProgram.find_last_of('\\') + 1),
                                         kvtest::utf8(current) + "\\"}) {
        ASSERT_FALSE(kvtest::exists(elsewhere + SIM_DEPENDENCY)) << elsewhere;
    }
    KelvoraAccessor& accessor = scenario.load();

    const auto listed = accessor.listAvailableBusHardware();
    ASSERT_FALSE(listed.hasError()) << listed.getError();
    ASSERT_EQ(listed.getResult().size(), 1u);
    EXPECT_TRUE(listed.getResult()[0].equals(SIM_BUS));
}

// A plug-in whose DLL is missing is not loaded, and the error logged at the
// default level names the plug-in's file: the system's text names neither.
TEST(WindowsScenario, APlugInWhoseDllIsMissingIsNamedInTheLog) {
    kvtest::WindowsTempFolder logs;
    setAppData(logs.path);
    WindowsScenario scenario;
    scenario.addBuilt("KV_WINDOWS_SIM_PLUGIN_WITH_DEPENDENCY", kvtest::SIM_FILE);
    KelvoraAccessor& accessor = scenario.load();
    const auto listed = accessor.listAvailableBusHardware();
    ASSERT_FALSE(listed.hasError()) << listed.getError();
    EXPECT_TRUE(listed.getResult().empty());

    std::istringstream lines(kvtest::readFile(logs / "Velquor\\log\\kelvora_core.log"));
    std::string line;
    std::vector<std::string> errors;
    while (std::getline(lines, line)) {
        if (line.find("[E] Error loading Plugin: ") != std::string::npos) {
            errors.push_back(line);
        }
    }
    ASSERT_FALSE(errors.empty());
    for (const std::string& error : errors) {
        EXPECT_NE(error.find(scenario.file(kvtest::SIM_FILE)), std::string::npos) << error;
    }
}

// Two copies of the DLL in one process log into the same file, each through
// a core logger and a file handle of its own, at the same time: every record
// of both is kept, and whole.
TEST(WindowsScenario, TwoCopiesInOneProcessKeepEveryLogRecordWhole) {
    kvtest::WindowsTempFolder logs;
    setAppData(logs.path);
    WindowsScenario first;
    WindowsScenario second;
    KelvoraAccessor* const copies[] = {&first.load(), &second.load()};
    ASSERT_NE(copies[0], copies[1]);

    // Each call logs one record naming the level set.
    constexpr int CALLS = 2000;
    const LogLevel levels[] = {LogLevel::Trace, LogLevel::Debug};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int copy = 0; copy < 2; ++copy) {
        threads.emplace_back([&, copy] {
            ++ready;
            while (ready < 2) {
            }
            for (int i = 0; i < CALLS; ++i) {
                copies[copy]->setLoggingLevel(levels[copy]);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    std::istringstream lines(kvtest::readFile(logs / "Velquor\\log\\kelvora_core.log"));
    const std::regex whole(R"(\[\d\d:\d\d:\d\d\.\d{6}\] \[[TDIWEC]\] [^\[\]]*\r)");
    std::map<std::string, int> records;
    std::string line;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(std::regex_match(line, whole)) << "broken line: " << line;
        ++records[line.substr(line.find(']', line.find(']') + 1) + 2)];
    }
    EXPECT_EQ(records["Setting logging level \"Trace\" to Kelvora Core.\r"], CALLS);
    EXPECT_EQ(records["Setting logging level \"Debug\" to Kelvora Core.\r"], CALLS);
}

// Automatic assignment walks a folder tree given by a Windows path, with or
// without its trailing separator, and without one the DLL's own folder.
TEST(WindowsScenario, DictionariesAreFoundInAFolderTreeAndBesideTheDll) {
    WindowsScenario scenario;
    scenario.addSimPlugin();
    KelvoraAccessor& accessor = scenario.load();
    ASSERT_FALSE(accessor.openBusHardwareWithProtocol(SIM_BUS, BusHardwareOptions()).hasError());
    kvsim::Control& sim = scenario.sim();
    const DeviceHandle device = accessor.addDevice(DeviceId(SIM_BUS, 1, "drive")).getResult();
    ASSERT_FALSE(accessor.connectDevice(device).hasError());

    const std::string tree = scenario.file("tree");
    for (const char* folder : {"tree", "tree\\a", "tree\\a\\deep", "tree\\x.xml", "other"}) {
        ::CreateDirectoryA(scenario.file(folder).c_str(), nullptr);
    }
    kvtest::writeFile(scenario.file("tree\\other.xml"), kvtest::identityDictionaryXml("DevA", "FW-0.9"));
    kvtest::writeFile(scenario.file("tree\\a\\deep\\FITTING.XML"), kvtest::identityDictionaryXml("DevA", "FW-1"));
    kvtest::writeFile(scenario.file("other\\c.xml"), kvtest::identityDictionaryXml("DevC", "FW-3"));
    const struct {
        std::string start;
        const char* name;
        const char* build;
        std::string expected;
    } searches[] = {{tree, "DevA", "FW-1", tree + "\\a\\deep\\FITTING.XML"},
                    {scenario.file("other\\"), "DevC", "FW-3", scenario.file("other\\c.xml")}};
    for (const auto& search : searches) {
        kvsim::answerIdentity(sim, search.name, search.build);
        const auto found = accessor.autoAssignObjectDictionary(device, search.start);
        ASSERT_FALSE(found.hasError()) << search.start << ": " << found.getError();
        EXPECT_EQ(found.getResult().getXmlFileName().getResult(), search.expected);
    }

    kvtest::writeFile(scenario.file("beside.xml"), kvtest::identityDictionaryXml("DevB", "FW-2"));
    kvsim::answerIdentity(sim, "DevB", "FW-2");
    const auto beside = accessor.autoAssignObjectDictionary(device, "");
    ASSERT_FALSE(beside.hasError()) << beside.getError();
    EXPECT_EQ(beside.getResult().getXmlFileName().getResult(), scenario.path() + "\\beside.xml");
}

// Everything the DLL exports is a JNI name of the glue class, or one of the
// two C entry points; the C functions the Linux build exports for plug-ins
// are reached through BindFunction instead.
TEST(WindowsScenario, TheDllExportsOnlyItsOwnNames) {
    WindowsScenario scenario;
    scenario.load();
    const auto* base = reinterpret_cast<const unsigned char*>(scenario.library());
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    ASSERT_NE(directory.VirtualAddress, 0u);
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    std::set<std::string> others;
    size_t java = 0;
    const std::string prefix = "Java_com_velquor_kelvora_KelvoraJNI_";
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        const std::string name = reinterpret_cast<const char*>(base + names[i]);
        if (name.compare(0, prefix.size(), prefix) == 0) {
            ++java;
        } else {
            others.insert(name);
        }
    }
    EXPECT_GT(java, 600u);
    EXPECT_EQ(others, (std::set<std::string>{"KvGetClassObject", "getKelvoraAccessor"}));
    for (const char* linuxOnly : {"PlatformGetErrorText", "IsSameGUID", "ethernetConnect", "sleepUsec",
                                  "referenceEthernetAPI", "posixUSleep", "__registerKvGetClassObject"}) {
        EXPECT_EQ(::GetProcAddress(scenario.library(), linuxOnly), nullptr) << linuxOnly;
    }
}

// The variable names this DLL's KvGetClassObject whatever it held before,
// and goes again with the DLL.
TEST(WindowsScenario, TheClassObjectVariableIsReplacedAndGoesWithTheDll) {
    ::SetEnvironmentVariableA("KvGetClassObject", "0000000000001234");
    WindowsScenario scenario;
    scenario.load();
    const auto entry = reinterpret_cast<uintptr_t>(::GetProcAddress(scenario.library(), "KvGetClassObject"));
    char expected[17];
    std::snprintf(expected, sizeof expected, "%016llX", static_cast<unsigned long long>(entry));
    char value[64] = {};
    ASSERT_EQ(::GetEnvironmentVariableA("KvGetClassObject", value, sizeof value), 16u);
    EXPECT_STREQ(value, expected);
    // The C runtime's copy, which getenv of modules sharing it reads.
    ASSERT_NE(std::getenv("KvGetClassObject"), nullptr);
    EXPECT_STREQ(std::getenv("KvGetClassObject"), expected);

    ASSERT_TRUE(::FreeLibrary(scenario.library()));
    EXPECT_EQ(::GetEnvironmentVariableA("KvGetClassObject", value, sizeof value), 0u);
    EXPECT_EQ(std::getenv("KvGetClassObject"), nullptr);
}

// What a plug-in reaches through the address in the variable: the service
// objects and, by name, their C functions (the DLL exports none of them).
TEST(WindowsScenario, ServiceObjectsThroughTheClassObjectExport) {
    WindowsScenario scenario;
    scenario.load();
    char value[32] = {};
    ASSERT_EQ(::GetEnvironmentVariableA(KV_GET_CLASS_OBJECT_VARIABLE, value, sizeof value), 16u);
    const auto getClassObject =
        reinterpret_cast<KvGetClassObjectFunction>(static_cast<uintptr_t>(std::strtoull(value, nullptr, 16)));
    const std::shared_ptr<spdlog::logger> noLogger;
    auto create = [&](const char* tag, IUnknown*& out) { return getClassObject(out, kvcom::makeKelvoraIid(tag), noLogger); };

    // The timers, under both identifiers, with the Windows interface.
    IUnknown* unknown = nullptr;
    ASSERT_EQ(create("ustm", unknown), S_OK);
    auto* timers = static_cast<IWindowsMicrosecondTimers*>(static_cast<IFunctionBinder*>(unknown));
    void* same = nullptr;
    EXPECT_EQ(timers->QueryInterface(kvcom::makeKelvoraIid("ustmws"), &same), S_OK);
    EXPECT_EQ(same, static_cast<void*>(timers));
    EXPECT_EQ(timers->QueryInterface(kvcom::makeKelvoraIid("fnbifd"), &same), S_OK);
    timers->Release();
    timers->Release();
    EXPECT_EQ(timers->QueryInterface(kvcom::makeKelvoraIid("ustmlx"), &same), E_NOINTERFACE);
    EXPECT_EQ(same, nullptr);
    const HRESULT period = timers->IsGlobalTimePeriod();
    EXPECT_TRUE(period == S_OK || period == S_FALSE) << period;
    IUnknown* windowsTimers = nullptr;
    ASSERT_EQ(create("ustmws", windowsTimers), S_OK);
    windowsTimers->Release();
    IUnknown* posixTimers = nullptr;
    EXPECT_EQ(create("ustmlx", posixTimers), E_NOINTERFACE);

    // The binder rows of the Windows timer object, in their order; the POSIX
    // sleeps do not exist here.
    for (const char* name : {"castTimePointToUsec", "startUsecTimer", "isUsecTimerExpired", "getRelativeTimePoint",
                             "getRelativeTimeAsUsec", "evalElapsedTimeUsec", "sleepUsec", "waitUsec",
                             "winIsGlobalTimePeriod", "winTimeBeginPeriod", "winTimeEndPeriod",
                             "winSleepUsecHighRes", "winSleepUsecLowRes"}) {
        long (*function)() = nullptr;
        EXPECT_EQ(timers->BindFunction(function, name), S_OK) << name;
        EXPECT_NE(function, nullptr) << name;
    }
    for (const char* name : {"posixUSleep", "posixNanoSleep", "referenceUsecTimers"}) {
        long (*function)() = reinterpret_cast<long (*)()>(1);
        EXPECT_EQ(timers->BindFunction(function, name), E_NOTIMPL) << name;
        EXPECT_EQ(function, nullptr) << name;
    }
    long (*bound)() = nullptr;
    ASSERT_EQ(timers->BindFunction(bound, "getRelativeTimeAsUsec"), S_OK);
    const auto now = reinterpret_cast<uint64_t (*)()>(bound);
    const uint64_t first = now();
    EXPECT_GT(first, 0u);
    EXPECT_EQ(timers->SleepMicroseconds(2000), S_OK);
    EXPECT_GE(now() - first, 2000u);
    // The clock works while a timer object holds the timers, and no longer.
    EXPECT_EQ(timers->Release(), 0u);
    EXPECT_EQ(now(), 0u);

    // Network adapters: wine lists at least its loopback adapter.
    IUnknown* adapters = nullptr;
    ASSERT_EQ(create("NICS", adapters), S_OK);
    IEnumNetworkAdapters* list = nullptr;
    ASSERT_EQ(static_cast<INetworkAdapters*>(adapters)->Enum(&list, 0), S_OK);
    _NETWORK_ADAPTER_INFO record{};
    uint32_t fetched = 0;
    EXPECT_EQ(list->Next(1, &record, &fetched), S_OK);
    EXPECT_EQ(fetched, 1u);
    list->Release();
    adapters->Release();

    IUnknown* socket = nullptr;
    ASSERT_EQ(create("socket", socket), S_OK);
    socket->Release();

    // Raw Ethernet through the packet-capture library (wine's own): the
    // Ethernet functions by name, the reference pair not.
    IUnknown* ethernetObject = nullptr;
    ASSERT_EQ(create("ethskt", ethernetObject), S_OK);
    auto* ethernet = static_cast<IEthernetSocket*>(static_cast<IFunctionBinder*>(ethernetObject));
    for (const char* name : {"ethernetGetLastErrorDesc", "ethernetConnect", "ethernetDisconnect", "ethernetRead",
                             "ethernetWrite"}) {
        long (*function)() = nullptr;
        EXPECT_EQ(ethernet->BindFunction(function, name), S_OK) << name;
    }
    for (const char* name : {"referenceEthernetAPI", "dereferenceEthernetAPI"}) {
        long (*function)() = nullptr;
        EXPECT_EQ(ethernet->BindFunction(function, name), E_NOTIMPL) << name;
    }
    platform::any::_ETHERNET_CONNECT_PARAMS params{};
    params.size = platform::any::ETHERNET_CONNECT_PARAMS_SIZE;
    params.adapterName = "no such adapter";
    // The failed socket is gone with its own text; what is left is the
    // result code as the thread's last error.
    EXPECT_EQ(ethernet->Connect(&params), E_FAIL);
    EXPECT_EQ(static_cast<HRESULT>(::GetLastError()), E_FAIL);
    char text[256] = {};
    uint64_t needed = 0;
    EXPECT_EQ(ethernet->GetLastErrorDesc(text, sizeof text, &needed), S_OK);
    EXPECT_GT(needed, 1u);
    ethernet->Release();
}

// Loading never fails because no log file can be written: the loggers keep
// the console, and say once why.
class ConsoleOnlyLogging : public ::testing::Test {
protected:
    void loadWithAppData(const std::wstring& appData) {
        ::SetEnvironmentVariableW(L"APPDATA", appData.c_str());
        // The DLL writes to the standard output of the C runtime it shares
        // with this program; catch it in a file.
        std::fflush(stdout);
        const int console = ::_dup(::_fileno(stdout));
        ASSERT_NE(std::freopen(output.c_str(), "w", stdout), nullptr);
        // Checked only once the console is back, so that a failure is seen.
        std::string failure;
        bool listedNothing = false;
        try {
            KelvoraAccessor& accessor = scenario.load();
            accessor.setLoggingLevel(LogLevel::Trace);
            listedNothing = accessor.listAvailableBusHardware().getResult().empty();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        std::fflush(stdout);
        ::_dup2(console, ::_fileno(stdout));
        ::_close(console);
        ASSERT_EQ(failure, "");
        EXPECT_TRUE(listedNothing) << printed();
    }

    std::string printed() const { return kvtest::readFile(output); }

    WindowsScenario scenario;
    kvtest::WindowsTempFolder root;
    const std::string output = root / "stdout.txt";
};

TEST_F(ConsoleOnlyLogging, WhenTheLogFolderWouldBeUnderAFile) {
    kvtest::writeFile(root / "file", "x");
    loadWithAppData(kvtest::wide(root / "file\\profile"));
    const std::string text = printed();
    // Why, in the system's words for a path with a missing folder.
    EXPECT_NE(text.find(": " + kvtest::systemText(ERROR_PATH_NOT_FOUND) + "); logging to standard output only"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("kelvora_core.log"), std::string::npos) << text;
    // Later records still reach the console.
    EXPECT_NE(text.find("[D]"), std::string::npos) << text;
}

// A profile named outside the ANSI code page in force (chosen by that code
// page) gets its log file, and nothing is made in a look-alike of its name.
TEST(WindowsScenario, TheLogGoesUnderAProfileNamedOutsideTheAnsiCodePage) {
    WindowsScenario scenario;
    kvtest::WindowsTempFolder root;
    const std::wstring name = kvtest::nameOutsideTheAnsiCodePage();
    const std::wstring profile = kvtest::wide(root.path) + name;
    ::SetEnvironmentVariableW(L"APPDATA", profile.c_str());
    scenario.load();
    EXPECT_TRUE(kvtest::exists(kvtest::utf8(profile) + "\\Velquor\\log\\kelvora_core.log"));
    WIN32_FIND_DATAW entry{};
    HANDLE search = ::FindFirstFileW((kvtest::wide(root.path) + L"*").c_str(), &entry);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    std::set<std::wstring> made;
    do {
        made.insert(entry.cFileName);
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
    EXPECT_EQ(made, (std::set<std::wstring>{L".", L"..", name}));
}

} // namespace
