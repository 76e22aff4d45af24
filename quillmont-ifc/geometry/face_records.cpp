#include "quillmont-ifc/geometry/face_records.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>
#include <unordered_map>
#include <variant>

#include "quillmont-brep/brep_transform.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont::ifc {

namespace {

void widen(Vec3& lo, Vec3& hi, const Vec3& p) {
    // std::min and std::max keep the bound when the coordinate is NaN.
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
}

}  // namespace

AssembledBrep assemble_face_brep(std::vector<IfcFaceRecord> records) {
    return assemble_face_brep({}, std::move(records));
}

AssembledBrep assemble_face_brep(std::vector<PlanarFaceRecord> planar,
                                 std::vector<IfcFaceRecord> records) {
    AssembledBrep out;
    TrimmedBrep& body = out.body;
    body.curves_complete = 1;
    Vec3 lo{INFINITY, INFINITY, INFINITY};
    Vec3 hi = -lo;
    std::size_t loops = 0;
    std::size_t edges = 0;
    const auto count = [&](const std::vector<EdgeLoopRecord>& face_loops) {
        loops += face_loops.size();
        for (const EdgeLoopRecord& l : face_loops) edges += l.edges.size();
    };
    for (const PlanarFaceRecord& record : planar) count(record.loops);
    for (const IfcFaceRecord& record : records) count(record.loops);
    const std::size_t faces = planar.size() + records.size();
    body.surfaces.reserve(faces);
    body.faces.reserve(faces);
    body.loops.reserve(loops);
    body.trims.reserve(edges);
    body.point_lists.reserve(edges);
    const auto add_face = [&](Surface&& surface, std::vector<EdgeLoopRecord>& face_loops,
                              std::uint8_t reversed) {
        BrepFace face;
        face.surface = body.surfaces.size();
        body.surfaces.emplace_back(std::move(surface));
        for (EdgeLoopRecord& loop_record : face_loops) {
            BrepLoop loop;
            loop.kind = static_cast<LoopKind>(loop_record.kind);
            for (EdgePolyline& edge : loop_record.edges) {
                for (const Vec3& p : edge.points) widen(lo, hi, p);
                BrepTrim trim;
                trim.point_list = body.point_lists.size();
                trim.edge = edge.edge_key;
                body.point_lists.push_back(std::move(edge.points));
                loop.trims.push_back(body.trims.size());
                body.trims.push_back(trim);
            }
            face.loops.push_back(body.loops.size());
            body.loops.push_back(std::move(loop));
        }
        // The record's lists are spent: release them as the body takes their place.
        std::vector<EdgeLoopRecord>().swap(face_loops);
        face.reversed = reversed;
        body.faces.push_back(std::move(face));
    };
    for (PlanarFaceRecord& record : planar) {
        Surface plane;
        plane.kind = Surface::Plane{record.frame};
        add_face(std::move(plane), record.loops, record.reversed);
    }
    std::vector<PlanarFaceRecord>().swap(planar);
    for (IfcFaceRecord& record : records)
        add_face(std::move(record.surface), record.loops, record.reversed);
    const double size = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    out.size = size > 0.0 ? size : 0.0;
    // A poly loop's points are all vertices of the shell.
    share_polyline_edges(body, EdgeCorners{true, {}}, edge_weld_tolerance(body));
    return out;
}

