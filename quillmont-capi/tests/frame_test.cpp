#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "quillmont-capi/frame.hpp"
#include "quillmont.h"

namespace quillmont::capi {
namespace {

TEST(Frame, LastErrorIsPerThreadAndNeverCutShort) {
    clear_last_error();
    EXPECT_EQ(quillmont_last_error(), nullptr);
    set_last_error(std::string("before\0after", 12));
    EXPECT_STREQ(quillmont_last_error(), "error");
    set_last_error_str("mine");
    const char* other = reinterpret_cast<const char*>(1);
    std::thread([&] { other = quillmont_last_error(); }).join();
    EXPECT_EQ(other, nullptr);
    EXPECT_STREQ(quillmont_last_error(), "mine");
    clear_last_error();
    EXPECT_EQ(quillmont_last_error(), nullptr);
}

TEST(Frame, GuardTurnsFaultsIntoTheFailureValue) {
    clear_last_error();
    EXPECT_EQ(guarded<int>(-1, []() -> int { throw std::bad_alloc(); }), -1);
    EXPECT_EQ(quillmont_last_error(), nullptr);  // only reporting exports write a message
    EXPECT_EQ(guarded<int>(-1, []() -> int { throw std::runtime_error("broken invariant"); }, true), -1);
    EXPECT_STREQ(quillmont_last_error(), "broken invariant");
    EXPECT_EQ(guarded<int>(-1, []() -> int { throw 7; }, true), -1);
    EXPECT_STREQ(quillmont_last_error(), "internal fault");
}

}  // namespace
}  // namespace quillmont::capi
