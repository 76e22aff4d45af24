// The records of one solid, and the whole file around them.

#include <cmath>
#include <map>

#include <fmt/format.h>

#include "quillmont-acis/write/sat_writer.hpp"
#include "quillmont-brep/loop_orientation.hpp"
#include "quillmont-brep/shell_nesting.hpp"
#include "quillmont-brep/space_edges.hpp"
#include "quillmont-brep/sphere_axes.hpp"
#include "quillmont-brep/sphere_poles.hpp"
#include "quillmont-platform/clock.hpp"
#include "quillmont/number_text.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/nurbs/exchange_forms.hpp"

namespace quillmont::acis {

namespace {

using Error = SatWriteError;

// Overload resolution prefers this non-template form for a SurfaceKind argument. It wraps its
// argument exactly as the template below does, so a change to one belongs in the other too.
tl::unexpected<Error> fail(Error::SurfaceKind e) {
    return tl::unexpected(Error{std::move(e)});
}
// The returned unexpected converts to an expected with any value type, so the same call serves
// functions that return a record number and functions that return nothing.
template <class T>
tl::unexpected<Error> fail(T e) {
    return tl::unexpected(Error{std::move(e)});
}

// Only the first match changes, and text without the placeholder is left as it is. Callers rely on
// each placeholder standing at most once in a record.
void replace_once(std::string& text, std::string_view from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
}

// The reference points into w.records, so callers fetch it after pushing the record they are
// working on and finish with it before adding another. A number out of range or a record still
// only reserved is a broken internal rule, hence a throw and not a SatWriteError.
std::string& filled(SatWriter& w, std::uint64_t record, const char* what) {
    if (record >= w.records.size() || !w.records[record]) throw InternalFault(what);
    return *w.records[record];
}

// w.vertex_records runs parallel to the vertex pool: entry i is the record of pool point i. With 3
// points in the pool, an insert that returns 1 found an old point and reuses vertex_records[1],
// while 3 means a new point whose record becomes vertex_records[3]. The edge passed in is used
// only for a new vertex, so a shared vertex keeps naming the first edge that reached it.
std::uint64_t vertex_record(SatWriter& w, const Vec3& p, std::uint64_t edge) {
    const std::uint64_t before = w.vertex_pool.points.size();
    const std::uint64_t index = vertex_pool_insert(w.vertex_pool, p);
    if (index < before) return w.vertex_records.at(index);
    const std::uint64_t vertex = sat_reserve_record(w);
    const std::uint64_t point = sat_push_record(w, "point $-1 " + sat_format_point(w, p));
    w.records[vertex] = fmt::format("vertex $-1 {} {}", sat_ref(edge), sat_ref(point));
    w.vertex_records.push_back(vertex);
    return vertex;
}

// The table is indexed by the variant's index, so its names must stay in the order of the
// alternatives of Curve's kind, with one entry for each.
const char* curve_kind_text(const Curve& c) {
    static constexpr const char* kKinds[] = {
        "Curve::Line",  "Curve::Circle",  "Curve::Ellipse", "Curve::Parabola",   "Curve::Hyperbola",
        "Curve::Nurbs", "Curve::Sampled", "Curve::Trimmed", "Curve::Unsupported"};
    return kKinds[c.kind.index()];
}

// One coedge and the edge record it runs on. write_coedge appends these in writing order, and
// link_partners later groups them by edge.
struct Partner {
    std::uint64_t coedge;
    std::uint64_t edge;
};

using Lumps = std::vector<std::vector<std::vector<std::uint64_t>>>;

// A lump per solid: its outer shell, then the shells of its voids, each shell's faces
// written in one run. All the faces in one shell where the shells' nesting cannot be told.
Lumps sat_lumps(const TrimmedBrep& body, double tol) {
    Lumps lumps;
    // A body with a single shell skips the nesting test altogether and takes the fallback at the
    // end.
    if (auto shells = brep_face_shells(body); shells.size() > 1) {
        bool closed = true;
        // The loop ends at the first open shell, since one is enough to rule out nesting. The
        // closing test allows a thousand times the vertex tolerance; with tol 1e-7 that is 1e-4.
        for (std::size_t s = 0; closed && s < shells.size(); ++s)
            closed = brep_faces_closed(body, shells[s], tol * 1e3);
        const auto holders =
            closed ? brep_shell_holders(body, shells, tol * 1e6) : std::nullopt;
        if (holders) {
            for (std::size_t s = 0; s < shells.size(); ++s) {
                // Only shells without a holder start a lump. If shells 0 and 2 have none and shell
                // 1 is held by 0, the result is two lumps, {0, 1} and {2}. A holder has to be an
                // outer shell itself: a shell held by a void would join no lump, and the face
                // count check in sat_write_shells would throw.
                if ((*holders)[s] != kNoHolder) continue;
                lumps.push_back({shells[s]});
                for (std::size_t k = 0; k < shells.size(); ++k)
                    if ((*holders)[k] == s) lumps.back().push_back(shells[k]);
            }
        }
    }
    // Reached with a single shell, with an open one, or when no holders could be worked out.
    if (lumps.empty()) {
        // The inner braces make one empty shell inside the lump, so lumps[0][0] exists before the
        // loop fills it with the faces in index order.
        lumps.push_back({{}});
        for (std::uint64_t k = 0; k < body.faces.size(); ++k) lumps[0][0].push_back(k);
    }
    return lumps;
}

// Where each face's record goes and what it points at in its shell.
struct FaceSlots {
    // All three lists are indexed by the face's index in the body, not by its place in shell
    // order. next holds a finished reference text, which stays "$-1" for the last face of a shell.
    std::vector<std::uint64_t> records;
    std::vector<std::string> next;
    std::vector<std::uint64_t> shell;
};

// The body, lump and shell records from record z on (body, transform, first lump, first shell,
// then the faces in shell order); further lumps and shells are reserved as they come.
FaceSlots sat_write_shells(SatWriter& w, const Lumps& lumps, std::uint64_t z,
                           std::uint64_t face_count) {
    FaceSlots slots{std::vector<std::uint64_t>(face_count, 0),
                    std::vector<std::string>(face_count, "$-1"),
                    std::vector<std::uint64_t>(face_count, 0)};
    // Counts the faces of the shells already handled, so z + 4 + placed is the record of the
    // current shell's first face.
    std::uint64_t placed = 0;
    std::uint64_t lump_record = z + 2;
    for (std::size_t l = 0; l < lumps.size(); ++l) {
        // Zero can stand for "no next lump" because a real lump record is at least z + 2. The same
        // holds for next_shell below.
        const std::uint64_t next_lump = l + 1 < lumps.size() ? sat_reserve_record(w) : 0;
        // The first lump takes the shell record set aside at z + 3; later lumps reserve theirs
        // here.
        std::uint64_t shell_record = l == 0 ? z + 3 : sat_reserve_record(w);
        w.records[lump_record] = fmt::format(
            "lump $-1 {} {} {}", next_lump != 0 ? sat_ref(next_lump) : std::string("$-1"),
            sat_ref(shell_record), sat_ref(z));
        for (std::size_t s = 0; s < lumps[l].size(); ++s) {
            const std::vector<std::uint64_t>& faces = lumps[l][s];
            const std::uint64_t next_shell = s + 1 < lumps[l].size() ? sat_reserve_record(w) : 0;
            w.records[shell_record] = fmt::format(
                "shell $-1 {} $-1 {} $-1 {}",
                next_shell != 0 ? sat_ref(next_shell) : std::string("$-1"),
                sat_ref(z + 4 + placed), sat_ref(lump_record));
            // With z = 0 and shells {0, 2} and {1}, face 0 gets record 4 and points on to 5, face
            // 2 gets record 5 and ends its chain, and face 1 gets record 6. The chain never
            // crosses from one shell into the next.
            for (std::size_t i = 0; i < faces.size(); ++i) {
                slots.records[faces[i]] = z + 4 + placed + i;
                slots.shell[faces[i]] = shell_record;
                if (i + 1 < faces.size()) slots.next[faces[i]] = sat_ref(z + 4 + placed + i + 1);
            }
            placed += faces.size();
            // After the last shell this becomes 0, but the loop ends before it is used.
            // lump_record below works the same way.
            shell_record = next_shell;
        }
        lump_record = next_lump;
    }
    // The face records were reserved by count, so a face left out of the lumps would leave a slot
    // that nothing fills.
    if (placed != face_count) throw InternalFault("every face lies in one shell");
    w.records[z] = fmt::format("body $-1 {} $-1 {}", sat_ref(z + 2), sat_ref(z + 1));
    // The identity transform: the rows of a unit matrix, no shift and a scale of 1, so the
    // coordinates in the records hold as written.
    w.records[z + 1] = "transform $-1 1 0 0 0 1 0 0 0 1 0 0 0 1 0 0 0";
    return slots;
}

// The face, loop, coedge and edge records of one body, face by face; the coedges' partners
// are filled in once every face is written.
struct SatTopologyWriter {
    SatWriter& w;
    const TrimmedBrep& body;
    double tol;
    std::vector<Partner> partners;