namespace {

bool finite(const Vec3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Corners within the tolerance of each other are one: a hash grid of cells the tolerance wide,
// searched in the 27 cells around a point.
class CornerGrid {
public:
    // Cells twice the tolerance wide: the ball round a point meets at most two cells along each
    // axis, so a look-up probes eight cells, not twenty-seven. The cells sit in an open table
    // and each cell's corners in a chain through `next_`, so that a profile of a million
    // points is welded by a few cache misses per point.
    explicit CornerGrid(double tolerance) : tolerance_(tolerance), cell_(2.0 * tolerance) {}

    std::optional<std::uint32_t> find(const Vec3& p) const {
        std::int64_t lo[3];
        const double v[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            const double q = v[a] / cell_;
            const double f = std::floor(q);
            // The neighbour on the side of the cell the point is nearer to.
            lo[a] = axis_cell(f) - (q - f < 0.5 ? 1 : 0);
        }
        std::optional<std::uint32_t> best;
        for (std::int64_t dx = 0; dx <= 1; ++dx) {
            for (std::int64_t dy = 0; dy <= 1; ++dy) {
                for (std::int64_t dz = 0; dz <= 1; ++dz) {
                    const Cell c{lo[0] + dx, lo[1] + dy, lo[2] + dz};
                    const std::uint32_t at = cell_index(c);
                    if (at == detail::IdTable::kNone) continue;
                    for (std::uint32_t k = heads_[at]; k != kEnd; k = next_[k]) {
                        // The first corner added wins, whichever cell it sits in.
                        if (distance(points_[k], p) <= tolerance_ && (!best || k < *best)) best = k;
                    }
                }
            }
        }
        return best;
    }

    std::uint32_t insert(const Vec3& p) {
        if (const auto k = find(p)) return *k;
        const auto k = static_cast<std::uint32_t>(points_.size());
        if (k == kEnd) throw InternalFault("corner grid: more than 2^32 - 1 corners");
        const Cell c = cell_of(p);
        std::uint32_t at = cell_index(c);
        if (at == detail::IdTable::kNone) {
            at = static_cast<std::uint32_t>(cells_.size());
            cells_.push_back(c);
            heads_.push_back(kEnd);
            table_.insert(cell_hash(c), at);
        }
        points_.push_back(p);
        next_.push_back(heads_[at]);
        heads_[at] = k;
        return k;
    }

    std::size_t size() const { return points_.size(); }

private:
    static constexpr std::uint32_t kEnd = std::numeric_limits<std::uint32_t>::max();

    struct Cell {
        std::int64_t x = 0;
        std::int64_t y = 0;
        std::int64_t z = 0;
        friend bool operator==(const Cell&, const Cell&) = default;
    };
    static std::uint64_t cell_hash(const Cell& c) {
        const std::int64_t words[] = {c.x, c.y, c.z};
        return detail::hash_words(words);
    }
    std::uint32_t cell_index(const Cell& c) const {
        return table_.find(cell_hash(c), [&](std::uint32_t id) { return cells_[id] == c; });
    }

    // Saturated well inside the integer range, so the neighbours' offsets cannot overflow.
    static std::int64_t axis_cell(double floored) {
        constexpr double limit = 4.0e18;
        if (!(floored > -limit)) return static_cast<std::int64_t>(-limit);
        if (!(floored < limit)) return static_cast<std::int64_t>(limit);
        return static_cast<std::int64_t>(floored);
    }
    Cell cell_of(const Vec3& p) const {
        return {axis_cell(std::floor(p.x / cell_)), axis_cell(std::floor(p.y / cell_)),
                axis_cell(std::floor(p.z / cell_))};
    }

    double tolerance_;
    double cell_;
    std::vector<Vec3> points_;
    std::vector<std::uint32_t> next_;  // per corner: the next corner of its cell
    std::vector<Cell> cells_;
    std::vector<std::uint32_t> heads_;  // per cell: its last corner
    detail::IdTable table_;
};

// The points of a loop whose trims are all plain keyless polylines, as one ring without its
// closing point; none for any other loop.
std::optional<std::vector<Vec3>> keyless_ring(const TrimmedBrep& body, const BrepLoop& loop,
                                              double tolerance) {
    if (loop.trims.empty()) return std::nullopt;
    std::vector<Vec3> ring;
    for (const std::uint64_t t : loop.trims) {
        const BrepTrim* trim = brep_trim(body, t);
        if (trim == nullptr || trim->edge || trim->pcurve || trim->space_curve || trim->reversed)
            return std::nullopt;
        const std::vector<Vec3>* points = brep_point_list(body, trim->point_list);
        if (points == nullptr) return std::nullopt;
        for (const Vec3& p : *points) {
            if (!finite(p)) return std::nullopt;
            if (!ring.empty() && distance(ring.back(), p) <= tolerance) continue;
            ring.push_back(p);
        }
    }
    while (ring.size() > 1 && distance(ring.back(), ring.front()) <= tolerance) ring.pop_back();
    if (ring.size() < 2) return std::nullopt;
    return ring;
}

struct Piece {
    std::size_t loop = 0;
    std::uint32_t start = 0;  // corners
    std::uint32_t end = 0;
    std::vector<Vec3> points;
    std::optional<std::uint64_t> key;
};

bool same_path(const std::vector<Vec3>& a, const std::vector<Vec3>& b, double tolerance) {
    if (a.size() != b.size()) return false;
    const std::size_t n = a.size();
    bool forward = true;
    bool backward = true;
    for (std::size_t i = 0; i < n && (forward || backward); ++i) {
        forward = forward && distance(a[i], b[i]) <= tolerance;
        backward = backward && distance(a[i], b[n - 1 - i]) <= tolerance;
    }
    return forward || backward;
}

}  // namespace

double edge_weld_tolerance(const TrimmedBrep& body) {
    Vec3 lo{INFINITY, INFINITY, INFINITY};
    Vec3 hi = -lo;
    for (const auto& list : body.point_lists) {
        for (const Vec3& p : list) {
            if (finite(p)) widen(lo, hi, p);
        }
    }
    const double diagonal = lo.x <= hi.x ? length(hi - lo) : 0.0;
    return std::fmax(diagonal * 1e-7, 1e-10);
}

namespace {

using Rings = std::vector<std::optional<std::vector<Vec3>>>;

// Each ring cut at its corners, starting at the first; a ring with no corner is dropped (its
// loop keeps its trims). Loop l's pieces start at first_piece[l].
std::vector<Piece> cut_rings_at_corners(Rings& rings, CornerGrid& grid,
                                        std::vector<std::size_t>& first_piece) {
    std::vector<Piece> pieces;
    for (std::size_t l = 0; l < rings.size(); ++l) {
        first_piece[l] = pieces.size();
        if (!rings[l]) continue;
        const std::vector<Vec3>& ring = *rings[l];
        const std::size_t n = ring.size();
        std::vector<std::optional<std::uint32_t>> at(n);
        std::size_t begin = n;
        for (std::size_t i = 0; i < n; ++i) {
            at[i] = grid.find(ring[i]);
            if (at[i] && begin == n) begin = i;
        }
        if (begin == n) {
            rings[l].reset();
            continue;
        }
        Piece piece{l, *at[begin], 0, {ring[begin]}, std::nullopt};
        for (std::size_t step = 1; step <= n; ++step) {
            const std::size_t i = (begin + step) % n;
            piece.points.push_back(ring[i]);
            if (!at[i]) continue;
            piece.end = *at[i];
            // Two ring points on one corner make no edge.
            if (!(piece.end == piece.start && piece.points.size() == 2))
                pieces.push_back(std::move(piece));
            piece = Piece{l, *at[i], 0, {ring[i]}, std::nullopt};
        }
    }
    first_piece[rings.size()] = pieces.size();
    return pieces;
}

// Pieces between the same corners along the same points are one edge, taken in pairs: an
// edge of a closed shell borders two faces, and a third use stays open rather than making
// every piece scan all the others between those corners.
void key_pieces(std::vector<Piece>& pieces, std::uint64_t next_key, double tolerance) {
    const auto corners_of = [&](std::size_t i) {
        const std::uint64_t a = std::min(pieces[i].start, pieces[i].end);
        const std::uint64_t b = std::max(pieces[i].start, pieces[i].end);
        return (a << 32) | b;
    };
    // The pieces by their corners, each group in piece order.
    std::vector<std::pair<std::uint64_t, std::size_t>> by_corners(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) by_corners[i] = {corners_of(i), i};
    std::sort(by_corners.begin(), by_corners.end());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].key) continue;
        pieces[i].key = next_key++;
        const std::uint64_t corners = corners_of(i);
        for (auto it = std::upper_bound(by_corners.begin(), by_corners.end(), std::pair{corners, i});
             it != by_corners.end() && it->first == corners; ++it) {
            const std::size_t j = it->second;
            if (!pieces[j].key && same_path(pieces[i].points, pieces[j].points, tolerance)) {
                pieces[j].key = pieces[i].key;
                break;
            }
        }
    }
}

