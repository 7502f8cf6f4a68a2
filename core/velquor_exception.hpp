#pragma once

#include <exception>
#include <string>

#include "kelvora/core/kvc_error_code.hpp"

namespace kvc {

// Carries an error's text, code and extended code from deep inside the
// library (dictionary building, XML parsing) to the catch site that turns it
// into a result. Never crosses the public interface.
class VelquorException : public std::exception {
public:
    VelquorException(const std::string& message, KvcErrorCode code, unsigned exCode)
        : message(message), code(code), exCode(exCode) {}

    const char* what() const noexcept override { return message.c_str(); }
    KvcErrorCode getErrorCode() const { return code; }
    unsigned getExErrorCode() const { return exCode; }

private:
    std::string message;
    KvcErrorCode code;
    unsigned exCode;
};

// A refused argument: always code 602 (InvalidArgument), extended code 0.
class InvalidArgumentException : public VelquorException {
public:
    explicit InvalidArgumentException(const std::string& message)
        : VelquorException(message, KvcErrorCode::InvalidArgument, 0) {}
};

} // namespace kvc
