/*
 * Checks the interactive viewer in two layers. The input tests feed single events to
 * apply_input_event and look at the view state and the action it returns, with no terminal
 * involved. The loop tests run run_view_loop against a ScriptedTerminal, whose first scripted read
 * answers the capability probe and whose later reads are keys and mouse reports. They then check
 * the order of the recorded writes, the returned camera and that raw mode is off again. The
 * snapshot tests do the same inside a scratch directory, because pictures are saved under a
 * relative name.
 */
#include "quillmont-terminal/view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "image_decode.hpp"
#include "input_events.hpp"
#include "quillmont-terminal/snapshot.hpp"
#include "quillmont-terminal/utf8.hpp"
#include "scripted_terminal.hpp"

namespace quillmont::viewer {
namespace {

using testing::ScriptedTerminal;

// Answers to the device attributes query. Attribute 4 announces sixel graphics, and the second
// answer lacks it.
constexpr const char* kSixelAnswer = "\x1b[?62;4c";
constexpr const char* kBlocksAnswer = "\x1b[?1;2c";

using testing::key;
using testing::mouse;

// The column and row counts scale orbiting, while the cell and view sizes scale panning.
InputMetrics metrics_80x24() {
    InputMetrics m;
    m.cell_width = 10;
    m.cell_height = 20;
    m.view_size = 400.0;
    m.columns = 80;
    m.rows = 24;
    return m;
}

TEST(ViewLoopInput, DraggingOrbitsOverTheWholeWindow) {
    ViewState state;
    const InputMetrics m = metrics_80x24();
    // A drag without a press before it has no starting point, so it must change nothing.
    EXPECT_EQ(apply_input_event(state, mouse(InputKind::Drag, 0, 0, 50, 5), m), InputAction::None);
    EXPECT_EQ(apply_input_event(state, mouse(InputKind::Press, 0, 0, 1, 1), m), InputAction::None);
    EXPECT_EQ(apply_input_event(state, mouse(InputKind::Drag, 0, 0, 81, 1), m), InputAction::Redraw);
    EXPECT_DOUBLE_EQ(state.azimuth, 40.0);  // -50 - 270, wrapped
    // Dragging down raises the elevation, and the full window height takes it past the limit, so
    // it stops at 90.
    EXPECT_EQ(apply_input_event(state, mouse(InputKind::Drag, 0, 0, 81, 25), m), InputAction::Redraw);
    EXPECT_EQ(state.elevation, 90.0);
    EXPECT_EQ(apply_input_event(state, mouse(InputKind::Release, 0, 0, 81, 25), m), InputAction::None);
    // The release ended the drag, so this motion must not turn the view back.
    EXPECT_EQ(apply_input_event(state, mouse(InputKind::Drag, 0, 0, 1, 1), m), InputAction::None);
    EXPECT_DOUBLE_EQ(state.azimuth, 40.0);
}

// Moving the pointer by one cell moves the picture by one cell's worth of image pixels: the
// picture centre moves by zoom * pan * view size pixels.
TEST(ViewLoopInput, PanMovesThePictureWithThePointer) {
    TerminalCaps caps;
    caps.cell_width = 10;
    caps.cell_height = 20;
    const WindowSize window{std::nullopt, 80, 24};
    struct Case {
        GraphicsMode mode;
        double pixels_per_column;
        double pixels_per_row;
    };
    // A sixel cell covers its real pixels, 10 by 20, while a half block cell is one pixel wide and
    // two high.
    for (const Case c : {Case{GraphicsMode::Sixel, 10, 20}, Case{GraphicsMode::Blocks, 1, 2}}) {
        caps.mode = c.mode;
        const InputMetrics m = input_metrics(c.mode, window, caps);
        // Three ways to pan: the first button with Shift, or either of the other two buttons
        // alone.
        for (const auto& [button, modifiers] : {std::pair<std::uint8_t, std::uint8_t>{0, kModifierShift}, {1, 0}, {2, 0}}) {
            ViewState state;
            // A zoom other than 1 shows that the pan is divided by it; otherwise the picture would
            // run ahead of the pointer.
            state.zoom = 3.0;
            apply_input_event(state, mouse(InputKind::Press, button, modifiers, 10, 10), m);
            apply_input_event(state, mouse(InputKind::Drag, button, modifiers, 14, 7), m);
            // Four columns to the right and three rows up. For sixel that is 40 and 60 pixels, for
            // blocks 4 and 6, and upward motion counts as positive pan_y.
            EXPECT_NEAR(state.zoom * state.pan_x * m.view_size, 4 * c.pixels_per_column, 1e-9);
            EXPECT_NEAR(state.zoom * state.pan_y * m.view_size, 3 * c.pixels_per_row, 1e-9);
            EXPECT_EQ(state.azimuth, -50.0);
        }
    }
}

TEST(ViewLoopInput, ZoomStaysWithinItsRangeOfTheFit) {
    const InputMetrics m = metrics_80x24();
    // The limits are relative to the fitted zoom, so very small and very large fits must behave
    // like 1.
    for (const double fit : {1.0, 0.003, 4000.0}) {
        ViewState state;
        state.fit_zoom = fit;
        state.zoom = fit;
        for (int i = 0; i < 400; ++i) apply_input_event(state, key('+'), m);
        EXPECT_DOUBLE_EQ(state.zoom, fit * kZoomRange);
        for (int i = 0; i < 400; ++i) apply_input_event(state, mouse(InputKind::Wheel, 1, 0, 5, 5), m);
        EXPECT_DOUBLE_EQ(state.zoom, fit * kZoomRange);
        // Twice as many steps as before, since the wheel has to cross from the upper limit to the
        // lower one.
        for (int i = 0; i < 800; ++i) apply_input_event(state, mouse(InputKind::Wheel, 0, 0, 5, 5), m);
        EXPECT_DOUBLE_EQ(state.zoom, fit / kZoomRange);
        for (int i = 0; i < 400; ++i) apply_input_event(state, key('-'), m);
        EXPECT_DOUBLE_EQ(state.zoom, fit / kZoomRange);
        // Panning at the smallest zoom keeps a finite pan.
        apply_input_event(state, mouse(InputKind::Press, 2, 0, 10, 10), m);
        // Pan is divided by the zoom, so the smallest zoom gives the largest values.
        apply_input_event(state, mouse(InputKind::Drag, 2, 0, 40, 20), m);
        EXPECT_TRUE(std::isfinite(state.pan_x) && std::isfinite(state.pan_y));
        // One step back in is an ordinary step.
        apply_input_event(state, key('+'), m);
        // Steps made at the limit are not remembered. If the 400 surplus ones were, a single step
        // in would show no change.
        EXPECT_DOUBLE_EQ(state.zoom, fit / kZoomRange * 1.25);
    }
}

TEST(ViewLoopInput, KeysAndWheel) {
    const InputMetrics m = metrics_80x24();
    struct Case {
        std::uint32_t code;
        InputAction action;
    };
    // Code 3 is Ctrl-C, which raw mode delivers as a key and not as a signal. Letters are case
    // sensitive: q quits, Q does nothing.
    for (const Case c : {Case{'q', InputAction::Quit}, {3, InputAction::Quit}, {KEY_ESCAPE, InputAction::Quit},
                         {'0', InputAction::Refit}, {'f', InputAction::Refit}, {'s', InputAction::Save},
                         {'x', InputAction::None}, {'Q', InputAction::None}}) {
        ViewState state;
        EXPECT_EQ(apply_input_event(state, key(c.code), m), c.action) << c.code;
    }
    ViewState state;
    EXPECT_EQ(apply_input_event(state, key('+'), m), InputAction::Redraw);
    apply_input_event(state, key('='), m);
    // The equals key zooms in like plus, so two steps give 1.25 * 1.25.
    EXPECT_DOUBLE_EQ(state.zoom, 1.5625);
    apply_input_event(state, key('-'), m);
    EXPECT_DOUBLE_EQ(state.zoom, 1.25);
    apply_input_event(state, mouse(InputKind::Wheel, 1, 0, 5, 5), m);
    EXPECT_DOUBLE_EQ(state.zoom, 1.25 * 1.15);
    apply_input_event(state, mouse(InputKind::Wheel, 0, 0, 5, 5), m);
    // Multiplying and then dividing by 1.15 may not give back the exact value, hence the
    // tolerance.
    EXPECT_NEAR(state.zoom, 1.25, 1e-12);
    EXPECT_EQ(apply_input_event(state, key('e'), m), InputAction::Redraw);
    EXPECT_FALSE(state.edges);

    for (const ViewPreset& preset : kViewPresets) {
        // A preset changes the direction of view, so it asks for a new fit and not just a redraw.
        EXPECT_EQ(apply_input_event(state, key(static_cast<std::uint32_t>(preset.key)), m), InputAction::Refit);
        EXPECT_EQ(state.azimuth, preset.azimuth) << preset.name;
        EXPECT_EQ(state.elevation, preset.elevation) << preset.name;
    }

    state.azimuth = 170.0;
    state.elevation = 85.0;
    apply_input_event(state, key('l'), m);
    // Each key step is 15 degrees: 170 + 15 = 185, which wraps to -175.
    EXPECT_DOUBLE_EQ(state.azimuth, -175.0);
    apply_input_event(state, key('k'), m);
    EXPECT_EQ(state.elevation, 90.0);
    apply_input_event(state, key(KEY_UP), m);
    EXPECT_EQ(state.elevation, 90.0);
    apply_input_event(state, key(KEY_LEFT), m);
    apply_input_event(state, key('h'), m);
    // Left twice from -175: -190 wraps to 170, then 155.
    EXPECT_DOUBLE_EQ(state.azimuth, 155.0);
    apply_input_event(state, key('j'), m);
    apply_input_event(state, key(KEY_DOWN), m);
    EXPECT_EQ(state.elevation, 60.0);
    apply_input_event(state, key(KEY_RIGHT), m);
    EXPECT_DOUBLE_EQ(state.azimuth, 170.0);
    // Far outside the range, the azimuth still lands in [-180, 180).
    state.azimuth = 180.0 + 360.0 * 5;
    apply_input_event(state, key('l'), m);
    // 1980 + 15 = 1995, and taking off six turns leaves -165.
    EXPECT_DOUBLE_EQ(state.azimuth, -165.0);
    // A value this small is lost to rounding once 15 is added. The steps there and back must still
    // end inside the half-open range.
    state.azimuth = -1e-300;
    apply_input_event(state, key('l'), m);
    apply_input_event(state, key('h'), m);
    EXPECT_GE(state.azimuth, -180.0);
    EXPECT_LT(state.azimuth, 180.0);
}

TEST(ViewLoopInput, ImageSizeFitsBelowTheStatusLine) {
    TerminalCaps caps;
    caps.cell_width = 10;
    caps.cell_height = 20;
    struct Case {
        GraphicsMode mode;
        std::uint32_t columns, rows;
        ImageSize expected;
    };
    // One row is kept for the status line. For sixel and kitty the rest is cut to whole bands of 6
    // pixels, less one band: 23 * 20 = 460 gives 76 bands, and 75 * 6 = 450. Kitty at 10 rows
    // gives 180, then 174. Widths stop at 1400 and heights at 8190, the last multiple of 6 below
    // 8192. A window without columns still gets an image one pixel wide, at least 12 high for
    // sixel. Blocks use two pixels per row, so 23 rows give 46.
    for (const Case c : {Case{GraphicsMode::Sixel, 80, 24, {800, 450}}, Case{GraphicsMode::Kitty, 200, 10, {1400, 174}},
                         Case{GraphicsMode::Sixel, 0, 1, {1, 12}}, Case{GraphicsMode::Sixel, 80, 1000, {800, 8190}},
                         Case{GraphicsMode::Blocks, 80, 24, {80, 46}}, Case{GraphicsMode::Blocks, 0, 1, {1, 2}}}) {
        EXPECT_EQ(view_image_size(c.mode, WindowSize{std::nullopt, c.columns, c.rows}, caps), c.expected)
            << c.columns << "x" << c.rows;
    }
}

// The front square of the renderer's tests, in a colour of its own.
struct SquareScene : ViewerScene {
    // Filled in the constructor so that the tests can hold the scene as const.
    SquareScene() { testing::add_front_square(*this, testing::colour_word(200, 120, 40)); }
};

// Forces blocks whatever the probe finds. The probe is still sent, so the scripts must begin with
// an answer to it.
ViewSettings blocks_settings() {
    ViewSettings settings;
    settings.mode = GraphicsMode::Blocks;
    return settings;
}

// Index of the first write at or after from that contains the text, or npos. Each write is
// searched on its own, so text split over two writes is not found.
std::size_t find_write(const ScriptedTerminal& t, std::string_view text, std::size_t from = 0) {
    for (std::size_t i = from; i < t.writes.size(); ++i) {
        if (t.writes[i].find(text) != std::string::npos) return i;
    }
    return std::string::npos;
}

TEST(ViewLoop, QuittingAtOnceRestoresAndPrintsTheStartView) {
    const SquareScene scene;
    ScriptedTerminal terminal;
    terminal.reads = {kBlocksAnswer, "q"};
    ViewSettings settings = blocks_settings();
    settings.azimuth = 30.0;
    settings.zoom = 2.5;
    auto camera = run_view_loop(scene, settings, terminal);
    ASSERT_TRUE(camera) << camera.error();
    EXPECT_EQ(camera->azimuth, 30.0);
    EXPECT_EQ(camera->elevation, 28.0);
    // The loop works with an absolute zoom and returns it relative to the fit, so the value may
    // differ from 2.5 by rounding.
    EXPECT_NEAR(camera->zoom, 2.5, 1e-12);
    EXPECT_FALSE(terminal.raw);

    ASSERT_GE(terminal.writes.size(), 6u);
    // The fixed start of a session: probe query, set-up, image from row 2 down, then the status
    // line in row 1.
    EXPECT_EQ(terminal.writes[0], kProbeQuery);
    EXPECT_EQ(terminal.writes[1], kSetupText);
    EXPECT_EQ(terminal.writes[2].rfind("\x1b[2;1H", 0), 0u);
    const std::string& status = terminal.writes[3];
    EXPECT_EQ(status.rfind("\x1b[1;1H\x1b[2K\x1b[7m az 30\u00b0 el 28\u00b0 zoom ", 0), 0u) << status;
    // 79 characters of text between the prefix and the reset.
    const std::size_t text_start = std::string_view("\x1b[1;1H\x1b[2K\x1b[7m").size();
    // The 4 is the length of the closing reset sequence, compared below.
    const std::string text = status.substr(text_start, status.size() - text_start - 4);
    // One column less than the window's 80. Characters are counted, not bytes, because the degree
    // signs take two bytes each.
    EXPECT_EQ(utf8_character_count(text), 79u);
    EXPECT_EQ(status.substr(status.size() - 4), "\x1b[0m");
    const std::size_t restore = find_write(terminal, kRestoreText);
    ASSERT_NE(restore, std::string::npos);
    // The last view is printed after the restore, so it stays in the normal screen. It must be the
    // final write.
    const std::size_t last_view = find_write(terminal, "\x1b[2mmodel \u00b7 2 triangles \u00b7 az 30 el 28", restore);
    EXPECT_EQ(last_view, terminal.writes.size() - 1);
}

TEST(ViewLoop, ZoomIsReturnedRelativeToTheFit) {
    const SquareScene scene;
    ScriptedTerminal terminal;
    // One read may hold several keys: both pluses count. The mouse report is one wheel step in, a
    // factor of 1.15.
    terminal.reads = {kBlocksAnswer, "++", "\x1b[<64;3;3M", "q"};
    auto camera = run_view_loop(scene, blocks_settings(), terminal);
    ASSERT_TRUE(camera);
    EXPECT_NEAR(camera->zoom, 1.25 * 1.25 * 1.15, 1e-9);

    // A refit forgets the zoom.
    terminal.reads = {kBlocksAnswer, "++", "f", "q"};
    terminal.writes.clear();
    camera = run_view_loop(scene, blocks_settings(), terminal);
    ASSERT_TRUE(camera);
    EXPECT_NEAR(camera->zoom, 1.0, 1e-9);
}

TEST(ViewLoop, LoneEscapeQuitsOnlyAfterAQuietRead) {
    const SquareScene scene;
    ScriptedTerminal terminal;
    // An arrow key split over two reads is no Escape; a lone one followed by a quiet read is.
    terminal.reads = {kBlocksAnswer, "\x1b", "[A", "\x1b", "", "k"};
    auto camera = run_view_loop(scene, blocks_settings(), terminal);
    ASSERT_TRUE(camera);
    // The joined arrow key adds one step of 15 to the starting 28.
    EXPECT_EQ(camera->elevation, 43.0);
    EXPECT_EQ(terminal.reads.size(), 1u);  // the k was never read
}

TEST(ViewLoop, EndOfInputEndsTheLoopAsAQuit) {
    const SquareScene scene;
    ScriptedTerminal terminal;
    terminal.reads = {kBlocksAnswer, "l"};
    auto camera = run_view_loop(scene, blocks_settings(), terminal);
    // When the script runs out, the terminal reports the end of input. That counts as success,
    // with the camera as the l key left it: -50 + 15.
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->azimuth, -35.0);
    EXPECT_FALSE(terminal.raw);
    EXPECT_NE(find_write(terminal, kRestoreText), std::string::npos);
}

TEST(ViewLoop, ResizeClearsAndRedrawsAtTheNewSize) {
    const SquareScene scene;
    ScriptedTerminal terminal;
    terminal.reads = {kBlocksAnswer, "", "", "q"};
    terminal.before_read = [](ScriptedTerminal& t, std::size_t n) {
        // Reads are counted from 0 and the probe takes the first, so the size changes only after
        // the loop has drawn at the old one.
        if (n == 2) t.size = {std::nullopt, 50, 20};
    };
    ASSERT_TRUE(run_view_loop(scene, blocks_settings(), terminal));
    // The search starts after the probe query and the set-up text, so only a clear caused by the
    // resize can match.
    const std::size_t clear = find_write(terminal, "\x1b[2J", 2);
    ASSERT_NE(clear, std::string::npos);
    EXPECT_EQ(terminal.writes[clear], "\x1b[2J");
    // The redraw: 50 half blocks per row, 19 rows.
    const std::string& image = terminal.writes.at(clear + 1);
    ASSERT_EQ(image.rfind("\x1b[2;1H", 0), 0u);
    // Line breaks stand between rows, so there is one row more than breaks.
    std::size_t rows = 1;
    for (std::size_t p = image.find("\r\n"); p != std::string::npos; p = image.find("\r\n", p + 1)) ++rows;
    EXPECT_EQ(rows, 19u);
}

TEST(ViewLoop, RefusedRawModeIsAnErrorBeforeAnythingIsDrawn) {
    const SquareScene scene;
    ScriptedTerminal terminal;
    terminal.refuse_raw = true;
    terminal.reads = {kBlocksAnswer};
    auto camera = run_view_loop(scene, blocks_settings(), terminal);
    ASSERT_FALSE(camera);
    EXPECT_EQ(camera.error(), "not a console");
    // The set-up text was never written, so no restore text may follow either.
    ASSERT_EQ(terminal.writes.size(), 1u);  // the probe's query only
}

TEST(ViewLoop, FailedOrThrowingWritesStillRestoreTheTerminal) {
    const SquareScene scene;
    // Write 0 is the probe query, so the loop starts at 1.
    for (std::size_t failing = 1; failing <= 3; ++failing) {  // set-up, image, status line
        ScriptedTerminal terminal;
        terminal.reads = {kBlocksAnswer, "q"};
        terminal.fail_write = failing;
        auto camera = run_view_loop(scene, blocks_settings(), terminal);
        ASSERT_FALSE(camera);
        EXPECT_EQ(camera.error(), "writing to the console failed");
        // The failed write still takes up an index, so the restore after it goes through. It must
        // be the last write: after an error no final view is printed. This holds even when the
        // set-up itself failed.
        EXPECT_EQ(terminal.writes.back(), kRestoreText) << failing;
        EXPECT_FALSE(terminal.raw);
    }

    struct ThrowingTerminal : ScriptedTerminal {
        platform::IoResult write_all(std::string_view bytes) override {
            // Image writes begin by moving to row 2, so the exception comes in the middle of a
            // frame, after set-up and raw mode.
            if (bytes.rfind("\x1b[2;1H", 0) == 0) throw std::runtime_error("render went wrong");
            return ScriptedTerminal::write_all(bytes);
        }
    } terminal;
    terminal.reads = {kBlocksAnswer, "q"};
    // The exception must reach the caller, but only after the terminal has been restored.
    EXPECT_THROW(run_view_loop(scene, blocks_settings(), terminal), std::runtime_error);
    EXPECT_EQ(terminal.writes.back(), kRestoreText);
    EXPECT_FALSE(terminal.raw);
}

TEST(ViewLoop, WithoutATerminalItShowsOneFrame) {
    const SquareScene scene;
    ScriptedTerminal terminal;
    terminal.console = false;
    ViewSettings settings;
    settings.zoom = 3.0;
    auto camera = run_view_loop(scene, settings, terminal);
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->azimuth, -50.0);
    // Without a loop the requested zoom comes back exactly as given.
    EXPECT_EQ(camera->zoom, 3.0);
    ASSERT_EQ(terminal.writes.size(), 1u);
    EXPECT_EQ(terminal.writes[0].rfind("\x1bP0;1;0q", 0), 0u);  // sixel, the default without a probe
    // Raw mode was never touched, and the single write above shows that no probe query was sent.
    EXPECT_EQ(terminal.raw_switches, 0);
}

