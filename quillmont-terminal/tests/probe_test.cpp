/*
 * Checks how the viewer finds out what a terminal can do. Some tests hand fixed reply bytes to
 * parse_probe_reply and look at the mode, cell size and background it derives. Others run
 * detect_terminal against a ScriptedTerminal, which supplies the reads and records writes,
 * timeouts and raw mode. A live probe goes in a set order: raw mode on, one write of the query,
 * reads until the device attributes arrive or time runs out, raw mode off.
 */
#include "quillmont-terminal/probe.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "scripted_terminal.hpp"

namespace quillmont::viewer {
namespace {

using testing::ScriptedTerminal;
using namespace std::chrono_literals;

// 80 columns by 24 rows with no pixel size, so the cell size has to come from the reply or the
// default.
const WindowSize kWindow{std::nullopt, 80, 24};

TEST(TerminalProbe, QueryIsTheFiveRequests) {
    EXPECT_EQ(kProbeQuery.size(), 56u);
    EXPECT_EQ(kProbeQuery.substr(0, 35), "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\");
    // The device attributes request comes last, so its answer can mark the end of the replies.
    EXPECT_EQ(kProbeQuery.substr(kProbeQuery.size() - 3), "\x1b[c");
}

TEST(TerminalProbe, ModeFromTheAnswers) {
    struct Case {
        std::string reply;
        GraphicsMode given;
        GraphicsMode expected;
    };
    // A kitty OK decides first, then attribute 4 in the device attributes means sixel, and
    // anything else gives blocks. The 4 must be a whole number in the list: 44 does not count. A
    // mode other than Auto is kept whatever the terminal answers.
    const std::vector<Case> cases = {
        {"\x1b_Gi=31;OK\x1b\\\x1b[?62;22c", GraphicsMode::Auto, GraphicsMode::Kitty},
        {"\x1b[?62;4;22c", GraphicsMode::Auto, GraphicsMode::Sixel},
        {"\x1b[?1;2c", GraphicsMode::Auto, GraphicsMode::Blocks},
        {"\x1b[?64;44c", GraphicsMode::Auto, GraphicsMode::Blocks},
        {"", GraphicsMode::Auto, GraphicsMode::Blocks},
        {"\x1b_Gi=31;OK\x1b\\", GraphicsMode::Blocks, GraphicsMode::Blocks},
        {"\x1b[?62;4c", GraphicsMode::Kitty, GraphicsMode::Kitty},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_probe_reply(c.reply, kWindow, c.given).mode, c.expected) << c.reply.substr(1);
    }
}

TEST(TerminalProbe, CellSizeByTheFirstRuleThatApplies) {
    struct Case {
        const char* name;
        std::string reply;
        WindowSize window;
        std::uint32_t width;
        std::uint32_t height;
    };
    const WindowSize with_pixels{platform::PixelSize{720, 480}, 80, 24};
    // The reports give height before width. Window pixels come first: 720 / 80 = 9 and 480 / 24 =
    // 20. Then the cell report, then the area report: 800 / 80 = 10 and 600 / 24 = 25. A result of
    // zero, as from 50 / 80, or a cell that is too large is passed over, which ends at the default
    // of 10 by 20.
    const std::vector<Case> cases = {
        {"window pixels win", "\x1b[6;20;10t", with_pixels, 9, 20},
        {"cell report", "\x1b[6;20;10t", kWindow, 10, 20},
        {"invalid cell report, area decides", "\x1b[6;0;10t\x1b[4;600;800t", kWindow, 10, 25},
        {"area report", "\x1b[4;600;800t", kWindow, 10, 25},
        {"area smaller than the window", "\x1b[4;10;50t", kWindow, 10, 20},
        {"cell too large", "\x1b[6;600;10t", kWindow, 10, 20},
        {"pixels too small for the cells", "", WindowSize{platform::PixelSize{40, 480}, 80, 24}, 10, 20},
        {"nothing", "", kWindow, 10, 20},
    };
    for (const Case& c : cases) {
        const TerminalCaps caps = parse_probe_reply(c.reply, c.window, GraphicsMode::Auto);
        EXPECT_EQ(caps.cell_width, c.width) << c.name;
        EXPECT_EQ(caps.cell_height, c.height) << c.name;
    }
}

TEST(TerminalProbe, BackgroundColour) {
    auto caps = parse_probe_reply("\x1b]11;rgb:ffff/8080/0000\x1b\\", kWindow, GraphicsMode::Auto);
    ASSERT_TRUE(caps.has_background);
    EXPECT_EQ(caps.background, (Rgb{255, 128, 0}));
    // Each component is scaled by its own number of digits: a single 8 is 8/15 of 255, which is
    // 136, whereas 8080 above gives 128.
    caps = parse_probe_reply("\x1b]11;rgb:f/8/0\x1b\\", kWindow, GraphicsMode::Auto);
    ASSERT_TRUE(caps.has_background);
    EXPECT_EQ(caps.background, (Rgb{255, 136, 0}));
    EXPECT_FALSE(parse_probe_reply("\x1b]11;rgb:ff/ff\x1b\\", kWindow, GraphicsMode::Auto).has_background);
    EXPECT_FALSE(parse_probe_reply("\x1b]11;rgb:zz/ff/ff\x1b\\", kWindow, GraphicsMode::Auto).has_background);
    // All three components are there, but without a terminator the answer may be cut off and is
    // not used.
    EXPECT_FALSE(parse_probe_reply("\x1b]11;rgb:ffff/ffff/ffff", kWindow, GraphicsMode::Auto).has_background);
}

TEST(TerminalProbe, ReplyFieldsAndNumbers) {
    EXPECT_EQ(find_reply_field("xx\x1b[?62;4cyy", "\x1b[?", 'c'), std::optional<std::string_view>("62;4"));
    EXPECT_FALSE(find_reply_field("\x1b[?62;4", "\x1b[?", 'c'));
    EXPECT_FALSE(find_reply_field("62;4c", "\x1b[?", 'c'));
    // Entries that are not a number of 32 bits are left out without ending the list: the empty
    // one, x, -1 and 4294967296, which is one too large. A leading plus is accepted.
    EXPECT_EQ(parse_csi_numbers("62;+4;;x;-1;4294967295;4294967296"),
              (std::vector<std::uint32_t>{62, 4, 4294967295u}));
    EXPECT_EQ(parse_csi_numbers(""), std::vector<std::uint32_t>{});
    EXPECT_EQ(parse_rgb_component("ffff"), std::optional<std::uint8_t>(255));
    EXPECT_EQ(parse_rgb_component("8"), std::optional<std::uint8_t>(0x88));
    EXPECT_EQ(parse_rgb_component("A0"), std::optional<std::uint8_t>(0xA0));
    EXPECT_FALSE(parse_rgb_component("g0"));
}

TEST(TerminalProbe, AsksInRawModeAndStopsAtTheDeviceAttributes) {
    ScriptedTerminal terminal;
    // The device attributes answer is split over the last two reads, so the probe has to search
    // the collected bytes, not each read alone.
    terminal.reads = {"\x1b_Gi=31;OK\x1b\\\x1b[6;18;9t", "\x1b]11;rgb:1010/2020/3030\x1b\\\x1b[?62;", "4c"};
    terminal.hang_when_done = true;
    bool raw_while_asking = false;
    // Each call overwrites the flag, so it ends up with the state at the latest read.
    terminal.before_read = [&](ScriptedTerminal& t, std::size_t) { raw_while_asking = t.raw; };
    const TerminalCaps caps = detect_terminal(terminal, GraphicsMode::Auto);
    ASSERT_EQ(terminal.writes.size(), 1u);
    EXPECT_EQ(terminal.writes[0], kProbeQuery);
    // Three reads and no fourth: the probe stopped at the closing c instead of waiting for the
    // timeout.
    EXPECT_EQ(terminal.read_timeouts.size(), 3u);
    EXPECT_EQ(terminal.read_timeouts[0], 50ms);
    EXPECT_TRUE(raw_while_asking);
    EXPECT_FALSE(terminal.raw);
    // The attributes list 4 as well, but the kitty answer takes precedence.
    EXPECT_EQ(caps.mode, GraphicsMode::Kitty);
    EXPECT_EQ(caps.cell_width, 9u);
    EXPECT_EQ(caps.cell_height, 18u);
    EXPECT_EQ(caps.background, (Rgb{16, 32, 48}));
}

TEST(TerminalProbe, SilentTerminalCostsOneSecondAndGivesBlocks) {
    ScriptedTerminal terminal;
    terminal.hang_when_done = true;
    const auto start = std::chrono::steady_clock::now();
    const TerminalCaps caps = detect_terminal(terminal, GraphicsMode::Auto);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
    // It waits out one second in reads of 50 ms (fewer when the machine is slow to wake it).
    EXPECT_GE(terminal.read_timeouts.size(), 1u);
    // 1000 / 50 is 20 reads, with one more allowed for a remainder at the deadline.
    EXPECT_LE(terminal.read_timeouts.size(), 21u);
    EXPECT_EQ(caps.mode, GraphicsMode::Blocks);
    EXPECT_EQ(caps.cell_width, 10u);
    EXPECT_FALSE(caps.has_background);
}

TEST(TerminalProbe, NoTerminalIsNeverAsked) {
    ScriptedTerminal terminal;
    terminal.console = false;
    // Without a terminal Auto becomes Sixel, whereas a terminal that stays silent gets Blocks.
    EXPECT_EQ(detect_terminal(terminal, GraphicsMode::Auto).mode, GraphicsMode::Sixel);
    EXPECT_EQ(detect_terminal(terminal, GraphicsMode::Blocks).mode, GraphicsMode::Blocks);
    EXPECT_TRUE(terminal.writes.empty());
    EXPECT_EQ(terminal.raw_switches, 0);

    // A terminal that refuses raw mode is still asked, and left alone afterwards; one whose
    // input ends stops the wait at once.
    ScriptedTerminal stubborn;
    stubborn.refuse_raw = true;
    EXPECT_EQ(detect_terminal(stubborn, GraphicsMode::Auto).mode, GraphicsMode::Blocks);
    // No reads are scripted and hang_when_done is not set, so the first read already finds the end
    // of the input.
    EXPECT_EQ(stubborn.read_timeouts.size(), 1u);
    EXPECT_EQ(stubborn.writes.size(), 1u);
    // Raw mode was never entered, so there is nothing to restore.
    EXPECT_EQ(stubborn.raw_switches, 0);
}

}  // namespace
}  // namespace quillmont::viewer
