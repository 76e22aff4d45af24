// Lines handed to the host: free curves, face edges and isocurves of a node, and the boundaries
// and isocurves of its GPU surface patches, as packed f32 polylines with optional colours or
// as rational cubic segments in f32 and f64. Each kind is packed once per resolved node.

#include <cstring>

#include "quillmont-capi/document.hpp"
#include "quillmont-capi/frame.hpp"
#include "quillmont/scene/accessors.hpp"
#include "quillmont/scene/gpu_surface.hpp"

namespace quillmont::capi {

namespace line_detail {

// Polylines of fewer than two points are dropped with their colours. Colours take part only
// when there is one per polyline, and are dropped again when none of them is set.
PackedLines pack_lines(const std::vector<Polyline>& polylines, const std::vector<Rgba>& colors) {
    PackedLines out;
    // A colour list of any other length cannot be matched to the polylines by position, so it is
    // ignored as a whole and the lines still go out.
    const bool colored = !colors.empty() && colors.size() == polylines.size();
    bool any_set = false;
    for (std::size_t k = 0; k < polylines.size(); ++k) {
        const Polyline& line = polylines[k];
        // Leaving before both the count and the colour are pushed keeps the two lists in step.
        // Polylines of 3, 1 and 2 points give counts {3, 2}, 15 point floats and, when coloured, 8
        // colour floats, with k still indexing the unfiltered input.
        if (line.size() < 2) continue;
        out.counts.push_back(static_cast<std::uint32_t>(line.size()));
        for (const Vec3& p : line) {
            out.points.insert(out.points.end(),
                              {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
        }
        if (colored) {
            const Rgba& c = colors[k];
            out.colors.insert(out.colors.end(), {c.r, c.g, c.b, c.a});
            // A NaN alpha is not the unset marker either: it keeps the colours.
            any_set = any_set || !(c.a < 0.0f);
        }
    }
    // A negative alpha marks a colour as unset. One set colour among the kept lines keeps the
    // whole list, unset entries included, so the host may still meet negative alphas; a set colour
    // on a dropped line does not count.
    if (!any_set) out.colors.clear();
    return out;
}

// Flattens segments into two parallel arrays, twelve pole coordinates and four weights for each
// segment, so segment k starts at points[12 * k] and weights[4 * k]. Poles are stored as they
// come, not multiplied by their weights. A null list packs to the same empty result as a list
// without segments.
template <class Real>
PackedBeziers<Real> pack_beziers(const std::vector<BezierSegment>* segments) {
    PackedBeziers<Real> out;
    if (segments == nullptr) return out;
    out.points.reserve(segments->size() * 12);
    out.weights.reserve(segments->size() * 4);
    for (const BezierSegment& s : *segments) {
        for (const Vec3& p : s.poles) {
            out.points.insert(out.points.end(), {static_cast<Real>(p.x), static_cast<Real>(p.y), static_cast<Real>(p.z)});
        }
        for (const double w : s.weights) out.weights.push_back(static_cast<Real>(w));
    }
    return out;
}


// Lends the packed arrays without copying: the view's pointers lead into the PackedLines, so that
// object must stay alive and unchanged while the host reads them. Without polylines the whole
// record stays zero, so the host sees null pointers instead of the unspecified data() of an empty
// vector.
PolylineView polyline_view(const PackedLines& lines) {
    PolylineView v = zeroed_record<PolylineView>();
    if (lines.counts.empty()) return v;
    v.points = lines.points.data();
    v.counts = lines.counts.data();
    v.polyline_count = static_cast<std::uint32_t>(lines.counts.size());
    // This is the total over all polylines. The host finds a line by summing the counts before it:
    // with counts {3, 2} there are 5 points, and the second line starts at point 3, which is float
    // 9.
    v.point_count = static_cast<std::uint32_t>(lines.points.size() / 3);
    return v;
}

// A non-empty result has one RGBA entry for each polyline in the view of the same PackedLines, in
// the same order: 8 floats give a count of 2, matching two polylines. A zero record means that no
// colours apply, not that there are no lines.
ColorView color_view(const PackedLines& lines) {
    ColorView v = zeroed_record<ColorView>();
    if (lines.colors.empty()) return v;
    v.colors = lines.colors.data();
    v.count = static_cast<std::uint32_t>(lines.colors.size() / 4);
    return v;
}

// The segment count comes from the weights, four to a segment, so 8 weights make 2 segments with
// 24 coordinates. View and Real must agree, float with BezierView and double with BezierView64, or
// the pointer assignments do not compile.
template <class View, class Real>
View bezier_view(const PackedBeziers<Real>& b) {
    View v = zeroed_record<View>();
    if (b.weights.empty()) return v;
    v.points = b.points.data();
    v.weights = b.weights.data();
    v.segment_count = static_cast<std::uint32_t>(b.weights.size() / 4);
    return v;
}

// Runs body(document, resolved node) when the node resolves inside the caches; else `empty`.
template <class View, class Body>
View with_node(QuillmontDocument* handle, std::uint32_t node, Body&& body) {
    const View empty = zeroed_record<View>();
    // No report flag is passed, so an exception in the body yields the zero record and sets no
    // message. A null handle has already been recorded by the enter call of the export.
    return guarded<View>(empty, [&]() -> View {
        Document* doc = doc_of(handle);
        if (doc == nullptr) return empty;
        // Lives until the body has returned, so resolving the node and any first packing both
        // happen within the same use of the source.
        const SourceUse use(*doc);
        const auto resolved = resolve_geometry_node(*doc, node);
        // The bodies index other per-node caches with this number and do not test it again. The
        // check therefore relies on those caches being as long as edge_lines; a new cache used
        // through with_node has to be sized alike.
        if (!resolved || *resolved >= doc->edge_lines.size()) return empty;
        return body(*doc, *resolved);
    });
}

// Lines and colours come from one query and share one cell, so quillmont_node_edges and
// quillmont_node_edge_colors agree whichever is called first, and the second call finds the work
// done.
const PackedLines& edge_lines_of(Document& doc, std::uint64_t node) {
    return doc.edge_lines[node].get_or_init([&] {
        const auto [polylines, colors] = node_edge_polylines(doc.scene, node);
        return pack_lines(polylines, colors);
    });
}

// Holds lines and colours together, as edge_lines_of does, but draws on the scene source directly.
// When there is no source, an empty result is stored in the cell, and later calls get that stored
// result.
const PackedLines& surface_edge_lines_of(Document& doc, std::uint64_t node) {
    return doc.surface_edge_lines[node].get_or_init([&] {
        if (!doc.scene.source) return PackedLines{};
        const SurfaceEdges edges = surface_edge_polylines(*doc.scene.source, node);
        return pack_lines(edges.polylines, edges.colors);
    });
}

}  // namespace line_detail

}  // namespace quillmont::capi

extern "C" {

namespace qld = quillmont::capi::line_detail;

// The cell belongs to the resolved node, so handles to nodes that resolve to the same geometry
// receive the same arrays. The empty colour list makes pack_lines skip colours altogether.
QUILLMONT_API PolylineView quillmont_node_curves(QuillmontDocument* document, uint32_t node) {
    qc::enter("node_curves", document);
    return qld::with_node<PolylineView>(document, node, [](qc::Document& doc, std::uint64_t n) {
        return qld::polyline_view(doc.curve_lines[n].get_or_init(
            [&] { return qld::pack_lines(quillmont::node_curve_polylines(doc.scene, n), {}); }));
    });
}

QUILLMONT_API PolylineView quillmont_node_edges(QuillmontDocument* document, uint32_t node) {
    qc::enter("node_edges", document);
    return qld::with_node<PolylineView>(document, node, [](qc::Document& doc, std::uint64_t n) {
        return qld::polyline_view(qld::edge_lines_of(doc, n));
    });
}

// Entry k colours polyline k of quillmont_node_edges. Calling this first also packs the edge
// points, since both live in one record.
QUILLMONT_API ColorView quillmont_node_edge_colors(QuillmontDocument* document, uint32_t node) {
    qc::enter("node_edge_colors", document);
    return qld::with_node<ColorView>(document, node, [](qc::Document& doc, std::uint64_t n) {
        return qld::color_view(qld::edge_lines_of(doc, n));
    });
}

QUILLMONT_API PolylineView quillmont_node_isocurves(QuillmontDocument* document, uint32_t node) {
    qc::enter("node_isocurves", document);
    return qld::with_node<PolylineView>(document, node, [](qc::Document& doc, std::uint64_t n) {
        return qld::polyline_view(doc.isocurve_lines[n].get_or_init(
            [&] { return qld::pack_lines(quillmont::node_isocurve_polylines(doc.scene, n), {}); }));
    });
}

QUILLMONT_API PolylineView quillmont_node_surface_edges(QuillmontDocument* document, uint32_t node) {
    qc::enter("node_surface_edges", document);
    return qld::with_node<PolylineView>(document, node, [](qc::Document& doc, std::uint64_t n) {
        return qld::polyline_view(qld::surface_edge_lines_of(doc, n));
    });
}

QUILLMONT_API ColorView quillmont_node_surface_edge_colors(QuillmontDocument* document, uint32_t node) {
    qc::enter("node_surface_edge_colors", document);
    return qld::with_node<ColorView>(document, node, [](qc::Document& doc, std::uint64_t n) {
        return qld::color_view(qld::surface_edge_lines_of(doc, n));
    });
}

QUILLMONT_API PolylineView quillmont_node_surface_isocurves(QuillmontDocument* document, uint32_t node) {
    qc::enter("node_surface_isocurves", document);
    return qld::with_node<PolylineView>(document, node, [](qc::Document& doc, std::uint64_t n) {
        return qld::polyline_view(doc.surface_isocurve_lines[n].get_or_init([&] {
            // Tested inside the initialiser because the source is dereferenced just below; an
            // absent source thus becomes a cached empty result.
            if (!doc.scene.source) return qc::PackedLines{};
            return qld::pack_lines(quillmont::surface_isocurve_polylines(*doc.scene.source, n), {});
        }));
    });
}

// The float and the double form have separate cells, each filled on its first request from the
// same double segments. A host that asks for both keeps both copies in the document.
QUILLMONT_API BezierView quillmont_node_curve_beziers(QuillmontDocument* document, uint32_t node) {
    qc::enter("node_curve_beziers", document);
    return qld::with_node<BezierView>(document, node, [](qc::Document& doc, std::uint64_t n) {
        return qld::bezier_view<BezierView>(doc.curve_beziers32[n].get_or_init(
            [&] { return qld::pack_beziers<float>(quillmont::doc_source_curve_beziers(doc.scene, n)); }));
    });
}

QUILLMONT_API BezierView quillmont_node_edge_beziers(QuillmontDocument* document, uint32_t node) {
    qc::enter("node_edge_beziers", document);
    return qld::with_node<BezierView>(document, node, [](qc::Document& doc, std::uint64_t n) {
        return qld::bezier_view<BezierView>(doc.edge_beziers32[n].get_or_init(
            [&] { return qld::pack_beziers<float>(quillmont::doc_source_edge_beziers(doc.scene, n)); }));
    });
}

QUILLMONT_API BezierView quillmont_node_isocurve_beziers(QuillmontDocument* document, uint32_t node) {
    qc::enter("node_isocurve_beziers", document);
    return qld::with_node<BezierView>(document, node, [](qc::Document& doc, std::uint64_t n) {
        return qld::bezier_view<BezierView>(doc.isocurve_beziers32[n].get_or_init(
            [&] { return qld::pack_beziers<float>(quillmont::doc_source_isocurve_beziers(doc.scene, n)); }));
    });
}

QUILLMONT_API BezierView quillmont_node_surface_edge_beziers(QuillmontDocument* document, uint32_t node) {
    qc::enter("node_surface_edge_beziers", document);
    return qld::with_node<BezierView>(document, node, [](qc::Document& doc, std::uint64_t n) {
        // Only a surface body has these; for any other node the shared cell stays as it is.
        const auto* segments = quillmont::doc_source_surface_edge_beziers(doc.scene, n);
        // This has to come before get_or_init: pack_beziers would turn the null into an empty
        // record, and the cell, which quillmont_node_edge_beziers also reads, would then hold that
        // for the node.
        if (segments == nullptr) return qc::zeroed_record<BezierView>();
        return qld::bezier_view<BezierView>(
            doc.edge_beziers32[n].get_or_init([&] { return qld::pack_beziers<float>(segments); }));
    });
}

// The double variants pass through the same packing with Real as double, so coordinates and
// weights reach the host without the rounding of the float variants.
QUILLMONT_API BezierView64 quillmont_node_curve_beziers64(QuillmontDocument* document, uint32_t node) {
    qc::enter("node_curve_beziers64", document);
    return qld::with_node<BezierView64>(document, node, [](qc::Document& doc, std::uint64_t n) {
        return qld::bezier_view<BezierView64>(doc.curve_beziers64[n].get_or_init(
            [&] { return qld::pack_beziers<double>(quillmont::doc_source_curve_beziers(doc.scene, n)); }));
    });
}

QUILLMONT_API BezierView64 quillmont_node_edge_beziers64(QuillmontDocument* document, uint32_t node) {
    qc::enter("node_edge_beziers64", document);
    return qld::with_node<BezierView64>(document, node, [](qc::Document& doc, std::uint64_t n) {
        return qld::bezier_view<BezierView64>(doc.edge_beziers64[n].get_or_init(
            [&] { return qld::pack_beziers<double>(quillmont::doc_source_edge_beziers(doc.scene, n)); }));
    });
}

QUILLMONT_API BezierView64 quillmont_node_isocurve_beziers64(QuillmontDocument* document, uint32_t node) {
    qc::enter("node_isocurve_beziers64", document);
    return qld::with_node<BezierView64>(document, node, [](qc::Document& doc, std::uint64_t n) {
        return qld::bezier_view<BezierView64>(doc.isocurve_beziers64[n].get_or_init(
            [&] { return qld::pack_beziers<double>(quillmont::doc_source_isocurve_beziers(doc.scene, n)); }));
    });
}

}  // extern "C"
