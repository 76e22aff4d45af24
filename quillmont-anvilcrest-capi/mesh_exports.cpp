// Edge and display-mesh exports: records that point into the solid's caches.

#include <algorithm>

#include "quillmont-anvilcrest-abi/colour.hpp"
#include "quillmont-anvilcrest-abi/display_mesh.hpp"
#include "quillmont-anvilcrest-abi/edges.hpp"
#include "quillmont-anvilcrest-capi/frame.hpp"

namespace qa = quillmont::anvilcrest;

namespace quillmont::anvilcrest::capi {

// The records the header declares, as the host reads them.
static_assert(sizeof(QuillmontAnvilcrestEdge) == 40 &&
              offsetof(QuillmontAnvilcrestEdge, spans) == 24 &&
              offsetof(QuillmontAnvilcrestEdge, span_count) == 32);
// The same record is filled by quillmont_anvilcrest_edge_curve and
// quillmont_anvilcrest_intersection_curve, so a layout change touches both. t0 and t1 take bytes
// 120 to 135, which puts degree at 136.
static_assert(sizeof(QuillmontAnvilcrestCurve) == 184 &&
              offsetof(QuillmontAnvilcrestCurve, t0) == 120 &&
              offsetof(QuillmontAnvilcrestCurve, degree) == 136 &&
              offsetof(QuillmontAnvilcrestCurve, knots) == 144 &&
              offsetof(QuillmontAnvilcrestCurve, points) == 160 &&
              offsetof(QuillmontAnvilcrestCurve, weights) == 176);
// Three pointers of 8 bytes fill the first 24, and the two counts follow at 24 and 28. The check
// therefore holds only where pointers are 64 bits wide.
static_assert(sizeof(QuillmontAnvilcrestMesh) == 32 &&
              offsetof(QuillmontAnvilcrestMesh, vertex_count) == 24 &&
              offsetof(QuillmontAnvilcrestMesh, index_count) == 28);
static_assert(sizeof(QuillmontAnvilcrestMesh64) == 32 &&
              offsetof(QuillmontAnvilcrestMesh64, index_count) == 28);
// Two pointers come first here, so the counts start at 16 rather than at 24 as in the mesh
// records.
static_assert(sizeof(QuillmontAnvilcrestPolylines) == 24 &&
              offsetof(QuillmontAnvilcrestPolylines, point_count) == 16 &&
              offsetof(QuillmontAnvilcrestPolylines, polyline_count) == 20);
static_assert(sizeof(QuillmontAnvilcrestColours) == 16 &&
              offsetof(QuillmontAnvilcrestColours, count) == 8);
static_assert(sizeof(QuillmontAnvilcrestFaceTriangles) == 16 &&
              offsetof(QuillmontAnvilcrestFaceTriangles, count) == 8);
static_assert(sizeof(QuillmontAnvilcrestManifold) == 32 &&
              offsetof(QuillmontAnvilcrestManifold, closed) == 28);
// 24 bytes leave room for three doubles and no padding, so a list of Vec3 can be walked as one
// flat run of doubles. quillmont_anvilcrest_mesh64 depends on this.
static_assert(sizeof(Vec3) == 24, "f64 positions are handed out as the Vec3 list itself");

namespace mesh_exports_detail {

// The limit keeps a huge size from wrapping to a small count. The clamped value equals the failure
// value of the leaked and unpaired edge exports.
std::uint32_t count32(std::size_t n) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(n, 0xFFFFFFFFu));
}

// Shared path of the exports that return a mesh record by value: check the solid, get the display
// mesh for the tolerance, then let fill set pointers and counts in a zeroed record. The pointers
// lead into the solid's caches, so they must not be used after the solid is freed. op starts the
// null-solid text, as in "mesh: null solid".
template <class Record, class Fill>
Record mesh_record(QuillmontAnvilcrestSolid* solid, double tolerance, std::string_view op,
                   Fill fill) {
    // A failure returns the all-zero record. Null pointers and zero counts can also come from
    // empty lists, so the last error decides which it was.
    return run_export<Record>(zeroed_record<Record>(), [&]() -> AbiResult<Record> {
        if (solid == nullptr) return abi_error(std::string(op) + ": null solid");
        auto mesh = display_mesh(solid->solid, tolerance, op);
        if (!mesh) return tl::unexpected(mesh.error());
        Record r = zeroed_record<Record>();
        // fill receives the mesh by reference. If it took a copy, the pointers it stores would
        // dangle as soon as it returned.
        fill(**mesh, r);
        return r;
    });
}

// Gives null for an empty list, so a null pointer in a record goes with a count of 0.
template <class T>
const T* data_or_null(const std::vector<T>& v) {
    return v.empty() ? nullptr : v.data();
}

}  // namespace mesh_exports_detail

}  // namespace quillmont::anvilcrest::capi

using namespace quillmont::anvilcrest::capi::mesh_exports_detail;
using qac::run_export;

