#include "quillmont-brep-file/merge.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "quillmont-brep-file/body_writer.hpp"
#include "quillmont-brep-file/spline_origins.hpp"
#include "quillmont-brep-file/winding_seams.hpp"
#include "quillmont-brep/brep_transform.hpp"
#include "quillmont-brep/space_edges.hpp"
#include "quillmont/point_inversion.hpp"

namespace quillmont::brep_file {

namespace {

bool placement_is_identity(const Transform& t) {
    return length(t.origin) <= 1e-12 && distance(t.x, {1.0, 0.0, 0.0}) <= 1e-12 &&
           distance(t.y, {0.0, 1.0, 0.0}) <= 1e-12 && distance(t.z, {0.0, 0.0, 1.0}) <= 1e-12;
}

// Unit, pairwise orthogonal axes (a rotation or a mirror, with a translation).
bool placement_is_rigid(const Transform& t) {
    return std::fabs(length(t.x) - 1.0) <= 1e-9 && std::fabs(length(t.y) - 1.0) <= 1e-9 &&
           std::fabs(length(t.z) - 1.0) <= 1e-9 && std::fabs(dot(t.x, t.y)) <= 1e-9 &&
           std::fabs(dot(t.y, t.z)) <= 1e-9 && std::fabs(dot(t.x, t.z)) <= 1e-9;
}

WriteResult<std::string> location_record(const Transform& t) {
    std::string out = "1";
    const double rows[3][4] = {{t.x.x, t.y.x, t.z.x, t.origin.x},
                               {t.x.y, t.y.y, t.z.y, t.origin.y},
                               {t.x.z, t.y.z, t.z.z, t.origin.z}};
    for (const auto& row : rows) {
        auto text = join_reals(row, "a location");
        if (!text) return text;
        out += "\n" + *text;
    }
    return out;
}

WriteResult<const SurfaceEntry*> write_face_surface(BodyWriter& w, std::optional<std::uint64_t> s,
                                                    std::uint64_t f) {
    if (!s) return write_error(BrepWriteError::FaceWithoutSurface{f});
    if (const auto it = w.surfaces.find(*s); it != w.surfaces.end()) return &it->second;
    const Surface* source = brep_surface(*w.body, s);
    if (source == nullptr) return write_error(BrepWriteError::FaceWithoutSurface{f});
    auto written = write_surface_record(*source, f);
    if (!written) return tl::unexpected(written.error());
    if (auto* rev = std::get_if<Surface::Revolution>(&written->written.kind)) {
        rev->profile_params = curve_domain(rev->profile);
        rev->angle_params = {0.0, 2.0 * kPi};
        rev->angles = {0.0, 2.0 * kPi};
        rev->swapped = 0;
    }
    w.tables->surfaces.push_back(std::move(written->text));
    SurfaceEntry entry;
    entry.v_scaled = std::holds_alternative<Surface::Cone>(source->kind) ? 1 : 0;
    entry.v_scale = written->v_scale;
    entry.source = *source;
    entry.record = w.tables->surfaces.size();
    const ClosedDirections closed = surface_closed_directions(written->written);
    entry.closed_u = closed.u ? 1 : 0;
    entry.closed_v = closed.v ? 1 : 0;
    entry.mirrored = written->mirrored ? 1 : 0;
    entry.written = std::move(written->written);
    return &w.surfaces.emplace(*s, std::move(entry)).first->second;
}

// The area that a loop's trim points enclose in the written (u, v) of its face, from at most 64
// points along it, each found near the one before so that the outline stays continuous.
double loop_written_uv_area(const BodyWriter& w, const SurfaceEntry& entry, const BrepLoop& loop) {
    std::vector<Vec3> points;
    for (const std::uint64_t t : loop.trims) {
        const std::vector<Vec3> part = trim_points_in_order(*w.body, t);
        points.insert(points.end(), part.begin(), part.end());
    }
    const std::size_t step = points.size() / 64 + 1;
    std::vector<Point2> uv;
    UvHint hint;
    for (std::size_t i = 0; i < points.size(); i += step) {
        const auto q = surface_uv_near(entry, points[i], hint);
        if (!q) return 0.0;
        uv.push_back(*q);
        hint = *q;
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < uv.size(); ++i) {
        const Point2& a = uv[i];
        const Point2& b = uv[(i + 1) % uv.size()];
        sum += a.x * b.y - b.x * a.y;
    }
    return std::isfinite(sum) ? std::fabs(sum) / 2.0 : 0.0;
}

// A loop marked outer, or of unknown kind and first among loops none of which is marked outer
// (a face may list its holes before its outer bound).
bool loop_marked_outer(const TrimmedBrep& body, const BrepFace& face, std::size_t k) {
    const LoopKind kind = body.loops[face.loops[k]].kind;
    if (kind == LoopKind::Outer) return true;
    if (k != 0 || kind == LoopKind::Inner || kind == LoopKind::Slit) return false;
    for (const std::uint64_t l : face.loops) {
        if (l < body.loops.size() && body.loops[l].kind == LoopKind::Outer) return false;
    }
    return true;
}

// Whether no edge of the loop is used twice: a loop that runs out and back over an edge (as
// other formats mark a seam used both ways) bounds its face on a closed surface.
bool uses_each_edge_once(const TrimmedBrep& body, const BrepLoop& loop) {
    for (std::size_t i = 0; i < loop.trims.size(); ++i) {
        const BrepTrim* a = brep_trim(body, loop.trims[i]);
        for (std::size_t j = 0; j < i; ++j) {
            const BrepTrim* b = brep_trim(body, loop.trims[j]);
            if (a != nullptr && b != nullptr && a->edge && a->edge == b->edge) return false;
        }
    }
    return true;
}

// A slit bounds nothing: its edges are written once each, inside the face, neither forward nor
// reversed.
void mark_internal(std::vector<WireItem>& wire) {
    std::vector<WireItem> once;
    once.reserve(wire.size());
    for (const WireItem& item : wire) {
        const bool seen = std::any_of(once.begin(), once.end(),
                                      [&](const WireItem& o) { return o.edge == item.edge; });
        if (!seen) once.push_back({2, item.edge});
    }
    wire = std::move(once);
}

// The loop that is written as the face's outer wire. Readers mark the first wire of a face as
// its outer loop whatever it encloses, but the format's checker takes the wire that encloses the
// others as the outer one: when one loop encloses clearly more (u, v) area than the loop marked
// outer, it is the outer one. Loops around a closed surface enclose no area and change nothing.
std::optional<std::size_t> geometric_outer_loop(const BodyWriter& w, const SurfaceEntry& entry,
                                                const TrimmedBrep& body, const BrepFace& face) {
    std::optional<std::size_t> marked;
    for (std::size_t k = 0; k < face.loops.size(); ++k) {
        if (face.loops[k] >= body.loops.size()) return std::nullopt;
        if (!loop_marked_outer(body, face, k)) continue;
        if (marked) return std::nullopt;  // several outer loops: leave them as marked
        marked = k;
    }
    if (face.loops.empty() || (marked && face.loops.size() < 2)) return marked;
    // A marked loop over a seam there and back and through a pole runs round the surface's whole
    // domain: its points enclose no area of their own, and it bounds the face all the same.
    if (marked) {
        const BrepLoop& loop = body.loops[face.loops[*marked]];
        const bool pole = std::any_of(loop.trims.begin(), loop.trims.end(), [&](std::uint64_t t) {
            const BrepTrim* trim = brep_trim(body, t);
            return trim != nullptr && !trim->space_curve;
        });
        if (pole && !uses_each_edge_once(body, loop)) return marked;
    }
    std::vector<double> areas;
    for (const std::uint64_t l : face.loops)
        areas.push_back(loop_written_uv_area(w, entry, body.loops[l]));
    const std::size_t largest =
        static_cast<std::size_t>(std::max_element(areas.begin(), areas.end()) - areas.begin());
    // A face whose loops are all marked holes (a bounded surface's lone boundary curve) is
    // still bounded by the loop that encloses the others.
    if (!marked) return areas[largest] > 0.0 ? std::optional<std::size_t>{largest} : std::nullopt;
    if (largest != *marked && areas[largest] > 0.0 && areas[largest] > areas[*marked] * 1.000001)
        return largest;
    return marked;
}

// A wire may sit whole turns away from a closed surface's domain; the normal of a swept surface
// is taken from points within its domain, so the sample is brought back by those turns first.
Point2 into_closed_domain(const Surface& s, Point2 uv) {
    const ClosedDirections closed = surface_closed_directions(s);
    const SurfaceDomain d = surface_domain(s);
    const auto bring = [](double x, double lo, double hi) {
        const double period = hi - lo;
        if (!(period > 0.0) || !std::isfinite(period) || !std::isfinite(x)) return x;
        if (x >= lo && x <= hi) return x;
        return x - std::floor((x - lo) / period) * period;
    };
    if (closed.u) uv.x = bring(uv.x, d.u0, d.u1);
    if (closed.v) uv.y = bring(uv.y, d.v0, d.v1);
    return uv;
}

// The format reads an ellipse's major radius first and refuses one whose first radius is the
// smaller, leaving its edges without a curve. Such an ellipse (an oblique cut of a cylinder,
// stored with its x axis along the narrow way) is written turned a quarter, its x axis along
// the major one: the same points, each a quarter turn earlier in its parameter.
Curve major_axis_first(const Curve& curve) {
    if (const auto* t = std::get_if<Curve::Trimmed>(&curve.kind); t && t->basis.get()) {
        return Curve{Curve::Trimmed{t->same_sense, CurveBox(major_axis_first(*t->basis.get()))}};
    }
    const auto* e = std::get_if<Curve::Ellipse>(&curve.kind);
    if (e == nullptr || !(e->a < e->b)) return curve;
    Curve::Ellipse out = *e;
    out.a = e->b;
    out.b = e->a;
    out.frame.x_axis = e->frame.y_axis;
    out.frame.y_axis = -e->frame.x_axis;
    out.t0 = e->t0 - kPi / 2.0;
    out.t1 = e->t1 - kPi / 2.0;
    return Curve{out};
}

// The format marks an open end of a range with 2e100, and its readers take anything from 1e100 on
// as infinite. A trim that runs that far (an edge along a whole extrusion line) has no end to put
// a vertex at: sampled, it becomes a polyline of hundreds of thousands of points 1e100 long.
constexpr double kUnbounded = 1e100;

std::optional<BrepWriteError> unbounded_trim(const TrimmedBrep& body) {
    for (std::uint64_t i = 0; i < body.trims.size(); ++i) {
        const BrepTrim& t = body.trims[i];
        double reach = 0.0;
        // Not a number and infinities are the number writer's to refuse.
        const auto take = [&reach](double x) {
            if (std::isfinite(x)) reach = std::fmax(reach, std::fabs(x));
        };
        if (const Curve* pcurve = brep_pcurve(body, t.pcurve)) {
            take(t.t0);
            take(t.t1);
            for (const double s : {t.t0, t.t1}) {
                const Vec3 uv = curve_point(*pcurve, s);
                take(uv.x);
                take(uv.y);
            }
        }
        if (const std::vector<Vec3>* points = brep_point_list(body, t.point_list)) {
            for (const Vec3& p : *points) {
                take(p.x);
                take(p.y);
                take(p.z);
            }
        }
        if (reach >= kUnbounded) return BrepWriteError{BrepWriteError::UnboundedTrim{i, reach}};
    }
    return std::nullopt;
}

// A triangulation record: its counts, no (u, v) nodes (the face's surface may be written in
// parameters of its own), the deflection, the nodes and the triangles (1-based). None where a
// number is not finite or a triangle names a node it does not have.
std::optional<std::string> triangulation_record(const Triangulation& t) {
    std::string out = fmt::format("{} {} 0 ", t.nodes.size(), t.triangles.size());
    if (!append_real(out, std::isfinite(t.deflection) ? std::fmax(t.deflection, 0.0) : 0.0))
        return std::nullopt;
    out.push_back('\n');
    for (const Vec3& p : t.nodes) {
        for (const double c : {p.x, p.y, p.z}) {
            if (!append_real(out, c)) return std::nullopt;
            out.push_back(' ');
        }
    }
    out.push_back('\n');
    for (const auto& tri : t.triangles) {
        for (const std::uint32_t k : tri) {
            if (k >= t.nodes.size()) return std::nullopt;
            fmt::format_to(std::back_inserter(out), "{} ", k + 1);
        }
    }
    return out;
}

// The body as the writer takes it: runs of trims on one curve merged, out-and-back trims and flat
// slit faces dropped, ellipses on their major axis first, and whole spheres bounded.
TrimmedBrep prepared_body(const TrimmedBrep& input) {
    const SpaceEdgeBody spaced = brep_with_space_edges(input);
    TrimmedBrep m = merge_trim_runs(spaced.get());
    drop_out_and_back(m);
    drop_flat_slit_faces(m);
    for (Curve& c : m.space_curves) {
        if (std::holds_alternative<Curve::Ellipse>(curve_basis(c).kind)) c = major_axis_first(c);
    }
    // Before the body's size is taken: a body of whole spheres holds no other point.
    add_natural_bounds(m);
    return m;
}

// The body's size: the largest extent of its points along an axis, 0 for none or no finite one.
double point_lists_size(const TrimmedBrep& m) {
    double lo[3] = {std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity()};
    double hi[3] = {-lo[0], -lo[0], -lo[0]};
    bool any = false;
    for (const auto& list : m.point_lists) {
        for (const Vec3& p : list) {
            const double c[3] = {p.x, p.y, p.z};
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::fmin(lo[a], c[a]);
                hi[a] = std::fmax(hi[a], c[a]);
            }
            any = true;
        }
    }
    double size = 0.0;
    if (any) {
        for (int a = 0; a < 3; ++a) size = std::fmax(size, std::fmax(hi[a] - lo[a], 0.0));
        if (!(size > 0.0) || !std::isfinite(size)) size = 0.0;
    }
    return size;
}

// Whether a written face is reversed: as the body's face, turned where the written surface's
// normal at the face's sample opposes the body surface's own there, and for a left-handed
// placement.
std::uint8_t written_face_reversed(const TrimmedBrep& m, const BrepFace& face,
                                   const SurfaceEntry& entry, const FaceSample& sample) {
    std::uint8_t reversed = face.reversed != 0 ? 1 : 0;
    if (sample.present) {
        const double v = entry.v_scaled == 1 ? sample.uv.y * entry.v_scale : sample.uv.y;
        const Point2 in = into_closed_domain(entry.written, {sample.uv.x, v});
        const Vec3 na = surface_normal(entry.written, in.x, in.y);
        const Surface& own = *brep_surface(m, face.surface);
        const Point2 st = surface_uv_of_point_unhinted(own, sample.point);
        if (is_finite(st)) {
            const Vec3 nb = surface_normal(own, st.x, st.y);
            if (dot(na, nb) < 0.0) reversed ^= 1;
        }
    }
    // The format's normal of a left-handed placement is the core normal turned.
    if (entry.mirrored == 1) reversed ^= 1;
    return reversed;
}

// One face: its surface and its wires, laid out and written outer wire first.
WriteResult<void> write_face_entry(BodyWriter& w, const TrimmedBrep& m, std::uint64_t f) {
    const BrepFace& face = m.faces[f];
    auto found = write_face_surface(w, face.surface, f);
    if (!found) return tl::unexpected(found.error());
    const SurfaceEntry* entry = *found;
    const std::uint64_t surface_key = *face.surface;
    FaceSample sample;
    FaceEntry out;
    const std::optional<std::size_t> outer_loop = geometric_outer_loop(w, *entry, m, face);
    // The outer wire is laid out first, the others taking their period from it, and written
    // first: the format marks no wire as the bound, and readers take the first for it.
    std::vector<std::size_t> order(face.loops.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    if (outer_loop && *outer_loop < order.size())
        std::rotate(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(*outer_loop),
                    order.begin() + static_cast<std::ptrdiff_t>(*outer_loop) + 1);
    out.wires.resize(face.loops.size());
    for (std::size_t at = 0; at < order.size(); ++at) {
        const std::size_t k = order[at];
        const std::uint64_t l = face.loops[k];
        if (l >= m.loops.size()) return write_error(BrepWriteError::DanglingIndex{l, "loop"});
        const BrepLoop& loop = m.loops[l];
        bool outer = loop_marked_outer(m, face, k);
        if (outer_loop) outer = k == *outer_loop;
        auto wire =
            write_brep_edges(w, f, l, loop.trims, surface_key, outer, face.reversed != 0, sample);
        if (!wire) return tl::unexpected(wire.error());
        if (loop.kind == LoopKind::Slit && uses_each_edge_once(m, loop)) mark_internal(*wire);
        out.wires[at] = std::move(*wire);
    }
    if (face.loops.empty()) return write_error(BrepWriteError::FaceWithoutBound{f});
    const std::uint8_t reversed = written_face_reversed(m, face, *entry, sample);
    out.surface = entry->record;
    out.reversed = reversed;
    w.faces.push_back(std::move(out));
    return {};
}

// Writes one distinct body into the tables; its top-level shapes.
WriteResult<std::vector<std::uint64_t>> write_one_body(const TrimmedBrep& input, BrepTables& tables,
                                                       BodyShells shells,
                                                       const Triangulation* triangulation,
                                                       const WriteProgress& progress) {
    if (auto unbounded = unbounded_trim(input)) return tl::unexpected(std::move(*unbounded));
    TrimmedBrep m = prepared_body(input);
    const double size = point_lists_size(m);
    split_trims_at_poles(m, size);
    add_winding_seams(m, size);
    move_spline_origins(m, size);
    BodyWriter w;
    w.pool = vertex_pool_new(size > 0.0 ? size * 1e-9 : 1e-9);
    w.body = &m;
    w.tables = &tables;
    w.size = size;
    w.shells = static_cast<std::uint8_t>(shells);
    for (std::uint64_t f = 0; f < m.faces.size(); ++f) {
        if (progress.cancelled()) return write_error(BrepWriteError::Cancelled{});
        if (auto written = write_face_entry(w, m, f); !written) {
            return tl::unexpected(written.error());
        }
        // The prepared body may have split faces at seams and poles: the count stays that of
        // the body as given, which the host was told.
        if (f < input.faces.size()) progress.face_written();
    }
    // A stored triangulation covers the face as the file bounded it: a face the writer split
    // (at a seam or a pole) is written without it.
    if (triangulation != nullptr && w.faces.size() == 1 && input.faces.size() == 1) {
        if (auto record = triangulation_record(*triangulation)) {
            tables.triangulations.push_back(std::move(*record));
            w.faces[0].triangulation = tables.triangulations.size();
        }
    }
    return write_body_tshapes(std::move(w));
}

}  // namespace

std::uint64_t merged_face_count(const std::vector<PlacedBody>& bodies) {
    std::uint64_t faces = 0;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const PlacedBody& b = bodies[i];
        if (b.body == nullptr) continue;
        bool met = false;
        for (std::size_t j = 0; j < i && !met; ++j)
            met = bodies[j].body == b.body && bodies[j].shells == b.shells;
        // A placement that mirrors or scales writes a copy of its own.
        if (!met || !placement_is_rigid(b.placement) || !(transform_determinant(b.placement) > 0.0))
            faces += b.body->faces.size();
    }
    return faces;
}