    // Face k's surface record, written the first time a face names the surface.
    tl::expected<std::uint64_t, Error> surface_record(std::uint64_t k, const BrepFace& face) {
        // Faces that share a surface index share one record. The caller must already have checked
        // that face.surface is set.
        if (auto it = w.surfaces.find(*face.surface); it != w.surfaces.end()) return it->second;
        const Surface* surface = brep_surface(body, face.surface);
        if (surface == nullptr) return fail(Error::FaceWithoutSurface{k});
        // Turning about the circles is tried first, and moving off the poles only when that gives
        // nothing. Either result replaces the stored surface in the written text; the body itself
        // is not changed.
        std::optional<Surface> turned = sphere_about_its_circles(body, *face.surface);
        if (!turned) turned = sphere_off_its_poles(body, *face.surface);
        // Kept by surface index, because later faces on this sphere return early from the lookup
        // above and write_face still has to know that it was turned.
        if (turned) w.turned_spheres.insert(*face.surface);
        auto text = sat_face_surface_record(w, body, k, turned ? *turned : *surface);
        if (!text) return fail(Error::SurfaceKind{k, text.error()});
        // Tested straight after the text is made and before it is pushed, so the error can name
        // this face.
        if (w.non_finite) return fail(Error::NotFinite{fmt::format("face {}'s surface", k)});
        const std::uint64_t record = sat_push_record(w, std::move(*text));
        w.surfaces.emplace(*face.surface, record);
        return record;
    }