// Runs each test in a scratch directory of its own. The current directory belongs to the whole
// process, so it must be put back for the tests that follow.
class SnapshotDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before anything can fail, because TearDown also runs after a fatal failure in
        // SetUp.
        old_ = std::filesystem::current_path();
        dir_ = testing::scratch_dir();
        ASSERT_FALSE(dir_.empty());
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        // Leave the directory before removing it.
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    // Counts entries of every kind, so a temporary file left behind shows up.
    std::size_t files_here() const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_)) ++n;
        return n;
    }
    std::filesystem::path old_;
    std::filesystem::path dir_;
};

TEST_F(SnapshotDirectory, SaveWritesAFullResolutionPngAndGoesOn) {
    const SquareScene scene;
    ScriptedTerminal terminal;
    // A press at column 5 and a drag to column 8, then save, one step right and quit. The step
    // after the save shows that the loop carried on.
    terminal.reads = {kSixelAnswer, "\x1b[<0;5;5M\x1b[<32;8;5M", "s", "l", "q"};
    // No mode is set, so the probe's answer selects sixel.
    auto camera = run_view_loop(scene, ViewSettings{}, terminal);
    ASSERT_TRUE(camera) << camera.error();
    EXPECT_EQ(files_here(), 1u);
    const auto png = testing::read_file(dir_ / kSnapshotFileName);
    // The outside tools only add checks; without them the rest of the test still runs.
    if (testing::have_program("pngcheck")) {
        EXPECT_TRUE(testing::pngcheck_accepts(png));
    }
    if (const auto* libpng = testing::LibPng::get()) {
        const auto image = libpng->decode(png);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->width, 800u);   // 80 columns of 10 pixels
        EXPECT_EQ(image->height, 450u);  // 23 rows of 20, in whole sixel bands, minus one
    }
    // Three of 80 columns turn the view by 10.125 degrees, and the key adds 15 back: -45.125.
    EXPECT_NEAR(camera->azimuth, -50.0 - 270.0 * 3 / 80 + 15.0, 1e-9);
}

