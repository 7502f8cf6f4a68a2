// Profinet DCP against the DCP responder, across a veth pair between two
// network namespaces made for each test.
#include <gtest/gtest.h>

#include <dirent.h>
#include <linux/net_tstamp.h>
#include <time.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include <spdlog/sinks/base_sink.h>

#include "fixtures/capabilities.hpp"
#include "fixtures/dcp_responder.hpp"
#include "fixtures/failing_allocation.hpp"
#include "fixtures/namespace_test.hpp"
#include "fixtures/socket_call_hooks.hpp"
#include "fixtures/spoiled_receive_times.hpp"
#include "net/ethernet_transport.hpp"
#include "net/profinet_dcp_impl.hpp"
#include "net/profinet_dcp_packet.hpp"
#include "kelvora/platform/kvcom.hpp"
#include "kelvora/platform/kvcomiid.hpp"
#include "kelvora/platform/network_adapters.hpp"
#include "platform/log_capture.hpp"

namespace {

using kvtest::Bytes;
using kvtest::hex;
using kvtest::operator+;

std::string macText(const Bytes& mac) { return kvtest::toHex(mac); }

kvtest::EmulatedDevice emulated(uint8_t n, const std::string& name) { return kvtest::numberedDevice(n, name); }

kvc::ProfinetDevice target(const kvtest::EmulatedDevice& d) {
    kvc::ProfinetDevice device;
    std::copy(d.mac.begin(), d.mac.end(), device.macAddress.begin());
    device.deviceName = d.name;
    device.ipAddress = d.ip;
    device.netMask = d.mask;
    device.defaultGateway = d.gateway;
    return device;
}

// The logged frame with its Xid replaced by "XX XX XX XX".
std::string withoutXid(std::string hexFrame) { return hexFrame.replace(54, 11, "XX XX XX XX"); }

size_t openDescriptors() {
    size_t count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) {
            ++count;
        }
        closedir(dir);
    }
    return count;
}

// While it lives, a thread that logs a record holding `trigger` on the
// logger `where` (the transport's or the service's, at debug level) is held
// there by `hold`, as a loaded machine, a collector pause or a slow logging
// callback holds a thread that should read.
class HeldAtRecord {
public:
    HeldAtRecord(std::shared_ptr<spdlog::logger>& where, std::string trigger, std::function<void()> hold)
        : where(where), saved(where) {
        auto held = std::make_shared<spdlog::logger>(
            "held", std::make_shared<HoldingSink>(std::move(trigger), std::move(hold)));
        held->set_level(spdlog::level::debug);
        where = held;
    }
    ~HeldAtRecord() { where = saved; }
    HeldAtRecord(const HeldAtRecord&) = delete;
    HeldAtRecord& operator=(const HeldAtRecord&) = delete;

private:
    class HoldingSink : public spdlog::sinks::base_sink<std::mutex> {
    public:
        HoldingSink(std::string trigger, std::function<void()> hold)
            : trigger(std::move(trigger)), hold(std::move(hold)) {}

    protected:
        void sink_it_(const spdlog::details::log_msg& record) override {
            const std::string_view text(record.payload.data(), record.payload.size());
            if (text.find(trigger) != std::string_view::npos) {
                hold();
            }
        }
        void flush_() override {}

    private:
        const std::string trigger;
        std::function<void()> hold;
    };

    std::shared_ptr<spdlog::logger>& where;
    std::shared_ptr<spdlog::logger> saved;
};

using Clock = std::chrono::steady_clock;

timespec timespecOf(Clock::duration length) {
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(length).count();
    return timespec{static_cast<time_t>(nanoseconds / 1000000000), static_cast<long>(nanoseconds % 1000000000)};
}

// While it lives, the transport and the service log at trace level through
// a sink that notes when the request went out (the transport's "byte(s)
// sent.") and from then on takes `perTraceRecord` over each trace record, as
// a slow logging callback does.
class LoggingAfterSending {
public:
    explicit LoggingAfterSending(std::chrono::microseconds perTraceRecord = std::chrono::microseconds(0))
        : sink(std::make_shared<Sink>(perTraceRecord)),
          logger(std::make_shared<spdlog::logger>("after sending", sink)),
          savedTransport(kvc::EthernetTransport::logger),
          savedService(kvc::ProfinetDCPImpl::logger) {
        logger->set_level(spdlog::level::trace);
        kvc::EthernetTransport::logger = logger;
        kvc::ProfinetDCPImpl::logger = logger;
    }
    ~LoggingAfterSending() {
        kvc::EthernetTransport::logger = savedTransport;
        kvc::ProfinetDCPImpl::logger = savedService;
    }
    LoggingAfterSending(const LoggingAfterSending&) = delete;
    LoggingAfterSending& operator=(const LoggingAfterSending&) = delete;

    // When the last request went out; empty before.
    std::optional<Clock::time_point> sentAt() const {
        const auto at = sink->sent.load();
        return at == Clock::time_point{} ? std::nullopt : std::optional<Clock::time_point>(at);
    }

private:
    class Sink : public spdlog::sinks::base_sink<std::mutex> {
    public:
        explicit Sink(std::chrono::microseconds perTraceRecord) : perTraceRecord(perTraceRecord) {}
        std::atomic<Clock::time_point> sent{Clock::time_point{}};

    protected:
        void sink_it_(const spdlog::details::log_msg& record) override {
            const std::string_view text(record.payload.data(), record.payload.size());
            if (text.find("byte(s) sent.") != std::string_view::npos) {
                sent = Clock::now();
            } else if (record.level == spdlog::level::trace && sent.load() != Clock::time_point{}) {
                std::this_thread::sleep_for(perTraceRecord);
            }
        }
        void flush_() override {}

    private:
        const std::chrono::microseconds perTraceRecord;
    };

    std::shared_ptr<Sink> sink;
    std::shared_ptr<spdlog::logger> logger;
    std::shared_ptr<spdlog::logger> savedTransport;
    std::shared_ptr<spdlog::logger> savedService;
};

// A wait hook (SocketCallHooks::aroundWait) that stops the thread from
// `from` until `until` after the request went out, as a stopped process is
// stopped: a wait in progress at `from` returns no earlier than `until`,
// with what is readable then.
using WaitHook = std::function<int(const std::function<int(const timespec*)>&, const timespec*)>;