    // A new edge on curve c between the trim's end points (pulled onto a sphere's pole),
    // with its curve written the first time an edge names it; its $COEDGE is the first
    // coedge written on it.
    tl::expected<std::uint64_t, Error> new_edge(std::uint64_t t, const BrepTrim& trim,
                                                std::uint64_t c, const std::vector<Vec3>& points,
                                                const Surface* face_surface) {
        // write_coedge has already checked that c is in range and that points is not empty, which
        // front() and back() below need.
        const Curve& curve = body.space_curves[c];
        const Vec3 first = points.front();
        const Vec3 last = points.back();
        std::uint64_t curve_record = 0;
        // Curves are shared by index: two edges on the same curve name one curve record and differ
        // in their vertices and sense.
        if (auto it = w.curves.find(c); it != w.curves.end()) {
            curve_record = it->second;
        } else {
            auto text = sat_curve_record(w, curve);
            if (!text) return fail(Error::CurveKind{t, curve_kind_text(curve)});
            if (w.non_finite) return fail(Error::NotFinite{fmt::format("trim {}'s curve", t)});
            curve_record = sat_push_record(w, std::move(*text));
            w.curves.emplace(c, curve_record);
        }
        // The edge needs its number before its vertices are written, since a new vertex record
        // names the edge. Its own text has to wait until both vertices are known.
        const std::uint64_t edge = sat_reserve_record(w);
        const std::uint64_t start =
            vertex_record(w, onto_sphere_pole(face_surface, first, tol), edge);
        const std::uint64_t end = vertex_record(w, onto_sphere_pole(face_surface, last, tol), edge);
        if (w.non_finite) return fail(Error::NotFinite{fmt::format("trim {}'s points", t)});
        const bool sense = curve_agrees_with_points(curve, points);
        w.records[edge] = fmt::format("edge $-1 {} {} $COEDGE {} {}", sat_ref(start), sat_ref(end),
                                      sat_ref(curve_record), sense ? "forward" : "reversed");
        // The entry keeps the end points as the trim gave them, not as pulled onto a pole, because
        // write_coedge compares them with other trims' raw points. A trim without an edge index is
        // not entered, so its edge is never shared and its coedge ends up without a partner.
        if (trim.edge) w.edges[*trim.edge] = SatEdgeEntry{edge, first, last, sense};
        return edge;
    }