extern "C" {

// A null solid also gives 0, but sets the last error, which a solid without edges does not.
QUILLMONT_ANVILCREST_API uint32_t quillmont_anvilcrest_edge_count(QuillmontAnvilcrestSolid* solid) {
    return run_export<uint32_t>(0, [&]() -> qa::AbiResult<uint32_t> {
        if (solid == nullptr) return qa::abi_error("edge_count: null solid");
        return static_cast<uint32_t>(qa::abi_edge_count(solid->solid));
    });
}

QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_edge(QuillmontAnvilcrestSolid* solid,
                                                        uint32_t edge,
                                                        QuillmontAnvilcrestEdge* output) {
    return run_export<bool>(false, [&]() -> qa::AbiResult<bool> {
        if (solid == nullptr) return qa::abi_error("edge: null solid");
        if (output == nullptr) return qa::abi_error("edge: null output");
        auto e = qa::abi_edge(solid->solid, edge);
        if (!e) return tl::unexpected(e.error());
        QuillmontAnvilcrestEdge r = qac::zeroed_record<QuillmontAnvilcrestEdge>();
        r.kind = (*e)->kind;
        // faces and spans are lent, not copied: the record stays readable only while the solid's
        // cached edge does.
        r.faces = data_or_null((*e)->faces);
        r.face_count = count32((*e)->faces.size());
        r.spans = data_or_null((*e)->spans);
        // Each span takes six numbers, so a list of 12 is reported as 2 spans.
        r.span_count = count32((*e)->spans.size() / 6);
        *output = r;
        return true;
    });
}

QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_edge_curve(QuillmontAnvilcrestSolid* solid,
                                                              uint32_t edge,
                                                              QuillmontAnvilcrestCurve* output) {
    return run_export<bool>(false, [&]() -> qa::AbiResult<bool> {
        if (solid == nullptr) return qa::abi_error("edge_curve: null solid");
        if (output == nullptr) return qa::abi_error("edge_curve: null output");
        auto c = qa::abi_edge_curve(solid->solid, edge);
        if (!c) return tl::unexpected(c.error());
        // Bound by reference because the record below points into the description's knots, points
        // and weights. The fields are set the same way as in
        // quillmont_anvilcrest_intersection_curve, so a new field needs both places.
        const qa::CurveDescription& d = **c;
        QuillmontAnvilcrestCurve r = qac::zeroed_record<QuillmontAnvilcrestCurve>();
        r.kind = d.kind;
        // numbers is the one list copied into the record itself; slots the description does not
        // fill stay zero.
        std::copy(d.numbers.begin(), d.numbers.end(), r.numbers);
        r.t0 = d.t0;
        r.t1 = d.t1;
        r.degree = d.degree;
        r.knots = data_or_null(d.knots);
        r.knot_count = count32(d.knots.size());
        r.points = data_or_null(d.points);
        r.point_count = count32(d.points.size() / 3);
        // Absent weights and an empty list both come out as null.
        r.weights = d.weights ? data_or_null(*d.weights) : nullptr;
        *output = r;
        return true;
    });
}

// Has three outcomes: true with the colour written, false with a last error for a failure, and
// false without one for an edge that has no colour.
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_edge_colour(QuillmontAnvilcrestSolid* solid,
                                                               uint32_t edge, double* output) {
    return run_export<bool>(false, [&]() -> qa::AbiResult<bool> {
        if (solid == nullptr) return qa::abi_error("edge_colour: null solid");
        if (output == nullptr) return qa::abi_error("edge_colour: null output");
        auto c = qa::abi_edge_colour(solid->solid, edge);
        if (!c) return tl::unexpected(c.error());
        // Returned as a successful result, so run_export stores no text and the caller's output is
        // left alone.
        if (!*c) return false;
        // The caller must provide room for three doubles, in the order red, green, blue.
        output[0] = (*c)->r;
        output[1] = (*c)->g;
        output[2] = (*c)->b;
        return true;
    });
}

// The result is a new handle that the caller frees separately from the one passed in.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_edges_coloured(
    QuillmontAnvilcrestSolid* solid, const uint32_t* edges, size_t count, double r, double g,
    double b) {
    return run_export<QuillmontAnvilcrestSolid*>(
        nullptr, [&]() -> qa::AbiResult<QuillmontAnvilcrestSolid*> {
            if (solid == nullptr) return qa::abi_error("edges_coloured: null solid");
            std::vector<uint32_t> list;
            // With null edges the count is ignored and the list stays empty. The call below then
            // passes null with size 0, so the operation layer can still see that no list was
            // given.
            if (edges != nullptr) list.assign(edges, edges + count);
            return qac::box_solid_result(qa::abi_edges_coloured(
                solid->solid, edges != nullptr ? list.data() : nullptr, list.size(), r, g, b));
        });
}

