/*
 * Turns reals into text, joins them into the pieces that section records are made of, and lays
 * finished tables out as one document. The number helpers that can refuse a value rest on
 * append_real, the one place that turns down infinities and NaN; its wrappers turn that false into
 * a NotFinite error naming the value. write_brep_text comes last: it copies the record texts as
 * they stand, works out shape numbers from list positions, and reports no errors, so indices must
 * already be in range. Nothing is kept between calls.
 */
#include "quillmont-brep-file/document.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace quillmont::brep_file {

namespace {

// Inherits from each lambda and brings every operator() into one overload set, so std::visit picks
// the handler by the alternative's type. An alternative that no handler accepts stops the build.
template <class... F>
struct DocumentOverload : F... {
    using F::operator()...;
};
template <class... F>
DocumentOverload(F...) -> DocumentOverload<F...>;

// "1.5e-07" / "1e+15" as std::to_chars writes them, with the exponent's sign and leading zeros
// dropped: "1.5e-7", "1e15".
void append_exponent_form(std::string& out, double x) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    // A view into buf, which to_chars does not end with a null; the length comes from r.ptr.
    const std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    const std::size_t e = text.find('e');
    out.append(text.substr(0, e + 1));
    std::size_t i = e + 1;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') out.push_back('-');
        ++i;
    }
    while (i + 1 < text.size() && text[i] == '0') ++i;
    out.append(text.substr(i));
}

// The shortest digits that read back as x, laid out in fixed notation: what
// std::to_chars(fixed) writes, at about a third of its cost. fmt's shortest-digits search gives
// the same digits (both take the shortest string, and of those the nearest to x).
void append_fixed_form(std::string& out, double x) {
    // Takes the magnitude only; the sign is written separately below.
    const auto decimal = fmt::detail::dragonbox::to_decimal(std::fabs(x));
    const fmt::format_int significand(decimal.significand);
    // Points into significand's own buffer, so that object has to stay alive until the last copy.
    const char* const digits = significand.data();
    const auto n = static_cast<std::ptrdiff_t>(significand.size());
    // x = digits × 10^exponent; point is where the decimal point falls among the digits.
    const std::ptrdiff_t point = n + decimal.exponent;
    // Large enough because append_real passes only 1e-4 <= |x| < 1e15: the longest text is
    // "-0.000" and 17 digits, 23 characters. Nothing below checks the length, so a wider range
    // there needs a new bound here.
    char text[64];
    char* p = text;
    if (x < 0.0) *p++ = '-';
    // A whole number: 1500 is digits 15 with exponent 2, so two zeros follow the digits.
    if (decimal.exponent >= 0) {
        p = std::copy_n(digits, n, p);
        p = std::fill_n(p, decimal.exponent, '0');
    } else if (point > 0) {
        // The point falls inside the digits: 12.5 is 125 with exponent -1, so point is 3 - 1 = 2.
        // A negative exponent keeps point below n, so at least one digit follows it.
        p = std::copy_n(digits, point, p);
        *p++ = '.';
        p = std::copy(digits + point, digits + n, p);
    } else {
        *p++ = '0';
        *p++ = '.';
        // All digits lie after the point: 0.00125 is 125 with exponent -5, point is -2, and two
        // zeros go in first.
        p = std::fill_n(p, -point, '0');
        p = std::copy_n(digits, n, p);
    }
    out.append(text, p);
}

}  // namespace

bool append_real(std::string& out, double x) {
    if (!std::isfinite(x)) return false;
    // Also true for -0.0, which drops its sign. Without this case zero would fail the range test
    // below and come out as "0e0" or "-0e0".
    if (x == 0.0) {
        out.push_back('0');
        return true;
    }
    const double a = std::fabs(x);
    if (a >= 1e-4 && a < 1e15) {
        append_fixed_form(out, x);
    } else {
        append_exponent_form(out, x);
    }
    return true;
}