TEST_F(SnapshotDirectory, FailedSaveEndsTheLoopAndLeavesNoFile) {
    const SquareScene scene;
    std::filesystem::create_directory(dir_ / kSnapshotFileName);  // nothing can be renamed over it
    ScriptedTerminal terminal;
    terminal.reads = {kBlocksAnswer, "s", "q"};
    auto camera = run_view_loop(scene, blocks_settings(), terminal);
    ASSERT_FALSE(camera);
    EXPECT_EQ(camera.error(), "save: Is a directory");
    // The one entry is the directory made above, so the temporary file is gone.
    EXPECT_EQ(files_here(), 1u);
    EXPECT_EQ(terminal.writes.back(), kRestoreText);
}

TEST_F(SnapshotDirectory, ReplaceFileSwapsTheWholeFile) {
    const std::vector<std::uint8_t> first{1, 2, 3};
    // Much longer than the first content, so a partial write or leftover bytes would show in the
    // comparison.
    const std::vector<std::uint8_t> second(100000, 7);
    ASSERT_TRUE(replace_file("out.bin", first));
    ASSERT_TRUE(replace_file("out.bin", second));
    EXPECT_EQ(testing::read_file(dir_ / "out.bin"), second);
    EXPECT_EQ(files_here(), 1u);
    auto failed = replace_file("missing/out.bin", first);
    ASSERT_FALSE(failed);
    // The bare system message; the loop's own error puts the word save in front of it.
    EXPECT_EQ(failed.error(), "No such file or directory");
}

}  // namespace
}  // namespace quillmont::viewer