WaitHook stoppedWhileWaiting(const LoggingAfterSending& log, std::chrono::milliseconds from,
                             std::chrono::milliseconds until) {
    auto stopped = std::make_shared<bool>(false);
    return [stopped, &log, from, until](const std::function<int(const timespec*)>& wait, const timespec* timeout) {
        const auto sent = log.sentAt();
        const auto now = Clock::now();
        const auto end = timeout != nullptr
                             ? now + std::chrono::seconds(timeout->tv_sec) + std::chrono::nanoseconds(timeout->tv_nsec)
                             : Clock::time_point::max();
        if (*stopped || !sent || end <= *sent + from) {
            return wait(timeout);
        }
        if (now < *sent + from) {
            const timespec untilStop = timespecOf(*sent + from - now);
            const int ready = wait(&untilStop);
            if (ready != 0) {
                return ready;
            }
        }
        *stopped = true;
        std::this_thread::sleep_until(*sent + until);
        const timespec rest = timespecOf(std::max(end - Clock::now(), Clock::duration::zero()));
        return wait(timeout != nullptr ? &rest : nullptr);
    };
}

// While it lives, the thread that scans is held right after its Identify
// went out (the transport logs that before the scan's first read) until the
// responder has sent `frames` frames and they have had time to land: the
// scan's socket must queue the whole burst, as when a loaded machine does
// not run the scanning thread for a while.
class ReaderHeldDuringBurst : public HeldAtRecord {
public:
    ReaderHeldDuringBurst(const kvtest::DcpResponder& responder, size_t frames)
        : HeldAtRecord(kvc::EthernetTransport::logger, "byte(s) sent.", [&responder, frames] {
              const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
              while (responder.sentCount() < frames && std::chrono::steady_clock::now() < giveUp) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(200));
          }) {}
};

// The scan's result, and the records the service logged that tell of
// dropped frames.
struct BurstScan {
    kvc::ResultProfinetDevices result;
    std::vector<std::string> dropReports;
};

std::vector<std::string> dropReportsIn(const LogCapture& capture) {
    std::vector<std::string> reports;
    for (const auto& record : capture.records()) {
        if (record.find("dropped") != std::string::npos) {
            reports.push_back(record);
        }
    }
    return reports;
}

// The MACs of the devices listed, in their order.
std::vector<Bytes> macsOf(const std::vector<kvc::ProfinetDevice>& found) {
    std::vector<Bytes> macs;
    for (const auto& device : found) {
        macs.emplace_back(device.macAddress.begin(), device.macAddress.end());
    }
    return macs;
}

std::vector<Bytes> macsOf(const std::vector<kvtest::EmulatedDevice>& devices) {
    std::vector<Bytes> macs;
    for (const auto& device : devices) {
        macs.push_back(device.mac);
    }
    return macs;
}

class DcpNamespace : public kvtest::NamespaceTest {
protected:
    void SetUp() override {
        kvtest::NamespaceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        devices = {emulated(1, "axis-1"), emulated(2, "axis-2"), emulated(3, "")};
        responder = std::make_unique<kvtest::DcpResponder>(*pair, devices);
        ASSERT_TRUE(responder->ok());
        bus = kvc::BusHardwareId("Network", "Profinet DCP", pair->hostInterface, "test adapter");
        host = Bytes(pair->hostMac.begin(), pair->hostMac.end());
    }

    void TearDown() override {
        responder.reset();
        pair.reset();
    }

    // Scans while the scanning thread is held after its Identify until the
    // responder has sent `frames` frames.
    BurstScan scanHeldUntilSent(size_t frames) {
        const auto saved = kvc::ProfinetDCPImpl::logger;
        LogCapture capture;
        kvc::ProfinetDCPImpl::logger = capture.logger;
        BurstScan scan{[&] {
                           ReaderHeldDuringBurst held(*responder, frames);
                           return dcp.scanProfinetDevices(bus);
                       }(),
                       {}};
        kvc::ProfinetDCPImpl::logger = saved;
        scan.dropReports = dropReportsIn(capture);
        return scan;
    }

    std::unique_ptr<kvtest::DcpResponder> responder;
    std::vector<kvtest::EmulatedDevice> devices;
    kvc::BusHardwareId bus;
    Bytes host;
    kvc::ProfinetDCPImpl dcp{1000, 2000};
};

TEST_F(DcpNamespace, ScanListsEveryDeviceWithNameAndAddresses) {
    const auto result = dcp.scanProfinetDevices(bus);
    ASSERT_FALSE(result.hasError()) << result.getError();
    const auto found = result.getResult();
    ASSERT_EQ(found.size(), devices.size());
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(Bytes(found[i].macAddress.begin(), found[i].macAddress.end()), devices[i].mac);
        EXPECT_EQ(found[i].deviceName, devices[i].name);
        EXPECT_EQ(found[i].deviceVendor, "Velquor");
        EXPECT_EQ(found[i].ipAddress, devices[i].ip);
        EXPECT_EQ(found[i].netMask, devices[i].mask);
        EXPECT_EQ(found[i].defaultGateway, devices[i].gateway);
    }
    const auto frames = responder->receivedFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(withoutXid(frames[0]), "01 0e cf 00 00 00 " + macText(host) +
                                         " 88 92 fe fe 05 00 XX XX XX XX 00 01 00 06 ff ff 00 02 00 00");
}

// Many devices answer one Identify at once.
class DcpBurst : public DcpNamespace {
protected:
    void answering(uint16_t count, const kvtest::Behaviour& behaviour = {}) {
        responder.reset();
        devices = kvtest::numberedDevices(count);
        responder = std::make_unique<kvtest::DcpResponder>(*pair, devices);
        ASSERT_TRUE(responder->ok());
        responder->setBehaviour(behaviour);
    }

    // A thousand devices each answer `repeats` times; the scan listens for
    // scanTimeoutMs, but its thread does not read while the answers arrive.
    BurstScan scanDuringBurst(int repeats, uint32_t scanTimeoutMs) {
        kvtest::Behaviour burst;
        burst.identifyRepeats = repeats;
        answering(1000, burst);
        dcp.setScanTimeout(scanTimeoutMs);
        return scanHeldUntilSent(devices.size() * repeats);
    }
};

// Every answer waits in the queue: all devices are listed, in the order
// they answered, and nothing is reported dropped.
TEST_F(DcpBurst, AThousandAnswersAtOnceAllWaitForAHeldReader) {
    const BurstScan scan = scanDuringBurst(1, 1000);
    ASSERT_FALSE(scan.result.hasError()) << scan.result.getError();
    const auto found = scan.result.getResult();
    EXPECT_EQ(found.size(), devices.size());
    for (size_t i = 0; i < std::min(found.size(), devices.size()); ++i) {
        ASSERT_EQ(Bytes(found[i].macAddress.begin(), found[i].macAddress.end()), devices[i].mac) << i;
        ASSERT_EQ(found[i].deviceName, devices[i].name) << i;
    }
    EXPECT_TRUE(scan.dropReports.empty()) << scan.dropReports[0];
}