// The error holds what as a view and not a copy, so the text behind it must outlive the error; a
// string literal does.
WriteResult<std::string> format_real(double x, std::string_view what) {
    std::string out;
    if (!append_real(out, x)) return write_error(BrepWriteError::NotFinite{what});
    return out;
}

WriteResult<std::string> join_reals(std::span<const double> values, std::string_view what) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out.push_back(' ');
        // One bad value discards the whole list, so a caller never receives a partial text. An
        // empty span gives an empty string, not an error.
        if (!append_real(out, values[i])) return write_error(BrepWriteError::NotFinite{what});
    }
    return out;
}

WriteResult<std::string> join_reals(const Vec3& v, std::string_view what) {
    const double values[3] = {v.x, v.y, v.z};
    return join_reals(values, what);
}

std::string plain_decimal_text(double x) {
    // Fixed notation of a double can need 309 digits before the point, or over 320 places after it
    // for the smallest values; both fit here.
    char buf[400];
    // Unlike append_real this does not refuse infinities or NaN, so a message can still be built
    // around one.
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    if (r.ec != std::errc{}) return fmt::format("{}", x);
    return std::string(buf, r.ptr);
}

std::string brep_write_error_message(const BrepWriteError& error) {
    using E = BrepWriteError;
    return std::visit(
        DocumentOverload{
            [](const E::UnsupportedSurface& e) {
                return fmt::format("face {} is a {}, which a .brep cannot be written from here",
                                   e.face, e.kind);
            },
            [](const E::UnsupportedTrimCurve& e) {
                return fmt::format(
                    "trim {} lies on a {}, which a .brep cannot be written from here", e.trim,
                    e.kind);
            },
            [](const E::UnsupportedGeneratrix& e) {
                return fmt::format(
                    "face {} is a swept surface whose generatrix is a {}, which a .brep cannot be "
                    "written from here",
                    e.face, e.kind);
            },
            [](const E::InexactTrim& e) {
                return fmt::format(
                    "trim {} has no exact curve and is not singular (its points reach {} from "
                    "their "
                    "start)",
                    e.trim, plain_decimal_text(e.distance));
            },
            [](const E::FaceWithoutSurface& e) {
                return fmt::format("face {} has no surface", e.face);
            },
            [](const E::TrimWithoutEdge& e) {
                return fmt::format("trim {} carries no edge in space", e.trim);
            },
            [](const E::LeftHandedFrame& e) {
                return fmt::format(
                    "face {} is a {} on a left-handed frame, which OCCT's placement cannot express",
                    e.face, e.kind);
            },
            [](const E::DanglingIndex& e) {
                return fmt::format("the brep's {} index {} points at nothing", e.what, e.index);
            },
            [](const E::LoopWithoutEdge& e) {
                // The message names the loop first, while the struct declares face first; keep
                // that in mind when filling it by position.
                return fmt::format(
                    "loop {} of face {} has no edge to write: every one of its trims is singular",
                    e.loop, e.face);
            },
            [](const E::SeamCrossing& e) {
                return fmt::format(
                    "loop {} of face {} crosses the seam of a closed spline surface with no edge "
                    "along it -- the face's own seam edge lies elsewhere on the wall",
                    e.loop, e.face);
            },
            [](const E::FaceWithoutBound& e) {
                return fmt::format("face {} has no bound to write", e.face);
            },
            [](const E::NoFace&) { return std::string("the brep has no face to write"); },
            [](const E::NotFinite& e) { return fmt::format("{} is not a finite number", e.what); },
            [](const E::ScaledPlacement& e) {
                return fmt::format(
                    "body {} is placed with a scale or a mirror, which a .brep location cannot "
                    "carry",
                    e.body);
            },
            [](const E::NoSurfaceBody&) {
                return std::string("no body in the scene kept its surfaces; a mesh is not a B-rep");
            },
            [](const E::BodyWithoutPatches& e) {
                return fmt::format(
                    "node {} shows a body that gives no surface patches and whose edges have no "
                    "curves in space to write",
                    e.node);
            },
            [](const E::UnboundedTrim& e) {
                return fmt::format(
                    "trim {} is unbounded: it reaches {}, where no .brep edge can end", e.trim,
                    e.reach);
            },
            [](const E::Cancelled&) { return std::string("the save was cancelled"); },
            [](const E::FacesLeftOut& e) {
                return fmt::format(
                    "node {} was read with {} of its {} faces ({}): its text would lose the "
                    "others",
                    e.node, e.kept, e.faces, e.why.empty() ? "the rest left out" : e.why);
            },
        },
        error.kind);
}

