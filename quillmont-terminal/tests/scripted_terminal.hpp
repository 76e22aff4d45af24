#pragma once
// A terminal that plays back a script of reads and records everything written, for the
// probe, show and loop tests.

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quillmont-platform/console.hpp"

namespace quillmont::viewer::testing {

class ScriptedTerminal : public platform::TerminalIo {
public:
    bool console = true;
    platform::WindowSize size{std::nullopt, 80, 24};
    // Each read returns the next entry ("" is a quiet read). Once they run out the input ends,
    // or, with hang_when_done, reads wait out their time-out and bring nothing.
    std::deque<std::string> reads;
    bool hang_when_done = false;
    // Called before each read, with the number of reads so far.
    std::function<void(ScriptedTerminal&, std::size_t)> before_read;

    bool refuse_raw = false;
    std::optional<std::size_t> fail_write;  // the index of the write that fails

    bool raw = false;
    int raw_switches = 0;
    std::vector<std::string> writes;
    std::vector<std::chrono::nanoseconds> read_timeouts;

    std::string written() const {
        std::string all;
        for (const std::string& w : writes) all += w;
        return all;
    }

    bool is_console() override { return console; }
    platform::WindowSize window_size() override { return size; }

    platform::IoResult set_raw_mode(bool on) override {
        if (on && refuse_raw) return tl::make_unexpected(std::string("not a console"));
        if (on != raw) ++raw_switches;
        raw = on;
        return {};
    }

    platform::InputChunk read_input(std::chrono::nanoseconds timeout) override {
        if (before_read) before_read(*this, read_timeouts.size());
        read_timeouts.push_back(timeout);
        if (reads.empty()) {
            if (!hang_when_done) return {"", true};
            std::this_thread::sleep_for(timeout);
            return {};
        }
        platform::InputChunk chunk{reads.front(), false};
        reads.pop_front();
        return chunk;
    }

    platform::IoResult write_all(std::string_view bytes) override {
        if (fail_write && *fail_write == writes.size()) {
            writes.emplace_back();
            return tl::make_unexpected(std::string("writing to the console failed"));
        }
        writes.emplace_back(bytes);
        return {};
    }
};

}  // namespace quillmont::viewer::testing
