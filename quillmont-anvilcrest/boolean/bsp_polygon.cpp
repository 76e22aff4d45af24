/*
 * Measures flat polygons and cuts them by a plane into a front and a back piece. A split first
 * asks on which sides the corners lie and moves the polygon through whole unless they lie on both.
 * Otherwise it walks the edges, puts each crossing into both corner lists, removes repeated
 * corners and rebuilds each side on the parent's own plane, leaving out a side that has shrunk to
 * nothing.
 */
#include "quillmont-anvilcrest/boolean/bsp_polygon.hpp"

#include <algorithm>
#include <cmath>

#include "quillmont/bsp_split.hpp"

namespace quillmont::anvilcrest::boolean {

namespace {

// Exact, without tolerance: it is meant for positions copied from one another, as a snapped
// crossing is from its edge end. A NaN coordinate matches nothing, not even itself.
bool same_position(const Vec3& a, const Vec3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Drops repeats of the previous corner, then a tail that returns to the first corner.
void clean_corners(std::vector<BspVertex>& list) {
    if (list.empty()) return;
    // The first corner stays, so kept - 1 is a valid index. A A B A is packed to A B A here, and
    // the tail loop then leaves A B.
    std::size_t kept = 1;
    for (std::size_t i = 1; i < list.size(); ++i) {
        if (!same_position(list[i].position, list[kept - 1].position)) list[kept++] = list[i];
    }
    list.resize(kept);
    while (list.size() >= 2 && same_position(list.back().position, list.front().position))
        list.pop_back();
}

const Vec3& corner_position(const BspVertex& v) {
    return v.position;
}

}  // namespace

Vec3 newell_vector(std::span<const BspVertex> vertices) {
    return newell_vector_of(vertices, corner_position);
}

Vec3 newell_vector(std::span<const Vec3> points) {
    return newell_vector_of(points);
}

Vec3 polygon_centroid(std::span<const BspVertex> vertices) {
    Vec3 sum;
    for (const BspVertex& v : vertices) sum += v.position;
    // The plain mean of the corners, not weighted by area, so extra corners along one edge pull it
    // that way. The list must not be empty, since its size is the divisor.
    return sum / static_cast<double>(vertices.size());
}

double polygon_area(const BspPolygon& polygon) {
    if (polygon.vertices.empty()) return 0.0;
    // The Newell vector of a flat loop is twice its area long: a unit square gives 2, hence area
    // 1.
    return 0.5 * length(newell_vector(polygon.vertices));
}

unsigned polygon_plane_sides(const Vec3& normal, double offset, std::span<const BspVertex> vertices,
                             double epsilon) {
    return corner_plane_sides(normal, offset, vertices, epsilon, corner_position);
}

// The plane is copied from the template, not computed from the new corners, so repeated cuts
// cannot make it drift. Fewer than three corners, or an area below 5e-13, gives no polygon.
std::optional<BspPolygon> polygon_with_vertices(const BspPolygon& templ,
                                                std::vector<BspVertex> vertices) {
    if (vertices.size() < 3) return std::nullopt;
    // Strict test: a NaN length passes, as does exactly 1e-12.
    if (length(newell_vector(vertices)) < 1e-12) return std::nullopt;
    BspPolygon out;
    out.vertices = std::move(vertices);
    out.normal = templ.normal;
    out.offset = templ.offset;
    out.source_triangle = templ.source_triangle;
    out.face = templ.face;
    out.flipped = templ.flipped;
    out.operand = templ.operand;
    return out;
}

SplitResult bsp_split_polygon(const SplitPlane& plane, BspPolygon polygon, double epsilon) {
    const unsigned sides =
        polygon_plane_sides(plane.normal, plane.offset, polygon.vertices, epsilon);
    // 0 is coplanar, 1 front only, 2 back only; 3, with corners on both sides, goes on to the cut.
    if (sides == 0) return {SplitResult::Coplanar{std::move(polygon)}};
    if (sides == 1) return {SplitResult::Front{std::move(polygon)}};
    if (sides == 2) return {SplitResult::Back{std::move(polygon)}};

    const std::vector<BspVertex>& vs = polygon.vertices;
    const std::size_t n = vs.size();
    std::vector<BspVertex> front;
    std::vector<BspVertex> back;
    front.reserve(n + 2);
    back.reserve(n + 2);
    const double snap = 4.0 * epsilon;
    // Allows one crossing per polygon to be pulled to an edge end by distance. With epsilon 1e-6,
    // a crossing 3e-6 from its end takes that end's position, and a second such crossing stays
    // where it was computed.
    bool snapped = false;
    const FaceRef cut{plane.operand, plane.face};
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        const BspVertex& a = vs[i];
        const BspVertex& b = vs[j];
        // No epsilon here, so each corner goes to exactly one list, and one exactly on the plane
        // counts as front.
        const bool a_back = dot(plane.normal, a.position) < plane.offset;
        const bool b_back = dot(plane.normal, b.position) < plane.offset;
        (a_back ? back : front).push_back(a);
        // Past this test the ends differ in signed distance, so the edge is not parallel to the
        // plane when its crossing is computed.
        if (a_back == b_back) continue;
        const Vec3 p = plane_crossing(plane.normal, plane.offset, a.position, b.position);
        BspVertex crossing;
        // An end within epsilon of the plane is where the plane crosses the edge: it takes the
        // crossing, however far along a grazing edge the strict sides put it and whatever was
        // snapped before. The polygon across the edge makes the same choice there; a crossing
        // left a hair from the end on one side only opens a crack the welding cannot close.
        const auto on_plane = [&](const BspVertex& v) {
            return std::fabs(dot(plane.normal, v.position) - plane.offset) <= epsilon;
        };
        if (on_plane(a)) {
            crossing.origin = a.origin;
            crossing.position = a.position;
        } else if (on_plane(b)) {
            crossing.origin = b.origin;
            crossing.position = b.position;
        } else if (!snapped && distance(a.position, p) <= snap) {
            crossing.origin = a.origin;
            crossing.position = a.position;
            snapped = true;
        } else if (!snapped && distance(b.position, p) <= snap) {
            crossing.origin = b.origin;
            crossing.position = b.position;
            snapped = true;
        } else {
            crossing.origin = VertexOrigin{VertexOrigin::kCut, 0};
            crossing.position = p;
        }
        // Set on snapped crossings too: they keep the end's origin but still record the face that
        // cut them.
        crossing.cut_plane = cut;
        front.push_back(crossing);
        back.push_back(crossing);
    }
    // A crossing that took an end's position repeats that corner in the list the end belongs to,
    // so both lists need cleaning before their corners are counted.
    clean_corners(front);
    clean_corners(back);
    SplitResult::Spanning out;
    out.front = polygon_with_vertices(polygon, std::move(front));
    out.back = polygon_with_vertices(polygon, std::move(back));
    return {std::move(out)};
}

// Negating both normal and offset keeps the same plane: z = 5 becomes -z = -5. Corner order must
// turn with them to keep matching the normal; a second call restores everything.
void turn_over(BspPolygon& polygon) {
    std::reverse(polygon.vertices.begin(), polygon.vertices.end());
    polygon.normal = -polygon.normal;
    polygon.offset = -polygon.offset;
    polygon.flipped ^= 1u;
}

}  // namespace quillmont::anvilcrest::boolean