// More answers than the queue holds (20,000 of some 80 bytes, where 8 MiB
// of queue holds about 10,000): the scan succeeds with what it got and warns
// with the number of answers the system dropped, exactly the number
// missing. Where the system cannot keep other frames out of the queue, the
// warning counts frames instead, which it cannot tell from answers.
TEST_F(DcpBurst, AnswersTheQueueCouldNotHoldAreCountedInAWarning) {
    const struct {
        const char* what;
        int refusal; // errno with which the system refuses the socket filter
        std::string warning;
    } cases[] = {
        {"the system filters", 0,
         " answer(s) to the scan for want of queue room: the list lacks the devices that sent them."},
        {"no filter", EPERM,
         " received frame(s) during the scan for want of queue room: devices may be missing from the list."},
    };
    for (const auto& c : cases) {
        kvtest::ScopedSocketCallHooks hooks({nullptr, nullptr, [&](int, int level, int name) {
                                                 return level == SOL_SOCKET && name == SO_ATTACH_FILTER ? c.refusal
                                                                                                       : 0;
                                             },
                                             nullptr, nullptr});
        const BurstScan scan = scanDuringBurst(20, 3000);
        ASSERT_FALSE(scan.result.hasError()) << c.what << ": " << scan.result.getError();
        const size_t sent = devices.size() * 20;
        const size_t found = scan.result.getResult().size();
        ASSERT_LT(found, sent) << c.what;
        EXPECT_EQ(scan.dropReports, std::vector<std::string>{"warning|The system dropped " +
                                                             std::to_string(sent - found) + c.warning})
            << c.what;
    }
}

// Profinet's cyclic real-time frames share DCP's EtherType: 40,000 of them
// for another station arrive ahead of the answers while the scanning thread
// is held. They take no room in the scan's queue and are not counted as
// dropped.
TEST_F(DcpNamespace, CyclicFramesForAnotherStationNeitherCrowdOutAnswersNorCountAsDrops) {
    kvtest::Behaviour cyclic;
    cyclic.cyclicFramesFirst = 40000;
    responder->setBehaviour(cyclic);
    const BurstScan scan = scanHeldUntilSent(cyclic.cyclicFramesFirst + devices.size());
    ASSERT_FALSE(scan.result.hasError()) << scan.result.getError();
    EXPECT_EQ(macsOf(scan.result.getResult()), macsOf(devices));
    EXPECT_TRUE(scan.dropReports.empty()) << scan.dropReports[0];
}

// Two scans on one adapter at once, 7,000 answers each, both held while the
// answers arrive: together they are more than one queue holds, but each
// scan's queue takes only its own answers, so neither loses answers to the
// other's nor counts them.
TEST_F(DcpBurst, ConcurrentScansOnOneAdapterQueueOnlyTheirOwnAnswers) {
    answering(7000);
    dcp.setScanTimeout(2000);
    const auto saved = kvc::ProfinetDCPImpl::logger;
    LogCapture capture;
    kvc::ProfinetDCPImpl::logger = capture.logger;
    std::optional<kvc::ResultProfinetDevices> results[2];
    {
        ReaderHeldDuringBurst held(*responder, 2 * devices.size());
        std::thread other([&] { results[1] = dcp.scanProfinetDevices(bus); });
        results[0] = dcp.scanProfinetDevices(bus);
        other.join();
    }
    kvc::ProfinetDCPImpl::logger = saved;
    for (const auto& result : results) {
        ASSERT_FALSE(result->hasError()) << result->getError();
        EXPECT_EQ(result->getResult().size(), devices.size());
    }
    EXPECT_EQ(dropReportsIn(capture), std::vector<std::string>{});
}

// The scanning thread is held from its first answer until past the
// deadline (as a collector pause or a busy machine holds it). A round of
// answers arrives in time; the devices then keep answering, from after the
// deadline until long after the scan. The scan lists the first round whole,
// read from the queue after the deadline, and nothing that came later; and
// it returns while the answers still keep coming.
TEST_F(DcpBurst, AnswersThatCameInTimeAreListedThoughReadAfterTheDeadline) {
    constexpr int TIMEOUT_MS = 1000;
    kvtest::Behaviour behaviour;
    behaviour.delayMs = 300;
    behaviour.pauseAfterFirstRoundMs = TIMEOUT_MS;
    behaviour.repeatForMs = 20000;
    answering(1000, behaviour);
    dcp.setScanTimeout(TIMEOUT_MS);
    const auto start = std::chrono::steady_clock::now();
    bool held = false;
    const auto result = [&] {
        HeldAtRecord hold(kvc::EthernetTransport::logger, "byte(s) received.", [&] {
            if (!std::exchange(held, true)) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(TIMEOUT_MS + 700));
            }
        });
        return dcp.scanProfinetDevices(bus);
    }();
    const size_t sentByTheEnd = responder->sentCount();
    ASSERT_FALSE(result.hasError()) << result.getError();
    EXPECT_EQ(macsOf(result.getResult()), macsOf(devices));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_GT(responder->sentCount(), sentByTheEnd) << "the scan returned only when the answers stopped";
}