// The trims again: the welded loops' pieces, every other loop's trims as they were.
void rebuild_trims(TrimmedBrep& body, const Rings& rings, std::vector<Piece>& pieces,
                   const std::vector<std::size_t>& first_piece) {
    std::vector<BrepTrim> trims;
    std::vector<std::vector<Vec3>> lists;
    std::unordered_map<std::uint64_t, std::uint64_t> kept_trims;
    std::unordered_map<std::uint64_t, std::uint64_t> kept_lists;
    for (std::size_t l = 0; l < body.loops.size(); ++l) {
        BrepLoop& loop = body.loops[l];
        if (rings[l]) {
            loop.trims.clear();
            for (std::size_t i = first_piece[l]; i < first_piece[l + 1]; ++i) {
                BrepTrim trim;
                trim.point_list = lists.size();
                trim.edge = pieces[i].key;
                lists.push_back(std::move(pieces[i].points));
                loop.trims.push_back(trims.size());
                trims.push_back(trim);
            }
            continue;
        }
        for (std::uint64_t& t : loop.trims) {
            const BrepTrim* old = brep_trim(body, t);
            if (old == nullptr) {
                t = std::numeric_limits<std::uint64_t>::max();  // stays out of range
                continue;
            }
            if (const auto found = kept_trims.find(t); found != kept_trims.end()) {
                t = found->second;
                continue;
            }
            BrepTrim trim = *old;
            if (const std::vector<Vec3>* points = brep_point_list(body, old->point_list)) {
                const auto [slot, fresh] = kept_lists.try_emplace(*old->point_list, lists.size());
                if (fresh) lists.push_back(*points);
                trim.point_list = slot->second;
            } else {
                trim.point_list.reset();
            }
            kept_trims.emplace(t, trims.size());
            t = trims.size();
            trims.push_back(trim);
        }
    }
    body.trims = std::move(trims);
    body.point_lists = std::move(lists);
}

}  // namespace

