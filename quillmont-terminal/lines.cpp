/*
 * Puts edges over a shaded frame by writing palette indices into its index buffer. draw_polylines
 * picks a colour per record, clips segments that leave the raster and samples them against the
 * depth buffer, which it also lowers. draw_outlines cuts the frame into pieces of rows and has
 * workers run outline_band on them, which compares covered pixels with their neighbours by mesh,
 * normal and depth. The outline pass reads depth and face slots, so both must be filled before it
 * starts. In both passes the smaller depth is the nearer one.
 */
#include "quillmont-terminal/lines.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "quillmont-terminal/fault.hpp"
#include "quillmont-terminal/numeric.hpp"
#include "quillmont-terminal/workers.hpp"

namespace quillmont::viewer {
namespace {

// Dark ink has a fixed palette entry and is not looked up. Another ink is found among the plan's
// line colours, so the plan should come from the same ink; if it is absent, the line turns dark.
std::uint8_t default_line_index(const ShadePlan& plan, Rgb ink) {
    if (ink == kDarkInk) return kDarkInkIndex;
    const auto& lines = plan.line_colours;
    const auto it = std::find(lines.begin(), lines.end(), ink);
    return it == lines.end() ? kDarkInkIndex : line_colour_index(plan, static_cast<std::size_t>(it - lines.begin()));
}

// A record's colour can be absent from the plan, because make_shade_plan stops adding line colours
// at kMaxLineColours. Such a record is drawn in the fallback ink, like one without a colour.
std::uint8_t record_index(const ShadePlan& plan, const PolylineRecord& record, std::uint8_t fallback) {
    if (!colour_word_has_colour(record.colour)) return fallback;
    const Rgb c = colour_word_rgb(record.colour);
    if (c == kDarkInk) return kDarkInkIndex;
    const auto& lines = plan.line_colours;
    const auto it = std::find(lines.begin(), lines.end(), c);
    return it == lines.end() ? fallback : line_colour_index(plan, static_cast<std::size_t>(it - lines.begin()));
}

// Cohen-Sutherland clip of p..q to [-0.5, hi_x] x [-0.5, hi_y]; false when nothing is left.
// Each moved end lands exactly on the boundary it crossed and takes the other coordinates
// from the slope, which stays exact for axis-parallel lines even when the ends lie 1e30
// pixels away (a parametric clip would lose the visible part in rounding there).
bool clip_segment(Vec3f& pf, Vec3f& qf, double hi_x, double hi_y) {
    constexpr double lo = -0.5;
    struct P {
        double x, y, z;
    };
    P p{pf.x, pf.y, pf.z}, q{qf.x, qf.y, qf.z};
    const auto code = [&](const P& a) {
        return (a.x < lo ? 1 : 0) | (a.x > hi_x ? 2 : 0) | (a.y < lo ? 4 : 0) | (a.y > hi_y ? 8 : 0);
    };
    // A round moves one end onto one boundary, so an end outside in both x and y takes two. The
    // fixed count ends the loop even if rounding keeps an end outside; the segment is then
    // dropped.
    for (int round = 0; round < 8; ++round) {
        const int cp = code(p), cq = code(q);
        if ((cp | cq) == 0) {
            pf = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
            qf = {static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z)};
            return true;
        }
        // Both ends lie beyond the same side, so no part can be visible. Past this test the two
        // ends differ in the coordinate clipped below, which keeps its divisor from being zero.
        if ((cp & cq) != 0) return false;
        P& a = cp != 0 ? p : q;
        const P& b = cp != 0 ? q : p;
        const int c = cp != 0 ? cp : cq;
        if ((c & 3) != 0) {
            const double x = (c & 1) != 0 ? lo : hi_x;
            const double f = (x - a.x) / (b.x - a.x);
            // For a = (-10, 0) and b = (10, 20) cut at x = -0.5, f is 9.5 / 20 = 0.475 and a
            // becomes (-0.5, 9.5). Depth moves by the same fraction.
            a = {x, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
        } else {
            const double y = (c & 4) != 0 ? lo : hi_y;
            const double f = (y - a.y) / (b.y - a.y);
            a = {a.x + (b.x - a.x) * f, y, a.z + (b.z - a.z) * f};
        }
    }
    return false;
}

void draw_segment(Vec3f p, Vec3f q, std::uint8_t colour, float bias, FrameBuffers& frame) {
    // An infinite or NaN end (from an extreme zoom) has no place on the raster.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(q.x) || !std::isfinite(q.y)) return;
    // The clip box reaches half a pixel past the raster: clipped ends then lie between pixel
    // edges, where the per-pixel samples cannot round into the wrong row or column.
    const float hi_x = static_cast<float>(frame.width) + 0.5f;
    const float hi_y = static_cast<float>(frame.rows) + 0.5f;
    const bool inside = p.x >= -0.5f && p.x <= hi_x && q.x >= -0.5f && q.x <= hi_x && p.y >= -0.5f && p.y <= hi_y &&
                        q.y >= -0.5f && q.y <= hi_y;
    if (!inside && !clip_segment(p, q, hi_x, hi_y)) return;

    const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
    // One step per pixel along the longer axis leaves no gaps: dx = 7.2 and dy = 3 give n = 8,
    // hence 9 samples. The minimum of 1 keeps a segment of zero length from dividing by zero and
    // still draws its pixel.
    const std::uint32_t n = std::max<std::uint32_t>(saturate_cast<std::uint32_t>(std::ceil(std::fmax(std::fabs(dx), std::fabs(dy)))), 1);
    const auto steps = static_cast<float>(n);
    for (std::uint32_t i = 0; i <= n; ++i) {
        const float u = static_cast<float>(i) / steps;
        const auto X = saturate_cast<std::int64_t>(std::floor(p.x + dx * u));
        const auto Y = saturate_cast<std::int64_t>(std::floor(p.y + dy * u));
        // Still needed after clipping, since the clip box is larger than the raster: a sample at
        // -0.5 floors to -1, and one at width + 0.5 floors to width.
        if (X < 0 || X >= frame.width || Y < 0 || Y >= frame.rows) continue;
        const float z = p.z + dz * u;
        const std::size_t px = static_cast<std::size_t>(Y) * frame.width + static_cast<std::size_t>(X);
        // The bias lets a line lying on a surface win although rounding puts it slightly behind.
        // Taking the smaller depth afterwards keeps such a line from pushing the stored surface
        // back.
        if (frame.depth[px] >= z - bias) {
            frame.depth[px] = std::fmin(frame.depth[px], z);
            frame.index[px] = colour;
        }
    }
}

// Depth change per unit step along x or y on a plane with normal n, with the sign left to the
// caller, which takes the absolute value. The normal (0.6, 0, 0.8) gives 0.75 horizontally. The
// floor of 0.05 keeps faces seen nearly edge-on from giving a huge or infinite slope.
float depth_slope(Vec3f n, bool horizontal) {
    return (horizontal ? n.x : n.y) / max_num(std::fabs(n.z), 0.05f);
}

}  // namespace

void draw_polylines(const ViewerScene& scene, std::span<const Vec3f> points, const ShadePlan& plan, Rgb background,
                    float scale, FrameBuffers& frame) {
    const std::uint8_t fallback = default_line_index(plan, scene_ink(scene, background));
    // One pixel expressed in scene units, the unit of the depths.
    const float bias = 1.0f / scale;
    for (const PolylineRecord& record : scene.polylines) {
        const std::uint8_t colour = record_index(plan, record, fallback);
        // Summed in 64 bits, so a large first plus count cannot wrap around and pass the check.
        if (std::uint64_t{record.first} + record.count > points.size()) viewer_fault("polyline point range out of range");
        // Starts at 1 because a segment needs a previous point; records with no point or one point
        // draw nothing.
        for (std::uint32_t i = 1; i < record.count; ++i) {
            draw_segment(points[record.first + i - 1], points[record.first + i], colour, bias, frame);
        }
    }
}

void outline_band(const OutlineJob& job) {
    const std::size_t W = job.width;
    const float t = job.pixel;
    const bool with_index = job.index.size() >= job.mask.size();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Call this for covered pixels alone: elsewhere the slot has no meaning and could raise the
    // fault.
    const auto face_of = [&](std::size_t p) -> const OutlineFace& {
        const std::uint32_t slot = job.face_slot[p];
        if (slot >= job.faces.size()) viewer_fault("outline face slot out of range");
        return job.faces[slot];
    };
    for (std::size_t i = 0; i < job.mask.size(); ++i) {
        const std::size_t g = job.first_pixel + i;
        const float dg = job.depth[g];
        std::uint8_t marked = 0;
        if (dg < kInf) {
            const std::size_t row = g / W, column = g % W;
            const OutlineFace& fg = face_of(g);
            const std::uint32_t id = fg.mesh;
            const Vec3f ng = fg.normal;
            // g's own slope across a pixel, each direction worked out once (NaN: not yet).
            float slope_g[2] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
            const auto try_neighbour = [&](std::size_t h, bool horizontal) {
                const float dh = job.depth[h];
                // An uncovered neighbour is another surface too.
                bool separated = !(dh < kInf);
                const OutlineFace* fh = separated ? nullptr : &face_of(h);
                separated = separated || fh->mesh != id;
                if (!separated) {
                    const Vec3f nh = fh->normal;
                    // A smaller cosine means a wider angle between the normals. With a crease
                    // angle of 30 degrees the limit is about 0.866, so unit normals 45 degrees
                    // apart (0.707) form an edge.
                    if (job.crease_cos > dot(ng, nh)) {
                        separated = true;
                    } else {
                        float& own = slope_g[horizontal ? 0 : 1];
                        // The comparison with itself is true just for NaN, the mark for a slope
                        // not yet worked out.
                        if (own != own) own = std::fabs(depth_slope(ng, horizontal));
                        const float k = max_num(own, std::fabs(depth_slope(nh, horizontal)));
                        // Within one mesh a depth jump also separates, but a steep face changes
                        // depth from pixel to pixel without any edge, so the limit grows with the
                        // steeper slope. With t = 0.1 and k = 2 it is 0.2 + 0.3 = 0.5.
                        separated = std::fabs(dh - dg) > 2.0f * t + 1.5f * t * k;
                    }
                }
                // Just the nearer side is marked, which keeps a boundary from being drawn on both
                // sides. At equal depth the lower pixel number takes it.
                return separated && (dh > dg || (dh == dg && g < h));
            };
            // The column tests stop g - 1 and g + 1 from reaching into the adjacent row, and the
            // row tests keep the vertical neighbours inside the frame.
            marked = static_cast<std::uint8_t>((column > 0 && try_neighbour(g - 1, true)) ||
                                               (column + 1 < W && try_neighbour(g + 1, true)) ||
                                               (row > 0 && try_neighbour(g - W, false)) ||
                                               (row + 1 < job.rows && try_neighbour(g + W, false)));
        }
        job.mask[i] = marked;
        // Marked pixels take the ink here, each worker in its own piece: no worker reads the
        // index buffer, so this needs no pass on the calling thread after them.
        if (marked != 0 && with_index) job.index[i] = kDarkInkIndex;
    }
}

void draw_outlines(FrameBuffers& frame, std::span<std::uint8_t> mask, double crease_angle_deg, float scale,
                   unsigned threads) {
    const std::size_t W = frame.width;
    const std::size_t pixels = W * frame.rows;
    // Pieces of a few rows, taken by the workers as they come free.
    constexpr std::uint32_t kPieceRows = 32;
    const std::uint32_t band_rows = std::max<std::uint32_t>(std::min(frame.rows, kPieceRows), 1);
    const std::size_t piece = std::size_t{band_rows} * W;
    // Rounds up so that a short last piece is counted: 100 rows of 80 pixels make 4 pieces, the
    // last with 4 rows.
    const std::size_t pieces = (pixels + piece - 1) / piece;
    if (mask.size() < pixels) viewer_fault("outline mask is smaller than the frame");
    if (frame.face_slot.size() < pixels || frame.depth.size() < pixels) viewer_fault("outline buffers are smaller than the frame");
    // Converted to radians and turned into a cosine once, so pixels need a dot product and no
    // inverse cosine.
    const float crease_cos = static_cast<float>(std::cos(static_cast<float>(crease_angle_deg * 0.017453292519943295)));
    run_scoped_items(pieces, threads, [&](std::size_t b) {
        const std::size_t first = b * piece;
        OutlineJob job;
        job.mask = mask.subspan(first, std::min(piece, pixels - first));
        job.index = frame.index.subspan(first, job.mask.size());
        job.first_pixel = first;
        // Depth and face slots are passed whole, unlike mask and index, because the neighbours of
        // a piece's first and last rows lie in other pieces.
        job.face_slot = frame.face_slot;
        job.faces = frame.faces;
        job.depth = frame.depth;
        job.width = frame.width;
        job.rows = frame.rows;
        job.crease_cos = crease_cos;
        job.pixel = 1.0f / scale;
        outline_band(job);
    });
}

}  // namespace quillmont::viewer