// A logging callback at debug level that takes a millisecond a record: the
// scan reads 3,000 answers, which all arrive at once, more slowly than its
// second of listening lasts. It lists them all, the later ones read from
// the queue after the deadline.
TEST_F(DcpBurst, ASlowLoggingCallbackCostsNoAnswers) {
    answering(3000);
    dcp.setScanTimeout(1000);
    LogCapture capture;
    class SlowSink : public spdlog::sinks::base_sink<std::mutex> {
    protected:
        void sink_it_(const spdlog::details::log_msg&) override {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        void flush_() override {}
    };
    auto slow = std::make_shared<spdlog::logger>(
        "slow", spdlog::sinks_init_list{std::make_shared<SlowSink>(), capture.sink});
    slow->set_level(spdlog::level::debug);
    const auto savedTransport = kvc::EthernetTransport::logger;
    const auto savedService = kvc::ProfinetDCPImpl::logger;
    kvc::EthernetTransport::logger = slow;
    kvc::ProfinetDCPImpl::logger = slow;
    const auto result = dcp.scanProfinetDevices(bus);
    kvc::EthernetTransport::logger = savedTransport;
    kvc::ProfinetDCPImpl::logger = savedService;
    ASSERT_FALSE(result.hasError()) << result.getError();
    EXPECT_EQ(macsOf(result.getResult()), macsOf(devices));
    EXPECT_EQ(dropReportsIn(capture), std::vector<std::string>{});
}

// The scanning thread is held across the deadline: by a logging callback
// that takes 400 ms over each trace record, or stopped (as a process is)
// while it waits. One device answers at once, three more only after the
// deadline, while the thread is still held. Only the one is listed.
TEST_F(DcpBurst, AnswersThatCameAfterTheDeadlineAreNotListedAfterAHeldThread) {
    using std::chrono::milliseconds;
    kvtest::Behaviour behaviour;
    behaviour.answerAtMs = {0, 1100, 1200, 1300};
    answering(4, behaviour);
    dcp.setScanTimeout(1000);
    const struct {
        const char* what;
        milliseconds perTraceRecord;
        bool stopped;
    } cases[] = {
        {"a slow logging callback", milliseconds(400), false},
        {"stopped while waiting", milliseconds(0), true},
    };
    size_t answered = 0;
    for (const auto& c : cases) {
        LoggingAfterSending log(c.perTraceRecord);
        kvtest::ScopedSocketCallHooks hooks(
            {nullptr, nullptr, nullptr, nullptr,
             c.stopped ? stoppedWhileWaiting(log, milliseconds(850), milliseconds(1450)) : WaitHook()});
        const auto result = dcp.scanProfinetDevices(bus);
        ASSERT_FALSE(result.hasError()) << c.what << ": " << result.getError();
        EXPECT_EQ(macsOf(result.getResult()), std::vector<Bytes>{devices[0].mac}) << c.what;
        // The late answers of this scan are all out before the next.
        answered += devices.size();
        const auto giveUp = Clock::now() + std::chrono::seconds(5);
        while (responder->sentCount() < answered && Clock::now() < giveUp) {
            std::this_thread::sleep_for(milliseconds(10));
        }
    }
}

// Three devices answer in time. After the deadline, while the scanning
// thread is held, they flood the scan with answers that overflow its queue.
// Those came too late to be listed: the system dropping some of them is no
// loss to warn of.
TEST_F(DcpBurst, AnswersDroppedAfterTheDeadlineAreNoLossToWarnOf) {
    kvtest::Behaviour flood;
    flood.pauseAfterFirstRoundMs = 1100;
    flood.repeatForMs = 1400;
    answering(3, flood);
    dcp.setScanTimeout(1000);
    const auto saved = kvc::ProfinetDCPImpl::logger;
    LogCapture capture;
    kvc::ProfinetDCPImpl::logger = capture.logger;
    const auto start = Clock::now();
    size_t read = 0;
    const auto result = [&] {
        HeldAtRecord held(kvc::EthernetTransport::logger, "byte(s) received.", [&] {
            if (++read == 3) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(1700));
            }
        });
        return dcp.scanProfinetDevices(bus);
    }();
    kvc::ProfinetDCPImpl::logger = saved;
    ASSERT_FALSE(result.hasError()) << result.getError();
    EXPECT_EQ(macsOf(result.getResult()), macsOf(devices));
    EXPECT_EQ(dropReportsIn(capture), std::vector<std::string>{});
}