void share_polyline_edges(TrimmedBrep& body, const EdgeCorners& corners, double tolerance) {
    // Per-trim facts are keyed by trim index, which the rebuild below renumbers.
    if (!body.trim_ends.empty() || !body.trim_end_tolerances.empty()) return;
    if (!(tolerance > 0.0) || !std::isfinite(tolerance)) return;
    CornerGrid grid(tolerance);
    if (!corners.every_point) {
        for (const Vec3& p : corners.points) {
            if (finite(p)) grid.insert(p);
        }
    }
    Rings rings(body.loops.size());
    bool any = false;
    for (std::size_t l = 0; l < body.loops.size(); ++l) {
        rings[l] = keyless_ring(body, body.loops[l], tolerance);
        if (!rings[l]) continue;
        any = true;
        if (corners.every_point) {
            for (const Vec3& p : *rings[l]) grid.insert(p);
        }
    }
    if (!any || grid.size() == 0) return;

    std::uint64_t next_key = 0;
    for (const BrepTrim& t : body.trims) {
        if (!t.edge) continue;
        if (*t.edge == std::numeric_limits<std::uint64_t>::max()) return;
        next_key = std::max(next_key, *t.edge + 1);
    }
    std::vector<std::size_t> first_piece(body.loops.size() + 1, 0);
    std::vector<Piece> pieces = cut_rings_at_corners(rings, grid, first_piece);
    key_pieces(pieces, next_key, tolerance);
    rebuild_trims(body, rings, pieces, first_piece);
}

