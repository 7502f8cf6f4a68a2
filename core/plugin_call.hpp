#pragma once

#include <exception>
#include <new>

#include <spdlog/logger.h>

#include "kelvora/core/result.hpp"

namespace kvc {

// Runs one call into a plug-in and returns its result. Nothing may leave a
// public operation, so whatever the plug-in (or an application callback it
// called) throws becomes an error result: 606 "Not enough memory." for a
// failed allocation, 1 with the exception's text otherwise; logged at error
// level.
template <typename R, typename Call>
R callPlugin(spdlog::logger& logger, Call&& call) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        logger.error("Not enough memory.");
        return R(KvcErrorCode::OutOfMemory, "Not enough memory.");
    } catch (const std::exception& e) {
        logger.error("{}", e.what());
        return R(KvcErrorCode::GeneralError, e.what());
    } catch (...) {
        logger.error("Unknown exception from a plug-in");
        return R(KvcErrorCode::GeneralError, "Unknown exception from a plug-in");
    }
}

} // namespace kvc