    // Trim t's coedge in the loop record, appended to coedges; nothing for a trim that
    // stays at one point.
    tl::expected<void, Error> write_coedge(std::uint64_t t, bool keep, std::uint64_t loop_record,
                                           const Surface* face_surface,
                                           std::vector<std::uint64_t>& coedges) {
        if (t >= body.trims.size()) return fail(Error::DanglingIndex{t, "trim"});
        const BrepTrim& trim = body.trims[t];
        const std::vector<Vec3>* points = brep_point_list(body, trim.point_list);
        if (points == nullptr || points->empty()) return fail(Error::TrimWithoutEdge{t});
        const Vec3 first = points->front();
        if (!trim.space_curve) {
            // Without a space curve a trim is acceptable only if it collapses to a point. reach is
            // the greatest distance of its points from the first one: at tol 1e-7 a reach of 5e-8
            // writes nothing, while 2e-3 is reported as InexactTrim. The loop's ring then simply
            // closes over the skipped trim.
            double reach = 0.0;
            for (const Vec3& p : *points) reach = std::fmax(reach, distance(first, p));
            if (reach <= tol) return {};
            return fail(Error::InexactTrim{t, reach});
        }
        const std::uint64_t c = *trim.space_curve;
        if (c >= body.space_curves.size()) return fail(Error::DanglingIndex{c, "curve3d"});
        const Curve& curve = body.space_curves[c];
        std::uint64_t edge = 0;
        bool along = true;
        const auto found = trim.edge ? w.edges.find(*trim.edge) : w.edges.end();
        if (found != w.edges.end()) {
            const SatEdgeEntry& e = found->second;
            edge = e.record;
            // On a closed edge start and end coincide, so the nearer end says nothing about
            // direction, and the run of the points along the curve is compared with the edge's
            // sense instead. On an open edge the trim runs along it when its first point is at
            // least as near to the start as to the end.
            if (distance(e.start, e.end) <= tol)
                along = curve_agrees_with_points(curve, *points) == e.sense;
            else
                along = distance(first, e.start) <= distance(first, e.end);
        } else {
            auto made = new_edge(t, trim, c, *points, face_surface);
            if (!made) return tl::unexpected(std::move(made.error()));
            edge = *made;
            // The edge was just built from this trim's own points, so the two agree by
            // construction.
            along = true;
        }
        // Each of the three conditions flips the sense once, so two flips cancel. A loop to be
        // turned round (keep false) whose trim runs against its edge (along false) and is not
        // itself reversed comes out forward.
        const bool reversed = (!keep) ^ (!along) ^ (trim.reversed != 0);
        const std::uint64_t coedge = sat_push_record(
            w, fmt::format("coedge $-1 $NEXT $PREV $PARTNER {} {} {} $-1", sat_ref(edge),
                           reversed ? "reversed" : "forward", sat_ref(loop_record)));
        partners.push_back({coedge, edge});
        coedges.push_back(coedge);
        // Fetched only after the coedge is pushed, as adding a record may move the others. The
        // first coedge on an edge finds the placeholder; later ones leave the edge's text alone.
        std::string& edge_text = filled(w, edge, "an edge is filled when written");
        if (edge_text.find("$COEDGE") != std::string::npos)
            replace_once(edge_text, "$COEDGE", sat_ref(coedge));
        return {};
    }

