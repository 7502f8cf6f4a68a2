/*
 * Implements copying, moving, swapping and counting for a record of one opened bus hardware, whose
 * atomic counter says how many users hold it. A copy starts its own counter at the source's value.
 * The move constructor empties the source's options but leaves its id and counter. Move assignment
 * swaps every field with the source, counters included. Decrement stops at 0, and each postfix
 * form returns a full copy made before the change, so every such call copies the options map and
 * shares the three pointers.
 */
#include "core/open_bus_hardware_reference.hpp"

#include <utility>

namespace kvc {

OpenBusHardwareReference::OpenBusHardwareReference(const BusHardwareId& id, const BusHardwareOptions& options,
                                                   const std::shared_ptr<IPluginApi>& api,
                                                   const std::shared_ptr<IPluginMeta>& meta,
                                                   const std::shared_ptr<IPluginOd>& od)
    : busHardwareId(id), options(options.getOptions()), api(api), meta(meta), od(od) {}

OpenBusHardwareReference::OpenBusHardwareReference(const OpenBusHardwareReference& other)
    : counter(other.counter.load()), busHardwareId(other.busHardwareId), options(other.options), api(other.api),
      meta(other.meta), od(other.od) {}

OpenBusHardwareReference::OpenBusHardwareReference(OpenBusHardwareReference&& other) noexcept
    : counter(other.counter.load()), busHardwareId(other.busHardwareId), options(std::move(other.options)),
      api(std::move(other.api)), meta(std::move(other.meta)), od(std::move(other.od)) {
    // A moved-from map is valid but unspecified; say what the source holds.
    other.options.clear();
}

OpenBusHardwareReference& OpenBusHardwareReference::operator=(const OpenBusHardwareReference& other) {
    if (this != &other) {
        busHardwareId = other.busHardwareId;
        options = other.options;
        api = other.api;
        meta = other.meta;
        od = other.od;
        // The counter is read once from the source and stored; the two records then count apart.
        counter = other.counter.load();
    }
    return *this;
}

OpenBusHardwareReference& OpenBusHardwareReference::operator=(OpenBusHardwareReference&& other) noexcept {
    swap(other);
    return *this;
}

void OpenBusHardwareReference::swap(OpenBusHardwareReference& other) noexcept {
    using std::swap;
    swap(busHardwareId, other.busHardwareId);
    swap(options, other.options);
    swap(api, other.api);
    swap(meta, other.meta);
    swap(od, other.od);
    // exchange stores this record's count into other and returns other's previous count, which
    // this record then stores; for example, counts 3 and 5 become 5 and 3.
    counter = other.counter.exchange(counter.load());
}

OpenBusHardwareReference& OpenBusHardwareReference::operator++() {
    counter.fetch_add(1);
    return *this;
}

OpenBusHardwareReference& OpenBusHardwareReference::operator--() {
    // A compare-and-exchange loop, so that 0 stays 0 even without the
    // accessor's lock around the call.
    uint32_t present = counter.load();
    // On failure compare_exchange_weak reloads present with the current value and the loop
    // retries. Starting from 2 it stores 1, while at 0 the loop ends at once and nothing is
    // stored.
    while (present != 0 && !counter.compare_exchange_weak(present, present - 1)) {
    }
    return *this;
}

OpenBusHardwareReference OpenBusHardwareReference::operator++(int) {
    OpenBusHardwareReference before(*this);
    ++*this;
    return before;
}

OpenBusHardwareReference OpenBusHardwareReference::operator--(int) {
    OpenBusHardwareReference before(*this);
    --*this;
    return before;
}

unsigned OpenBusHardwareReference::getCounter() const {
    return counter.load();
}

} // namespace kvc
