// kelvora_java.dll in folders named outside ASCII, once per ANSI code page
// (1252, 1251, 932, 936, 949 and 950 from the locale, UTF-8 from the
// manifest of a second build), loaded as a JVM loads it: its plug-ins and its packet-capture
// library come from its own folder and never from the look-alike that the
// code page's best fit makes of that folder's name (planted beside it, with
// a plug-in and a capture library of its own); dictionaries and firmware in
// such folders load from paths given as Java strings through the binding's
// exports and as UTF-8 from C++; the file names found come back as the same
// Java strings; the log goes under an application-data folder of such a
// name; paths that no file name holds exactly are refused, while names of
// the code page from C++ work whatever their bytes. The DLL's conversions
// follow Windows' rules for UTF-8, which wine does not enforce.
#include <windows.h>

#include <jni.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "code_page_texts.hpp"
#include "identity_dictionary.hpp"
#include "jni_env_stand_in.hpp"
#include "kelvora/core/kelvora_accessor.hpp"
#include "kelvora/platform/kvcom.hpp"
#include "kelvora/platform/kvcomiid.hpp"
#include "utf8_conversion_stand_in.hpp"
#include "windows_library.hpp"

using namespace kvc;
using kvtest::utf8;
using kvtest::wide;

namespace {

[[maybe_unused]] auto* const codePage = ::testing::AddGlobalTestEnvironment(new kvtest::CodePageInForce);

const BusHardwareId SIM_BUS("SIM", "CANopen", "sim0", "Simulated bus 0");

std::u16string javaText(const std::string& utf8Text) {
    const std::wstring text = wide(utf8Text);
    return std::u16string(text.begin(), text.end());
}

// The binding's exports of one DLL copy, called as the JVM calls them.
class JavaSide {
public:
    explicit JavaSide(HMODULE library) : library(library) {}

    JNIEnv* env() { return jvm.env(); }
    kvtest::JniEnvStandIn& stand() { return jvm; }

    template <typename Function>
    Function exported(const char* member) const {
        const std::string name = std::string("Java_com_velquor_kelvora_KelvoraJNI_") + member;
        auto function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(library, name.c_str())));
        if (function == nullptr) {
            throw std::runtime_error("no export " + name);
        }
        return function;
    }

    // "" for a result without error, else its text.
    std::string errorOf(jlong result, const char* upcast) {
        const jlong base = exported<jlong(JNICALL*)(JNIEnv*, jclass, jlong)>(upcast)(env(), nullptr, result);
        if (!exported<jboolean(JNICALL*)(JNIEnv*, jclass, jlong, jobject)>("Result_1hasError")(env(), nullptr, base,
                                                                                            nullptr)) {
            return "";
        }
        const jstring text =
            exported<jstring(JNICALL*)(JNIEnv*, jclass, jlong, jobject)>("Result_1getError")(env(), nullptr, base,
                                                                                           nullptr);
        return "error: " + utf8(std::wstring(kvtest::JniEnvStandIn::textOf(text).begin(),
                                             kvtest::JniEnvStandIn::textOf(text).end()));
    }

    // The XML file name of the dictionary a ResultObjectDictionary refers
    // to, as the Java string getXmlFileName().getResult() gives.
    std::u16string fileNameOf(jlong result) {
        using Member = jlong(JNICALL*)(JNIEnv*, jclass, jlong, jobject);
        const jlong dictionary = exported<Member>("ResultObjectDictionary_1getResult")(env(), nullptr, result, nullptr);
        const jlong name = exported<Member>("ObjectDictionary_1getXmlFileName")(env(), nullptr, dictionary, nullptr);
        const jstring text = exported<jstring(JNICALL*)(JNIEnv*, jclass, jlong, jobject)>("ResultString_1getResult")(
            env(), nullptr, name, nullptr);
        const std::u16string fileName = text != nullptr ? kvtest::JniEnvStandIn::textOf(text) : u"";
        release("delete_1ResultString", name);
        return fileName;
    }

    // The error code and text of a result, which is then freed: 0 and ""
    // when it holds no error.
    std::pair<jint, std::string> outcome(jlong result, const char* upcast, const char* deleter) {
        const jlong base = exported<jlong(JNICALL*)(JNIEnv*, jclass, jlong)>(upcast)(env(), nullptr, result);
        const jint code =
            exported<jint(JNICALL*)(JNIEnv*, jclass, jlong, jobject)>("Result_1getErrorCode")(env(), nullptr, base,
                                                                                            nullptr);
        const std::string text = errorOf(result, upcast);
        release(deleter, result);
        return {code, text.empty() ? text : text.substr(std::string("error: ").size())};
    }

    void release(const char* deleter, jlong object) {
        exported<void(JNICALL*)(JNIEnv*, jclass, jlong)>(deleter)(env(), nullptr, object);
    }

    jlong accessor() {
        return exported<jlong(JNICALL*)(JNIEnv*, jclass)>("getKelvoraAccessor")(env(), nullptr);
    }

