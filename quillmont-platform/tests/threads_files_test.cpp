/*
 * Checks the processor count against the affinity mask the system reports, and whole-file reading
 * against a file written here and then removed.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "quillmont-platform/files.hpp"
#include "quillmont-platform/threads.hpp"

namespace {

TEST(Threads, ParallelismFollowsTheAffinityMask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(quillmont::platform::available_parallelism(), static_cast<std::uint32_t>(CPU_COUNT(&set)));
    EXPECT_GE(quillmont::platform::available_parallelism(), 1u);
}

TEST(Files, ReadsWholeFilesAndReportsTheSystemError) {
    // The process id keeps test runs going on at the same time from sharing a file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("quillmont-platform-file-" + std::to_string(::getpid()));
    std::string content(200000, 'x');
    // A zero byte in the middle shows up any reader that treats the content as a C string.
    content[123456] = '\0';
    std::ofstream(path, std::ios::binary) << content;
    const auto bytes = quillmont::platform::read_whole_file(path.string());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), content);
    std::filesystem::remove(path);
    // The path was removed just above, so ENOENT is the expected error.
    const auto missing = quillmont::platform::read_whole_file(path.string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().value(), ENOENT);
}

}  // namespace
