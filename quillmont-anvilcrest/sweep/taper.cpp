#include "quillmont-anvilcrest/sweep/taper.hpp"

#include <cmath>

namespace quillmont::anvilcrest {
namespace {

constexpr std::string_view kTaperKinds =
    "extrude: a tapered profile must be lines, arcs and Beziers";
constexpr std::string_view kTaperTangent =
    "extrude: a tapered profile's arcs and curves must meet their neighbours tangent";
constexpr std::string_view kTaperDoublesBack = "extrude: the profile doubles back on itself";
constexpr std::string_view kTaperSideCloses =
    "extrude: the taper closes a side of the profile before the top";
constexpr std::string_view kTaperArcCloses =
    "extrude: the taper closes an arc of the profile before the top";

Point2 right_normal(const Point2& t) {
    const double len = length(t);
    if (!(len > 1e-12)) return {0.0, 0.0};
    return Point2{t.y, -t.x} * (1.0 / len);
}

bool curved(const Segment& s) {
    return std::holds_alternative<ArcSegment>(s) || std::holds_alternative<BezierSegment2>(s);
}

Point2 first_long(std::initializer_list<Point2> candidates, const Point2& fallback) {
    for (const Point2& c : candidates) {
        if (length(c) > 1e-12) return c;
    }
    return fallback;
}

}  // namespace

KernelResult<std::pair<Point2, Point2>> segment_end_tangents(const std::vector<Point2>& vertices,
                                                             const std::vector<Segment>& segments,
                                                             std::size_t i) {
    const Point2& s = vertices[i];
    const Segment& segment = segments[i];
    if (const auto* line = std::get_if<LineSegment>(&segment)) {
        const Point2 d = line->end - s;
        return std::pair{d, d};
    }
    if (const auto* arc = std::get_if<ArcSegment>(&segment)) {
        const auto turn = [&](const Point2& p) {
            const Point2 r = p - arc->centre;
            return arc->ccw ? Point2{-r.y, r.x} : Point2{r.y, -r.x};
        };
        return std::pair{turn(s), turn(arc->end)};
    }
    if (const auto* b = std::get_if<BezierSegment2>(&segment)) {
        const Point2 chord = b->end - s;
        return std::pair{first_long({b->c1 - s, b->c2 - s}, chord),
                         first_long({b->end - b->c2, b->end - b->c1}, chord)};
    }
    return kernel_error(KernelError::InvalidSegment{kTaperKinds});
}

KernelResult<TaperedLoop> offset_tapered_profile(const Profile& loop, double d, bool closed) {
    const std::size_t n = loop.segments.size();
    if (n == 0) return TaperedLoop{{}, loop.start, {}};
    std::vector<Point2> vertices;
    vertices.reserve(n + 1);
    vertices.push_back(loop.start);
    for (const Segment& s : loop.segments) vertices.push_back(segment_end(s, vertices.back()));
    std::vector<Segment> working = loop.segments;
    std::size_t count = n + 1;
    const bool ends_meet = distance(vertices.back(), loop.start) < 1e-9;
    if (closed && ends_meet) {
        count = n;
    } else if (closed) {
        working.push_back(LineSegment{loop.start});
    }
    const std::size_t m = working.size();

    std::vector<Point2> offset;
    offset.reserve(count);
    for (std::size_t j = 0; j < count; ++j) {
        std::size_t prev = j == 0 ? m - 1 : j - 1;
        std::size_t next = j;
        if (!closed) {
            prev = j == 0 ? 0 : j - 1;
            next = j == count - 1 ? m - 1 : j;
        }
        const auto before = segment_end_tangents(vertices, working, prev);
        if (!before) return tl::unexpected(before.error());
        const auto after = segment_end_tangents(vertices, working, next);
        if (!after) return tl::unexpected(after.error());
        Point2 na = right_normal(before->second);
        Point2 nb = right_normal(after->first);
        if (!closed && j == 0) na = nb;
        if (!closed && j == count - 1) nb = na;
        const double c = dot(na, nb);
        if ((curved(working[prev]) || curved(working[next])) && c < 0.999999) {
            return kernel_error(KernelError::InvalidSegment{kTaperTangent});
        }
        if (c < -0.999999999) return kernel_error(KernelError::DegenerateSweep{kTaperDoublesBack});
        offset.push_back(vertices[j] + (na + nb) * (d / (1.0 + c)));
    }

    std::vector<std::vector<TaperPiece>> pieces(n);
    for (std::size_t k = 0; k < n; ++k) {
        const Point2& r = offset[k];
        const Point2& s = offset[(k + 1) % count];
        const Point2& p = vertices[k];
        if (const auto* line = std::get_if<LineSegment>(&loop.segments[k])) {
            if (!(dot(line->end - p, s - r) > 1e-12)) {
                return kernel_error(KernelError::DegenerateSweep{kTaperSideCloses});
            }
            pieces[k].push_back(TaperCurvePiece{{LineSegment{s}}, {0.0, 1.0}, r, 0.0, 1.0});
        } else if (const auto* arc = std::get_if<ArcSegment>(&loop.segments[k])) {
            const Point2& c = arc->centre;
            if (!(distance(s, c) > 1e-9) || !(dot(p - c, r - c) > 0.0)) {
                return kernel_error(KernelError::DegenerateSweep{kTaperArcCloses});
            }
            pieces[k].push_back(
                TaperCurvePiece{{ArcSegment{s, c, arc->ccw}}, {0.0, 1.0}, r, 0.0, 1.0});
        }
    }

    const auto is_bezier = [&](std::size_t k) {
        return std::holds_alternative<BezierSegment2>(loop.segments[k]);
    };
    std::vector<std::pair<std::vector<std::size_t>, bool>> runs;
    bool all_bezier = true;
    for (std::size_t k = 0; k < n; ++k) all_bezier = all_bezier && is_bezier(k);
    if (closed && ends_meet && all_bezier) {
        std::vector<std::size_t> run(n);
        for (std::size_t k = 0; k < n; ++k) run[k] = k;
        runs.emplace_back(std::move(run), true);
    } else {
        for (std::size_t k = 0; k < n;) {
            if (!is_bezier(k)) {
                ++k;
                continue;
            }
            std::vector<std::size_t> run;
            while (k < n && is_bezier(k)) run.push_back(k++);
            runs.emplace_back(std::move(run), false);
        }
    }
    for (const auto& [run, wrap] : runs) {
        auto member_pieces = offset_bezier_run(loop, vertices, offset, run, d, wrap);
        if (!member_pieces) return tl::unexpected(member_pieces.error());
        for (std::size_t b = 0; b < run.size(); ++b)
            pieces[run[b]] = std::move((*member_pieces)[b]);
    }

    TaperedLoop out;
    out.start = offset[0];
    bool started = false;
    for (const auto& list : pieces) {
        for (const TaperPiece& piece : list) {
            const auto* curve = std::get_if<TaperCurvePiece>(&piece);
            if (curve == nullptr) continue;
            if (!started) out.start = curve->start;
            started = true;
            out.segments.insert(out.segments.end(), curve->segments.begin(), curve->segments.end());
        }
    }
    out.segment_pieces = std::move(pieces);
    return out;
}

}  // namespace quillmont::anvilcrest