std::string write_brep_text(const BrepTables& tables, std::uint64_t root) {
    std::string out;
    out += "DBRep_DrawableShape\n\nCASCADE Topology V1, (c) Matra-Datavision\n";
    // The count line comes from the list's size, so an entry must be exactly one record. An empty
    // list still writes its name with 0.
    const auto section = [&out](std::string_view name, const std::vector<std::string>& records) {
        out += fmt::format("{} {}\n", name, records.size());
        for (const std::string& r : records) {
            out += r;
            out.push_back('\n');
        }
    };
    section("Locations", tables.locations);
    section("Curve2ds", tables.curves2d);
    section("Curves", tables.curves);
    out += "Polygon3D 0\nPolygonOnTriangulations 0\n";
    section("Surfaces", tables.surfaces);
    section("Triangulations", tables.triangulations);
    out.push_back('\n');
    const std::uint64_t n = tables.tshapes.size();
    out += fmt::format("TShapes {}\n", n);
    for (const TShapeRecord& t : tables.tshapes) {
        out += t.kind;
        out.push_back('\n');
        out += t.geometry;
        out.push_back('\n');
        out += t.flags;
        out.push_back('\n');
        for (const ShapeUse& c : t.children) {
            // Any value other than 1 or 2 prints as '-'.
            out.push_back(c.forward == 1 ? '+' : c.forward == 2 ? 'i' : '-');
            // Numbers run backwards from the list: with n = 5, position 0 is written as 5 and
            // position 4 as 1. A shape appended after its children thus gets a smaller number than
            // theirs. The subtraction is unsigned, so c.shape must be below n.
            fmt::format_to(std::back_inserter(out), "{} {} ", n - c.shape, c.location);
        }
        out += "*\n";
    }
    // The root uses the same reversed numbering, always forward and with location 0, and no
    // newline follows it.
    fmt::format_to(std::back_inserter(out), "\n+{} 0", n - root);
    return out;
}

WriteResult<std::string> frame_text(const Frame& frame, std::string_view what) {
    // The z axis goes before x and y: an unrotated frame at the origin reads "0 0 0 0 0 1 1 0 0 0
    // 1 0". The y axis is written as held, not derived from the other two.
    const double values[12] = {frame.origin.x, frame.origin.y, frame.origin.z, frame.z_axis.x,
                               frame.z_axis.y, frame.z_axis.z, frame.x_axis.x, frame.x_axis.y,
                               frame.x_axis.z, frame.y_axis.x, frame.y_axis.y, frame.y_axis.z};
    return join_reals(values, what);
}

// Packs runs of equal neighbours: 0 0 0 1 1 1 gives " 0 3 1 3" and count 2. Equality is exact, so
// knots differing in the last bit stay separate, and equal knots that are not adjacent are counted
// as distinct.
WriteResult<KnotsText> knots_text(std::span<const double> knots, std::string_view what) {
    KnotsText out;
    std::size_t i = 0;
    while (i < knots.size()) {
        const double k = knots[i];
        // Starts at 1 so that i moves on even for a NaN, which equals nothing, itself included;
        // append_real then refuses it.
        std::uint64_t m = 1;
        while (i + m < knots.size() && knots[i + m] == k) ++m;
        out.text.push_back(' ');
        if (!append_real(out.text, k)) return write_error(BrepWriteError::NotFinite{what});
        fmt::format_to(std::back_inserter(out.text), " {}", m);
        ++out.count;
        i += m;
    }
    return out;
}

}  // namespace quillmont::brep_file
