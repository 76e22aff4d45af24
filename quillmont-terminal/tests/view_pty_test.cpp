// The interactive loop on a real pseudo-terminal of the test's own, driven from its master
// side as a person at a terminal would: it answers the probe, presses keys and quits.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "fixtures.hpp"
#include "quillmont-platform/console.hpp"
#include "quillmont-terminal/view.hpp"

namespace quillmont::viewer {
namespace {

using namespace std::chrono_literals;

constexpr int kWatchedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT, SIGPIPE, SIGTTOU, SIGTTIN};

// The handler of every signal a terminal program might be tempted to take over.
std::vector<void (*)(int)> signal_handlers() {
    std::vector<void (*)(int)> handlers;
    for (const int s : kWatchedSignals) {
        struct sigaction action{};
        sigaction(s, nullptr, &action);
        handlers.push_back(action.sa_handler);
    }
    return handlers;
}

TEST(ViewLoopPty, RunsOnARealTerminalAndLeavesItAsItWas) {
    int master = -1;
    int slave = -1;
    winsize size{20, 60, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    const auto handlers_before = signal_handlers();

    ViewerScene scene;
    testing::add_front_square(scene, testing::colour_word(90, 160, 220));
    ViewSettings settings;
    settings.mode = GraphicsMode::Blocks;

    std::optional<tl::expected<FinalCamera, std::string>> result;
    termios during{};
    std::atomic<bool> finished{false};
    std::thread loop([&] {
        platform::Console console(slave, slave);
        result = run_view_loop(scene, settings, console);
        finished = true;
    });

    // The terminal's side: everything the loop writes, and the answers and keys it gets.
    std::string screen;
    bool answered = false;
    bool pressed = false;
    bool quit = false;
    auto quiet_since = std::chrono::steady_clock::now();
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    char buf[8192];
    while (!finished && std::chrono::steady_clock::now() < give_up) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) screen.append(buf, static_cast<std::size_t>(n));
            quiet_since = std::chrono::steady_clock::now();
        }
        if (!answered && screen.find(kProbeQuery) != std::string::npos) {
            // A late kitty answer comes after the device attributes; the decoder must drop it.
            const std::string answer = "\x1b[?62;22c\x1b_Gi=31;ENOTSUPPORTED\x1b\\";
            EXPECT_EQ(write(master, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
            answered = true;
        } else if (answered && !pressed && screen.find(kSetupText) != std::string::npos) {
            tcgetattr(slave, &during);
            EXPECT_EQ(write(master, "kk\x1b[D", 5), 5);
            pressed = true;
        } else if (pressed && !quit && std::chrono::steady_clock::now() - quiet_since > 300ms) {
            EXPECT_EQ(write(master, "q", 1), 1);
            quit = true;
        }
    }
    loop.join();
    // Whatever is still buffered: the last view printed in the normal screen.
    for (pollfd p{master, POLLIN, 0}; poll(&p, 1, 100) > 0;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        screen.append(buf, static_cast<std::size_t>(n));
    }
    termios after{};
    tcgetattr(slave, &after);
    close(master);
    close(slave);

    EXPECT_EQ(signal_handlers(), handlers_before);
    ASSERT_TRUE(result.has_value()) << "the loop did not end";
    ASSERT_TRUE(*result) << result->error();
    EXPECT_EQ((*result)->elevation, 58.0);
    EXPECT_EQ((*result)->azimuth, -65.0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof before.c_cc), 0);

    const std::size_t setup = screen.find(kSetupText);
    const std::size_t restore = screen.find(kRestoreText);
    ASSERT_NE(setup, std::string::npos);
    ASSERT_NE(restore, std::string::npos);
    EXPECT_LT(setup, restore);
    EXPECT_NE(screen.find("el 58\u00b0", setup), std::string::npos);
    EXPECT_NE(screen.find("\x1b[2mmodel \u00b7 2 triangles \u00b7 az -65 el 58", restore), std::string::npos);
}

}  // namespace
}  // namespace quillmont::viewer