    // Loop l of face k as the j-th of the face's loop records, its coedges in a ring.
    tl::expected<void, Error> write_loop(std::uint64_t k, std::uint64_t l, std::size_t j,
                                         const std::vector<std::uint64_t>& loop_records,
                                         std::uint64_t face_record, const Surface* face_surface) {
        if (l >= body.loops.size()) return fail(Error::DanglingIndex{l, "loop"});
        // The loop's orientation is worked out in the face's parameter plane only when the body
        // does not declare its loops oriented.
        const bool keep = body.loops_oriented != 0 || uv_loop_orientation(body, k, l) != 0;
        std::vector<std::uint64_t> coedges;
        for (std::uint64_t t : body.loops[l].trims)
            if (auto ok = write_coedge(t, keep, loop_records[j], face_surface, coedges); !ok)
                return ok;
        // Happens when the loop has no trims or when each of them stayed at one point.
        if (coedges.empty()) return fail(Error::EmptyLoop{k, l});
        // Turning a loop round takes two steps that belong together: write_coedge has flipped
        // every sense, and here the order is reversed, so that each coedge still ends where the
        // next begins.
        if (!keep && coedges.size() > 1) std::reverse(coedges.begin(), coedges.end());
        const std::size_t n = coedges.size();
        // The added n keeps the index from going below zero for the first coedge. With three
        // coedges, the first has the second as next and the third as previous; a lone coedge
        // points at itself both ways.
        for (std::size_t p = 0; p < n; ++p) {
            std::string& text = filled(w, coedges[p], "just set");
            replace_once(text, "$NEXT", sat_ref(coedges[(p + 1) % n]));
            replace_once(text, "$PREV", sat_ref(coedges[(p + n - 1) % n]));
        }
        w.records[loop_records[j]] = fmt::format(
            "loop $-1 {} {} {}",
            j + 1 < loop_records.size() ? sat_ref(loop_records[j + 1]) : std::string("$-1"),
            sat_ref(coedges.front()), sat_ref(face_record));
        return {};
    }

    tl::expected<void, Error> write_face(std::uint64_t k, const FaceSlots& slots) {
        const BrepFace& face = body.faces[k];
        const std::uint64_t face_record = slots.records[k];
        if (!face.surface) return fail(Error::FaceWithoutSurface{k});
        const Surface* face_surface = brep_surface(body, face.surface);
        // Must come before the loops are filtered, since this call is what enters a turned sphere
        // in w.turned_spheres.
        const auto surface = surface_record(k, face);
        if (!surface) return tl::unexpected(surface.error());
        if (face.loops.empty()) return fail(Error::FaceWithoutBound{k});
        // A sphere turned about its circles has no seam: loops that run only along it go.
        std::vector<std::uint64_t> loops;
        for (const std::uint64_t l : face.loops) {
            // The range test protects the lookup of the loop. An index out of range is kept in the
            // list, so that write_loop reports it as dangling.
            if (w.turned_spheres.contains(*face.surface) && l < body.loops.size() &&
                seam_only_loop(body, body.loops[l]))
                continue;
            loops.push_back(l);
        }
        if (loops.empty()) return fail(Error::FaceWithoutBound{k});
        std::vector<std::uint64_t> loop_records;
        // All loop records are reserved before any is written, because each loop names the one
        // after it.
        for (std::size_t j = 0; j < loops.size(); ++j)
            loop_records.push_back(sat_reserve_record(w));
        for (std::size_t j = 0; j < loops.size(); ++j)
            if (auto ok = write_loop(k, loops[j], j, loop_records, face_record, face_surface); !ok)
                return ok;
        w.records[face_record] = fmt::format(
            "face $-1 {} {} {} $-1 {} {} single", slots.next[k], sat_ref(loop_records.front()),
            sat_ref(slots.shell[k]), sat_ref(*surface), face.reversed ? "reversed" : "forward");
        return {};
    }