// A kernel that stamps no frame with its receive time, while answers keep
// coming faster than a slow logging callback lets the scan read them, into
// a queue of the system's default size: the scan ends with what was queued
// at its time-out, while the answers still come, not when they stop.
TEST_F(DcpBurst, AnswersWithoutReceiveTimesCannotStretchTheScan) {
    kvtest::Behaviour flood;
    flood.repeatForMs = 6000;
    answering(200, flood);
    dcp.setScanTimeout(1000);
    LoggingAfterSending log(std::chrono::microseconds(100));
    kvtest::ScopedSocketCallHooks hooks(
        {nullptr, nullptr,
         [](int, int level, int name) {
             return level == SOL_SOCKET && (name == SO_RCVBUFFORCE || name == SO_RCVBUF) ? EPERM : 0;
         },
         [](int, msghdr* message, ssize_t) { message->msg_controllen = 0; }, nullptr});
    const auto result = dcp.scanProfinetDevices(bus);
    const size_t sentByTheEnd = responder->sentCount();
    ASSERT_FALSE(result.hasError()) << result.getError();
    EXPECT_FALSE(result.getResult().empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_GT(responder->sentCount(), sentByTheEnd) << "the scan returned only when the answers stopped";
}

// Receive times the kernel would never give (fixtures/spoiled_receive_times)
// on every answer, in turn: a frame with one counts as read when it was read.
// Three devices answer at once and are read then; three answer after the
// deadline, while the scanning thread is stopped, and are read when it goes
// on. The three are listed, the others not.
TEST_F(DcpBurst, AnswersWithUnusableReceiveTimesCountAsReadWhenRead) {
    using std::chrono::milliseconds;
    kvtest::Behaviour behaviour;
    behaviour.answerAtMs = {0, 0, 0, 1100, 1200, 1300};
    answering(6, behaviour);
    dcp.setScanTimeout(1000);
    LoggingAfterSending log;
    size_t received = 0;
    kvtest::ScopedSocketCallHooks hooks(
        {nullptr, nullptr, nullptr,
         [&](int, msghdr* message, ssize_t) {
             const auto& spoiled = kvtest::SPOILED_RECEIVE_TIMES;
             spoiled[received++ % std::size(spoiled)].spoil(message);
         },
         stoppedWhileWaiting(log, milliseconds(850), milliseconds(1450))});
    const auto result = dcp.scanProfinetDevices(bus);
    ASSERT_FALSE(result.hasError()) << result.getError();
    EXPECT_EQ(macsOf(result.getResult()), (std::vector<Bytes>{devices[0].mac, devices[1].mac, devices[2].mac}));
}

TEST_F(DcpNamespace, SetRequestsReachTheDeviceByteForByte) {
    kvc::ProfinetDevice device = target(devices[0]);
    const std::string header = macText(devices[0].mac) + " " + macText(host) + " 88 92 fe fd 04 00 XX XX XX XX 00 01";

    auto blink = dcp.blinkProfinetDevice(bus, device);
    ASSERT_FALSE(blink.hasError()) << blink.getError();
    auto reset = dcp.resetProfinetDevice(bus, device);
    ASSERT_FALSE(reset.hasError()) << reset.getError();
    device.deviceName = "abcde";
    device.ipAddress = 0x0A4D0064;
    auto setup = dcp.setupProfinetDevice(bus, device, true);
    ASSERT_FALSE(setup.hasError()) << setup.getError();

    const auto frames = responder->receivedFrames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(withoutXid(frames[0]), header + " 00 0a 05 03 00 06 00 00 00 01 00 00");
    EXPECT_EQ(withoutXid(frames[1]), header + " 00 0c 05 02 00 02 00 00 05 05 00 02 00 00");
    EXPECT_EQ(withoutXid(frames[2]), header + " 00 1e 02 02 00 07 00 01 61 62 63 64 65 00 "
                                              "01 02 00 0e 00 01 0a 4d 00 64 ff ff ff 00 0a 4d 00 01");
    EXPECT_EQ(responder->devices()[0].name, "abcde");
}

// A Set whose thread reads an answer to an earlier request and is then held
// until past the deadline: its own answer came in time, and counts.
TEST_F(DcpNamespace, ASetAnswerThatCameInTimeCountsThoughReadAfterTheDeadline) {
    kvtest::Behaviour stale;
    stale.staleXidFirst = true;
    responder->setBehaviour(stale);
    dcp.setResponseTimeout(500);
    const auto start = std::chrono::steady_clock::now();
    HeldAtRecord held(kvc::ProfinetDCPImpl::logger, "Other frame received.",
                      [&] { std::this_thread::sleep_until(start + std::chrono::milliseconds(1200)); });
    const auto result = dcp.blinkProfinetDevice(bus, target(devices[0]));
    EXPECT_FALSE(result.hasError()) << result.getError();
}

// A Set's thread held across its deadline of 300 ms, by a logging callback
// that takes 400 ms over each trace record or stopped while it waits: the
// answer counts when it came in time, though read late, and not when it came
// later.
TEST_F(DcpNamespace, ASetAnswerCountsByWhenItCameAfterAHeldThread) {
    using std::chrono::milliseconds;
    dcp.setResponseTimeout(300);
    const struct {
        const char* what;
        milliseconds perTraceRecord;
        milliseconds stoppedFrom, stoppedUntil; // 0: not stopped
        int answerMs;
        kvc::KvcErrorCode code;
    } cases[] = {
        {"slow logging, late answer", milliseconds(400), milliseconds(0), milliseconds(0), 450,
         kvc::KvcErrorCode::Timeout},
        {"slow logging, answer in time", milliseconds(400), milliseconds(0), milliseconds(0), 60,
         kvc::KvcErrorCode::Success},
        {"stopped, late answer", milliseconds(0), milliseconds(250), milliseconds(600), 450,
         kvc::KvcErrorCode::Timeout},
        {"stopped, answer in time", milliseconds(0), milliseconds(30), milliseconds(600), 60,
         kvc::KvcErrorCode::Success},
    };
    for (const auto& c : cases) {
        kvtest::Behaviour behaviour;
        behaviour.delayMs = c.answerMs;
        responder->setBehaviour(behaviour);
        LoggingAfterSending log(c.perTraceRecord);
        kvtest::ScopedSocketCallHooks hooks(
            {nullptr, nullptr, nullptr, nullptr,
             c.stoppedUntil.count() != 0 ? stoppedWhileWaiting(log, c.stoppedFrom, c.stoppedUntil) : WaitHook()});
        const auto result = dcp.blinkProfinetDevice(bus, target(devices[0]));
        EXPECT_EQ(result.getErrorCode(), c.code) << c.what << ": " << result.getError();
        // This case's answer is out before the next case sends.
        std::this_thread::sleep_for(milliseconds(std::max(0, c.answerMs + 100 - 300)));
    }
}

TEST_F(DcpNamespace, SetAnswersThatMisbehave) {
    const struct {
        const char* what;
        kvtest::Behaviour behaviour;
        kvc::KvcErrorCode code;
    } cases[] = {
        {"prompt", {}, kvc::KvcErrorCode::Success},
        {"silent", [] { kvtest::Behaviour b; b.silent = true; return b; }(), kvc::KvcErrorCode::Timeout},
        {"late", [] { kvtest::Behaviour b; b.delayMs = 2500; return b; }(), kvc::KvcErrorCode::Timeout},
        {"stale Xid, then the answer", [] { kvtest::Behaviour b; b.staleXidFirst = true; return b; }(),
         kvc::KvcErrorCode::Success},
        {"stale Xid only", [] { kvtest::Behaviour b; b.onlyStaleXid = true; return b; }(), kvc::KvcErrorCode::Timeout},
        {"duplicate", [] { kvtest::Behaviour b; b.duplicate = true; return b; }(), kvc::KvcErrorCode::Success},
        {"multicast source", [] { kvtest::Behaviour b; b.source = hex("01 0e cf 00 00 00"); return b; }(),
         kvc::KvcErrorCode::Timeout},
        {"all-zero source", [] { kvtest::Behaviour b; b.source = hex("00 00 00 00 00 00"); return b; }(),
         kvc::KvcErrorCode::Timeout},
        {"truncated", [] { kvtest::Behaviour b; b.truncateTo = 30; return b; }(), kvc::KvcErrorCode::Timeout},
        {"block error", [] { kvtest::Behaviour b; b.blockError = 3; return b; }(), kvc::KvcErrorCode::ProtocolError},
    };
    for (const auto& c : cases) {
        responder->setBehaviour(c.behaviour);
        const auto result = dcp.blinkProfinetDevice(bus, target(devices[1]));
        EXPECT_EQ(result.getErrorCode(), c.code) << c.what << ": " << result.getError();
        if (c.code == kvc::KvcErrorCode::ProtocolError) {
            EXPECT_EQ(result.getError(), "The device refused option 05 03 with block error 3.");
        }
        if (c.code == kvc::KvcErrorCode::Timeout) {
            EXPECT_EQ(result.getError(), "There is no response from the device within the specified time interval.");
        }
    }
}

TEST_F(DcpNamespace, ScanAnswersThatMisbehave) {
    const struct {
        const char* what;
        kvtest::Behaviour behaviour;
        size_t listed; // 0: the scan fails with 607
    } cases[] = {
        {"duplicate", [] { kvtest::Behaviour b; b.duplicate = true; return b; }(), 6},
        {"stale Xid first", [] { kvtest::Behaviour b; b.staleXidFirst = true; return b; }(), 3},
        {"stale Xid only", [] { kvtest::Behaviour b; b.onlyStaleXid = true; return b; }(), 0},
        {"late", [] { kvtest::Behaviour b; b.delayMs = 2500; return b; }(), 0},
        {"all-zero source", [] { kvtest::Behaviour b; b.source = hex("00 00 00 00 00 00"); return b; }(), 0},
        {"multicast source", [] { kvtest::Behaviour b; b.source = hex("03 00 00 00 00 01"); return b; }(), 0},
        {"name block length 1", [] { kvtest::Behaviour b; b.nameBlockLength = 1; return b; }(), 0},
        {"name block length 0xFFFF", [] { kvtest::Behaviour b; b.nameBlockLength = 0xFFFF; return b; }(), 0},
        {"name block length 0", [] { kvtest::Behaviour b; b.nameBlockLength = 0; return b; }(), 0},
        {"name block length odd", [] { kvtest::Behaviour b; b.nameBlockLength = 3; return b; }(), 0},
        {"truncated", [] { kvtest::Behaviour b; b.truncateTo = 40; return b; }(), 0},
    };
    for (const auto& c : cases) {
        responder->setBehaviour(c.behaviour);
        const auto result = dcp.scanProfinetDevices(bus);
        if (c.listed == 0) {
            EXPECT_EQ(result.getErrorCode(), kvc::KvcErrorCode::Timeout) << c.what;
            EXPECT_EQ(result.getError(), "No devices were found within the specified time interval.") << c.what;
        } else {
            EXPECT_FALSE(result.hasError()) << c.what << ": " << result.getError();
        }
        EXPECT_EQ(result.getResult().size(), c.listed) << c.what;
    }
}

TEST_F(DcpNamespace, VlanTaggedAnswersAreAccepted) {
    kvtest::Behaviour tagged;
    tagged.vlanTag = true;
    responder->setBehaviour(tagged);
    const auto scan = dcp.scanProfinetDevices(bus);
    EXPECT_EQ(scan.getResult().size(), 3u) << scan.getError();
    const auto blink = dcp.blinkProfinetDevice(bus, target(devices[0]));
    EXPECT_FALSE(blink.hasError()) << blink.getError();
}

// A scan time-out of 0 still reads once: answers that are already there
// count, and without any the scan ends at once with 607.
TEST_F(DcpNamespace, ScanWithTimeoutZeroReadsOnce) {
    responder->setBehaviour([] { kvtest::Behaviour b; b.silent = true; return b; }());
    const auto saved = kvc::EthernetTransport::logger;
    LogCapture capture;
    kvc::EthernetTransport::logger = capture.logger;
    dcp.setScanTimeout(0);
    const auto result = dcp.scanProfinetDevices(bus);
    kvc::EthernetTransport::logger = saved;

    EXPECT_EQ(result.getErrorCode(), kvc::KvcErrorCode::Timeout);
    EXPECT_EQ(result.getError(), "No devices were found within the specified time interval.");
    std::vector<std::string> reads;
    for (const auto& record : capture.records()) {
        if (record.find("EthernetTransport::recvData(") != std::string::npos) {
            reads.push_back(record);
        }
    }
    EXPECT_EQ(reads, std::vector<std::string>{"trace|EthernetTransport::recvData(Timeout: 0 msec(s))"});
    EXPECT_EQ(responder->receivedCountOnceAt(1), 1u);
}

TEST_F(DcpNamespace, ScanOptionsAreValidatedAndKept) {
    responder->setBehaviour([] { kvtest::Behaviour b; b.silent = true; return b; }());
    const auto tooShort = dcp.scanProfinetDevices(bus, kvc::BusHardwareOptions(std::map<std::string, std::string>{{"Profinet DCP Scan Timeout", "1500"}}));
    EXPECT_EQ(tooShort.getErrorCode(), kvc::KvcErrorCode::InvalidArgument);
    EXPECT_EQ(dcp.getScanTimeout(), 1000u);
    EXPECT_TRUE(responder->receivedFrames().empty());

    const auto kept = dcp.scanProfinetDevices(
        bus, kvc::BusHardwareOptions(std::map<std::string, std::string>{
                 {"Profinet DCP Scan Timeout", "2000"}, {"Profinet DCP Response Timeout", "1200"}}));
    EXPECT_EQ(kept.getErrorCode(), kvc::KvcErrorCode::Timeout);
    EXPECT_EQ(dcp.getScanTimeout(), 2000u);
    EXPECT_EQ(dcp.getResponseTimeout(), 1200u);
}

TEST_F(DcpNamespace, SetToAGroupAddressIsRefusedBeforeSending) {
    kvc::ProfinetDevice group = target(devices[0]);
    group.macAddress = {0x01, 0x0E, 0xCF, 0x00, 0x00, 0x00};
    for (auto result : {dcp.blinkProfinetDevice(bus, group), dcp.resetProfinetDevice(bus, group),
                        dcp.setupProfinetDevice(bus, group, false)}) {
        EXPECT_EQ(result.getErrorCode(), kvc::KvcErrorCode::InvalidArgument);
        EXPECT_EQ(result.getError(), "Invalid physical address.");
    }
    group.macAddress.fill(0xFF);
    EXPECT_EQ(dcp.blinkProfinetDevice(bus, group).getErrorCode(), kvc::KvcErrorCode::InvalidArgument);
    EXPECT_TRUE(responder->receivedFrames().empty());
}

TEST_F(DcpNamespace, SetupChecksTheDeviceBeforeSending) {
    const struct {
        const char* what;
        void (*change)(kvc::ProfinetDevice&);
        const char* error;
    } cases[] = {
        {"241-byte name", [](kvc::ProfinetDevice& d) { d.deviceName.assign(241, 'a'); }, "Invalid device name."},
        {"leading dash", [](kvc::ProfinetDevice& d) { d.deviceName = "-axis"; }, "Invalid device name."},
        {"trailing dash", [](kvc::ProfinetDevice& d) { d.deviceName = "axis-"; }, "Invalid device name."},
        {"leading dot", [](kvc::ProfinetDevice& d) { d.deviceName = ".axis"; }, "Invalid device name."},
        {"IP 0", [](kvc::ProfinetDevice& d) { d.ipAddress = 0; }, "Invalid IP address."},
        {"mask all ones", [](kvc::ProfinetDevice& d) { d.netMask = 0xFFFFFFFF; }, "Invalid network mask."},
        {"gateway all ones", [](kvc::ProfinetDevice& d) { d.defaultGateway = 0xFFFFFFFF; }, "Invalid gateway."},
    };
    for (const auto& c : cases) {
        kvc::ProfinetDevice device = target(devices[0]);
        c.change(device);
        const auto result = dcp.setupProfinetDevice(bus, device, false);
        EXPECT_EQ(result.getErrorCode(), kvc::KvcErrorCode::InvalidArgument) << c.what;
        EXPECT_EQ(result.getError(), c.error) << c.what;
    }
    EXPECT_TRUE(responder->receivedFrames().empty());
    kvc::ProfinetDevice longest = target(devices[0]);
    longest.deviceName.assign(240, 'a');
    EXPECT_FALSE(dcp.setupProfinetDevice(bus, longest, false).hasError());
}

TEST_F(DcpNamespace, AdapterIsTakenByItsExactName) {
    const std::string prefix = pair->hostInterface.substr(0, pair->hostInterface.size() - 1);
    const struct {
        kvc::BusHardwareId id;
        kvc::KvcErrorCode code;
    } cases[] = {
        {bus, kvc::KvcErrorCode::Success},
        {kvc::BusHardwareId("Network", "Profinet DCP", prefix, "prefix"), kvc::KvcErrorCode::BusUnavailable},
        {kvc::BusHardwareId("Network", "Profinet DCP", "kvnothere0", "missing"), kvc::KvcErrorCode::BusUnavailable},
        {kvc::BusHardwareId("Network", "Profinet DCP", "", "empty"), kvc::KvcErrorCode::InvalidArgument},
        // Up, with an IPv4 address, but loopback: no DCP device is ever there.
        {kvc::BusHardwareId("Network", "Profinet DCP", "lo", "loopback"), kvc::KvcErrorCode::BusUnavailable},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dcp.isServiceAvailable(c.id).getErrorCode(), c.code) << c.id.getHardwareSpecifier();
        if (c.code != kvc::KvcErrorCode::Success) {
            EXPECT_EQ(dcp.blinkProfinetDevice(c.id, target(devices[0])).getErrorCode(), c.code);
        }
    }
    const auto missing = dcp.isServiceAvailable(cases[2].id);
    EXPECT_EQ(missing.getError(),
              "The kvnothere0 network interface controller does not exist or is not configured to support IPv4.");
    const auto loopback = dcp.isServiceAvailable(cases[4].id);
    EXPECT_EQ(loopback.getError(),
              "The lo network interface controller does not exist or is not configured to support IPv4.");
}

