/*
 * Tests the single process-wide accessor: both getters return one object, some operations answer
 * without the accessor's lock while another thread holds it, the module directory is an absolute
 * path, and the dictionary search folder follows a fixed choice. The lock test parks a thread
 * inside a logging callback and releases it through a pair of promises.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/kelvora_accessor_core.hpp"

using namespace kvc;

TEST(Accessor, OneInstanceSeenAlsoAsExtension) {
    KelvoraAccessor* accessor = getKelvoraAccessor();
    ASSERT_NE(accessor, nullptr);
    EXPECT_EQ(getKelvoraAccessor(), accessor);
    EXPECT_EQ(static_cast<KelvoraAccessor*>(getKelvoraAccessorEx()), accessor);
}

// If any call below took the lock, it would wait on the holder, which waits on release, so the
// test would hang rather than fail.
TEST(Accessor, UnlockedOperationsAnswerWhileAnotherThreadHoldsTheLock) {
    KelvoraAccessor* accessor = getKelvoraAccessor();
    std::promise<void> locked;
    std::promise<void> release;
    // Any locked operation re-entered from a callback would do; a logging
    // callback is the one available without plug-ins.
    struct Blocker : KvcLoggingCallback {
        std::promise<void>* locked;
        std::shared_future<void> release;
        bool once = true;
        void callback(const std::string&, const std::string&, const std::string&, unsigned, uint64_t,
                      size_t) override {
            // Only the first message blocks; a second set_value on the same promise would throw
            // std::future_error.
            if (once) {
                once = false;
                locked->set_value();
                release.wait();
            }
        }
    } blocker;
    blocker.locked = &locked;
    blocker.release = release.get_future().share();

    std::thread holder([&] {
        // setLoggingLevel holds the lock while it logs through the sink.
        accessor->setLoggingCallback(&blocker, LogModule::KelvoraCore);
        accessor->setLoggingLevel(LogLevel::Info);
    });
    // From here the holder thread sits inside setLoggingLevel, holding the lock.
    locked.get_future().wait();

    const BusHardwareId id("IXXAT", "CANopen", "hw", "bus");
    auto refused = accessor->getProtocolSpecificAccessor(id);
    EXPECT_EQ(refused.getErrorCode(), KvcErrorCode::OperationNotSupported);
    EXPECT_EQ(refused.getError(), "The requested operation is not supported.");
    EXPECT_EQ(&accessor->getObjectDictionaryLibrary(), &accessor->getObjectDictionaryLibrary());
    EXPECT_EQ(&accessor->getProfinetDCP(), &accessor->getProfinetDCP());
    EXPECT_EQ(&accessor->getSamplerInterface(), &accessor->getSamplerInterface());
    // These equal the Profinet DCP defaults in the bus option table, 2000 and 1000.
    EXPECT_EQ(accessor->getProfinetDCP().getScanTimeout(), 2000u);
    EXPECT_EQ(accessor->getProfinetDCP().getResponseTimeout(), 1000u);

    release.set_value();
    holder.join();
    // Unset after the join, so the logger keeps no pointer to blocker, a local, once the test
    // returns.
    accessor->unsetLoggingCallback();
}

TEST(Accessor, ModuleDirectoryIsAbsolute) {
    auto* core = static_cast<KelvoraAccessorCore*>(getKelvoraAccessor());
    const std::string directory = core->getCurrentModuleDirectory();
    ASSERT_FALSE(directory.empty());
    // Absolute in the POSIX sense: a leading slash and no trailing one.
    EXPECT_EQ(directory.front(), '/');
    EXPECT_NE(directory.back(), '/');
}

TEST(Accessor, AutomaticAssignmentSearchesTheGivenFolderElseTheLibrarysAndNeverTheCurrentOne) {
    const struct {
        const char* given;
        const char* own;
        std::optional<std::string> searched;
    } cases[] = {
        {"/data/dictionaries", "/opt/lib", "/data/dictionaries"},
        {"/data/dictionaries", "", "/data/dictionaries"},
        {"", "/opt/lib", "/opt/lib"},
        // Unknown library folder: an empty path would mean the current folder.
        {"", "", std::nullopt},
    };
    // The given folder wins when not empty, else the library's; only when both are empty is no
    // folder returned.
    for (const auto& c : cases) {
        EXPECT_EQ(KelvoraAccessorCore::dictionarySearchFolder(c.given, c.own), c.searched)
            << "given \"" << c.given << "\", own \"" << c.own << "\"";
    }
}