    // Each coedge's partner is the next in the ring of coedges on its edge.
    void link_partners() {
        // Within an edge the ring follows the order in which the coedges were written. Coedges 31,
        // 44 and 57 on one edge link 31 to 44, 44 to 57 and 57 back to 31; a coedge alone on its
        // edge gets "$-1" and not itself.
        std::map<std::uint64_t, std::vector<std::uint64_t>> by_edge;
        for (const Partner& p : partners) by_edge[p.edge].push_back(p.coedge);
        for (const auto& [edge, ring] : by_edge) {
            for (std::size_t p = 0; p < ring.size(); ++p) {
                std::string& text = filled(w, ring[p], "a coedge is filled when written");
                replace_once(
                    text, "$PARTNER",
                    ring.size() == 1 ? std::string("$-1") : sat_ref(ring[(p + 1) % ring.size()]));
            }
        }
    }
};

}  // namespace

// The last branch takes whatever the tests above do not name, which is meant for NotFinite. A new
// kind of error needs a branch of its own before it.
std::string sat_write_error_message(const SatWriteError& error) {
    return std::visit(
        [](const auto& k) -> std::string {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Error::SurfaceKind>)
                return fmt::format("face {} is a {}, which SAT cannot be written from here", k.face,
                                   k.kind);
            else if constexpr (std::is_same_v<K, Error::CurveKind>)
                return fmt::format("trim {} lies on a {}, which SAT cannot be written from here",
                                   k.trim, k.kind);
            else if constexpr (std::is_same_v<K, Error::InexactTrim>)
                return fmt::format(
                    "trim {} has no exact curve and is not singular (its points reach {} from "
                    "their start)",
                    k.trim, shortest_decimal(k.distance));
            else if constexpr (std::is_same_v<K, Error::FaceWithoutSurface>)
                return fmt::format("face {} has no surface", k.face);
            else if constexpr (std::is_same_v<K, Error::TrimWithoutEdge>)
                return fmt::format("trim {} carries no edge in space", k.trim);
            else if constexpr (std::is_same_v<K, Error::DanglingIndex>)
                return fmt::format("the brep's {} index {} points at nothing", k.what, k.index);
            else if constexpr (std::is_same_v<K, Error::EmptyLoop>)
                return fmt::format(
                    "loop {} of face {} has no edge to write: every one of its trims is singular",
                    k.loop, k.face);
            else if constexpr (std::is_same_v<K, Error::FaceWithoutBound>)
                return fmt::format("face {} has no bound to write", k.face);
            else if constexpr (std::is_same_v<K, Error::NoFace>)
                return "the brep has no face to write";
            else
                return fmt::format("{} holds a number that is not finite, which SAT cannot carry",
                                   k.what);
        },
        error.kind);
}

// Expects the caller to have set up w.vertex_pool and emptied the per-body tables. On failure some
// reserved records stay empty, so the writer must then be dropped and not written out.
tl::expected<void, SatWriteError> sat_write_topology(SatWriter& w, const TrimmedBrep& body) {
    const std::uint64_t z = w.records.size();
    // These four and the face records must be the first reserved for the body, in one unbroken
    // run: sat_write_shells finds them by fixed offsets from z.
    for (int k = 0; k < 4; ++k) sat_reserve_record(w);
    const std::uint64_t face_count = body.faces.size();
    for (std::uint64_t k = 0; k < face_count; ++k) sat_reserve_record(w);
    const double tol = w.vertex_pool.tolerance;
    const FaceSlots slots = sat_write_shells(w, sat_lumps(body, tol), z, face_count);
    SatTopologyWriter faces{w, body, tol, {}};
    for (std::uint64_t k = 0; k < face_count; ++k)
        if (auto ok = faces.write_face(k, slots); !ok) return ok;
    // Has to wait for the last face, since an edge's other coedge may belong to any of them.
    faces.link_partners();
    return {};
}

