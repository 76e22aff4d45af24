/*
 * Turns a drawing of 3D curve segments and polylines into SVG text in two passes. The first
 * projects each group through the settled camera, discards what is not finite and gathers one
 * bounding box over all groups. Only then are the fit to the canvas and the tolerance in drawing
 * units known, so the second pass does the writing, using the same group indices. Coordinates stay
 * in drawing units until path text is made, where the canvas map scales, centres and flips them.
 * Saving to disk is a separate step that takes the finished text.
 */
#include "quillmont-svg/svg_writer.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "quillmont-platform/utf8_step.hpp"
#include "quillmont-stl/mesh_writer.hpp"
#include "quillmont-svg/path_data.hpp"
#include "quillmont/fault.hpp"

namespace quillmont {

namespace svg_writer_detail {

// Starts inside out so that the first point sets both corners. The flag tells an empty box from a
// filled one, since the infinite start must not reach the fit.
struct Box2 {
    double lo_x = std::numeric_limits<double>::infinity();
    double lo_y = std::numeric_limits<double>::infinity();
    double hi_x = -std::numeric_limits<double>::infinity();
    double hi_y = -std::numeric_limits<double>::infinity();
    bool any = false;
    void add(double x, double y) {
        lo_x = std::fmin(lo_x, x);
        lo_y = std::fmin(lo_y, y);
        hi_x = std::fmax(hi_x, x);
        hi_y = std::fmax(hi_y, y);
        any = true;
    }
};

bool finite(const Point2& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool finite_segment(const BezierSegment& s) {
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(s.poles[i].x) || !std::isfinite(s.poles[i].y) || !std::isfinite(s.weights[i])) return false;
    }
    return true;
}

std::string hex_color(const SvgRgb& c) { return fmt::format("#{:02x}{:02x}{:02x}", c[0], c[1], c[2]); }

struct ProjectedGroup {
    std::vector<BezierSegment> segments;
    std::vector<SvgPolyline2> polylines;
};

// An explicit camera wins and the geometry is then not measured. Otherwise the view is settled
// around a box of the poles and polyline points; with positive weights a curve stays within the
// hull of its poles, so no sampling is needed.
SvgCamera settle_camera(const SvgDocument& document) {
    if (document.camera) return *document.camera;
    if (!document.view) throw InternalFault("Svg always holds a camera or a view");
    const double inf = std::numeric_limits<double>::infinity();
    Vec3 lo{inf, inf, inf};
    Vec3 hi{-inf, -inf, -inf};
    bool any = false;
    const auto add = [&](const Vec3& p) {
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
        any = true;
    };
    for (const SvgGroup& group : document.groups) {
        for (const BezierSegment& s : group.paths) {
            for (const Vec3& p : s.poles) add(p);
        }
        for (const auto& line : group.polylines) {
            for (const Vec3& p : line) add(p);
        }
    }
    // Without points the box collapses to the origin, so the camera gets finite corners instead of
    // the infinite start.
    if (!any) lo = hi = Vec3{};
    // A box whose coordinates were all NaN stays at its infinite start; such a drawing has no
    // finite piece to show.
    return camera_from_view(*document.view, lo, hi);
}

}  // namespace svg_writer_detail

// Copies a well-formed multi-byte character whole and puts one replacement character for each
// rejected step. The apostrophe and ">" pass unchanged, which suffices because the writer places
// this text inside double-quoted attributes.
std::string escape_xml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = utf8_step(text, i);
        const char32_t c = step.code_point;
        if (c == '&') {
            out += "&amp;";
        } else if (c == '"') {
            out += "&quot;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == Utf8Step::kIllFormed || (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE ||
                   c == 0xFFFF) {
            append_utf8(out, kReplacement);
        } else {
            out.append(text.substr(i, step.length));
        }
        i += step.length;
    }
    return out;
}