private:
    HMODULE library;
    kvtest::JniEnvStandIn jvm;
};

class Transfer : public KvcDataTransferCallback {
public:
    ResultVoid callback(DataTransferInfo, int) override { return ResultVoid(); }
};

// One scenario per name, each with a DLL copy of its own in a folder of
// that name.
class CodePageScenario : public ::testing::TestWithParam<std::wstring> {};

TEST_P(CodePageScenario, TheLibraryWorksFromItsOwnFolder) {
    const std::wstring name = GetParam();
    kvtest::WindowsScenario scenario(name);
    const std::string folder = scenario.path();
    scenario.addSimPlugin();
    kvtest::copyFixture("wpcap", "wpcap.dll", folder + "\\");
    kvtest::copyFixture("packet-npcap", "Packet.dll", folder + "\\");
    // Where the narrow calls went: a plug-in and a capture library of its own.
    const std::optional<std::wstring> lookalike = kvtest::plantableLookalike(wide(folder));
    if (lookalike) {
        const std::string planted = utf8(*lookalike) + "\\";
        kvtest::makeFolder(planted);
        kvtest::copyFile(kvtest::builtFile("KV_WINDOWS_SIM_PLUGIN"), planted + "kelvoram_planted.dll");
        kvtest::copyFixture("wpcap", "wpcap.dll", planted);
        kvtest::copyFixture("packet-npcap", "Packet.dll", planted);
    }
    const auto loadedFromTheLookalike = [&](const char* file) {
        return lookalike && ::GetModuleHandleW((*lookalike + L"\\" + wide(file)).c_str()) != nullptr;
    };
    const std::string profile = folder + "\\AppData";
    kvtest::AppDataVariable appData(wide(profile).c_str());
    KelvoraAccessor& accessor = scenario.load();
    // From here on the DLL converts as Windows does.
    kvtest::ConversionsAsWindowsDoes rules(scenario.library());

    // The plug-ins of its own folder, and of no other.
    const auto listed = accessor.listAvailableBusHardware();
    ASSERT_FALSE(listed.hasError()) << listed.getError();
    ASSERT_EQ(listed.getResult().size(), 1u);
    EXPECT_TRUE(listed.getResult()[0].equals(SIM_BUS));
    EXPECT_NE(::GetModuleHandleW(wide(scenario.file(kvtest::SIM_FILE)).c_str()), nullptr);
    EXPECT_FALSE(loadedFromTheLookalike("kelvoram_planted.dll"));

    // The capture library of its own folder, loaded while a raw Ethernet
    // service object lives.
    const auto getClassObject = reinterpret_cast<KvGetClassObjectFunction>(
        reinterpret_cast<void (*)()>(::GetProcAddress(scenario.library(), "KvGetClassObject")));
    ASSERT_NE(getClassObject, nullptr);
    IUnknown* ethernet = nullptr;
    ASSERT_EQ(getClassObject(ethernet, kvcom::makeKelvoraIid("ethskt"), nullptr), S_OK);
    EXPECT_NE(::GetModuleHandleW(wide(scenario.file("wpcap.dll")).c_str()), nullptr);
    EXPECT_FALSE(loadedFromTheLookalike("wpcap.dll"));
    ethernet->Release();

    // A dictionary from C++ (UTF-8) and from Java (a Java string).
    kvtest::writeFile(scenario.file("cpp.xml"), kvtest::identityDictionaryXml("DevA", "FW-A"));
    kvtest::writeFile(scenario.file("java.xml"), kvtest::identityDictionaryXml("DevJ", "FW-J"));
    const auto fromCpp = accessor.getObjectDictionaryLibrary().addObjectDictionaryFromFile(scenario.file("cpp.xml"));
    ASSERT_FALSE(fromCpp.hasError()) << fromCpp.getError();
    EXPECT_EQ(fromCpp.getResult().getXmlFileName().getResult(), scenario.file("cpp.xml"));

    JavaSide java(scenario.library());
    const jlong javaAccessor = java.accessor();
    const jlong library = java.exported<jlong(JNICALL*)(JNIEnv*, jclass, jlong, jobject)>(
        "KelvoraAccessor_1getObjectDictionaryLibrary")(java.env(), nullptr, javaAccessor, nullptr);
    const std::u16string javaPath = javaText(scenario.file("java.xml"));
    const jlong added = java.exported<jlong(JNICALL*)(JNIEnv*, jclass, jlong, jobject, jstring)>(
        "OdLibrary_1addObjectDictionaryFromFile")(java.env(), nullptr, library, nullptr,
                                                  java.stand().string(javaPath));
    ASSERT_FALSE(java.stand().exceptionPending()) << java.stand().exception();
    EXPECT_EQ(java.errorOf(added, "ResultObjectDictionary_1SWIGUpcast"), "");
    EXPECT_EQ(java.fileNameOf(added), javaPath);
    java.release("delete_1ResultObjectDictionary", added);

    // Firmware from C++ and from Java.
    ASSERT_FALSE(accessor.openBusHardwareWithProtocol(SIM_BUS, BusHardwareOptions()).hasError());
    kvsim::Control& sim = scenario.sim();
    const DeviceHandle device = accessor.addDevice(DeviceId(SIM_BUS, 1, "drive")).getResult();
    ASSERT_FALSE(accessor.connectDevice(device).hasError());
    kvtest::writeFile(scenario.file("firmware.bin"), std::string("\x01\x02\x03", 3));
    Transfer transfer;
    const auto uploaded = accessor.uploadFirmwareFromFile(device, scenario.file("firmware.bin"), &transfer);
    EXPECT_FALSE(uploaded.hasError()) << uploaded.getError();
    const jlong javaUploaded =
        java.exported<jlong(JNICALL*)(JNIEnv*, jclass, jlong, jobject, jlong, jobject, jstring, jlong, jobject)>(
            "KelvoraAccessor_1uploadFirmwareFromFile")(java.env(), nullptr, javaAccessor, nullptr,
                                                       reinterpret_cast<jlong>(&device), nullptr,
                                                       java.stand().string(javaText(scenario.file("firmware.bin"))),
                                                       0, nullptr);
    ASSERT_FALSE(java.stand().exceptionPending()) << java.stand().exception();
    EXPECT_EQ(java.errorOf(javaUploaded, "ResultVoid_1SWIGUpcast"), "");
    java.release("delete_1ResultVoid", javaUploaded);
    ASSERT_EQ(sim.uploads().size(), 2u);
    EXPECT_EQ(sim.uploads()[1].images.at(0), (std::vector<uint8_t>{1, 2, 3}));

    // The dictionary search from Java, in a subfolder of the same name given
    // without its separator; and, with no folder given, beside the DLL.
    const std::string tree = folder + "\\" + utf8(name);
    kvtest::makeFolder(tree);
    kvtest::makeFolder(tree + "\\" + utf8(name));
    const std::string deep = tree + "\\" + utf8(name) + "\\" + utf8(name) + ".xml";
    kvtest::writeFile(deep, kvtest::identityDictionaryXml("DevB", "FW-B"));
    kvsim::answerIdentity(sim, "DevB", "FW-B");
    using AutoAssign = jlong(JNICALL*)(JNIEnv*, jclass, jlong, jobject, jlong, jobject, jstring);
    const jlong found = java.exported<AutoAssign>("KelvoraAccessor_1autoAssignObjectDictionary")(
        java.env(), nullptr, javaAccessor, nullptr, reinterpret_cast<jlong>(&device), nullptr,
        java.stand().string(javaText(tree)));
    ASSERT_FALSE(java.stand().exceptionPending()) << java.stand().exception();
    EXPECT_EQ(java.errorOf(found, "ResultObjectDictionary_1SWIGUpcast"), "");
    EXPECT_EQ(java.fileNameOf(found), javaText(deep));
    java.release("delete_1ResultObjectDictionary", found);

    kvtest::writeFile(scenario.file("beside.xml"), kvtest::identityDictionaryXml("DevC", "FW-C"));
    kvsim::answerIdentity(sim, "DevC", "FW-C");
    const auto beside = accessor.autoAssignObjectDictionary(device, "");
    ASSERT_FALSE(beside.hasError()) << beside.getError();
    EXPECT_EQ(beside.getResult().getXmlFileName().getResult(), scenario.file("beside.xml"));
    ASSERT_FALSE(accessor.closeBusHardware(SIM_BUS).hasError());

    // The core log under the application-data folder of that name.
    EXPECT_TRUE(kvtest::exists(profile + "\\Velquor\\log\\kelvora_core.log"));
}