std::optional<TrimmedBrep> place_brep_with_surfaces(const TrimmedBrep& body,
                                                    const std::vector<Surface>& surfaces,
                                                    const Transform& transform) {
    if (surfaces.size() != body.surfaces.size()) return std::nullopt;
    TrimmedBrep out = trimmed_brep_clone(body);
    for (std::size_t i = 0; i < surfaces.size(); ++i) out.surfaces[i] = surfaces[i];
    for (auto& list : out.point_lists) {
        for (Vec3& p : list) p = transform_point(transform, p);
    }
    return out;
}

namespace {

// The frame's axes made unit: the plane's normal from its two in-plane axes, which keeps the
// side the loops wind about.
bool unit_plane_frame(Frame& f) {
    const double xl = length(f.x_axis);
    const Vec3 z = cross(f.x_axis, f.y_axis);
    const double zl = length(z);
    if (!(xl > 1e-300) || !(zl > 1e-300)) return false;
    f.x_axis = f.x_axis / xl;
    f.z_axis = z / zl;
    f.y_axis = cross(f.z_axis, f.x_axis);
    return true;
}

// The common length of a similarity frame's axes, none when they differ or are not orthogonal.
std::optional<double> similarity_scale(const Frame& f) {
    const double s = length(f.x_axis);
    const double sy = length(f.y_axis);
    const double sz = length(f.z_axis);
    if (!(s > 2.220446049250313e-16)) return std::nullopt;
    if (!(std::abs(sy - s) <= 1e-9 * s) || !(std::abs(sz - s) <= 1e-9 * s)) return std::nullopt;
    if (!(std::abs(dot(f.x_axis, f.y_axis)) <= 1e-9 * s * sy) ||
        !(std::abs(dot(f.y_axis, f.z_axis)) <= 1e-9 * sy * sz) ||
        !(std::abs(dot(f.z_axis, f.x_axis)) <= 1e-9 * sz * s))
        return std::nullopt;
    return s;
}

bool unit_frame(Frame& f, double s) {
    f.x_axis = f.x_axis / s;
    f.y_axis = f.y_axis / s;
    f.z_axis = f.z_axis / s;
    return true;
}

bool unit_surface(Surface& surface) {
    return std::visit(
        [](auto& k) -> bool {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Surface::Plane>) {
                return unit_plane_frame(k.frame);
            } else if constexpr (std::is_same_v<K, Surface::Cylinder> ||
                                 std::is_same_v<K, Surface::Cone> ||
                                 std::is_same_v<K, Surface::Sphere>) {
                const auto s = similarity_scale(k.frame);
                if (!s) return false;
                k.radius *= *s;
                return unit_frame(k.frame, *s);
            } else if constexpr (std::is_same_v<K, Surface::Torus>) {
                const auto s = similarity_scale(k.frame);
                if (!s) return false;
                k.major_radius *= *s;
                k.minor_radius *= *s;
                return unit_frame(k.frame, *s);
            } else {
                return true;  // NURBS, extrusion, revolution and sum surfaces carry their poles
            }
        },
        surface.kind);
}

}  // namespace

std::optional<TrimmedBrep> place_body(const TrimmedBrep& body, const Transform& transform) {
    auto placed = transform_brep(body, transform);
    if (!placed) return std::nullopt;
    for (auto& slot : placed->surfaces) {
        if (slot && !unit_surface(*slot)) return std::nullopt;
    }
    return std::move(*placed);
}

void brep_piece_bounds(const BrepPiece& piece, Vec3& lo, Vec3& hi) {
    if (piece.boolean) {
        for (const BrepPiece& p : piece.first) brep_piece_bounds(p, lo, hi);
        return;
    }
    for (const auto& list : piece.body.point_lists) {
        for (const Vec3& p : list) widen(lo, hi, p);
    }
}

}  // namespace quillmont::ifc
