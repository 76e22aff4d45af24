/*
 * Decides whether the face current on this thread is traced, and turns trace data into text on
 * standard error. The two environment settings are read once and kept for the process, while the
 * current face is a per-thread value that has to be set before the selection test can succeed. A
 * ring dump checks both settings before it formats anything. The number formats hold no state and
 * build on each other, from the plain form through the debug form to the list of doubles.
 */
#include "quillmont-brep/fill/meshdbg.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "quillmont-platform/env.hpp"
#include "quillmont/utf8.hpp"

namespace quillmont {

namespace {
// Each thread has its own value, empty at thread start, so threads meshing different faces need no
// lock here.
thread_local std::optional<std::uint64_t> tl_meshing_face;
}  // namespace

MeshdbgSelection parse_meshdbg_selection(std::string_view value) {
    MeshdbgSelection out;
    std::string lower(value);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Only the whole value counts: "all,3" goes on to the list below and selects just face 3.
    if (lower == "all") {
        out.all = true;
        return out;
    }
    std::size_t start = 0;
    // start may equal the size, which yields one last empty entry after a trailing comma; it is
    // dropped below. The final step sets start to size + 1 and ends the loop.
    while (start <= value.size()) {
        std::size_t end = value.find(',', start);
        if (end == std::string_view::npos) end = value.size();
        std::string_view item = value.substr(start, end - start);
        while (!item.empty() && std::isspace(static_cast<unsigned char>(item.front())))
            item.remove_prefix(1);
        while (!item.empty() && std::isspace(static_cast<unsigned char>(item.back())))
            item.remove_suffix(1);
        std::uint64_t n = 0;
        const auto [ptr, ec] = std::from_chars(item.data(), item.data() + item.size(), n);
        // The number must use up the whole entry, so "12x" is dropped, and so are "-1" and values
        // beyond 64 bits, which from_chars rejects for an unsigned type.
        if (!item.empty() && ec == std::errc{} && ptr == item.data() + item.size())
            out.faces.push_back(n);
        start = end + 1;
    }
    return out;
}

const MeshdbgSelection& meshdbg_selection() {
    // A function-local static is initialised once even when several threads arrive together;
    // changes to the environment after that have no effect.
    static const MeshdbgSelection selection = [] {
        const auto value = platform::env_var("QUILLMONT_MESHDBG");
        if (!value || !is_valid_utf8(*value)) return MeshdbgSelection{};
        return parse_meshdbg_selection(*value);
    }();
    return selection;
}

bool meshdbg_rings_enabled() {
    static const bool enabled = [] {
        const auto value = platform::env_var("QUILLMONT_MESHDBG_RINGS");
        return value && *value != "0";
    }();
    return enabled;
}

void set_meshing_face(std::optional<std::uint64_t> face) { tl_meshing_face = face; }
std::optional<std::uint64_t> meshing_face() { return tl_meshing_face; }

bool meshdbg_face_selected() {
    const MeshdbgSelection& s = meshdbg_selection();
    if (!s.on() || !tl_meshing_face) return false;
    return s.all || std::find(s.faces.begin(), s.faces.end(), *tl_meshing_face) != s.faces.end();
}

std::optional<std::uint64_t> meshdbg_traced_face() {
    if (!meshdbg_face_selected()) return std::nullopt;
    return tl_meshing_face;
}

void meshdbg_write(std::string line) {
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void meshdbg_ring_dump(std::string_view label, std::span<const Point2> uv,
                       std::span<const Vec3> world) {
    // Passing the selection test also guarantees that a face is set, which the dereferences below
    // rely on.
    if (!meshdbg_rings_enabled() || !meshdbg_face_selected()) return;
    // One write for the whole dump keeps it together.
    std::string text = fmt::format("[meshdbg face {}] ring {}: {} points\n", *tl_meshing_face,
                                   label, uv.size());
    for (std::size_t i = 0; i < uv.size(); ++i) {
        text += fmt::format("[meshdbg face {}]   {} ({:.6f} {:.6f})", *tl_meshing_face, i,
                            uv[i].x, uv[i].y);
        // world may be shorter than uv or empty; points past its end print their (u, v) only.
        if (i < world.size())
            text += fmt::format(" ({:.5f} {:.5f} {:.5f})", world[i].x, world[i].y, world[i].z);
        text.push_back('\n');
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
}

std::string fmt_plain(double x) {
    if (!std::isfinite(x)) return std::isnan(x) ? "NaN" : (x > 0 ? "inf" : "-inf");
    // The fixed form needs up to 309 digits for the largest doubles and fewer than 330 characters
    // for the smallest, so the conversion always fits and its error code is not looked at.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::string fmt_debug(double x) {
    if (!std::isfinite(x)) return std::isnan(x) ? "NaN" : (x > 0 ? "inf" : "-inf");
    const double a = std::fabs(x);
    // Zero is kept out of the exponent form and prints as 0.0.
    if (a != 0.0 && (a < 1e-4 || a >= 1e16)) {
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
        std::string s(buf, r.ptr);
        // to_chars writes a signed exponent of at least two digits. The sign is kept only when
        // negative and leading zeros go: 1.5e-07 becomes 1.5e-7, and 1e+16 becomes 1e16.
        const std::size_t e = s.find('e');
        std::string mant = s.substr(0, e);
        std::string ex = s.substr(e + 1);
        bool neg = false;
        if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) {
            neg = ex[0] == '-';
            ex.erase(0, 1);
        }
        while (ex.size() > 1 && ex[0] == '0') ex.erase(0, 1);
        return mant + "e" + (neg ? "-" : "") + ex;
    }
    std::string s = fmt_plain(x);
    // Whole numbers come back from fmt_plain without a point, so 3 becomes 3.0 and still reads as
    // a floating value.
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

std::string fmt_debug_list(std::span<const double> xs) {
    std::string s = "[";
    for (std::size_t i = 0; i < xs.size(); ++i) s += (i ? ", " : "") + fmt_debug(xs[i]);
    return s + "]";
}

std::string fmt_debug_list(std::span<const std::uint64_t> xs) {
    std::string s = "[";
    for (std::size_t i = 0; i < xs.size(); ++i) s += (i ? ", " : "") + std::to_string(xs[i]);
    return s + "]";
}

std::string fmt_debug_list(std::span<const std::string> xs) {
    std::string s = "[";
    for (std::size_t i = 0; i < xs.size(); ++i) s += (i ? ", \"" : "\"") + xs[i] + "\"";
    return s + "]";
}

}  // namespace quillmont
