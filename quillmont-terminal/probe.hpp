#pragma once
// Asks the terminal what it can draw: kitty graphics, sixel graphics, the size of a
// character cell in pixels and the background colour. One query of five requests, answers
// collected for at most a second; the device attributes answer comes last and ends the wait.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "quillmont-platform/console.hpp"
#include "quillmont-terminal/options.hpp"
#include "quillmont-terminal/vec.hpp"

namespace quillmont::viewer {

using platform::TerminalIo;
using platform::WindowSize;

struct TerminalCaps {
    bool has_background = false;
    Rgb background{};  // valid when has_background
    std::uint32_t cell_width = 10;
    std::uint32_t cell_height = 20;
    GraphicsMode mode = GraphicsMode::Blocks;  // never Auto
};

// Kitty query (image 31, 1 x 1 RGB), cell size, text area size, background colour, device
// attributes: 56 bytes.
inline constexpr std::string_view kProbeQuery =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
    "\x1b[16t"
    "\x1b[14t"
    "\x1b]11;?\x1b\\"
    "\x1b[c";

// mode is what the options and the environment chose (Auto when neither did). Without a
// terminal nothing is written: no background, a 10 x 20 cell, and the mode or Sixel.
TerminalCaps detect_terminal(TerminalIo& io, GraphicsMode mode);

TerminalCaps parse_probe_reply(std::string_view reply, const WindowSize& window, GraphicsMode mode);

// The text between the first prefix and the first terminator after it.
std::optional<std::string_view> find_reply_field(std::string_view text, std::string_view prefix, char terminator);

// The pieces between ';' that are unsigned 32-bit decimal numbers (optional '+', digits only,
// no overflow); the others are left out.
std::vector<std::uint32_t> parse_csi_numbers(std::string_view text);

// One component of an "rgb:" colour: its first two characters, or its only one twice, as a
// hexadecimal byte.
std::optional<std::uint8_t> parse_rgb_component(std::string_view component);

}  // namespace quillmont::viewer
