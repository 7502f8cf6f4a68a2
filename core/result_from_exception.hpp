#pragma once

#include <exception>
#include <new>

#include "core/velquor_exception.hpp"

namespace kvc {

// Runs the body of a public operation and turns what it throws into an error
// result of type R: a VelquorException keeps its text, code and extended
// code; std::bad_alloc gives 606 "Not enough memory."; any other
// std::exception gives 1 with its text.
template <typename R, typename Body>
R resultFromException(Body&& body) {
    try {
        return body();
    } catch (const VelquorException& e) {
        return R(e.getErrorCode(), e.getExErrorCode(), e.what());
    } catch (const std::bad_alloc&) {
        return R(KvcErrorCode::OutOfMemory, "Not enough memory.");
    } catch (const std::exception& e) {
        return R(KvcErrorCode::GeneralError, e.what());
    }
}

} // namespace kvc
