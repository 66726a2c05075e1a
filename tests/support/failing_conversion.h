// Shared by the file-failure tests of each system: a conversion that must fail, checked for
// the promises every failure keeps (no success announced, the log unchanged).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/in_out_error.h"
#include "pipeline/convert_track.h"
#include "test_support.h"

namespace trelvar::testing {

inline constexpr char kOneFixLog[] = "# c\r\n55.755800 37.617300 2008-06-01 12:00:00\r\n";
inline constexpr char kOldOutput[] = "previous output, must survive";

// Runs a conversion that must fail; returns the error and checks that success was not
// announced and that the log is unchanged.
inline EInOutError ConvertExpectingFailure(const std::filesystem::path& in,
                                           const std::filesystem::path& out) {
    const bool log_existed = std::filesystem::is_regular_file(in);
    const std::string log_before = log_existed ? ReadAll(in) : std::string();
    bool announced = false;
    try {
        ConvertTrack(in, out, "T", [&] { announced = true; });
    } catch (const EInOutError& e) {
        EXPECT_FALSE(announced);
        if (log_existed) {
            EXPECT_EQ(ReadAll(in), log_before) << "the log was changed";
        }
        return e;
    }
    ADD_FAILURE() << "conversion succeeded";
    return EInOutError(0);
}

}  // namespace trelvar::testing
