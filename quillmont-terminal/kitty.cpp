#include "quillmont-terminal/kitty.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "quillmont-terminal/deflate.hpp"

namespace quillmont::viewer {
namespace {

constexpr std::size_t kPieceSize = 4096;

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string encode_kitty(const RenderedFrame& frame, bool placement) {
    const std::string payload = base64_encode(zlib_compress(framebuffer_rgb(frame), 1));
    std::string keys = fmt::format("a=T,f=24,s={},v={},o=z,q=2", frame.width, frame.height);
    if (placement) keys += ",i=1,p=1,C=1";

    std::string out;
    out.reserve(payload.size() + payload.size() / 256 + 64);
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
