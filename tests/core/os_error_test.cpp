/*
 * Checks how OsError maps an errno value to a KvcErrorCode, wraps it in a ResultVoid that carries
 * the code, the raw number and the system's text, and reads the current errno back. All
 * expectations compare against the C library's own strerror, so the tests hold on any platform's
 * wording.
 */
#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "core/os_error.hpp"

namespace kvc {
namespace {

// Zero is the only success; every number not listed as a special case, including negative and far
// out-of-range ones, must fall to GeneralError.
TEST(OsError, MapsErrorNumbersToCodes) {
    const struct {
        int error;
        KvcErrorCode code;
    } cases[] = {
        {0, KvcErrorCode::Success},
        {EPERM, KvcErrorCode::AccessDenied},
        {EACCES, KvcErrorCode::AccessDenied},
        {ENOENT, KvcErrorCode::ResourceNotFound},
        {ENXIO, KvcErrorCode::ResourceNotFound},
        {ENODEV, KvcErrorCode::ResourceNotFound},
        {ENOMEM, KvcErrorCode::OutOfMemory},
        {EINVAL, KvcErrorCode::InvalidArgument},
        {ETXTBSY, KvcErrorCode::ResourceUnavailable},
        {ETIMEDOUT, KvcErrorCode::Timeout},
        {EIO, KvcErrorCode::GeneralError},
        {EISDIR, KvcErrorCode::GeneralError},
        {ENODATA, KvcErrorCode::GeneralError},
        {-1, KvcErrorCode::GeneralError},
        {123456, KvcErrorCode::GeneralError},
    };
    for (const auto& c : cases) {
        // Streaming the errno into the assertion names the failing case in the report.
        EXPECT_EQ(OsError::castOsErrorToErrorCode(c.error), c.code) << "errno " << c.error;
    }
}

TEST(OsError, ResultCarriesCodeTextAndNumber) {
    const ResultVoid success = OsError::castOsErrorToResult(0);
    EXPECT_FALSE(success.hasError());
    // A success result has an empty error text, not the system's text for zero.
    EXPECT_EQ(success.getError(), "");

    const ResultVoid missing = OsError::castOsErrorToResult(ENOENT);
    EXPECT_EQ(missing.getErrorCode(), KvcErrorCode::ResourceNotFound);
    // The extended code keeps the raw errno, so a caller can still tell ENOENT from ENXIO after
    // both became ResourceNotFound.
    EXPECT_EQ(missing.getExErrorCode(), static_cast<unsigned>(ENOENT));
    EXPECT_EQ(missing.getError(), std::strerror(ENOENT));
}

TEST(OsError, TextIsTheSystemsAndLastErrorIsErrno) {
    EXPECT_EQ(OsError::getOsErrorText(EACCES), std::strerror(EACCES));
    // A number the system has no name for still yields some non-empty text.
    EXPECT_FALSE(OsError::getOsErrorText(-7).empty());
    // Both getters read errno as it stands, so setting it just before is enough to test them.
    errno = ETIMEDOUT;
    EXPECT_EQ(OsError::getLastError(), ETIMEDOUT);
    EXPECT_EQ(OsError::getLastNetworkError(), ETIMEDOUT);
}

} // namespace
} // namespace kvc
