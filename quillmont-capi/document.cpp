/*
 * Holds a scene together with caches sized to its nodes, links, joints and diagnostics, and gives
 * the C functions their checked way in. Code that reads the source holds a SourceUse, which enters
 * the document's SourceGate as a reader; a forget waits for the readers to leave and keeps new
 * ones out until end_forget. The source name and schema texts are returned as pointers into the
 * document, so they end with quillmont_close.
 */
#include "quillmont-capi/document.hpp"

#include <fmt/format.h>

#include "quillmont-capi/frame.hpp"
#include "quillmont.h"

namespace quillmont::capi {

// The sizes are read from the member scene, because scene_in has been moved from by then. Members
// are initialised in the order the class declares them, so scene must be declared before every
// cache sized from it.
Document::Document(Scene scene_in, const Convention& convention_in, std::optional<std::string> name)
    : scene(std::move(scene_in)),
      name_texts(scene.nodes.size()),
      kind_texts(scene.nodes.size()),
      id_texts(scene.nodes.size()),
      attribute_texts(scene.nodes.size()),
      diagnostic_texts(scene.diagnostics.size()),
      generator_texts(scene.nodes.size()),
      link_name_texts(scene.links.size()),
      joint_name_texts(scene.joints.size()),
      source_name(std::move(name)),
      mesh32_cache(scene.nodes.size()),
      lod_cache(scene.nodes.size()),
      convention(convention_in),
      edge_lines(scene.nodes.size()),
      curve_lines(scene.nodes.size()),
      isocurve_lines(scene.nodes.size()),
      surface_edge_lines(scene.nodes.size()),
      surface_isocurve_lines(scene.nodes.size()),
      edge_beziers32(scene.nodes.size()),
      curve_beziers32(scene.nodes.size()),
      isocurve_beziers32(scene.nodes.size()),
      edge_beziers64(scene.nodes.size()),
      curve_beziers64(scene.nodes.size()),
      isocurve_beziers64(scene.nodes.size()),
      surface_cache(scene.nodes.size()),
      proxy_mesh_cache(scene.nodes.size()),
      surface_record_cache(scene.nodes.size()),
      collision_cache(scene.nodes.size()) {
    const std::size_t n = scene.nodes.size();
    instanced_flags.assign(n, 0);
    for (const SceneNode& node : scene.nodes) {
        // Marks the target, not the instance: if nodes 1 and 2 are instances of node 0, the flags
        // are 1, 0, 0. A target out of range is ignored.
        if (node.instance_of && *node.instance_of < n) instanced_flags[*node.instance_of] = 1;
    }
    placements = scene_placements(scene);
}

std::unique_ptr<Document> document_new(Scene scene, const Convention& convention,
                                       std::optional<std::string> source_name) {
    // A name with a NUL inside is dropped whole, since a C caller would see just its first part.
    if (source_name && source_name->find('\0') != std::string::npos) source_name.reset();
    return std::make_unique<Document>(std::move(scene), convention, std::move(source_name));
}

// Cuts at the first NUL; without one, find gives npos and substr keeps the whole text.
std::string c_text(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

// The node's own geometry comes first, then that of its direct target. Just one step is followed:
// if 5 is an instance of 3, 3 of 2, and only 2 has geometry, node 5 resolves to nothing.
std::optional<std::uint64_t> resolve_geometry_node(const Document& document, std::uint64_t node) {
    const auto& nodes = document.scene.nodes;
    if (node >= nodes.size()) return std::nullopt;
    if (nodes[node].has_geometry) return node;
    const auto& target = nodes[node].instance_of;
    if (target && *target < nodes.size() && nodes[*target].has_geometry) return *target;
    return std::nullopt;
}

namespace {
// How many SourceUse objects the calling thread holds; only the outermost locks.
thread_local std::uint32_t source_use_depth = 0;
}  // namespace

// A nested object must not enter the gate again: with a forget waiting, the inner enter would wait
// for the forget while the forget waits for the outer reader. The depth is thread-local, so an
// object must be destroyed on the thread that made it.
SourceUse::SourceUse(const Document& document) : document_(&document) {
    if (source_use_depth == 0) document_->source_gate.enter_reader();
    ++source_use_depth;
}

SourceUse::~SourceUse() {
    if (--source_use_depth == 0) document_->source_gate.leave_reader();
}

void SourceGate::enter_reader() const {
    std::unique_lock lock(mutex_);
    // Waiting forgets hold back new readers too; otherwise overlapping readers could keep the
    // count above 0 for good.
    changed_.wait(lock, [&] { return !forgetting_ && forgets_waiting_ == 0; });
    ++readers_;
}

void SourceGate::leave_reader() const {
    const std::lock_guard lock(mutex_);
    // Readers and forgets wait on the same condition variable, so all are woken and each tests its
    // own condition.
    if (--readers_ == 0) changed_.notify_all();
}

void SourceGate::begin_forget() const {
    std::unique_lock lock(mutex_);
    // Raised before the wait, so that readers arriving from now on queue behind this forget.
    ++forgets_waiting_;
    changed_.wait(lock, [&] { return !forgetting_ && readers_ == 0; });
    // Both changes happen under one lock; no reader can slip in between them. Every begin_forget
    // needs an end_forget, or readers wait forever.
    --forgets_waiting_;
    forgetting_ = true;
}

void SourceGate::end_forget() const {
    const std::lock_guard lock(mutex_);
    forgetting_ = false;
    changed_.notify_all();
}

Document* document_with_node(QuillmontDocument* handle, std::uint32_t node) {
    Document* doc = doc_of(handle);
    if (doc == nullptr) {
        set_last_error_str("no scene given");
        return nullptr;
    }
    // In an empty scene this refuses node 0 as well.
    if (node >= doc->scene.nodes.size()) {
        set_last_error(fmt::format("no node {}: the scene has {}", node, doc->scene.nodes.size()));
        return nullptr;
    }
    return doc;
}

namespace document_detail {

const char* schema_cell(Document& doc, OnceCell<std::string>& cell, std::string_view key) {
    return cell
        .get_or_init([&] {
            // The first entry with the key wins. A missing key is stored as an empty text, so a
            // present document gives "" where an absent one gives null.
            for (const auto& [k, value] : doc.scene.metadata) {
                if (k == key) return c_text(attribute_value_display(value));
            }
            return std::string();
        })
        .c_str();
}

}  // namespace document_detail

}  // namespace quillmont::capi

extern "C" {

QUILLMONT_API void quillmont_close(QuillmontDocument* document) {
    qc::enter();
    // Deleting a null document does nothing.
    qc::guarded_void([&] { delete qc::doc_of(document); });
}

QUILLMONT_API const char* quillmont_source_name(const QuillmontDocument* document) {
    qc::enter("source_name", document);
    const qc::Document* doc = qc::doc_of(document);
    // Null stands both for no document and for a document without a name.
    return doc && doc->source_name ? doc->source_name->c_str() : nullptr;
}

QUILLMONT_API const char* quillmont_schema(QuillmontDocument* document) {
    qc::enter("schema", document);
    return qc::guarded<const char*>(nullptr, [&]() -> const char* {
        qc::Document* doc = qc::doc_of(document);
        return doc ? qc::document_detail::schema_cell(*doc, doc->schema_text, "Schema") : nullptr;
    });
}

QUILLMONT_API const char* quillmont_schema_read(QuillmontDocument* document) {
    qc::enter("schema_read", document);
    return qc::guarded<const char*>(nullptr, [&]() -> const char* {
        qc::Document* doc = qc::doc_of(document);
        return doc ? qc::document_detail::schema_cell(*doc, doc->schema_read_text, "Schema read") : nullptr;
    });
}

}  // extern "C"