tl::expected<std::string, SatWriteError> sat_write_at(std::span<const TrimmedBrep* const> bodies,
                                                      std::uint8_t unit,
                                                      std::int64_t unix_seconds) {
    // One writer collects the records of all bodies, so record numbers run on from one body to the
    // next.
    SatWriter w;
    std::size_t written = 0;
    for (const TrimmedBrep* given : bodies) {
        if (given->faces.empty()) continue;
        // Keep edged alive as long as body is in use, because body is a reference obtained from
        // it.
        const SpaceEdgeBody edged = brep_with_space_edges(*given);
        const TrimmedBrep& body = edged.get();
        bool any = false;
        Vec3 lo{}, hi{};
        for (const auto& list : body.point_lists)
            for (const Vec3& p : list) {
                if (!any) lo = hi = p;
                any = true;
                lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
                hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
            }
        // The longest side of the box around all listed points. Sides of 20, 50 and 8 give 50 and
        // so a vertex tolerance of 5e-8; no points, a single point or an infinite size fall back
        // to 1e-9.
        const double size =
            any ? std::fmax(std::fmax(hi.x - lo.x, hi.y - lo.y), std::fmax(hi.z - lo.z, 0.0)) : 0.0;
        w.vertex_pool = vertex_pool_new(size > 0.0 && std::isfinite(size) ? size * 1e-9 : 1e-9);
        // These tables are keyed by indices that mean something only within one body. Kept over,
        // curve 0 of the next body would find the record of this body's curve 0. vertex_records
        // must also restart together with the pool it runs parallel to.
        w.vertex_records.clear();
        w.edges.clear();
        w.curves.clear();
        w.surfaces.clear();
        w.turned_spheres.clear();
        if (auto ok = sat_write_topology(w, body); !ok)
            return tl::unexpected(std::move(ok.error()));
        ++written;
    }
    if (written == 0) return tl::unexpected(Error{Error::NoFace{}});

    // The list starts with the weekday of the Unix epoch, so t.weekday has to count from Thursday
    // as 0.
    static constexpr const char* kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const CivilTime t = civil_time_of(unix_seconds);
    // Guards the lookup of t.month - 1 in kMonths below.
    if (t.month < 1 || t.month > 12) throw InternalFault("a month is 1..12");
    // A one-digit day is padded with a space and the time with zeros, which keeps the text at 24
    // characters for a four-digit year.
    const std::string date =
        fmt::format("{} {} {:>2} {:02}:{:02}:{:02} {}", kDays[t.weekday], kMonths[t.month - 1],
                    t.day, t.hour, t.minute, t.second, t.year);
    static constexpr const char* kUnits[] = {"1000", "1", "25.4"};
    std::string out;
    out += "400 0 1 0 \n";
    // Each text in this line is preceded by its length in characters: 9 for the first, 13 for the
    // second. Changing either text means changing its count.
    out += fmt::format("9 quillmont 13 ACIS 5.0.1 NT {} {} \n", date.size(), date);
    // Units 0 and 1 pick the first two entries; 2 and anything above it pick the last, so no value
    // reads past the table.
    out += fmt::format("{} 1e-06 1e-10 \n", kUnits[unit < 3 ? unit : 2]);
    // A record's number is its place in w.records, the same number that the references use, so
    // records must be written in order and none skipped.
    for (std::uint64_t r = 0; r < w.records.size(); ++r) {
        if (!w.records[r])
            throw InternalFault("every allocated record is filled before the file is written");
        out += fmt::format("-{} {} #\n", r, *w.records[r]);
    }
    out += "End-of-ACIS-data\n";
    return out;
}

// Stamps the header with the current time, so the same bodies give different text from one second
// to the next. Use sat_write_at with a fixed time where the output has to be repeatable.
tl::expected<std::string, SatWriteError> sat_write(std::span<const TrimmedBrep* const> bodies,
                                                   std::uint8_t unit) {
    return sat_write_at(bodies, unit, unix_seconds_now());
}

}  // namespace quillmont::acis
