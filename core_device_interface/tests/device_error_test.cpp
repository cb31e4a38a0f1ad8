/*
 * Checks code names and the text layout of errors, with backtrace capture both off and on. The
 * name table runs through a parameterised test, while the display tests build errors through the
 * public factory. Because the capture switch is shared by the whole process, the test that turns
 * it off must turn it on again for the others.
 */
#include "core_device_interface/device_error.hpp"

#include <gtest/gtest.h>

namespace cdi = core_device_interface;

namespace {

struct NameCase {
    unsigned value;
    const char* name;
};

class CodeNames : public testing::TestWithParam<NameCase> {};

// Codes 0 to 15 have names of their own; 16, 200 and 255 check the fallback to the first name.
TEST_P(CodeNames, NameEveryByte) {
    EXPECT_EQ(cdi::device_error_code_name(static_cast<cdi::DeviceErrorCode>(GetParam().value)),
              GetParam().name);
}

// The value goes into the test name, for example code_16, which keeps the names unique.
INSTANTIATE_TEST_SUITE_P(
    Table, CodeNames,
    testing::Values(
        NameCase{0, "CANCELLED"}, NameCase{1, "UNKNOWN"}, NameCase{2, "INVALID_ARGUMENT"},
        NameCase{3, "DEADLINE_EXCEEDED"}, NameCase{4, "NOT_FOUND"}, NameCase{5, "ALREADY_EXISTS"},
        NameCase{6, "PERMISSION_DENIED"}, NameCase{7, "RESOURCE_EXHAUSTED"},
        NameCase{8, "FAILED_PRECONDITION"}, NameCase{9, "ABORTED"}, NameCase{10, "OUT_OF_RANGE"},
        NameCase{11, "UNIMPLEMENTED"}, NameCase{12, "INTERNAL"}, NameCase{13, "UNAVAILABLE"},
        NameCase{14, "DATA_LOSS"}, NameCase{15, "UNAUTHENTICATED"}, NameCase{16, "CANCELLED"},
        NameCase{200, "CANCELLED"}, NameCase{255, "CANCELLED"}),
    [](const auto& info) { return "code_" + std::to_string(info.param.value); });

TEST(DeviceError, DisplayHasOneLineBreakBeforeMessage) {
    cdi::set_backtrace_capture_enabled(false);
    const auto error =
        cdi::new_device_error("Invalid value", cdi::DeviceErrorCode::INVALID_ARGUMENT);
    // Restored before the checks; the error already holds its notice text, so this does not change
    // it.
    cdi::set_backtrace_capture_enabled(true);
    EXPECT_EQ(error.code, cdi::DeviceErrorCode::INVALID_ARGUMENT);
    EXPECT_EQ(error.message, "Invalid value");
    EXPECT_EQ(error.display(),
              "Code: INVALID_ARGUMENT\nMessage: Invalid value\nBacktrace:\n" + error.backtrace);
    EXPECT_EQ(error.backtrace, "backtrace capture is disabled");
}

TEST(DeviceError, CapturedBacktraceListsFrames) {
    const auto error = cdi::new_device_error("x", cdi::DeviceErrorCode::INTERNAL);
    // Numbering starts at 0 after the skipped frames. A failure prints the captured text.
    EXPECT_NE(error.backtrace.find("  0: "), std::string::npos) << error.backtrace;
    EXPECT_TRUE(error.display().starts_with("Code: INTERNAL\nMessage: x\nBacktrace:\n  0: "));
}

} // namespace