// Paths that no file name holds exactly, from Java (U+0000, an unpaired
// surrogate) and from C++ (a NUL): every operation that opens a file or
// searches a folder refuses them with the error it gives for a path that
// names nothing, though what they would reach (the part before the NUL, the
// name with U+FFFD or with the ANSI reading of the surrogate's three
// UTF-8-style bytes, which a C++ caller's names may hold) exists beside them
// and fits.
struct BadPath {
    const char* what;
    // The path given, from what it would reach (a name without extension).
    std::u16string javaSuffix;
    std::string cppSuffix;
    // What the path would reach in place of the name's suffix.
    std::vector<std::wstring> reachedSuffixes;
};

std::optional<std::wstring> ansiReading(const std::string& bytes) {
    const int length =
        ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (::GetACP() == CP_UTF8 || length <= 0) {
        return std::nullopt;
    }
    std::wstring text(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), &text[0],
                          length);
    return text;
}

using JavaCall = std::function<std::pair<jint, std::string>(JavaSide&, jlong accessor, jlong device, jstring bad,
                                                              jstring good)>;
using CppCall = std::function<ResultVoid(KelvoraAccessor&, DeviceHandle, const std::string& bad,
                                         const std::string& good)>;

struct PathOperation {
    const char* name;
    bool takesFolder;
    jint code;
    // The error text, or its start (the path follows).
    std::string text;
    JavaCall java;
    CppCall cpp;
};

