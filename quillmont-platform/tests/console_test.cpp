#include "quillmont-platform/console.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using quillmont::platform::Console;
using namespace std::chrono_literals;

// A pseudo-terminal of the test's own; it is not the process's controlling terminal.
struct Pty {
    int master = -1;
    int slave = -1;
    Pty() {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) master = slave = -1;
    }
    ~Pty() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
    void set_size(unsigned short cols, unsigned short rows, unsigned short xpix, unsigned short ypix) const {
        winsize ws{rows, cols, xpix, ypix};
        ioctl(master, TIOCSWINSZ, &ws);
    }
    // Everything the master can read within the time-out.
    std::string drain(std::chrono::milliseconds timeout = 200ms) const {
        std::string out;
        char buf[4096];
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, static_cast<int>(timeout.count())) > 0) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
};

termios mode_of(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    return t;
}

bool same_mode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(Console, WindowSizeReportsPixelsOnlyWhenKnown) {
    Pty pty;
    ASSERT_GE(pty.master, 0);
    Console console(pty.slave, pty.slave);
    EXPECT_TRUE(console.is_console());

    pty.set_size(80, 24, 800, 480);
    auto size = console.window_size();
    EXPECT_EQ(size.columns, 80u);
    EXPECT_EQ(size.rows, 24u);
    ASSERT_TRUE(size.pixels.has_value());
    EXPECT_EQ(size.pixels->width, 800u);
    EXPECT_EQ(size.pixels->height, 480u);

    pty.set_size(132, 40, 0, 0);
    size = console.window_size();
    EXPECT_EQ(size.columns, 132u);
    EXPECT_EQ(size.rows, 40u);
    EXPECT_FALSE(size.pixels.has_value());

    // A terminal that was never given a size, and a descriptor that is none.
    pty.set_size(0, 0, 0, 0);
    EXPECT_EQ(console.window_size(), (quillmont::platform::WindowSize{std::nullopt, 100, 30}));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Console piped(fds[0], fds[1]);
    EXPECT_FALSE(piped.is_console());
    EXPECT_EQ(piped.window_size().columns, 100u);
    close(fds[0]);
    close(fds[1]);
}

TEST(Console, RawModeChangesInputFlagsOnlyAndRestoresOnce) {
    Pty pty;
    ASSERT_GE(pty.master, 0);
    const termios before = mode_of(pty.slave);
    {
        Console console(pty.slave, pty.slave);
        ASSERT_TRUE(console.set_raw_mode(true));
        const termios raw = mode_of(pty.slave);
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
        EXPECT_EQ(raw.c_oflag, before.c_oflag);
        EXPECT_EQ(raw.c_cflag, before.c_cflag);

        // A second switch-on must not save the raw mode as the one to restore.
        ASSERT_TRUE(console.set_raw_mode(true));
        ASSERT_TRUE(console.set_raw_mode(false));
        EXPECT_TRUE(same_mode(mode_of(pty.slave), before));

        // Off twice restores once: a mode set in between by someone else stays.
        termios other = before;
        other.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(pty.slave, TCSANOW, &other);
        ASSERT_TRUE(console.set_raw_mode(false));
        EXPECT_TRUE(same_mode(mode_of(pty.slave), other));
        tcsetattr(pty.slave, TCSANOW, &before);

        // Left on, it is switched off when the console is dropped.
        ASSERT_TRUE(console.set_raw_mode(true));
    }
    EXPECT_TRUE(same_mode(mode_of(pty.slave), before));
}

TEST(Console, RawModeOnSomethingElseIsAnError) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Console console(fds[0], fds[1]);
    auto result = console.set_raw_mode(true);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "not a console");
    EXPECT_TRUE(console.set_raw_mode(false));
    close(fds[0]);
    close(fds[1]);
}

TEST(Console, ReadInputWaitsForTheTimeOutOrReturnsWhatCame) {
    Pty pty;
    ASSERT_GE(pty.master, 0);
    Console console(pty.slave, pty.slave);
    ASSERT_TRUE(console.set_raw_mode(true));

    auto start = std::chrono::steady_clock::now();
    auto chunk = console.read_input(120ms);
    EXPECT_TRUE(chunk.bytes.empty());
    EXPECT_FALSE(chunk.ended);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 115ms);

    ASSERT_EQ(write(pty.master, "\x1b[Aq", 4), 4);
    // What came is returned at once, not after the time-out: a read that waited out a day's
    // time-out would hang the test until the test runner's own time limit ends it.
    chunk = console.read_input(24h);
    EXPECT_EQ(chunk.bytes, "\x1b[Aq");

    // A hang-up ends the input for good.
    close(pty.master);
    pty.master = -1;
    chunk = console.read_input(5s);
    EXPECT_TRUE(chunk.ended);
    EXPECT_TRUE(console.read_input(5s).ended);
}

