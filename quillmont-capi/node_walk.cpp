// The node walk: roots, tree, texts, attributes, colours, transforms, placements, links,
// joints and diagnostics of an open document.

#include <cstring>

#include "quillmont-capi/document.hpp"
#include "quillmont-capi/frame.hpp"
#include "quillmont/scene/accessors.hpp"

namespace quillmont::capi {

namespace node_walk_detail {

// Resolves the handle and checks the index in one place, so callers test a single pointer: null
// stands for a handle without a document and for a node at or past the end. The pointer leads into
// scene.nodes itself and holds for as long as that vector is left unchanged.
const SceneNode* node_at(const QuillmontDocument* handle, uint32_t node) {
    const Document* doc = doc_of(handle);
    return doc && node < doc->scene.nodes.size() ? &doc->scene.nodes[node] : nullptr;
}

// Keeps the low 32 bits of a size for the C interface, so a count is exact up to 4294967295.
uint32_t low32(std::size_t n) { return static_cast<uint32_t>(n); }

// Narrows a stored 64-bit index the same way. It cannot express absence, so callers choose
// QUILLMONT_NONE themselves before coming here.
uint32_t index32(std::uint64_t i) { return static_cast<uint32_t>(i); }

// Lays the transform out as sixteen doubles, four per axis and then the origin: the x axis at 0-2,
// y at 4-6, z at 8-10 and the origin at 12-14. A pure shift by (5, 6, 7) puts those numbers in
// m[12], m[13] and m[14]. The target must have room for all sixteen and must not be null; callers
// test for null first.
void write_matrix(const Transform& t, double* m) {
    const double values[16] = {t.x.x, t.x.y, t.x.z, 0.0, t.y.x, t.y.y, t.y.z, 0.0,
                               t.z.x, t.z.y, t.z.z, 0.0, t.origin.x, t.origin.y, t.origin.z, 1.0};
    std::memcpy(m, values, sizeof values);
}

// A text cell of a list, filled on first use.
template <class Make>
const char* text_cell(CellList<std::string>& cells, std::size_t i, Make&& make) {
    // This is the range check for the callers too: their make functions index the scene without a
    // test of their own. It holds as long as each cell list is no longer than the scene list it
    // mirrors.
    if (i >= cells.size()) return nullptr;
    // The pointer leads into the string kept in the cell, not into a temporary, so it outlives
    // this call and a repeated call gives the same text without running make again.
    return cells[i].get_or_init([&] { return c_text(make()); }).c_str();
}

// Builds names and values in one pass over the attributes, so position i means the same attribute
// in both lists and in the node. The node index is not checked here; quillmont_node_attribute
// checks it before calling.
const AttributeTexts& attribute_cell(Document& doc, std::size_t node) {
    return doc.attribute_texts[node].get_or_init([&] {
        AttributeTexts out;
        for (const auto& [name, value] : doc.scene.nodes[node].attributes) {
            out.names.push_back(c_text(name));
            const auto tag = value.kind.index();
            // Text is made for alternatives 0, 4 and 5 of the value. The others still push an
            // empty entry, because a skipped one would shift every later value: with alternative 2
            // in position 1, values[1] is empty and values[2] still belongs to the third
            // attribute.
            if (tag == 0 || tag == 4 || tag == 5) {
                out.values.emplace_back(c_text(attribute_value_display(value)));
            } else {
                out.values.emplace_back(std::nullopt);
            }
        }
        return out;
    });
}

}  // namespace node_walk_detail

}  // namespace quillmont::capi