TEST_F(DcpNamespace, AFifteenCharacterAdapterNameIsUsable) {
    ASSERT_TRUE(pair->renameHostInterface("kvfifteenchars1"));
    const kvc::BusHardwareId fifteen("Network", "Profinet DCP", "kvfifteenchars1", "15 characters");
    EXPECT_FALSE(dcp.isServiceAvailable(fifteen).hasError());
    const auto scan = dcp.scanProfinetDevices(fifteen);
    EXPECT_EQ(scan.getResult().size(), devices.size()) << scan.getError();
    const auto blink = dcp.blinkProfinetDevice(fifteen, target(devices[0]));
    EXPECT_FALSE(blink.hasError()) << blink.getError();
}

// A plug-in that lists bus hardware holds an enumeration of the shared
// adapter cache; DCP must still see adapters as they are now.
TEST_F(DcpNamespace, AdaptersChangedWhileAnEnumerationIsHeldAreSeenAsTheyAreNow) {
    const std::string& name = pair->hostInterface;
    ASSERT_TRUE(pair->inHost("link set dev " + name + " down"));
    IUnknown* unknown = nullptr;
    ASSERT_EQ(KvGetClassObject(unknown, IID_INetworkAdapters, nullptr), S_OK);
    auto* adapters = static_cast<INetworkAdapters*>(unknown);
    IEnumNetworkAdapters* held = nullptr;
    ASSERT_EQ(adapters->Enum(&held, 0), S_OK);

    ASSERT_TRUE(pair->inHost("link set dev " + name + " up"));
    ASSERT_TRUE(pair->inHost("addr flush dev " + name));
    ASSERT_TRUE(pair->inHost("addr add 10.78.0.1/24 dev " + name));
    ASSERT_TRUE(pair->inHost("link add kvnewh type veth peer name kvnewd"));
    ASSERT_TRUE(pair->inHost("addr add 10.79.0.1/24 dev kvnewh"));
    ASSERT_TRUE(pair->inHost("link set dev kvnewh up"));

    const auto blink = dcp.blinkProfinetDevice(bus, target(devices[0])); // brought up
    EXPECT_FALSE(blink.hasError()) << blink.getError();
    kvc::ProfinetDevice readdressed;
    readdressed.ipAddress = 0x0A4E0032; // 10.78.0.50
    readdressed.netMask = 0xFFFFFF00;
    const auto valid = dcp.validateProfinetDeviceIp(bus, readdressed);
    EXPECT_FALSE(valid.hasError()) << valid.getError();
    const auto added = dcp.isServiceAvailable(kvc::BusHardwareId("Network", "Profinet DCP", "kvnewh", "new"));
    EXPECT_FALSE(added.hasError()) << added.getError();
    held->Release();
    adapters->Release();
}

