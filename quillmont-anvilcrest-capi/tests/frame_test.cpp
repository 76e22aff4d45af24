/*
 * Runs small lambdas through run_export and checks that a throw or an error result yields the
 * fallback -1 plus a message in last_error().
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest-capi/frame.hpp"

namespace quillmont::anvilcrest::capi {
namespace {

TEST(ExportFrame, FaultsBecomeMessagesAndTheLibraryStaysUsable) {
    EXPECT_EQ(
        run_export<int>(-1, []() -> AbiResult<int> { throw std::runtime_error("index 9 of 3"); }),
        -1);
    EXPECT_STREQ(last_error(), "panicked: index 9 of 3");
    // A thrown int has no what() text, so the message is the bare prefix.
    EXPECT_EQ(run_export<int>(-1, []() -> AbiResult<int> { throw 5; }), -1);
    EXPECT_STREQ(last_error(), "panicked");
    EXPECT_EQ(run_export<int>(-1, []() -> AbiResult<int> { throw std::bad_alloc(); }), -1);
    EXPECT_STREQ(last_error(), "panicked: std::bad_alloc");
    // The message holds a NUL in the middle, which a C string cannot carry, so the fixed text
    // "error" is expected instead.
    EXPECT_EQ(
        run_export<int>(-1, []() -> AbiResult<int> { return abi_error(std::string("a\0b", 3)); }),
        -1);
    EXPECT_STREQ(last_error(), "error");
    EXPECT_EQ(run_export<int>(-1, []() -> AbiResult<int> { return 7; }), 7);
    // Success clears the message the failed call before it left behind.
    EXPECT_EQ(last_error(), nullptr);
}

}  // namespace
}  // namespace quillmont::anvilcrest::capi
