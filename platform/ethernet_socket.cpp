/*
 * Implements the system-independent half of EthernetSocket: public calls check arguments and
 * connection state, call the internal operations each system provides, and record the outcome.
 * Each call leaves either a platform error number or a text as the socket's error, cleared on
 * success, and getLastErrorDesc turns it into text. Reads pass through deliver, which lets the
 * read callback given at connect see and shorten each frame. The bodies of waitReadable,
 * takeDroppedFrames, setReceiveFilter, stopQueueing and internalReadQueued here describe a socket
 * with no filter and no receive queue.
 */
#include "platform/ethernet_socket.hpp"

#include <utility>

#include "kelvora/platform/kvcom.hpp"
#include "platform/last_error.hpp"
#include "platform/platform_error_text.hpp"

namespace platform::any {

void EthernetSocket::clearError() {
    lastPlatformError = 0;
    errorText.clear();
}

void EthernetSocket::setPlatformError(int error) {
    lastPlatformError = error;
    errorText.clear();
}

// A text error replaces any error number, so getLastErrorDesc returns this text unchanged.
void EthernetSocket::setErrorDesc(const char* text) {
    lastPlatformError = 0;
    errorText = text != nullptr ? text : "";
}

std::string EthernetSocket::getLastErrorDesc() {
    if (lastPlatformError != 0) {
        // In full: a system text may be longer than any fixed buffer, and
        // one that did not fit would come back empty.
        std::string text;
        // If rendering fails, the earlier errorText is returned, which setPlatformError left
        // empty.
        if (platform::renderPlatformErrorText(static_cast<uint32_t>(lastPlatformError), text) >= 0) {
            errorText = std::move(text);
        }
    }
    return errorText;
}

bool EthernetSocket::connect(const _ETHERNET_CONNECT_PARAMS& params) {
    if (params.size < ETHERNET_CONNECT_PARAMS_SIZE || params.adapterName == nullptr ||
        params.adapterName[0] == '\0') {
        setPlatformError(PLATFORM_INVALID_ARGUMENT);
        return false;
    }
    if (isConnected()) {
        setPlatformError(PLATFORM_ALREADY_CONNECTED);
        return false;
    }
    // internalConnect records its own error; the callback and context are stored only once it
    // succeeds.
    if (!internalConnect(params)) {
        return false;
    }
    readContext = params.readContext;
    readCallback = params.readCallback;
    clearError();
    return true;
}

bool EthernetSocket::disconnect() {
    if (!isConnected()) {
        setPlatformError(PLATFORM_NOT_CONNECTED);
        return false;
    }
    if (!internalDisconnect()) {
        return false;
    }
    clearError();
    return true;
}

bool EthernetSocket::checkTransfer(const void* bytes, uint32_t size, uint32_t* count) {
    if (count != nullptr) {
        *count = 0;
    }
    // The size is read as signed so that 0 and every value from 2^31 up are refused: 0x80000000
    // turns negative.
    if (bytes == nullptr || static_cast<int32_t>(size) <= 0) {
        setPlatformError(PLATFORM_INVALID_ARGUMENT);
        return false;
    }
    if (!isConnected()) {
        setPlatformError(PLATFORM_NOT_CONNECTED);
        return false;
    }
    return true;
}

bool EthernetSocket::read(void* buffer, uint32_t size, uint32_t* received) {
    if (!checkTransfer(buffer, size, received)) {
        return false;
    }
    uint32_t count = 0;
    if (!internalRead(buffer, size, &count)) {
        return false;
    }
    clearError();
    deliver(buffer, size, count, received);
    return true;
}

void EthernetSocket::deliver(void* buffer, uint32_t size, uint32_t count, uint32_t* received) {
    // Empty reads skip the callback.
    if (count != 0 && readCallback != nullptr) {
        readCallback(readContext, buffer, &count);
        // A callback may shorten a frame, never lengthen it past the buffer.
        if (count > size) {
            count = size;
        }
    }
    if (received != nullptr) {
        *received = count;
    }
}

bool EthernetSocket::waitReadable(uint64_t) { return true; }

uint64_t EthernetSocket::takeDroppedFrames() { return 0; }

// Returns false with the error cleared, so a caller finds no platform error to report.
bool EthernetSocket::setReceiveFilter(const FramePattern&) {
    clearError();
    return false;
}

bool EthernetSocket::readQueued(void* buffer, uint32_t size, QueuedRead* read) {
    *read = QueuedRead();
    if (!checkTransfer(buffer, size, &read->received)) {
        return false;
    }
    QueuedRead taken;
    if (!internalReadQueued(buffer, size, &taken)) {
        return false;
    }
    clearError();
    *read = taken;
    // A read that took no frame reports zero bytes and no receive time, whatever
    // internalReadQueued left in those fields.
    if (!read->taken) {
        read->received = 0;
        read->receivedAt.reset();
        return true;
    }
    deliver(buffer, size, taken.received, &read->received);
    return true;
}

bool EthernetSocket::stopQueueing(uint64_t* dropped) {
    *dropped = 0;
    return false;
}

bool EthernetSocket::internalReadQueued(void* buffer, uint32_t size, QueuedRead* read) {
    if (!internalRead(buffer, size, &read->received)) {
        return false;
    }
    // A zero-byte read counts as no frame taken.
    read->taken = read->received != 0;
    return true;
}

ReceiveTime EthernetSocket::receivedAtWallTime(std::chrono::system_clock::time_point wallTime) {
    const ReceiveTime now = std::chrono::steady_clock::now();
    // age is how long ago wallTime lies on the system clock; subtracting it from the steady now
    // gives the same moment on the steady clock, so a frame seen 5 ms ago maps to steady now minus
    // 5 ms.
    const auto age = std::chrono::system_clock::now() - wallTime;
    return now - std::chrono::duration_cast<ReceiveTime::duration>(age);
}

bool EthernetSocket::write(const void* frame, uint32_t length, uint32_t* sent) {
    if (!checkTransfer(frame, length, sent)) {
        return false;
    }
    uint32_t count = 0;
    if (!internalWrite(frame, length, &count)) {
        return false;
    }
    clearError();
    if (sent != nullptr) {
        *sent = count;
    }
    return true;
}

} // namespace platform::any
