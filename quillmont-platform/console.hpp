#pragma once
// The text terminal of the process: whether there is one, its window size, raw input, timed
// reads and whole writes. `TerminalIo` is all the viewer knows of a terminal, so a scripted
// implementation can stand in for it in tests; `Console` is the one on the process's file
// descriptors.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

struct termios;

namespace quillmont::platform {

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

struct WindowSize {
    std::optional<PixelSize> pixels;  // the text area in pixels, when the terminal reports it
    std::uint32_t columns = 1;
    std::uint32_t rows = 1;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// What one read brought: the bytes (possibly none), and whether the input has ended (end of
// file or a hang-up), after which no read brings anything again.
struct InputChunk {
    std::string bytes;
    bool ended = false;
};

using IoResult = tl::expected<void, std::string>;

class TerminalIo {
public:
    virtual ~TerminalIo() = default;

    // True when input and output are a terminal that this process may drive: a process in a
    // background process group of its terminal would be stopped by it, so it has none.
    virtual bool is_console() = 0;
    virtual WindowSize window_size() = 0;
    // Raw input: no line editing, no echo, no signal keys; output processing stays as it is.
    // Switching on when already on, or off when already off, does nothing.
    virtual IoResult set_raw_mode(bool on) = 0;
    // Waits up to timeout for input, then returns what has arrived once nothing more is
    // waiting. Never fails: an unreadable input ends.
    virtual InputChunk read_input(std::chrono::nanoseconds timeout) = 0;
    // Writes every byte or fails.
    virtual IoResult write_all(std::string_view bytes) = 0;
};

// The terminal on two file descriptors (standard input and output by default). The host's
// signal handlers are left alone: SIGPIPE and the job-control signals are blocked on the
// calling thread only for the duration of each call, so a closed output gives an error and a
// background job is never stopped. Dropping the console restores the input mode if raw mode
// is still on. Used from one thread.
class Console final : public TerminalIo {
public:
    Console();
    Console(int input_fd, int output_fd);
    ~Console() override;
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    bool is_console() override;
    // TIOCGWINSZ on the output; 100 x 30 when the size is unknown.
    WindowSize window_size() override;
    // Fails with "not a console" when the input is no terminal, belongs to a background job
    // or refuses the new mode.
    IoResult set_raw_mode(bool on) override;
    InputChunk read_input(std::chrono::nanoseconds timeout) override;
    // On a terminal a failure is "writing to the console failed"; on a pipe or file it is the
    // system's error text ("Broken pipe" when the reader has gone).
    IoResult write_all(std::string_view bytes) override;

private:
    int input_fd_;
    int output_fd_;
    bool output_is_terminal_;
    bool raw_active_ = false;
    bool ended_ = false;
    std::unique_ptr<termios> saved_mode_;
};

}  // namespace quillmont::platform