extern "C" {

namespace qnw = quillmont::capi::node_walk_detail;

// Zero comes back both for a scene without roots and for a handle without a document.
QUILLMONT_API uint32_t quillmont_root_count(const QuillmontDocument* document) {
    qc::enter("root_count", document);
    const qc::Document* doc = qc::doc_of(document);
    return doc ? qnw::low32(doc->scene.roots.size()) : 0;
}

// Here i is a position in the root list, while the result is a node index that can be passed to
// the node functions. Positions run from 0 to quillmont_root_count minus 1.
QUILLMONT_API uint32_t quillmont_root(const QuillmontDocument* document, uint32_t i) {
    qc::enter("root", document);
    const qc::Document* doc = qc::doc_of(document);
    return doc && i < doc->scene.roots.size() ? qnw::index32(doc->scene.roots[i]) : QUILLMONT_NONE;
}

// Node indices run from 0 to this count minus 1, the same bound node_at tests.
QUILLMONT_API uint32_t quillmont_node_count(const QuillmontDocument* document) {
    qc::enter("node_count", document);
    const qc::Document* doc = qc::doc_of(document);
    return doc ? qnw::low32(doc->scene.nodes.size()) : 0;
}

// A leaf and an index outside the scene both give 0, so a loop over children simply does not run
// for either.
QUILLMONT_API uint32_t quillmont_node_child_count(const QuillmontDocument* document, uint32_t node) {
    qc::enter("node_child_count", document);
    const auto* n = qnw::node_at(document, node);
    return n ? qnw::low32(n->children.size()) : 0;
}

// Turns the i-th entry of the node's own child list into a node index. The null test comes first
// because the size test reads through the pointer.
QUILLMONT_API uint32_t quillmont_node_child(const QuillmontDocument* document, uint32_t node, uint32_t i) {
    qc::enter("node_child", document);
    const auto* n = qnw::node_at(document, node);
    return n && i < n->children.size() ? qnw::index32(n->children[i]) : QUILLMONT_NONE;
}

// A root and an unknown node both give QUILLMONT_NONE, so a walk upwards can end on that value
// alone.
QUILLMONT_API uint32_t quillmont_node_parent(const QuillmontDocument* document, uint32_t node) {
    qc::enter("node_parent", document);
    const auto* n = qnw::node_at(document, node);
    return n && n->parent ? qnw::index32(*n->parent) : QUILLMONT_NONE;
}

// Counts the steps to a node without a parent, so a root has depth 0 and its child depth 1. An
// unknown node also gives 0.
QUILLMONT_API uint32_t quillmont_node_depth(const QuillmontDocument* document, uint32_t node) {
    qc::enter("node_depth", document);
    const qc::Document* doc = qc::doc_of(document);
    if (doc == nullptr) return 0;
    const auto& nodes = doc->scene.nodes;
    std::uint64_t depth = 0;
    std::uint64_t current = node;
    // A parent index outside the scene ends the walk before it is used. The depth test ends it
    // when parents form a ring: three nodes allow at most two real steps, and a ring among them
    // stops once depth reaches 4.
    while (current < nodes.size() && nodes[current].parent && depth <= nodes.size()) {
        current = *nodes[current].parent;
        ++depth;
    }
    return static_cast<uint32_t>(depth);
}

// QUILLMONT_NONE marks a node that refers to no other, as well as an unknown one.
QUILLMONT_API uint32_t quillmont_node_instance_of(const QuillmontDocument* document, uint32_t node) {
    qc::enter("node_instance_of", document);
    const auto* n = qnw::node_at(document, node);
    return n && n->instance_of ? qnw::index32(*n->instance_of) : QUILLMONT_NONE;
}

// A node without a select_as of its own stands for itself, so a known node gives an index either
// way and QUILLMONT_NONE means an unknown one.
QUILLMONT_API uint32_t quillmont_node_select_as(const QuillmontDocument* document, uint32_t node) {
    qc::enter("node_select_as", document);
    const auto* n = qnw::node_at(document, node);
    if (n == nullptr) return QUILLMONT_NONE;
    return qnw::index32(n->select_as ? *n->select_as : n->index);
}

// An unknown node counts as visible, so 1 does not prove that the node exists.
QUILLMONT_API uint8_t quillmont_node_visible(const QuillmontDocument* document, uint32_t node) {
    qc::enter("node_visible", document);
    const auto* n = qnw::node_at(document, node);
    return n ? (n->visible ? 1 : 0) : 1;
}

// The result tells whether a colour was found. On false the caller's array is left as it was, so a
// default placed there beforehand survives.
QUILLMONT_API bool quillmont_node_color(const QuillmontDocument* document, uint32_t node, float* rgba) {
    qc::enter("node_color", document);
    const qc::Document* doc = qc::doc_of(document);
    const auto* n = qnw::node_at(document, node);
    if (n == nullptr) return false;
    const quillmont::Rgba* colour = nullptr;
    // The node's own first colour wins. Failing that, a node without geometry borrows the first
    // colour of the node it instances, if that one has geometry: node 7, with no colours and
    // instance_of 3, reports the colour of node 3. The lookup goes one step and does not follow
    // node 3's own instance_of.
    if (!n->colors.empty()) {
        colour = &n->colors.front();
    } else if (!n->has_geometry && n->instance_of && *n->instance_of < doc->scene.nodes.size()) {
        const auto& target = doc->scene.nodes[*n->instance_of];
        if (target.has_geometry && !target.colors.empty()) colour = &target.colors.front();
    }
    if (colour == nullptr) return false;
    // A null array is allowed and turns the call into a plain question whether there is a colour.
    if (rgba != nullptr) {
        rgba[0] = colour->r;
        rgba[1] = colour->g;
        rgba[2] = colour->b;
        rgba[3] = colour->a;
    }
    return true;
}

// The array must hold sixteen doubles. An unknown node gets the identity, so a non-null array is
// filled in either case.
QUILLMONT_API void quillmont_node_transform(const QuillmontDocument* document, uint32_t node, double* matrix) {
    qc::enter("node_transform", document);
    if (matrix == nullptr) return;
    const auto* n = qnw::node_at(document, node);
    qnw::write_matrix(n ? n->transform : quillmont::Transform::identity(), matrix);
}

// The handle is not const because the first call for a node fills its cell in id_texts. The
// document is tested here and the node index inside text_cell, before the lambda reads the scene.
QUILLMONT_API const char* quillmont_node_id(QuillmontDocument* document, uint32_t node) {
    qc::enter("node_id", document);
    return qc::guarded<const char*>(nullptr, [&]() -> const char* {
        qc::Document* doc = qc::doc_of(document);
        if (doc == nullptr) return nullptr;
        return qnw::text_cell(doc->id_texts, node, [&] { return doc->scene.nodes[node].id; });
    });
}

// Goes through name_texts in the same way as the id, so the two texts of a node are made and kept
// independently.
QUILLMONT_API const char* quillmont_node_name(QuillmontDocument* document, uint32_t node) {
    qc::enter("node_name", document);
    return qc::guarded<const char*>(nullptr, [&]() -> const char* {
        qc::Document* doc = qc::doc_of(document);
        if (doc == nullptr) return nullptr;
        return qnw::text_cell(doc->name_texts, node, [&] { return doc->scene.nodes[node].name; });
    });
}

// This is the text kept on the node, unrelated to the numeric kind that quillmont_node_attribute
// reports.
QUILLMONT_API const char* quillmont_node_kind(QuillmontDocument* document, uint32_t node) {
    qc::enter("node_kind", document);
    return qc::guarded<const char*>(nullptr, [&]() -> const char* {
        qc::Document* doc = qc::doc_of(document);
        if (doc == nullptr) return nullptr;
        return qnw::text_cell(doc->kind_texts, node, [&] { return doc->scene.nodes[node].kind; });
    });
}

// Gives the bound for i in quillmont_node_attribute; it reads the scene directly and makes no
// texts.
QUILLMONT_API uint32_t quillmont_node_attribute_count(const QuillmontDocument* document, uint32_t node) {
    qc::enter("node_attribute_count", document);
    const auto* n = qnw::node_at(document, node);
    return n ? qnw::low32(n->attributes.size()) : 0;
}

// The record is returned by value, but its name and text point into the document's
// attribute_texts, so they do not outlast the document.
QUILLMONT_API NodeAttribute quillmont_node_attribute(QuillmontDocument* document, uint32_t node, uint32_t i) {
    qc::enter("node_attribute", document);
    NodeAttribute empty;
    // Clearing the record gives each field a defined value: null texts, zero numbers and kind 0.
    // That record is also the answer for an unknown node or attribute.
    std::memset(&empty, 0, sizeof empty);
    return qc::guarded<NodeAttribute>(empty, [&]() -> NodeAttribute {
        qc::Document* doc = qc::doc_of(document);
        const auto* n = qnw::node_at(document, node);
        // This check also covers doc, which is dereferenced below: node_at resolves the same
        // handle, so a node found means a document found.
        if (n == nullptr || i >= n->attributes.size()) return empty;
        const qc::AttributeTexts& texts = qnw::attribute_cell(*doc, node);
        NodeAttribute out = empty;
        const quillmont::AttributeValue& value = n->attributes[i].second;
        out.name = texts.names[i].c_str();
        // Kinds start at 1, so alternative 0 becomes kind 1 and 0 stays free for the empty record.
        out.kind = static_cast<uint32_t>(value.kind.index() + 1);
        if (texts.values[i]) out.text = texts.values[i]->c_str();
        // std::get_if gives null for an alternative the value does not hold, so at most one of
        // integer, real and boolean is set and the rest stay zero.
        if (const auto* v = std::get_if<quillmont::AttributeValue::Integer>(&value.kind)) out.integer = v->value;
        if (const auto* v = std::get_if<quillmont::AttributeValue::Real>(&value.kind)) out.real = v->value;
        if (const auto* v = std::get_if<quillmont::AttributeValue::Boolean>(&value.kind)) out.boolean = v->value ? 1 : 0;
        return out;
    });
}

// Null covers several cases: no document, a scene without a source, a node that resolves to no
// geometry node, and a geometry node without a text.
QUILLMONT_API const char* quillmont_node_generator(QuillmontDocument* document, uint32_t node) {
    qc::enter("node_generator", document);
    return qc::guarded<const char*>(nullptr, [&]() -> const char* {
        qc::Document* doc = qc::doc_of(document);
        if (doc == nullptr || !doc->scene.source) return nullptr;
        // Taken before the geometry node is resolved and kept to the end of the lambda, so the
        // call to generator() below also runs under it.
        const qc::SourceUse use(*doc);
        const auto resolved = qc::resolve_geometry_node(*doc, node);
        if (!resolved) return nullptr;
        // The cell belongs to the resolved node, not to the one asked for, so nodes that resolve
        // to the same geometry share one text. An absent text is kept as an empty optional, which
        // spares asking the source again.
        const auto& text = doc->generator_texts[*resolved].get_or_init([&]() -> std::optional<std::string> {
            return qc::c_text(doc->scene.source->generator(*resolved));
        });
        return text ? text->c_str() : nullptr;
    });
}

// Without a document the answer is 1.0, which leaves lengths unchanged when multiplied.
QUILLMONT_API double quillmont_metres_per_unit(const QuillmontDocument* document) {
    qc::enter("metres_per_unit", document);
    const qc::Document* doc = qc::doc_of(document);
    return doc ? doc->scene.metres_per_unit : 1.0;
}

// Placements are kept on the document rather than in its scene, and this is the bound for the
// three functions below.
QUILLMONT_API uint32_t quillmont_placement_count(const QuillmontDocument* document) {
    qc::enter("placement_count", document);
    const qc::Document* doc = qc::doc_of(document);
    return doc ? qnw::low32(doc->placements.size()) : 0;
}

QUILLMONT_API uint32_t quillmont_placement_geometry(const QuillmontDocument* document, uint32_t i) {
    qc::enter("placement_geometry", document);
    const qc::Document* doc = qc::doc_of(document);
    return doc && i < doc->placements.size() ? qnw::index32(doc->placements[i].geometry) : QUILLMONT_NONE;
}

// Takes the same i as quillmont_placement_geometry and quillmont_placement_transform, so the three
// answers describe one placement.
QUILLMONT_API uint32_t quillmont_placement_select(const QuillmontDocument* document, uint32_t i) {
    qc::enter("placement_select", document);
    const qc::Document* doc = qc::doc_of(document);
    return doc && i < doc->placements.size() ? qnw::index32(doc->placements[i].select) : QUILLMONT_NONE;
}

// Follows quillmont_node_transform: nothing happens for a null array, and an index past the end
// writes the identity.
QUILLMONT_API void quillmont_placement_transform(const QuillmontDocument* document, uint32_t i, double* matrix) {
    qc::enter("placement_transform", document);
    if (matrix == nullptr) return;
    const qc::Document* doc = qc::doc_of(document);
    const bool in_range = doc && i < doc->placements.size();
    qnw::write_matrix(in_range ? doc->placements[i].transform : quillmont::Transform::identity(), matrix);
}

QUILLMONT_API uint32_t quillmont_link_count(const QuillmontDocument* document) {
    qc::enter("link_count", document);
    const qc::Document* doc = qc::doc_of(document);
    return doc ? qnw::low32(doc->scene.links.size()) : 0;
}

// Null means an index past the end or no document; the name is cached per link, like the node
// texts.
QUILLMONT_API const char* quillmont_link_name(QuillmontDocument* document, uint32_t i) {
    qc::enter("link_name", document);
    return qc::guarded<const char*>(nullptr, [&]() -> const char* {
        qc::Document* doc = qc::doc_of(document);
        if (doc == nullptr) return nullptr;
        return qnw::text_cell(doc->link_name_texts, i, [&] { return doc->scene.links[i].name; });
    });
}

QUILLMONT_API uint32_t quillmont_link_node_count(const QuillmontDocument* document, uint32_t i) {
    qc::enter("link_node_count", document);
    const qc::Document* doc = qc::doc_of(document);
    return doc && i < doc->scene.links.size() ? qnw::low32(doc->scene.links[i].nodes.size()) : 0;
}

// The order of the tests matters: i has to be known good before links[i] is read to test j.
QUILLMONT_API uint32_t quillmont_link_node(const QuillmontDocument* document, uint32_t i, uint32_t j) {
    qc::enter("link_node", document);
    const qc::Document* doc = qc::doc_of(document);
    if (doc == nullptr || i >= doc->scene.links.size() || j >= doc->scene.links[i].nodes.size()) return QUILLMONT_NONE;
    return qnw::index32(doc->scene.links[i].nodes[j]);
}

QUILLMONT_API uint32_t quillmont_joint_count(const QuillmontDocument* document) {
    qc::enter("joint_count", document);
    const qc::Document* doc = qc::doc_of(document);
    return doc ? qnw::low32(doc->scene.joints.size()) : 0;
}

QUILLMONT_API const char* quillmont_joint_name(QuillmontDocument* document, uint32_t i) {
    qc::enter("joint_name", document);
    return qc::guarded<const char*>(nullptr, [&]() -> const char* {
        qc::Document* doc = qc::doc_of(document);
        if (doc == nullptr) return nullptr;
        return qnw::text_cell(doc->joint_name_texts, i, [&] { return doc->scene.joints[i].name; });
    });
}

// With quillmont_joint_end it gives the two sides of joint i, each read and narrowed separately.
QUILLMONT_API uint32_t quillmont_joint_start(const QuillmontDocument* document, uint32_t i) {
    qc::enter("joint_start", document);
    const qc::Document* doc = qc::doc_of(document);
    return doc && i < doc->scene.joints.size() ? qnw::index32(doc->scene.joints[i].start) : QUILLMONT_NONE;
}

QUILLMONT_API uint32_t quillmont_joint_end(const QuillmontDocument* document, uint32_t i) {
    qc::enter("joint_end", document);
    const qc::Document* doc = qc::doc_of(document);
    return doc && i < doc->scene.joints.size() ? qnw::index32(doc->scene.joints[i].end) : QUILLMONT_NONE;
}

QUILLMONT_API uint32_t quillmont_diagnostic_count(const QuillmontDocument* document) {
    qc::enter("diagnostic_count", document);
    const qc::Document* doc = qc::doc_of(document);
    return doc ? qnw::low32(doc->scene.diagnostics.size()) : 0;
}

// These are the messages stored in the scene; the ones the geometry source gathers come from
// quillmont_geometry_diagnostic.
QUILLMONT_API const char* quillmont_diagnostic(QuillmontDocument* document, uint32_t i) {
    qc::enter("diagnostic", document);
    return qc::guarded<const char*>(nullptr, [&]() -> const char* {
        qc::Document* doc = qc::doc_of(document);
        if (doc == nullptr) return nullptr;
        return qnw::text_cell(doc->diagnostic_texts, i, [&] { return doc->scene.diagnostics[i]; });
    });
}

// Asks the scene's source for its messages anew and stores them as the list
// quillmont_geometry_diagnostic reads. Call it before reading the messages, and again to pick up
// later ones.
QUILLMONT_API uint32_t quillmont_geometry_diagnostic_count(QuillmontDocument* document) {
    qc::enter("geometry_diagnostic_count", document);
    return qc::guarded<uint32_t>(0, [&]() -> uint32_t {
        qc::Document* doc = qc::doc_of(document);
        if (doc == nullptr) return 0;
        std::vector<std::string> fresh;
        {
            // The inner block ends this use before the mutex below is taken, so the two are not
            // held together.
            const qc::SourceUse use(*doc);
            fresh = quillmont::doc_source_geometry_diagnostics(doc->scene);
        }
        std::vector<const char*> list;
        list.reserve(fresh.size());
        const std::lock_guard lock(doc->geometry_diagnostic_mutex);
        // A text made before keeps its address, so a list made on another thread stays valid.
        for (const std::string& text : fresh) {
            // Inserting a text that is already kept returns the existing one. Messages "a", "b",
            // "a" therefore give a list of three in which the first and third share one pointer,
            // and order and count are preserved.
            list.push_back(doc->geometry_diagnostic_kept.insert(qc::c_text(text)).first->c_str());
        }
        // The finished list replaces the old one under the lock, so a reader on another thread
        // sees one or the other whole.
        doc->geometry_diagnostic_texts = std::move(list);
        return qnw::low32(doc->geometry_diagnostic_texts.size());
    });
}

// Reads the list of the latest count call and does not refresh it. The lock covers the list
// itself; the text returned lives in geometry_diagnostic_kept and stays readable after the lock is
// released.
QUILLMONT_API const char* quillmont_geometry_diagnostic(QuillmontDocument* document, uint32_t i) {
    qc::enter("geometry_diagnostic", document);
    return qc::guarded<const char*>(nullptr, [&]() -> const char* {
        qc::Document* doc = qc::doc_of(document);
        if (doc == nullptr) return nullptr;
        const std::lock_guard lock(doc->geometry_diagnostic_mutex);
        return i < doc->geometry_diagnostic_texts.size() ? doc->geometry_diagnostic_texts[i]
                                                         : nullptr;
    });
}

}  // extern "C"