using UploadOne = jlong(JNICALL*)(JNIEnv*, jclass, jlong, jobject, jlong, jobject, jstring, jlong, jobject);
using UploadTwo = jlong(JNICALL*)(JNIEnv*, jclass, jlong, jobject, jlong, jobject, jstring, jstring, jlong, jobject);

JavaCall javaUpload(const char* member) {
    return [member](JavaSide& java, jlong accessor, jlong device, jstring bad, jstring) {
        const jlong result = java.exported<UploadOne>(member)(java.env(), nullptr, accessor, nullptr, device, nullptr,
                                                              bad, 0, nullptr);
        return java.outcome(result, "ResultVoid_1SWIGUpcast", "delete_1ResultVoid");
    };
}

// The combined upload with the bad path as the bootloader's or the
// firmware's, the good one as the other.
JavaCall javaUploadBoth(bool badBootloader) {
    return [badBootloader](JavaSide& java, jlong accessor, jlong device, jstring bad, jstring good) {
        const jlong result = java.exported<UploadTwo>("KelvoraAccessor_1uploadBootloaderFirmwareFromFile")(
            java.env(), nullptr, accessor, nullptr, device, nullptr, badBootloader ? bad : good,
            badBootloader ? good : bad, 0, nullptr);
        return java.outcome(result, "ResultVoid_1SWIGUpcast", "delete_1ResultVoid");
    };
}

CppCall cppUploadBoth(bool badBootloader) {
    return [badBootloader](KelvoraAccessor& accessor, DeviceHandle device, const std::string& bad,
                           const std::string& good) {
        return accessor.uploadBootloaderFirmwareFromFile(device, badBootloader ? bad : good,
                                                         badBootloader ? good : bad, nullptr);
    };
}

