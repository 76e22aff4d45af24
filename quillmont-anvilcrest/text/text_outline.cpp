/*
 * Turns a string into modelling profiles. profile_text checks the options, gets a font face, has
 * the text library lay out the glyphs and passes the result to laid_profiles, which winds each
 * glyph's shapes once and then copies them to their pen positions. Options are checked before a
 * font is looked for, so a bad option is reported even when the font is bad too.
 */
#include "quillmont-anvilcrest/text/text_outline.hpp"

#include <cmath>
#include <optional>
#include <utility>
#include <variant>

namespace quillmont::anvilcrest {

namespace {

using text::GlyphShape;
using text::LaidContour;
using text::LaidGlyphs;
using text::OutlineSegment;

// Gives the contour as it stands when the sign of its area suits its role, and reversed otherwise:
// positive for an outer loop, not positive for a hole. An area of zero or NaN counts as not
// positive, so a hole keeps its direction and an outer loop is turned.
Profile oriented_loop(const LaidContour& c, bool outer) {
    const std::vector<OutlineSegment>& segments = c.contour.segments;
    Profile loop;
    loop.segments.reserve(segments.size());
    if (outer ? c.area > 0.0 : !(c.area > 0.0)) {
        loop.start = c.contour.start;
        for (const OutlineSegment& s : segments) {
            if (s.cubic)
                loop.segments.push_back(BezierSegment2{s.c1, s.c2, s.end});
            else
                loop.segments.push_back(LineSegment{s.end});
        }
        return loop;
    }
    // Walked backwards as reverse_loop walks it, without building the forward loop first.
    loop.start = segments.empty() ? c.contour.start : segments.back().end;
    // Counting down with i-- > 0 reaches index 0 without wrapping the unsigned counter, and skips
    // an empty contour.
    for (std::size_t i = segments.size(); i-- > 0;) {
        const OutlineSegment& s = segments[i];
        // A reversed segment ends where the forward one began, and a cubic's control points trade
        // places. A path A to B to C becomes start C, then B, then A; for the first segment that
        // end is the contour's own start.
        const Point2 from = i == 0 ? c.contour.start : segments[i - 1].end;
        if (s.cubic)
            loop.segments.push_back(BezierSegment2{s.c2, s.c1, from});
        else
            loop.segments.push_back(LineSegment{from});
    }
    return loop;
}

// A glyph's wound loop placed at `d`, in one pass over its segments.
Profile moved_loop(const Profile& loop, const Point2& d) {
    Profile out;
    out.start = loop.start + d;
    out.segments.reserve(loop.segments.size());
    for (const Segment& segment : loop.segments) {
        if (const auto* line = std::get_if<LineSegment>(&segment)) {
            out.segments.push_back(LineSegment{line->end + d});
        } else {
            // Loops built by oriented_loop hold lines and Beziers only; std::get would throw on
            // another kind.
            const auto& b = std::get<BezierSegment2>(segment);
            out.segments.push_back(BezierSegment2{b.c1 + d, b.c2 + d, b.end + d});
        }
    }
    out.holes.reserve(loop.holes.size());
    for (const Profile& h : loop.holes) out.holes.push_back(moved_loop(h, d));
    return out;
}

// Moves a loop and its holes in place, where moved_loop makes a copy.
void move_profile_loop(Profile& loop, const Point2& d) {
    loop.start += d;
    for (Segment& segment : loop.segments) {
        if (auto* line = std::get_if<LineSegment>(&segment)) {
            line->end += d;
        } else {
            auto& b = std::get<BezierSegment2>(segment);
            b.c1 += d;
            b.c2 += d;
            b.end += d;
        }
    }
    for (Profile& h : loop.holes) move_profile_loop(h, d);
}

// Each glyph is wound once at the origin and its copies only moved: moving every point alike
// commutes with reversing a loop, which only reorders its points.
std::vector<Profile> laid_profiles(const LaidGlyphs& laid) {
    std::vector<std::vector<Profile>> wound;
    wound.reserve(laid.glyphs.size());
    for (const std::vector<GlyphShape>& shapes : laid.glyphs) {
        // A glyph without shapes still gets an empty entry, which keeps the indices in wound equal
        // to those in laid.glyphs that placements refer to.
        std::vector<Profile>& glyph = wound.emplace_back();
        for (const GlyphShape& shape : shapes) {
            std::vector<Profile> holes;
            for (const LaidContour& hole : shape.holes) holes.push_back(oriented_loop(hole, false));
            Profile p = oriented_loop(shape.outer, true);
            p.holes = std::move(holes);
            glyph.push_back(std::move(p));
        }
    }
    std::vector<Profile> out;
    for (const LaidGlyphs::Placement& at : laid.placements)
        for (const Profile& p : wound[at.glyph]) out.push_back(moved_loop(p, {at.pen, 0.0}));
    // The shift is added after the pen offset as a step of its own; folding it into the pen could
    // change the last bits of the coordinates.
    if (laid.shifted)
        for (Profile& p : out) move_profile_loop(p, laid.shift);
    return out;
}

tl::unexpected<KernelError> text_error(std::string_view text) {
    return kernel_error(KernelError::InvalidSegment{text});
}

// NaN fails the first comparison and infinity the second, so 0, -1, NaN and infinity are all
// refused.
bool positive_finite(double x) {
    return x > 0.0 && std::isfinite(x);
}

}  // namespace

KernelResult<std::vector<Profile>> profile_text(const std::string& text,
                                                const TextOptions& options) {
    if (!positive_finite(options.size))
        return text_error("text: the size must be positive and finite");
    if (!positive_finite(options.spacing))
        return text_error("text: the spacing must be positive and finite");
    // Names are compared exactly, case included: "Left" is an error.
    const std::string& h = options.halign;
    if (h != "left" && h != "center" && h != "right")
        return text_error("text: halign is left, center or right");
    const std::string& v = options.valign;
    if (v != "baseline" && v != "bottom" && v != "center" && v != "top")
        return text_error("text: valign is baseline, bottom, center or top");
    if (options.direction != "ltr" && options.direction != "rtl")
        return text_error("text: direction is ltr or rtl");

    // FontPaths::Allowed lets options.font be a file path as well as a font name.
    const std::optional<text::FontFace> face = text::text_face(options, text::FontPaths::Allowed);
    // The font table only holds faces that parsed; a file changed since then is an error.
    if (!face)
        return text_error(options.font_bytes ? "text: the font bytes are not a font"
                                             : "text: the font file is not a font");
    return laid_profiles(text::lay_out_glyphs(text, text::text_layout(options), *face));
}

}  // namespace quillmont::anvilcrest
