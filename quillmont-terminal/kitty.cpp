/*
 * Turns a rendered frame into one string of terminal escape sequences: the RGB bytes are
 * compressed, base64 encoded and cut into pieces, where the first carries the image keys and m=1
 * announces that another follows.
 */
#include "quillmont-terminal/kitty.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "quillmont-terminal/deflate.hpp"

namespace quillmont::viewer {
namespace {

// A multiple of 4, so no base64 group is split between two pieces.
constexpr std::size_t kPieceSize = 4096;

}  // namespace

std::string encode_kitty(const RenderedFrame& frame, bool placement) {
    const std::string payload = base64_encode(zlib_compress(framebuffer_rgb(frame), 1));
    std::string keys = fmt::format("a=T,f=24,s={},v={},o=z,q=2", frame.width, frame.height);
    if (placement) keys += ",i=1,p=1,C=1";

    std::string out;
    out.reserve(payload.size() + payload.size() / 256 + 64);
    // Rounds up: 4096 characters give 1 piece, 4097 give 2. The minimum of 1 sends the keys even
    // with an empty payload.
    const std::size_t pieces = std::max<std::size_t>((payload.size() + kPieceSize - 1) / kPieceSize, 1);
    for (std::size_t j = 0; j < pieces; ++j) {
        const int more = j + 1 < pieces ? 1 : 0;
        out += "\x1b_G";
        // Every piece repeats q=2: a terminal answers any piece that lacks it, and that
        // answer would reach the host's input.
        if (j == 0) {
            fmt::format_to(std::back_inserter(out), "{},m={}", keys, more);
        } else {
            fmt::format_to(std::back_inserter(out), "m={},q=2", more);
        }
        out += ';';
        out.append(payload, j * kPieceSize, kPieceSize);
        out += "\x1b\\";
    }
    return out;
}

}  // namespace quillmont::viewer