std::vector<PathOperation> pathOperations() {
    const std::string opening = "Error while opening file ";
    return {
        {"addObjectDictionaryFromFile", false, 602, "The specified path is invalid.",
         [](JavaSide& java, jlong accessor, jlong, jstring bad, jstring) {
             const jlong library = java.exported<jlong(JNICALL*)(JNIEnv*, jclass, jlong, jobject)>(
                 "KelvoraAccessor_1getObjectDictionaryLibrary")(java.env(), nullptr, accessor, nullptr);
             const jlong result = java.exported<jlong(JNICALL*)(JNIEnv*, jclass, jlong, jobject, jstring)>(
                 "OdLibrary_1addObjectDictionaryFromFile")(java.env(), nullptr, library, nullptr, bad);
             return java.outcome(result, "ResultObjectDictionary_1SWIGUpcast", "delete_1ResultObjectDictionary");
         },
         [](KelvoraAccessor& accessor, DeviceHandle, const std::string& bad, const std::string&) {
             return ResultVoid(
                 static_cast<const Result&>(accessor.getObjectDictionaryLibrary().addObjectDictionaryFromFile(bad)));
         }},
        {"autoAssignObjectDictionary", true, 604, "No files found.",
         [](JavaSide& java, jlong accessor, jlong device, jstring bad, jstring) {
             using AutoAssign = jlong(JNICALL*)(JNIEnv*, jclass, jlong, jobject, jlong, jobject, jstring);
             const jlong result = java.exported<AutoAssign>("KelvoraAccessor_1autoAssignObjectDictionary")(
                 java.env(), nullptr, accessor, nullptr, device, nullptr, bad);
             return java.outcome(result, "ResultObjectDictionary_1SWIGUpcast", "delete_1ResultObjectDictionary");
         },
         [](KelvoraAccessor& accessor, DeviceHandle device, const std::string& bad, const std::string&) {
             return ResultVoid(static_cast<const Result&>(accessor.autoAssignObjectDictionary(device, bad)));
         }},
        {"uploadFirmwareFromFile", false, 605, opening, javaUpload("KelvoraAccessor_1uploadFirmwareFromFile"),
         [](KelvoraAccessor& accessor, DeviceHandle device, const std::string& bad, const std::string&) {
             return accessor.uploadFirmwareFromFile(device, bad, nullptr);
         }},
        {"uploadBootloaderFromFile", false, 605, opening, javaUpload("KelvoraAccessor_1uploadBootloaderFromFile"),
         [](KelvoraAccessor& accessor, DeviceHandle device, const std::string& bad, const std::string&) {
             return accessor.uploadBootloaderFromFile(device, bad, nullptr);
         }},
        {"uploadOvrixFromFile", false, 605, opening, javaUpload("KelvoraAccessor_1uploadOvrixFromFile"),
         [](KelvoraAccessor& accessor, DeviceHandle device, const std::string& bad, const std::string&) {
             return accessor.uploadOvrixFromFile(device, bad, nullptr);
         }},
        {"uploadBootloaderFirmwareFromFile, bootloader", false, 605, opening, javaUploadBoth(true),
         cppUploadBoth(true)},
        {"uploadBootloaderFirmwareFromFile, firmware", false, 605, opening, javaUploadBoth(false),
         cppUploadBoth(false)},
    };
}

// Opens the simulated bus of a loaded copy and connects a device on it.
void connectSimDevice(KelvoraAccessor& accessor, DeviceHandle& device) {
    ASSERT_FALSE(accessor.openBusHardwareWithProtocol(SIM_BUS, BusHardwareOptions()).hasError());
    device = accessor.addDevice(DeviceId(SIM_BUS, 1, "drive")).getResult();
    ASSERT_FALSE(accessor.connectDevice(device).hasError());
}

