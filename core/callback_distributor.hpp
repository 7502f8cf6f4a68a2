#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/sinks/sink.h>

namespace kvlog {

// The core logger's sink through which an application's logging callback is
// attached: it hands every record on to the sinks added to it, which may
// come and go while other threads log.
//
// A callback may call the accessor, which takes the accessor's lock and logs
// again. So no lock is held while a record is handed on (another thread that
// holds the accessor's lock and logs would otherwise wait for this one, which
// waits for the accessor), and a record logged on a thread that is already
// inside a sink's delivery is not handed to that sink again.
class CallbackDistributor final : public spdlog::sinks::sink {
public:
    void add_sink(std::shared_ptr<spdlog::sinks::sink> sink);
    // When this returns, `sink` receives no more records, and no other thread
    // is still inside it: the caller may free what it uses. Removing the sink
    // from inside its own delivery does not wait for that delivery.
    void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink);
    // The two halves of remove_sink, for a caller that holds a lock a
    // delivery may wait for: detach under that lock, then release it before
    // waiting, or the two threads would wait for each other.
    void detach_sink(const std::shared_ptr<spdlog::sinks::sink>& sink);
    void wait_until_left(const spdlog::sinks::sink* sink);

    void log(const spdlog::details::log_msg& msg) override;
    void flush() override;
    // The sinks added keep their own formats.
    void set_pattern(const std::string& pattern) override;
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override;

private:
    using Sinks = std::vector<std::shared_ptr<spdlog::sinks::sink>>;
    struct Delivery {
        const spdlog::sinks::sink* sink;
        std::thread::id thread;
    };

    // Runs `action` on every sink that is `wanted` and that the calling
    // thread is not already delivering to, with no lock held while it runs.
    template <typename Wanted, typename Action>
    void deliver(const Wanted& wanted, const Action& action);
    std::shared_ptr<const Sinks> current();
    bool enter(const spdlog::sinks::sink* sink);
    void leave(const spdlog::sinks::sink* sink);

    std::mutex mutex;
    std::condition_variable delivered;
    // Replaced, never changed, so a delivery can go on with the list it took.
    std::shared_ptr<const Sinks> sinks = std::make_shared<Sinks>();
    std::atomic<bool> empty{true};
    std::vector<Delivery> deliveries;
};

} // namespace kvlog
