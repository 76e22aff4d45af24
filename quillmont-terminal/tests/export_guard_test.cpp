/*
 * Checks that guarded turns an escaping exception into its fallback value plus an error text, also
 * when the fault starts on a worker thread, and that this text is kept per thread. Tests that go
 * through guarded clear the text first, so what they read comes from their own fault.
 */
#include "quillmont-terminal/export_guard.hpp"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <thread>

#include "fixtures.hpp"
#include "quillmont-terminal/fault.hpp"
#include "quillmont-terminal/frame.hpp"

namespace quillmont::viewer {
namespace {

// The body's true is returned only if nothing is thrown, so false shows that the fallback was
// used.
std::string guarded_text(void (*body)()) {
    clear_last_error();
    const bool ok = guarded(false, [&] {
        body();
        return true;
    });
    EXPECT_FALSE(ok);
    return last_error_text();
}

TEST(ExportGuard, EscapedExceptionsBecomeTheFaultText) {
    EXPECT_EQ(guarded_text([] { viewer_fault("index out of range"); }),
              "quillmont-terminal panicked: index out of range");
    EXPECT_EQ(guarded_text([] { throw std::bad_alloc(); }), "quillmont-terminal panicked: std::bad_alloc");
    EXPECT_EQ(guarded_text([] { throw 42; }), "quillmont-terminal panicked: unknown panic");
}

// A fault on one of the rasteriser's worker threads must reach the caller's guard, not end
// the process.
TEST(ExportGuard, WorkerThreadFaultReachesTheGuard) {
    ViewerScene scene;
    testing::add_grid(scene, 100, 50, testing::colour_word(100, 100, 200));  // 10,000 triangles
    ASSERT_EQ(scene.triangles.size(), 10000u);
    // Far past the 5,151 vertices (101 x 51) that the grid supplies.
    scene.triangles[9000][2] = 1u << 30;  // a broken invariant in the third binning chunk
    RenderCamera camera = testing::front_camera();
    camera.elevation_deg = 60.0;
    clear_last_error();
    const bool ok = guarded(false, [&] {
        (void)render_frame(scene, camera, 64, 64, 8);
        return true;
    });
    EXPECT_FALSE(ok);
    const std::string text = last_error_text();
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("quillmont-terminal panicked: ", 0), 0u) << text;
    EXPECT_NE(text.find("out of range"), std::string::npos) << text;
}

TEST(ExportGuard, LastErrorBelongsToTheThreadAndKeepsItsLength) {
    // The explicit length carries the embedded NUL in; it must come back as a space, or the C
    // string would end after "a".
    set_last_error(std::string_view("a\0b", 3));
    EXPECT_STREQ(last_error_text(), "a b");
    std::string other = "unset";
    // join completes the write to other before it is read below.
    std::thread([&] { other = last_error_text(); }).join();
    EXPECT_EQ(other, "");
    EXPECT_STREQ(last_error_text(), "a b");
    clear_last_error();
    EXPECT_STREQ(last_error_text(), "");
}

}  // namespace
}  // namespace quillmont::viewer
