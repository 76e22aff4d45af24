// Realisation of every mesh of a document on worker threads, watched and cancelled by the
// host through the document's counters.

#include "quillmont-capi/document.hpp"
#include "quillmont-capi/frame.hpp"
#include "quillmont/scene/realize.hpp"

namespace quillmont::capi {

namespace realize_detail {

// Runs mesh realisation for a document and lets the host watch it, stop it or drop its results.
// Both realising calls end in this function, which holds a SourceUse while realize_nodes works and
// passes it the addresses of the document's two counters and cancel flag. The polling and
// cancelling calls touch just those atomics and take no SourceUse, so another thread can use them
// during a run. Forgetting takes the source gate instead.
std::uint64_t realize(Document& doc, RealizeMode mode) {
    if (!doc.scene.source) return 0;
    const SourceUse use(doc);
    const RealizeProgress progress{&doc.realized, &doc.realize_total, &doc.cancel};
    return realize_nodes(doc.scene, progress, mode);
}

}  // namespace realize_detail

}  // namespace quillmont::capi

extern "C" {

QUILLMONT_API uint64_t quillmont_realize_all(QuillmontDocument* document) {
    qc::enter("realize_all", document);
    return qc::guarded<uint64_t>(0, [&]() -> uint64_t {
        qc::Document* doc = qc::doc_of(document);
        return doc ? qc::realize_detail::realize(*doc, quillmont::RealizeMode::MeshAll) : 0;
    });
}

// Any nonzero flag, negative ones too, selects SurfacesFirst.
QUILLMONT_API uint64_t quillmont_realize_meshes(QuillmontDocument* document, int32_t flag) {
    qc::enter("realize_meshes", document);
    return qc::guarded<uint64_t>(0, [&]() -> uint64_t {
        qc::Document* doc = qc::doc_of(document);
        if (doc == nullptr) return 0;
        return qc::realize_detail::realize(
            *doc, flag != 0 ? quillmont::RealizeMode::SurfacesFirst : quillmont::RealizeMode::MeshAll);
    });
}

// The total and the realized count are separate relaxed loads, so a pair of readings need not
// belong to the same moment.
QUILLMONT_API uint64_t quillmont_realize_total(const QuillmontDocument* document) {
    qc::enter("realize_total", document);
    const qc::Document* doc = qc::doc_of(document);
    return doc ? doc->realize_total.load(std::memory_order_relaxed) : 0;
}

QUILLMONT_API uint64_t quillmont_realized(const QuillmontDocument* document) {
    qc::enter("realized", document);
    const qc::Document* doc = qc::doc_of(document);
    return doc ? doc->realized.load(std::memory_order_relaxed) : 0;
}

QUILLMONT_API void quillmont_cancel(QuillmontDocument* document) {
    qc::enter("cancel", document);
    if (qc::Document* doc = qc::doc_of(document)) doc->cancel.store(1, std::memory_order_relaxed);
}

QUILLMONT_API void quillmont_forget_meshes(QuillmontDocument* document) {
    qc::enter("forget_meshes", document);
    qc::guarded_void([&] {
        qc::Document* doc = qc::doc_of(document);
        if (doc == nullptr) return;
        // Waits for the calls that read the source, and holds new ones back until done.
        doc->source_gate.begin_forget();
        // Reopens the gate on every way out, exceptions included. It is built after begin_forget
        // and destroyed after the counter reset below, so a realisation held back at the gate
        // cannot have its fresh count wiped.
        struct Reopen {
            const qc::SourceGate& gate;
            ~Reopen() { gate.end_forget(); }
        } reopen{doc->source_gate};
        if (doc->scene.source) {
            // Must come before forget_all, while the source still has its meshes.
            qc::keep_lent_indices(*doc);
            doc->scene.source->forget_all();
        }
        doc->realized.store(0, std::memory_order_relaxed);
    });
}

}  // extern "C"