TEST(Console, ReadInputEndsAtEndOfFile) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "ab", 2), 2);
    close(fds[1]);
    Console console(fds[0], STDERR_FILENO);
    auto chunk = console.read_input(1s);
    EXPECT_EQ(chunk.bytes, "ab");
    if (!chunk.ended) chunk = console.read_input(1s);
    EXPECT_TRUE(chunk.ended);
    close(fds[0]);
}

TEST(Console, WriteToAClosedPipeIsAnErrorNotASignal) {
    struct sigaction before{};
    sigaction(SIGPIPE, nullptr, &before);
    ASSERT_EQ(before.sa_handler, SIG_DFL) << "the test needs the default SIGPIPE action";

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    Console console(STDIN_FILENO, fds[1]);
    auto result = console.write_all("hello");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Broken pipe");
    close(fds[1]);

    // Nothing left pending, nothing installed, the mask as it was.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    struct sigaction after{};
    sigaction(SIGPIPE, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_DFL);
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    EXPECT_EQ(sigismember(&mask, SIGPIPE), 0);
}

void ignore_signal(int) {}

TEST(Console, WriteSurvivesPartialWritesEagainAndInterrupts) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // A non-blocking output that fills up, a slow reader, and signals that interrupt calls.
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    struct sigaction action{};
    action.sa_handler = ignore_signal;  // no SA_RESTART: interrupted calls fail with EINTR
    struct sigaction old_action{};
    sigaction(SIGUSR1, &action, &old_action);

    std::string data(3 << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);

    std::string received;
    std::thread reader([&] {
        char buf[1000];
        for (;;) {
            std::this_thread::sleep_for(50us);
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            received.append(buf, static_cast<std::size_t>(n));
        }
    });
    std::atomic<bool> writing{true};
    const pthread_t writer = pthread_self();
    std::thread interrupter([&] {
        while (writing) {
            pthread_kill(writer, SIGUSR1);
            std::this_thread::sleep_for(1ms);
        }
    });

    Console console(STDIN_FILENO, fds[1]);
    EXPECT_TRUE(console.write_all(data));
    writing = false;
    interrupter.join();
    close(fds[1]);
    reader.join();
    close(fds[0]);
    sigaction(SIGUSR1, &old_action, nullptr);
    EXPECT_TRUE(received == data);
}

TEST(Console, WritesReachTheTerminalUnchanged) {
    Pty pty;
    ASSERT_GE(pty.master, 0);
    termios t = mode_of(pty.slave);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // compare bytes, not the line discipline's
    tcsetattr(pty.slave, TCSANOW, &t);
    Console console(pty.slave, pty.slave);
    const std::string text = "\x1b[2J\xff invalid \xc3\xa9 ok";
    ASSERT_TRUE(console.write_all(text));
    EXPECT_EQ(pty.drain(), text);
}

// Runs in a job of its own on a terminal it does not own the foreground of: the console
// must see no terminal, refuse raw mode and still write, all without the job being stopped
// (the terminal has TOSTOP set, so a plain write would stop it).
int background_job() {
    Console console;
    int failures = 0;
    if (console.is_console()) failures |= 1;
    auto raw = console.set_raw_mode(true);
    if (raw || raw.error() != "not a console") failures |= 2;
    if (!console.write_all("from the background\r\n")) failures |= 4;
    (void)console.read_input(std::chrono::milliseconds(20));
    return failures;
}

TEST(Console, BackgroundJobIsNeitherProbedNorStopped) {
    int master = -1;
    const pid_t session = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(session, 0);
    if (session == 0) {
        // The session leader owns the terminal's foreground; its child starts a new group.
        termios t{};
        tcgetattr(STDIN_FILENO, &t);
        t.c_lflag |= TOSTOP;
        tcsetattr(STDIN_FILENO, TCSANOW, &t);
        const pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            _exit(background_job());
        }
        setpgid(job, job);
        int status = 0;
        waitpid(job, &status, WUNTRACED);
        if (WIFSTOPPED(status)) {
            kill(job, SIGKILL);
            _exit(100);
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 101);
    }
    std::string output;
    char buf[512];
    for (;;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the session has ended
        output.append(buf, static_cast<std::size_t>(n));
    }
    int status = 0;
    ASSERT_EQ(waitpid(session, &status, 0), session);
    close(master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: saw a console, 2: raw mode not refused, 4: write failed, "
                                         "100: the job was stopped";
    EXPECT_NE(output.find("from the background"), std::string::npos);
}

}  // namespace
