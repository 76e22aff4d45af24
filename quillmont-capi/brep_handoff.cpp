// B-rep bodies handed to the host, which passes them on to the modelling library: one
// reference per pointer handed out, on the shared allocation both libraries understand.

#include <algorithm>

#include <fmt/format.h>

#include "quillmont-brep/layout_id.hpp"
#include "quillmont-brep/manifold.hpp"
#include "quillmont-brep/scene_brep.hpp"
#include "quillmont-capi/document.hpp"
#include "quillmont-capi/frame.hpp"
#include "quillmont/scene/accessors.hpp"

namespace quillmont::capi {

namespace brep_handoff_detail {

// A plain cast would wrap, turning 2^32 into 0; this gives the largest 32-bit value instead.
uint32_t clamp32(std::uint64_t n) { return static_cast<uint32_t>(std::min<std::uint64_t>(n, 0xFFFFFFFFu)); }

std::string no_brep_message(uint32_t node) {
    return fmt::format(
        "node {} has no brep: only a B-rep body has one (STEP, ACIS, Rhino, OCCT .brep, IGES, IFC), not a "
        "mesh, a curve or a CSG body",
        node);
}

}  // namespace brep_handoff_detail

}  // namespace quillmont::capi

extern "C" {

QUILLMONT_API const char* quillmont_brep_layout_id(void) {
    qc::enter();
    return qc::guarded<const char*>(nullptr, [] { return quillmont::brep_layout_id().c_str(); });
}

QUILLMONT_API const QuillmontBrep* quillmont_node_brep(QuillmontDocument* document, uint32_t node) {
    qc::enter("node_brep", document);
    namespace bd = qc::brep_handoff_detail;
    return qc::guarded<const QuillmontBrep*>(
        nullptr,
        [&]() -> const QuillmontBrep* {
            // document_with_node has already set the error text for a null document or a node out
            // of range, so null is passed on without another message.
            qc::Document* doc = qc::document_with_node(document, node);
            if (doc == nullptr) return nullptr;
            // Held until the lambda returns, on every path, so that a forget of the document's
            // source waits while the body is looked up.
            const qc::SourceUse use(*doc);
            // A node without geometry of its own resolves to the node it is an instance of, so an
            // instance hands out the body of its target.
            const auto resolved = qc::resolve_geometry_node(*doc, node);
            std::optional<quillmont::SceneBrep> handle;
            if (resolved) handle = quillmont::doc_source_brep(doc->scene, *resolved);
            quillmont::SharedBrep body = handle ? quillmont::shared_brep_of(*handle) : quillmont::SharedBrep();
            // Reached with an empty body in three cases: the node has no geometry, its geometry
            // has no B-rep handle, or the handle yields no body. All three give the same message.
            if (!body) {
                qc::set_last_error(bd::no_brep_message(node));
                return nullptr;
            }
            qc::clear_last_error();
            // The local handle gives its reference up to the caller, so leaving the scope does not
            // drop it. Each pointer obtained here is returned with one quillmont_brep_release.
            return reinterpret_cast<const QuillmontBrep*>(std::move(body).into_raw());
        },
        true);
}

QUILLMONT_API void quillmont_brep_release(const QuillmontBrep* brep) {
    qc::enter();
    quillmont::brep_release(reinterpret_cast<const quillmont::TrimmedBrep*>(brep));
}

QUILLMONT_API bool quillmont_brep_manifold(const QuillmontBrep* brep, QuillmontBrepManifold* out) {
    qc::enter();
    namespace bd = qc::brep_handoff_detail;
    return qc::guarded<bool>(
        false,
        [&] {
            // Both pointers are checked before anything is written, so a failed check leaves out
            // as it was.
            if (brep == nullptr) {
                qc::set_last_error_str("no brep given");
                return false;
            }
            if (out == nullptr) {
                qc::set_last_error_str("manifold: null output");
                return false;
            }
            const auto counts =
                quillmont::brep_manifold_counts(*reinterpret_cast<const quillmont::TrimmedBrep*>(brep));
            out->faces = bd::clamp32(counts.faces);
            out->edges = bd::clamp32(counts.edges);
            out->vertices = bd::clamp32(counts.vertices);
            out->open_edges = bd::clamp32(counts.open_edges);
            out->overshared_edges = bd::clamp32(counts.multi_face_edges);
            out->pinch_vertices = bd::clamp32(counts.pinch_vertices);
            // The flags read the clamped counts, which is sound because clamping cannot turn a
            // nonzero count into 0. Open edges do not matter here: one face with four open edges
            // and no overshared edge or pinch vertex is manifold but not closed.
            out->manifold = out->overshared_edges == 0 && out->pinch_vertices == 0 ? 1 : 0;
            // The face count matters for an empty body: with all counts 0 it is manifold, yet not
            // closed.
            out->closed = out->manifold == 1 && out->open_edges == 0 && out->faces > 0 ? 1 : 0;
            qc::clear_last_error();
            return true;
        },
        true);
}

}  // extern "C"