QUILLMONT_ANVILCREST_API QuillmontAnvilcrestMesh
quillmont_anvilcrest_mesh(QuillmontAnvilcrestSolid* solid, double tolerance) {
    return mesh_record<QuillmontAnvilcrestMesh>(solid, tolerance, "mesh",
                                                [](const qa::DisplayMesh& m, auto& r) {
                                                    r.positions = data_or_null(m.positions32);
                                                    r.normals = data_or_null(m.normals32);
                                                    r.indices = data_or_null(m.triangles);
                                                    // Counted from the Vec3 list, which has one entry
                                                    // per vertex and needs no division. This relies on
                                                    // the 32-bit lists describing the same vertices.
                                                    r.vertex_count = count32(m.positions64.size());
                                                    // Counts the entries of the index list, not
                                                    // triangles.
                                                    r.index_count = count32(m.triangles.size());
                                                });
}

QUILLMONT_ANVILCREST_API QuillmontAnvilcrestMesh64
quillmont_anvilcrest_mesh64(QuillmontAnvilcrestSolid* solid, double tolerance) {
    return mesh_record<QuillmontAnvilcrestMesh64>(
        solid, tolerance, "mesh64", [](const qa::DisplayMesh& m, auto& r) {
            // Points at the first double of the Vec3 list, with x as the first coordinate. The
            // empty test must come first, since element 0 does not exist in an empty list.
            r.positions = m.positions64.empty() ? nullptr : &m.positions64[0].x;
            r.normals = m.normals64.empty() ? nullptr : &m.normals64[0].x;
            r.indices = data_or_null(m.triangles);
            r.vertex_count = count32(m.positions64.size());
            r.index_count = count32(m.triangles.size());
        });
}

QUILLMONT_ANVILCREST_API QuillmontAnvilcrestFaceTriangles
quillmont_anvilcrest_mesh_face_triangles(QuillmontAnvilcrestSolid* solid, double tolerance) {
    return mesh_record<QuillmontAnvilcrestFaceTriangles>(
        solid, tolerance, "mesh_face_triangles", [](const qa::DisplayMesh& m, auto& r) {
            r.counts = data_or_null(m.face_triangle_counts);
            // The number of entries in the list, not the sum of the triangles they count.
            r.count = count32(m.face_triangle_counts.size());
        });
}

QUILLMONT_ANVILCREST_API QuillmontAnvilcrestPolylines
quillmont_anvilcrest_edge_polylines(QuillmontAnvilcrestSolid* solid, double tolerance) {
    return mesh_record<QuillmontAnvilcrestPolylines>(
        solid, tolerance, "edge_polylines", [](const qa::DisplayMesh& m, auto& r) {
            r.points = data_or_null(m.edge_points);
            r.starts = data_or_null(m.edge_starts);
            r.point_count = count32(m.edge_points.size() / 3);
            // The starts list holds one entry more than there are polylines: 4 starts mean 3
            // polylines.
            r.polyline_count = count32(m.edge_starts.size() - 1);
        });
}

QUILLMONT_ANVILCREST_API QuillmontAnvilcrestColours
quillmont_anvilcrest_edge_polyline_colours(QuillmontAnvilcrestSolid* solid, double tolerance) {
    return mesh_record<QuillmontAnvilcrestColours>(
        solid, tolerance, "edge_polyline_colours", [](const qa::DisplayMesh& m, auto& r) {
            r.colours = data_or_null(m.polyline_colours);
            // Three numbers make one colour, so 6 numbers are reported as 2 colours. Pass the
            // tolerance used for quillmont_anvilcrest_edge_polylines, so that both records are
            // asked of the same mesh.
            r.count = count32(m.polyline_colours.size() / 3);
        });
}

QUILLMONT_ANVILCREST_API uint32_t quillmont_anvilcrest_leaked_edges(QuillmontAnvilcrestSolid* solid,
                                                                    double tolerance) {
    // Zero is a real answer here, so failure is reported as 0xFFFFFFFF instead.
    return run_export<uint32_t>(0xFFFFFFFFu, [&]() -> qa::AbiResult<uint32_t> {
        if (solid == nullptr) return qa::abi_error("leaked_edges: null solid");
        // map narrows the count only on success; an error passes through unchanged to run_export.
        return qa::abi_leaked_edges(solid->solid, tolerance).map([](auto n) { return count32(n); });
    });
}

// Follows the same convention as quillmont_anvilcrest_leaked_edges: 0xFFFFFFFF together with a
// last error means the count could not be made.
QUILLMONT_ANVILCREST_API uint32_t
quillmont_anvilcrest_unpaired_edges(QuillmontAnvilcrestSolid* solid, double tolerance) {
    return run_export<uint32_t>(0xFFFFFFFFu, [&]() -> qa::AbiResult<uint32_t> {
        if (solid == nullptr) return qa::abi_error("unpaired_edges: null solid");
        return qa::abi_unpaired_edges(solid->solid, tolerance).map([](auto n) {
            return count32(n);
        });
    });
}

}  // extern "C"