TEST_F(DcpNamespace, DeviceIpMustFitTheAdapterNetwork) {
    // The adapter is 10.77.0.1/24.
    const struct {
        uint32_t ip, mask;
        const char* error; // null: accepted
    } cases[] = {
        {0x0A4D0032, 0xFFFFFF00, nullptr},
        {0x0A4D00FE, 0xFFFFFF00, nullptr},
        {0x0A4D0001, 0xFFFFFF00, "The IP address matches the address of the network adapter."},
        {0x0A4D0101, 0xFFFFFF00, "The IP address is outside the network bounds."},
        {0x0A4D0000, 0xFFFFFF00, "The IP address is the network or broadcast address of the adapter's network."},
        {0x0A4D00FF, 0xFFFFFF00, "The IP address is the network or broadcast address of the adapter's network."},
        {0x0A4D0032, 0, "Invalid network mask."},
        {0, 0, "Invalid network mask."},
        {0, 0xFFFFFF00, "Invalid IP address."},
    };
    for (const auto& c : cases) {
        kvc::ProfinetDevice device;
        device.ipAddress = c.ip;
        device.netMask = c.mask;
        const auto result = dcp.validateProfinetDeviceIp(bus, device);
        if (c.error == nullptr) {
            EXPECT_FALSE(result.hasError()) << std::hex << c.ip << ": " << result.getError();
        } else {
            EXPECT_EQ(result.getErrorCode(), kvc::KvcErrorCode::InvalidArgument) << std::hex << c.ip;
            EXPECT_EQ(result.getError(), c.error) << std::hex << c.ip;
        }
    }
}

TEST_F(DcpNamespace, DeviceIpNeedsAnAdapterWithIpv4) {
    ASSERT_TRUE(pair->inHost("-4 addr flush dev " + pair->hostInterface));
    kvc::ProfinetDevice device;
    device.ipAddress = 0x0A4D0032;
    device.netMask = 0xFFFFFF00;
    const auto result = dcp.validateProfinetDeviceIp(bus, device);
    EXPECT_EQ(result.getErrorCode(), kvc::KvcErrorCode::BusUnavailable);
    EXPECT_EQ(result.getError(), "The " + pair->hostInterface +
                                     " network interface controller does not exist or is not configured to support "
                                     "IPv4.");
}

// Every allocation an operation makes may fail; the operation then answers
// with an error result (606 "Not enough memory." where the failure is its
// own), never with an exception, and works again afterwards.
TEST_F(DcpNamespace, AllocationFailuresBecomeErrorResults) {
    kvc::ProfinetDCPImpl quick(1000, 2000);
    kvc::ProfinetDevice device = target(devices[0]);
    kvc::ProfinetDevice fits;
    fits.ipAddress = 0x0A4D0032;
    fits.netMask = 0xFFFFFF00;
    const struct {
        const char* what;
        std::function<kvc::ResultVoid()> run;
    } operations[] = {
        {"scan", [&] { return kvc::ResultVoid(quick.scanProfinetDevices(bus)); }},
        {"blink", [&] { return kvc::ResultVoid(quick.blinkProfinetDevice(bus, device)); }},
        {"reset", [&] { return kvc::ResultVoid(quick.resetProfinetDevice(bus, device)); }},
        {"setup", [&] { return kvc::ResultVoid(quick.setupProfinetDevice(bus, device, false)); }},
        {"service check", [&] { return kvc::ResultVoid(quick.isServiceAvailable(bus)); }},
        {"IP check", [&] { return kvc::ResultVoid(quick.validateProfinetDeviceIp(bus, fits)); }},
    };
    for (const auto& operation : operations) {
        size_t failed = 0;
        for (size_t n = 1; n < 10000; ++n) {
            kvc::ResultVoid result;
            bool reached = false;
            try {
                kvtest::FailingAllocation failing(n);
                result = operation.run();
                reached = failing.happened();
            } catch (const std::exception& e) {
                ADD_FAILURE() << operation.what << ": allocation " << n << " let out " << e.what();
                break;
            }
            if (!reached) {
                EXPECT_FALSE(result.hasError()) << operation.what << ": " << result.getError();
                break;
            }
            ++failed;
            if (result.getErrorCode() == kvc::KvcErrorCode::OutOfMemory) {
                EXPECT_EQ(result.getError(), "Not enough memory.") << operation.what;
            }
        }
        EXPECT_GT(failed, 0u) << operation.what << ": no allocation was made to fail";
    }
}

