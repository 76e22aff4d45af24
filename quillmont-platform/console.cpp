#include "quillmont-platform/console.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <system_error>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace quillmont::platform {
namespace {

constexpr const char* kNotAConsole = "not a console";
constexpr const char* kConsoleWriteFailed = "writing to the console failed";
// One read hands back at most this much; the rest waits for the next read.
constexpr std::size_t kMaxChunkBytes = 64 * 1024;

// Blocks SIGPIPE and the job-control signals on this thread while it touches the terminal,
// so that neither a closed pipe nor a background job ends or stops the host: the calls then
// fail with EPIPE or EIO instead (a blocked SIGTTOU lets a write or mode change through).
// A SIGPIPE that one of our writes raised is consumed before the old mask comes back; one
// that was pending before stays for the host. No handler is installed.
class QuietSignals {
public:
    QuietSignals() {
        sigemptyset(&blocked_);
        sigaddset(&blocked_, SIGPIPE);
        sigaddset(&blocked_, SIGTTOU);
        sigaddset(&blocked_, SIGTTIN);
        pthread_sigmask(SIG_BLOCK, &blocked_, &old_mask_);
        pipe_was_pending_ = pipe_pending();
    }
    ~QuietSignals() {
        const int saved_errno = errno;
        if (!pipe_was_pending_ && pipe_pending()) {
            sigset_t pipe_only;
            sigemptyset(&pipe_only);
            sigaddset(&pipe_only, SIGPIPE);
            const timespec no_wait{0, 0};
            while (sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
        errno = saved_errno;
    }
    QuietSignals(const QuietSignals&) = delete;
    QuietSignals& operator=(const QuietSignals&) = delete;

private:
    static bool pipe_pending() {
        sigset_t pending;
        sigemptyset(&pending);
        return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }

    sigset_t blocked_{};
    sigset_t old_mask_{};
    bool pipe_was_pending_ = false;
};

// A process in a background group of its controlling terminal is stopped when it reads or
// changes the terminal. A terminal that is not our controlling one has no such rule.
bool in_background(int fd) {
    const pid_t foreground = tcgetpgrp(fd);
    return foreground >= 0 && foreground != getpgrp();
}

int remaining_ms(std::chrono::steady_clock::time_point deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

Console::Console() : Console(STDIN_FILENO, STDOUT_FILENO) {}

Console::Console(int input_fd, int output_fd)
    : input_fd_(input_fd), output_fd_(output_fd), output_is_terminal_(isatty(output_fd) == 1) {}

Console::~Console() { (void)set_raw_mode(false); }

bool Console::is_console() {
    return isatty(input_fd_) == 1 && output_is_terminal_ && !in_background(input_fd_) &&
           !in_background(output_fd_);
}

WindowSize Console::window_size() {
    winsize ws{};
    // A size of 0 x 0 is what a terminal reports that was never given one.
    if (ioctl(output_fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
        return WindowSize{std::nullopt, 100, 30};
    }
    WindowSize size{std::nullopt, ws.ws_col, ws.ws_row};
    if (ws.ws_xpixel != 0 && ws.ws_ypixel != 0) size.pixels = PixelSize{ws.ws_xpixel, ws.ws_ypixel};
    return size;
}

IoResult Console::set_raw_mode(bool on) {
    if (on == raw_active_) return {};
    QuietSignals quiet;
    if (!on) {
        raw_active_ = false;
        (void)tcsetattr(input_fd_, TCSANOW, saved_mode_.get());
        return {};
    }
    auto saved = std::make_unique<termios>();
    if (tcgetattr(input_fd_, saved.get()) != 0 || in_background(input_fd_)) {
        return tl::make_unexpected(std::string(kNotAConsole));
    }
    termios raw = *saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // tcsetattr succeeds when any one change took, so read the mode back.
    termios now{};
    const tcflag_t must_be_clear = ICANON | ECHO | ISIG;
    if (tcsetattr(input_fd_, TCSANOW, &raw) != 0 || tcgetattr(input_fd_, &now) != 0 ||
        (now.c_lflag & must_be_clear) != 0) {
        (void)tcsetattr(input_fd_, TCSANOW, saved.get());
        return tl::make_unexpected(std::string(kNotAConsole));
    }
    saved_mode_ = std::move(saved);
    raw_active_ = true;
    return {};
}

InputChunk Console::read_input(std::chrono::nanoseconds timeout) {
    InputChunk chunk;
    if (ended_) {
        chunk.ended = true;
        return chunk;
    }
    QuietSignals quiet;
    const auto deadline =
        std::chrono::steady_clock::now() + std::max(timeout, std::chrono::nanoseconds::zero());
    char buffer[4096];
    while (chunk.bytes.size() < kMaxChunkBytes) {
        // Once something has come, only what is already waiting is collected.
        pollfd waiting{input_fd_, POLLIN, 0};
        const int ready = poll(&waiting, 1, chunk.bytes.empty() ? remaining_ms(deadline) : 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (waiting.revents & POLLNVAL) != 0) {
            ended_ = true;
            break;
        }
        if (ready > 0) {
            const ssize_t n = read(input_fd_, buffer, sizeof buffer);
            if (n > 0) {
                chunk.bytes.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                // End of file, or EIO once the terminal has hung up.
                ended_ = true;
                break;
            }
        }
        if (!chunk.bytes.empty() || std::chrono::steady_clock::now() >= deadline) break;
    }
    chunk.ended = ended_;
    return chunk;
}

IoResult Console::write_all(std::string_view bytes) {
    QuietSignals quiet;
    // Whatever the host has buffered for the same stream goes out first.
    if (output_fd_ == STDOUT_FILENO) std::fflush(stdout);
    const char* next = bytes.data();
    std::size_t left = bytes.size();
    int error = 0;
    while (left > 0) {
        const ssize_t n = write(output_fd_, next, left);
        if (n > 0) {
            next += n;
            left -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A non-blocking output: wait until it takes more.
            pollfd writable{output_fd_, POLLOUT, 0};
            int ready;
            while ((ready = poll(&writable, 1, -1)) < 0 && errno == EINTR) {
            }
            if (ready >= 0) continue;
        }
        error = n == 0 ? EIO : errno;
        break;
    }
    if (left == 0) return {};
    if (output_is_terminal_) return tl::make_unexpected(std::string(kConsoleWriteFailed));
    return tl::make_unexpected(std::system_category().message(error));
}

}  // namespace quillmont::platform