TEST(PathScenario, PathsThatNoFileNameHoldsAreRefusedByEveryOperation) {
    kvtest::WindowsScenario scenario;
    scenario.addSimPlugin();
    kvtest::AppDataVariable appData(wide(scenario.file("AppData")).c_str());
    KelvoraAccessor& accessor = scenario.load();
    kvtest::ConversionsAsWindowsDoes rules(scenario.library());
    DeviceHandle device;
    ASSERT_NO_FATAL_FAILURE(connectSimDevice(accessor, device));
    kvsim::Control& sim = scenario.sim();
    const std::string good = scenario.file("good.bin");
    kvtest::writeFile(good, "good");

    JavaSide java(scenario.library());
    const jlong javaAccessor = java.accessor();
    std::vector<std::wstring> surrogateReaches{L"\xFFFD"};
    if (const std::optional<std::wstring> bytes = ansiReading("\xED\xA0\x80")) {
        surrogateReaches.push_back(*bytes);
    }
    const BadPath bads[] = {
        {"U+0000", std::u16string(u"\0.not-this", 10), std::string("\0.not-this", 10), {L""}},
        {"unpaired surrogate", u"\xD800", "", surrogateReaches},
    };
    int number = 0;
    for (const PathOperation& operation : pathOperations()) {
        for (const BadPath& bad : bads) {
            for (const bool fromJava : {true, false}) {
                if (fromJava ? bad.javaSuffix.empty() : bad.cppSuffix.empty()) {
                    continue;
                }
                SCOPED_TRACE(std::string(operation.name) + ", " + bad.what + (fromJava ? " from Java" : " from C++"));
                const std::string name = "Dev" + std::to_string(++number);
                const std::string stem = scenario.file("other" + std::to_string(number));
                for (const std::wstring& reachedSuffix : bad.reachedSuffixes) {
                    const std::string reached = utf8(wide(stem) + reachedSuffix);
                    const std::string file = operation.takesFolder ? reached + "\\fit.xml" : reached;
                    if (operation.takesFolder) {
                        kvtest::makeFolder(reached);
                    }
                    kvtest::writeFile(file, kvtest::identityDictionaryXml(name, "FW"));
                }
                kvsim::answerIdentity(sim, name, "FW");
                const uint32_t dictionaries = accessor.getObjectDictionaryLibrary().getObjectDictionaryCount();
                const size_t uploads = sim.uploads().size();

                std::pair<jint, std::string> outcome;
                if (fromJava) {
                    outcome = operation.java(java, javaAccessor, reinterpret_cast<jlong>(&device),
                                             java.stand().string(javaText(stem) + bad.javaSuffix),
                                             java.stand().string(javaText(good)));
                    ASSERT_FALSE(java.stand().exceptionPending()) << java.stand().exception();
                } else {
                    const ResultVoid result = operation.cpp(accessor, device, stem + bad.cppSuffix, good);
                    outcome = {static_cast<jint>(result.getErrorCode()), result.getError()};
                }
                EXPECT_EQ(outcome.first, operation.code) << outcome.second;
                EXPECT_EQ(outcome.second.substr(0, operation.text.size()), operation.text);
                EXPECT_EQ(accessor.getObjectDictionaryLibrary().getObjectDictionaryCount(), dictionaries);
                EXPECT_EQ(sim.uploads().size(), uploads);
            }
        }
    }
    ASSERT_FALSE(accessor.closeBusHardware(SIM_BUS).hasError());
}

// Names in a legacy code page whose bytes there hold what UTF-8 would give a
// surrogate (ED A0..BF 80..BF), which no UTF-8 text holds, or, as "Україні"
// and "休憩", end on the first two of those bytes. A C++ caller in that code
// page hands them over as its ANSI text. None is valid UTF-8, which would be
// read as UTF-8 instead (as "路", C2 B7 in code page 936, names "·").
struct LegacyName {
    UINT codePage;
    const wchar_t* name;
};

const LegacyName LEGACY_NAMES[] = {
    // Документи компанії, Японією, Україні
    {1251, L"\u0414\u043E\u043A\u0443\u043C\u0435\u043D\u0442\u0438 "
           L"\u043A\u043E\u043C\u043F\u0430\u043D\u0456\u0457"},
    {1251, L"\u042F\u043F\u043E\u043D\u0456\u0454\u044E"},
    {1251, L"\u0423\u043A\u0440\u0430\u0457\u043D\u0456"},
    // 機器ｹｰﾌﾞﾙ: a kanji with the trail byte ED before half-width katakana.
    {932, L"\u6A5F\u5668\uFF79\uFF70\uFF8C\uFF9E\uFF99"},
    // 懋德 (ED AE B5 C2), 休憩 (D0 DD ED AC): a hanzi with the lead byte ED
    // before one whose lead byte is below C0, and one ending on ED AC.
    {936, L"\u61CB\u5FB7"},
    {936, L"\u4F11\u61A9"},
    // 自동화 (ED BB B5 BF C8 AD): a hanja before hangul.
    {949, L"\u81EA\uB3D9\uD654"},
    // 磻溪 (ED A8 B7 CB).
    {950, L"\u78FB\u6EAA"},
    // Así – 2020, with a no-break space before the dash.
    {1252, L"As\u00ED\u00A0\u2013 2020"},
};