TEST_F(DcpNamespace, WithoutRawEthernetRightsOperationsReport603) {
    const int status = kvtest::runWithoutRawEthernetRights([&] {
        kvc::ProfinetDCPImpl unprivileged(300, 300);
        const auto scan = unprivileged.scanProfinetDevices(bus);
        const auto blink = unprivileged.blinkProfinetDevice(bus, target(devices[0]));
        const auto available = unprivileged.isServiceAvailable(bus);
        const bool ok = scan.getErrorCode() == kvc::KvcErrorCode::AccessDenied &&
                        scan.getError() == "Failed to create Ethernet socket object." &&
                        blink.getErrorCode() == kvc::KvcErrorCode::AccessDenied &&
                        available.getErrorCode() == kvc::KvcErrorCode::AccessDenied &&
                        available.getExErrorCode() == 0x8004000Du;
        return ok ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(responder->receivedFrames().empty());
}

TEST_F(DcpNamespace, ThousandOperationsLeaveNoDescriptorAndNoPromiscuity) {
    const size_t descriptorsBefore = openDescriptors();
    ASSERT_EQ(pair->hostPromiscuity(), 0);
    for (int i = 0; i < 1000; ++i) {
        const auto result = dcp.blinkProfinetDevice(bus, target(devices[i % 3]));
        ASSERT_FALSE(result.hasError()) << i << ": " << result.getError();
    }
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
    EXPECT_EQ(pair->hostPromiscuity(), 0);
    EXPECT_EQ(responder->receivedCount(), 1000u);
}

// Foreign frames are dumped at trace level, at most 512 bytes of them.
TEST_F(DcpNamespace, ForeignFramesAreDumpedAtTraceLevel) {
    const auto saved = kvc::ProfinetDCPImpl::logger;
    std::vector<std::string> dumps;
    for (size_t size : {600, 0}) {
        LogCapture capture;
        kvc::ProfinetDCPImpl::logger = capture.logger;
        kvtest::Behaviour stale;
        stale.staleXidFirst = true;
        if (size != 0) {
            stale.padTo = size;
        }
        responder->setBehaviour(stale);
        const auto result = dcp.blinkProfinetDevice(bus, target(devices[0]));
        EXPECT_FALSE(result.hasError()) << result.getError();
        for (const auto& record : capture.records()) {
            if (record.find("byte(s) response") != std::string::npos) {
                dumps.push_back(record);
            }
        }
    }
    kvc::ProfinetDCPImpl::logger = saved;

    ASSERT_EQ(dumps.size(), 2u);
    std::string hostUpper = macText(host);
    for (char& c : hostUpper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Each answer goes to the host first: its MAC opens the dump.
    const std::string limited = "trace|600 byte(s) response. First 512 bytes::";
    EXPECT_EQ(dumps[0].substr(0, limited.size() + 18), limited + " " + hostUpper) << dumps[0];
    EXPECT_EQ(dumps[0].size(), limited.size() + 512 * 3);
    // The Set answer: 26 header bytes and one 8-byte response block.
    const std::string whole = "trace|34 byte(s) response:";
    EXPECT_EQ(dumps[1].substr(0, whole.size() + 18), whole + " " + hostUpper) << dumps[1];
    EXPECT_EQ(dumps[1].size(), whole.size() + 34 * 3);
}

TEST_F(DcpNamespace, TransportChecksFramesItSends) {
    responder->setBehaviour([] { kvtest::Behaviour b; b.silent = true; return b; }());
    kvc::EthernetTransport transport(kvc::dcp::ETHER_TYPE);
    ASSERT_FALSE(transport.create(pair->hostInterface).hasError());
    EXPECT_EQ(transport.create(pair->hostInterface).getErrorCode(), kvc::KvcErrorCode::InvalidState);
    const Bytes device = devices[0].mac;
    const Bytes payload = hex("88 92 fe fd 04 00 00 00 00 01 00 01 00 00");
    const struct {
        const char* what;
        Bytes frame;
        bool sent;
    } cases[] = {
        {"to a device", device + host + payload, true},
        {"13 bytes", Bytes(device + host + hex("88")), false},
        {"to itself", host + host + payload, false},
        {"from another MAC", device + device + payload, false},
        {"to all zero", hex("00 00 00 00 00 00") + host + payload, false},
        {"to all FF", hex("ff ff ff ff ff ff") + host + payload, false},
    };
    for (const auto& c : cases) {
        const auto result = transport.sendData(c.frame);
        EXPECT_EQ(result.hasError(), !c.sent) << c.what;
        if (!c.sent) {
            EXPECT_EQ(result.getErrorCode(), kvc::KvcErrorCode::InvalidArgument) << c.what;
            EXPECT_EQ(result.getError(), "Invalid packet.") << c.what;
        }
    }
    // The receive filter keeps only frames to the adapter with the DCP
    // EtherType.
    const struct {
        const char* what;
        Bytes frame;
        bool kept;
    } received[] = {
        {"14 bytes to the adapter", host + device + hex("88 92"), true},
        {"13 bytes to the adapter", host + device + hex("88"), false},
        {"to another MAC", device + host + hex("88 92"), false},
        {"to the DCP multicast address", hex("01 0e cf 00 00 00") + device + hex("88 92"), false},
        {"other EtherType", host + device + hex("08 00"), false},
        {"VLAN tagged", host + device + hex("81 00 00 05 88 92"), false},
    };
    for (const auto& r : received) {
        Bytes frame = r.frame;
        uint32_t length = static_cast<uint32_t>(frame.size());
        kvc::EthernetTransport::EthernetReadFilter(&transport, frame.data(), &length);
        EXPECT_EQ(length, r.kept ? frame.size() : 0u) << r.what;
    }

    // Time-out 0 still reads once and reports "nothing" as success.
    Bytes frame{1, 2, 3};
    EXPECT_FALSE(transport.recvData(frame, 0).hasError());
    EXPECT_TRUE(frame.empty());
}

} // namespace
