/*
 * Pins how one variable reads in its three states: "1" gives a true flag, "0" a false one, and
 * unset gives no value and a false flag rather than an error.
 */
#include "quillmont-platform/env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(Env, ReadsSetAndUnsetVariables) {
    ::setenv("QUILLMONT_TEST_ENV", "1", 1);
    EXPECT_EQ(quillmont::platform::env_var("QUILLMONT_TEST_ENV"), "1");
    EXPECT_TRUE(quillmont::platform::env_flag("QUILLMONT_TEST_ENV"));
    ::setenv("QUILLMONT_TEST_ENV", "0", 1);
    EXPECT_FALSE(quillmont::platform::env_flag("QUILLMONT_TEST_ENV"));
    ::unsetenv("QUILLMONT_TEST_ENV");
    EXPECT_FALSE(quillmont::platform::env_var("QUILLMONT_TEST_ENV").has_value());
    EXPECT_FALSE(quillmont::platform::env_flag("QUILLMONT_TEST_ENV"));
}

}  // namespace