WriteResult<std::string> merge_brep_shapes(const std::vector<PlacedBody>& bodies,
                                           const WriteProgress& progress) {
    BrepTables tables;
    struct Written {
        const TrimmedBrep* body = nullptr;
        BodyShells shells = BodyShells::ByClosure;
        std::vector<std::uint64_t> top;
    };
    std::vector<Written> written;
    std::vector<ShapeUse> roots;
    std::vector<std::unique_ptr<TrimmedBrep>> baked;
    std::vector<std::unique_ptr<Triangulation>> baked_triangulations;
    for (std::uint64_t i = 0; i < bodies.size(); ++i) {
        const PlacedBody& placed = bodies[i];
        const TrimmedBrep* body = placed.body;
        const Triangulation* triangulation = placed.triangulation;
        if (body == nullptr || body->faces.empty()) continue;
        std::uint64_t L = 0;
        if (!placement_is_identity(placed.placement)) {
            const Transform& t = placed.placement;
            if (!placement_is_rigid(t) || !(transform_determinant(t) > 0.0)) {
                // A location can neither mirror nor scale: the placed geometry is written
                // instead, at no location (the record writers put the frames that a scale
                // leaves behind on unit axes, and refuse those it shears).
                auto copy = transform_brep(*body, t);
                if (!copy) return write_error(BrepWriteError::ScaledPlacement{i});
                baked.push_back(std::make_unique<TrimmedBrep>(std::move(*copy)));
                body = baked.back().get();
                if (triangulation != nullptr) {
                    auto moved = std::make_unique<Triangulation>();
                    moved->triangles = triangulation->triangles;
                    moved->deflection = triangulation->deflection;
                    for (const Vec3& p : triangulation->nodes)
                        moved->nodes.push_back(transform_point(t, p));
                    baked_triangulations.push_back(std::move(moved));
                    triangulation = baked_triangulations.back().get();
                }
            } else {
                auto record = location_record(t);
                if (!record) return tl::unexpected(record.error());
                tables.locations.push_back(std::move(*record));
                L = tables.locations.size();
            }
        }
        const std::vector<std::uint64_t>* indices = nullptr;
        for (const Written& b : written) {
            if (b.body == body && b.shells == placed.shells) {
                indices = &b.top;
                break;
            }
        }
        if (indices == nullptr) {
            auto top = write_one_body(*body, tables, placed.shells, triangulation, progress);
            if (!top) return tl::unexpected(top.error());
            written.push_back(Written{body, placed.shells, std::move(*top)});
            indices = &written.back().top;
        }
        for (const std::uint64_t s : *indices) roots.push_back(ShapeUse{s, L, 1});
    }
    if (roots.empty()) return write_error(BrepWriteError::NoFace{});
    std::uint64_t root = 0;
    if (roots.size() == 1 && roots[0].location == 0) {
        root = roots[0].shape;
    } else {
        tables.tshapes.push_back(TShapeRecord{"", std::move(roots), "Co", "1100000"});
        root = tables.tshapes.size() - 1;
    }
    return write_brep_text(tables, root);
}

}  // namespace quillmont::brep_file