std::string write_svg_document(const SvgDocument& document) {
    using namespace svg_writer_detail;
    const SvgCamera camera = settle_camera(document);

    // Pieces with a coordinate or weight that is not finite cannot be drawn and are dropped;
    // a polyline is cut where such a point lies.
    std::vector<ProjectedGroup> projected(document.groups.size());
    Box2 box;
    for (std::size_t g = 0; g < document.groups.size(); ++g) {
        const SvgGroup& group = document.groups[g];
        for (const BezierSegment& s : group.paths) {
            for (BezierSegment& piece : camera_project_segment(camera, s)) {
                if (!finite_segment(piece)) continue;
                // Poles rather than curve points feed the box, so a curve that stays well inside
                // its poles is drawn a little smaller than the margin alone implies.
                for (const Vec3& p : piece.poles) box.add(p.x, p.y);
                projected[g].segments.push_back(piece);
            }
        }
        for (const auto& line : group.polylines) {
            for (const SvgPolyline2& run : camera_project_polyline(camera, line)) {
                SvgPolyline2 part;
                // Ends the current part. A single point makes no line and is discarded; the clear
                // gives a moved-from vector a known empty state before reuse.
                const auto close = [&] {
                    if (part.size() >= 2) projected[g].polylines.push_back(std::move(part));
                    part.clear();
                };
                for (const Point2& p : run) {
                    if (!finite(p)) {
                        close();
                        continue;
                    }
                    box.add(p.x, p.y);
                    part.push_back(p);
                }
                // The last part has no bad point after it to end it.
                close();
            }
        }
    }

    const double w = document.width;
    const double h = document.height;
    const double m = document.margin;
    // Kept as it is when nothing finite was projected; the scale of 1 keeps the division for tm
    // defined.
    SvgCanvasMap map{1.0, 0.0, h};
    if (box.any) {
        // The floor keeps the divisors above zero for a single point or a level or upright line,
        // whose extent is 0.
        const double ex = std::fmax(box.hi_x - box.lo_x, 1e-12);
        const double ey = std::fmax(box.hi_y - box.lo_y, 1e-12);
        // The tighter axis decides. A 10 by 10 box from the origin on a 200 by 100 canvas with
        // margin 0 gets min(20, 10) = 10, then ox = 100 - 50 = 50 and oy = 50 + 50 = 100, so (0,
        // 0) lands at (50, 100). The sign of oy differs because SVG's y grows downwards.
        map.scale = std::fmin(w / (ex * (2 * m + 1)), h / (ey * (2 * m + 1)));
        const double cx = (box.lo_x + box.hi_x) / 2;
        const double cy = (box.lo_y + box.hi_y) / 2;
        map.ox = w / 2 - map.scale * cx;
        map.oy = h / 2 + map.scale * cy;
    }
    const double tolerance =
        std::fmax(document.tolerance, detail::kSvgMinRelativeTolerance * std::fmax(std::fabs(w), std::fabs(h)));
    // Curves are fitted before mapping, so the canvas tolerance is converted: 0.1 at scale 10
    // becomes 0.01 drawing units.
    const double tm = tolerance / map.scale;

    std::string out = fmt::format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 {0} {1}\" width=\"{0}\" height=\"{1}\">\n",
        format_svg_number(w), format_svg_number(h));
    if (document.background) {
        out += "<rect width=\"100%\" height=\"100%\" fill=\"" + hex_color(*document.background) + "\"/>\n";
    }
    for (std::size_t g = 0; g < document.groups.size(); ++g) {
        const SvgGroup& group = document.groups[g];
        out += "<g id=\"" + escape_xml(group.id) + "\"";
        if (group.name) out += " data-name=\"" + escape_xml(*group.name) + "\"";
        // Tests presence, not value, so node 0 is written too.
        if (group.node) out += fmt::format(" data-node=\"{}\"", *group.node);
        out += " fill=\"none\" stroke=\"" + hex_color(group.stroke.color) + "\" stroke-width=\"" +
               format_svg_number(group.stroke.width) + "\"";
        if (!group.stroke.dash.empty()) {
            out += " stroke-dasharray=\"";
            for (std::size_t i = 0; i < group.stroke.dash.size(); ++i) {
                if (i > 0) out += ' ';
                out += format_svg_number(group.stroke.dash[i]);
            }
            out += "\"";
        }
        out += " stroke-linecap=\"round\" stroke-linejoin=\"round\">\n";
        for (auto& run : svg_segment_runs(projected[g].segments, tm, document.flatten, camera.projection)) {
            // A weight of zero can still turn an approximating piece non-finite.
            std::erase_if(run, [&](const PathCommand& c) {
                // Only a cubic fills all three points; the spare entries of other commands must
                // not decide whether they are kept.
                const int used = c.kind == PathCommand::Kind::CubicTo ? 3 : 1;
                for (int i = 0; i < used; ++i) {
                    if (!finite(map(c.points[i]))) return true;
                }
                return false;
            });
            if (run.size() >= 2) out += "<path d=\"" + svg_path_data_mapped(run, map) + "\"/>\n";
        }
        for (const SvgPolyline2& line : projected[g].polylines) {
            out += "<path d=\"" + svg_path_data_mapped(svg_polyline_commands(line), map) + "\"/>\n";
        }
        out += "</g>\n";
    }
    out += "</svg>\n";
    return out;
}

tl::expected<void, CoreError> write_svg_file(const std::string& path, const std::string& text) {
    return write_bytes_replacing(
        path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace quillmont