// Each legacy name of the code page in force, given from C++ in its ANSI
// bytes, names its file for every operation that opens one, its folder for
// the dictionary search, and, as the name of the DLL's own folder, the folder
// searched when none is given.
TEST(PathScenario, LegacyNamesFromCppNameTheirFilesAndFoldersAndTheLibrarysOwnFolder) {
    std::vector<std::wstring> names;
    for (const LegacyName& legacy : LEGACY_NAMES) {
        if (legacy.codePage == ::GetACP()) {
            names.push_back(legacy.name);
        }
    }
    // Every run in a legacy code page has names of its own; UTF-8 has none.
    if (::GetACP() == CP_UTF8) {
        GTEST_SKIP() << "UTF-8 is no legacy code page";
    }
    ASSERT_FALSE(names.empty()) << "no legacy name of code page " << ::GetACP();
    for (const std::wstring& name : names) {
        SCOPED_TRACE(utf8(name));
        kvtest::WindowsScenario scenario(name);
        scenario.addSimPlugin();
        KelvoraAccessor& accessor = scenario.load();
        kvtest::ConversionsAsWindowsDoes rules(scenario.library());
        DeviceHandle device;
        ASSERT_NO_FATAL_FAILURE(connectSimDevice(accessor, device));
        kvsim::Control& sim = scenario.sim();
        OdLibrary& library = accessor.getObjectDictionaryLibrary();

        int number = 0;
        for (const PathOperation& operation : pathOperations()) {
            SCOPED_TRACE(operation.name);
            const std::string deviceName = "Dev" + std::to_string(++number);
            // A file of the name, or a folder of the name holding one, in the
            // DLL's folder of the name.
            const std::wstring numbered = name + std::to_wstring(number);
            const std::string path = scenario.file(utf8(operation.takesFolder ? numbered : numbered + L".xml"));
            const std::string file = operation.takesFolder ? path + "\\" + utf8(name) + ".xml" : path;
            if (operation.takesFolder) {
                kvtest::makeFolder(path);
            }
            const std::string content = kvtest::identityDictionaryXml(deviceName, "FW");
            kvtest::writeFile(file, content);
            kvsim::answerIdentity(sim, deviceName, "FW");
            const std::optional<std::string> ansiPath = kvtest::ansiOnlyBytes(wide(path));
            ASSERT_TRUE(ansiPath) << "the code page holds the name, in bytes that are no UTF-8";

            const uint32_t dictionaries = library.getObjectDictionaryCount();
            const size_t uploads = sim.uploads().size();
            const ResultVoid result = operation.cpp(accessor, device, *ansiPath, *ansiPath);
            EXPECT_FALSE(result.hasError()) << result.getError();
            if (result.hasError()) {
                continue;
            }
            if (library.getObjectDictionaryCount() > dictionaries) {
                // A file given is recorded as given; one the search finds
                // is named in UTF-8, as every name the library has from
                // Windows.
                EXPECT_EQ(library.getObjectDictionary(dictionaries).getResult().getXmlFileName().getResult(),
                          operation.takesFolder ? file : *ansiPath);
                EXPECT_EQ(sim.uploads().size(), uploads);
            } else {
                const std::vector<kvsim::Upload> made = sim.uploads();
                ASSERT_EQ(made.size(), uploads + 1);
                for (const std::vector<uint8_t>& image : made.back().images) {
                    EXPECT_EQ(std::string(image.begin(), image.end()), content);
                }
            }
        }

        // No folder given: the DLL's own, which has the name.
        kvtest::writeFile(scenario.file("beside.xml"), kvtest::identityDictionaryXml("Beside", "FW"));
        kvsim::answerIdentity(sim, "Beside", "FW");
        const auto beside = accessor.autoAssignObjectDictionary(device, "");
        EXPECT_FALSE(beside.hasError()) << beside.getError();
        EXPECT_EQ(beside.getResult().getXmlFileName().getResult(), scenario.file("beside.xml"));
        ASSERT_FALSE(accessor.closeBusHardware(SIM_BUS).hasError());
    }
}

std::string nameOfCase(const ::testing::TestParamInfo<std::wstring>& info) {
    static const char* const names[] = {"LatinWithAccent", "Chinese", "JapaneseEndingIn0x5C", "Emoji"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Names, CodePageScenario,
                         ::testing::Values(kvtest::nonAsciiNames()[0], kvtest::nonAsciiNames()[1],
                                           kvtest::nonAsciiNames()[2], kvtest::nonAsciiNames()[3]),
                         nameOfCase);

} // namespace
