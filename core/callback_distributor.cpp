/*
 * Fans each log record out to a set of sinks that can change while other threads log, with no lock
 * held while a sink runs. The list is copy-on-write: adding and detaching build a new vector under
 * the mutex and swap the shared pointer, and deliver iterates the snapshot it took. Each delivery
 * is recorded in deliveries by enter and erased by leave, which wakes wait_until_left. A
 * thread-local chain of Inside records keeps a thread from re-entering a sink it is already
 * running.
 */
#include "core/callback_distributor.hpp"

#include <algorithm>

namespace kvlog {

namespace {

// The sinks the calling thread is delivering a record to, innermost first: a
// chain of stack objects, so that nothing is allocated per record.
struct Inside {
    const spdlog::sinks::sink* sink;
    const Inside* outer;
};

// It is per thread, so a delivery on one thread never makes another thread skip the same sink.
thread_local const Inside* innermost = nullptr;

bool isInside(const spdlog::sinks::sink* sink) {
    for (const Inside* inside = innermost; inside != nullptr; inside = inside->outer) {
        if (inside->sink == sink) {
            return true;
        }
    }
    return false;
}

} // namespace

void CallbackDistributor::add_sink(std::shared_ptr<spdlog::sinks::sink> sink) {
    std::lock_guard<std::mutex> lock(mutex);
    auto next = std::make_shared<Sinks>(*sinks);
    next->push_back(std::move(sink));
    sinks = std::move(next);
    // This flag lets deliver return without the mutex when nothing is attached.
    empty = false;
}

void CallbackDistributor::remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink) {
    detach_sink(sink);
    // Detaching first stops any new delivery from entering, and the wait then drains the
    // deliveries already inside.
    wait_until_left(sink.get());
}

void CallbackDistributor::detach_sink(const std::shared_ptr<spdlog::sinks::sink>& sink) {
    std::lock_guard<std::mutex> lock(mutex);
    auto next = std::make_shared<Sinks>(*sinks);
    next->erase(std::remove(next->begin(), next->end(), sink), next->end());
    empty = next->empty();
    sinks = std::move(next);
}

void CallbackDistributor::wait_until_left(const spdlog::sinks::sink* sink) {
    std::unique_lock<std::mutex> lock(mutex);
    const std::thread::id self = std::this_thread::get_id();
    delivered.wait(lock, [&] {
        return std::none_of(deliveries.begin(), deliveries.end(), [&](const Delivery& delivery) {
            // The predicate is checked again on each notify from leave, and it holds once no other
            // thread has a Delivery entry for this sink.
            return delivery.sink == sink && delivery.thread != self;
        });
    });
}

std::shared_ptr<const CallbackDistributor::Sinks> CallbackDistributor::current() {
    std::lock_guard<std::mutex> lock(mutex);
    return sinks;
}

bool CallbackDistributor::enter(const spdlog::sinks::sink* sink) {
    std::lock_guard<std::mutex> lock(mutex);
    // Removed since the list was taken: its remover may already have
    // returned, and the sink must not be called any more.
    const bool attached = std::any_of(sinks->begin(), sinks->end(),
                                      [&](const std::shared_ptr<spdlog::sinks::sink>& s) { return s.get() == sink; });
    if (attached) {
        deliveries.push_back({sink, std::this_thread::get_id()});
    }
    return attached;
}

void CallbackDistributor::leave(const spdlog::sinks::sink* sink) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = std::find_if(deliveries.begin(), deliveries.end(), [&](const Delivery& delivery) {
            return delivery.sink == sink && delivery.thread == std::this_thread::get_id();
        });
        // This erases only the single entry that enter pushed for this thread and sink.
        if (it != deliveries.end()) {
            deliveries.erase(it);
        }
    }
    // The notify comes after unlocking, so woken waiters do not block at once on the mutex.
    delivered.notify_all();
}

template <typename Wanted, typename Action>
void CallbackDistributor::deliver(const Wanted& wanted, const Action& action) {
    // This is read without the lock, so a sink added at the same moment may miss this record.
    if (empty) {
        return;
    }
    const std::shared_ptr<const Sinks> taken = current();
    for (const auto& sink : *taken) {
        // The thread-local check and the filter come before enter, which takes the mutex. Only a
        // sink that was entered gets a Delivering guard to leave it again.
        if (isInside(sink.get()) || !wanted(*sink) || !enter(sink.get())) {
            continue;
        }
        // Left however the delivery ends: a callback may throw, and the
        // logger's error handler takes that.
        struct Delivering {
            CallbackDistributor& distributor;
            Inside inside;
            Delivering(CallbackDistributor& distributor, const spdlog::sinks::sink* sink)
                : distributor(distributor), inside{sink, innermost} {
                // Linking the record before the action runs makes a nested log on this thread find
                // the sink through isInside and skip it.
                innermost = &inside;
            }
            ~Delivering() {
                innermost = inside.outer;
                distributor.leave(inside.sink);
            }
        } delivering(*this, sink.get());
        action(*sink);
    }
}

void CallbackDistributor::log(const spdlog::details::log_msg& msg) {
    deliver([&](const spdlog::sinks::sink& sink) { return sink.should_log(msg.level); },
            [&](spdlog::sinks::sink& sink) { sink.log(msg); });
}

void CallbackDistributor::flush() {
    deliver([](const spdlog::sinks::sink&) { return true; }, [](spdlog::sinks::sink& sink) { sink.flush(); });
}

// Both calls do nothing, so a pattern set on the logger never reaches the added sinks.
void CallbackDistributor::set_pattern(const std::string&) {}

void CallbackDistributor::set_formatter(std::unique_ptr<spdlog::formatter>) {}

} // namespace kvlog
