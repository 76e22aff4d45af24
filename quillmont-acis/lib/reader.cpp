/*
 * Reads a SAT file into a Scene. The bytes are decoded into a SatModel, then each body record
 * becomes a root node with its wires and lumps as children, and problems met on the way are added
 * to the scene's diagnostics. SatSceneBuilder keeps one slot per node in several parallel lists of
 * geometry sources, and geometry() hands these over as one table once the last body has been
 * added. Wires are converted to curves during the read, while lumps get providers that do their
 * meshing later.
 */
#include "quillmont-acis/lib/reader.hpp"

#include "quillmont-acis/convert/brep.hpp"
#include "quillmont-acis/lib/node_geometry.hpp"

#include <fmt/format.h>

#include <unordered_set>

namespace quillmont::acis {

namespace {

// What a record's attribute chain says about its node; name and colour stay empty when the chain
// has none, so the caller can choose a fallback.
struct NodeAttributes {
    std::optional<std::string> name;
    std::optional<Rgba> colour;
    std::vector<std::pair<std::string, AttributeValue>> attributes;
};

// The values of the record's attribute chain, in chain order.
std::vector<const SatAttributeValue*> entity_attributes(const SatModel& model,
                                                        std::uint64_t record) {
    // A record beyond the link table simply has no attributes. The pointers returned lead into the
    // model, which must outlive them.
    const SatPointer first =
        record < model.attribute_links.size() ? model.attribute_links[record] : SatPointer{};
    std::vector<const SatAttributeValue*> out;
    for (const std::uint64_t a : sat_walk_chain<SatEntity::Attribute>(
             model, first, [](const auto& e) { return e.next_attribute; }))
        out.push_back(&sat_entity_at<SatEntity::Attribute>(model, a)->value);
    return out;
}

// Every record number whose slot holds a body, ascending.
std::vector<std::uint64_t> sat_bodies(const SatModel& model) {
    std::vector<std::uint64_t> out;
    for (std::uint64_t r = 0; r < model.entities.size(); ++r) {
        if (sat_entity_at<SatEntity::Body>(model, r)) out.push_back(r);
    }
    return out;
}

// Walks the chain once. The last colour and the last non-empty Name win; the other attributes are
// kept in chain order, duplicates included.
NodeAttributes node_attributes(const SatModel& model, std::uint64_t record) {
    NodeAttributes out;
    for (const SatAttributeValue* attribute : entity_attributes(model, record)) {
        const auto& value = attribute->kind;
        if (const auto* c = std::get_if<SatAttributeValue::Colour>(&value)) {
            out.colour = Rgba{c->red, c->green, c->blue, 1.0f};
        } else if (const auto* n = std::get_if<SatAttributeValue::Name>(&value)) {
            if (!n->text.empty()) out.name = n->text;
        } else if (const auto* id = std::get_if<SatAttributeValue::Id>(&value)) {
            out.attributes.emplace_back("id", AttributeValue{AttributeValue::Text{id->text}});
        } else {
            // std::get throws on any other alternative, so a new attribute kind needs a branch of
            // its own above this one.
            const auto& named = std::get<SatAttributeValue::Named>(value);
            if (const auto* s = std::get_if<std::string>(&named.value)) {
                if (named.name == "ATTRIB_XACIS_NAME") {
                    // This name only fills a gap: the first one is kept against later ones of its
                    // sort, but a non-empty Name attribute replaces it, whether it comes before or
                    // after in the chain.
                    if (!out.name) out.name = *s;
                } else {
                    out.attributes.emplace_back(named.name,
                                                AttributeValue{AttributeValue::Text{*s}});
                }
            } else if (const auto* x = std::get_if<double>(&named.value)) {
                out.attributes.emplace_back(named.name, AttributeValue{AttributeValue::Real{*x}});
            } else if (const auto* i = std::get_if<std::int64_t>(&named.value)) {
                out.attributes.emplace_back(named.name,
                                            AttributeValue{AttributeValue::Integer{*i}});
            } else {
                // The last alternative left is bool, and std::get throws if the value holds
                // anything else.
                out.attributes.emplace_back(
                    named.name, AttributeValue{AttributeValue::Boolean{
                                    static_cast<std::uint8_t>(std::get<bool>(named.value))}});
            }
        }
    }
    return out;
}

// A body whose transform pointer is empty or names no transform record is left where it is, by the
// identity.
Transform body_transform(const SatModel& model, const SatEntity::Body& body) {
    const auto* t = sat_entity_at<SatEntity::Transform>(model, body.transform);
    if (!t) return Transform::identity();
    const auto vec = [](const std::array<double, 3>& a) { return Vec3{a[0], a[1], a[2]}; };
    return Transform{vec(t->rows[0]), vec(t->rows[1]), vec(t->rows[2]), vec(t->translation)};
}

// Per face of the converted lump, its colour attribute when colours are asked for; nothing when
// they are not.
std::vector<FaceColour> lump_face_colours(const SatModel& model,
                                          const SatBodyConversion& conversion, bool colours) {
    // With colours off the list stays empty, and paint_face_colours then leaves the mesh without
    // vertex colours.
    std::vector<FaceColour> face_colours;
    if (!colours) return face_colours;
    for (const std::uint64_t f : conversion.face_records) {
        const auto face_attrs = node_attributes(model, f);
        // A face without a colour still gets an entry, with present 0: paint_face_colours matches
        // colours to faces by position, so leaving one out would shift all that follow.
        FaceColour c;
        if (face_attrs.colour)
            c = {1, face_attrs.colour->r, face_attrs.colour->g, face_attrs.colour->b, 1.0f};
        face_colours.push_back(c);
    }
    return face_colours;
}

// True when the chain from `first` stops at a pointer that names no record of kind T (a number
// past the table, a missing record, another kind such as the body itself); a walk that comes
// back to a record already passed ends the chain as the file meant.
template <typename T, typename Next>
bool chain_breaks_off(const SatModel& model, SatPointer first,
                      const std::vector<std::uint64_t>& walked, Next next) {
    // The pointer that ended the walk is the last record's next, or the first pointer if nothing
    // was walked. If the walk gave 4 and 7, and 7 points to 90 in a table of 60 records, the chain
    // breaks off; an empty pointer is a normal end.
    const SatPointer end = walked.empty() ? first : next(*sat_entity_at<T>(model, walked.back()));
    return end && sat_entity_at<T>(model, end) == nullptr;
}

// The records of a body's chain of wires or lumps, in chain order, and whether the chain stops
// at a pointer that names no such record.
struct BodyChain {
    std::vector<std::uint64_t> records;
    bool breaks_off = false;
};

// The walk and the check must follow the same link, hence the one next_wire for both. The records
// before a break are kept, so a damaged chain still yields its readable part.
BodyChain body_wires(const SatModel& model, const SatEntity::Body& body) {
    const auto next_wire = [](const SatEntity::Wire& e) { return e.next_wire; };
    BodyChain chain;
    chain.records = sat_walk_chain<SatEntity::Wire>(model, body.wire, next_wire);
    chain.breaks_off =
        chain_breaks_off<SatEntity::Wire>(model, body.wire, chain.records, next_wire);
    return chain;
}

BodyChain body_lumps(const SatModel& model, const SatEntity::Body& body) {
    const auto next_lump = [](const SatEntity::Lump& e) { return e.next_lump; };
    BodyChain chain;
    chain.records = sat_walk_chain<SatEntity::Lump>(model, body.lump, next_lump);
    chain.breaks_off =
        chain_breaks_off<SatEntity::Lump>(model, body.lump, chain.records, next_lump);
    return chain;
}

}  // namespace

// Only the lowest bit of options.colors matters here, and it governs the colours of faces; the
// read context and the file loader are not used.
ReadResult SatReader::read_with_options_and_context(std::span<const std::uint8_t> bytes,
                                                    const ReadOptions& options, const ReadContext*,
                                                    const FileLoader&) const {
    return import_sat(bytes, (options.colors & 1) != 0);
}

namespace {

// The scene's nodes (a body, its wires and lumps) with the geometry each node's lists hold.
class SatSceneBuilder {
public:
    // Keeps references to the model and the scene, so both must outlive the builder. The one
    // budget serves all bodies of the file: what an early wire or lump spends is gone for later
    // ones.
    SatSceneBuilder(const SatModel& m, bool colours, Scene& scene)
        : m_(m), colours_(colours), scene_(scene), budget_(sat_conversion_budget(m)) {}

    // r must be the number of a body record, as sat_bodies supplies it, because the pointer is
    // used without a check.
    void add_body(std::uint64_t r) {
        const auto* body = sat_entity_at<SatEntity::Body>(m_, r);
        const Transform transform = body_transform(m_, *body);
        NodeAttributes attrs = node_attributes(m_, r);
        SceneNode body_node;
        body_node.id = fmt::format("{}", r);
        body_node.name = attrs.name ? *attrs.name : fmt::format("body #{}", r);
        body_node.kind = "body";
        if (attrs.colour) body_node.colors.push_back(*attrs.colour);
        body_node.attributes = std::move(attrs.attributes);
        body_node.transform = transform;
        // The body goes in before its wires and lumps, since they record its index as their parent
        // and are entered in its list of children.
        const std::size_t body_index = add_node(std::move(body_node));

        const BodyChain wires = body_wires(m_, *body);
        if (wires.breaks_off)
            push_unique_message(scene_.diagnostics, "a wire pointer that names no wire record");
        // Wires come before lumps, so within a body they draw on the shared budget first. Each
        // child node gets a copy of the body's transform.
        for (const std::uint64_t w : wires.records) add_wire(w, body_index, transform);
        const BodyChain lumps = body_lumps(m_, *body);
        if (lumps.breaks_off)
            push_unique_message(scene_.diagnostics, "a lump pointer that names no lump record");
        for (const std::uint64_t l : lumps.records) add_lump(l, body_index, transform);
    }

    // The nodes' geometry, table by table.
    GeometryTable geometry() {
        GeometryTable table = geometry_table_from_builders(std::move(builders_), "brep");
        table = geometry_table_with_surface_sources(std::move(table), std::move(patches_));
        table = geometry_table_with_curves(std::move(table), std::move(curves_));
        table = geometry_table_with_triangle_estimators(std::move(table), std::move(estimators_));
        return geometry_table_with_breps(std::move(table), std::move(breps_));
    }

private:
    // The only place where nodes are added: each list grows by one empty slot together with
    // scene_.nodes, so that slot i belongs to node i. Callers must hold the returned index and not
    // a reference, because a later push_back may move the nodes.
    std::size_t add_node(SceneNode node) {
        node.index = scene_.nodes.size();
        node.select_as = node.index;
        scene_.nodes.push_back(std::move(node));
        builders_.emplace_back();
        estimators_.emplace_back();
        patches_.emplace_back();
        breps_.emplace_back();
        curves_.emplace_back();
        return scene_.nodes.size() - 1;
    }

    void add_wire(std::uint64_t w, std::size_t body_index, const Transform& transform) {
        SceneNode node;
        node.parent = body_index;
        node.id = fmt::format("{}", w);
        node.name = fmt::format("wire #{}", w);
        node.kind = "wire";
        node.transform = transform;
        // Converted before the node is added, as has_geometry depends on the result. A wire
        // without segments still appears in the scene, with an empty curve slot.
        auto segments = sat_wire_segments(m_, w, budget_);
        node.has_geometry = segments.empty() ? 0 : 1;
        const std::size_t index = add_node(std::move(node));
        if (!segments.empty()) curves_[index] = std::move(segments);
        scene_.nodes[body_index].children.push_back(index);
    }

    // A lump's node, with its B-rep's providers when it converted to one.
    void add_lump(std::uint64_t l, std::size_t body_index, const Transform& transform) {
        SatBodyConversion conversion = convert_sat_to_brep(m_, l, budget_);
        // Messages are passed on even when no body came out, so a lump that shows nothing can
        // still be explained.
        for (const std::string& message : conversion.messages)
            push_unique_message(scene_.diagnostics, message);
        NodeAttributes lump_attrs = node_attributes(m_, l);
        SceneNode node;
        node.parent = body_index;
        node.id = fmt::format("{}", l);
        node.name = lump_attrs.name ? *lump_attrs.name : fmt::format("lump #{}", l);
        node.kind = "lump";
        if (lump_attrs.colour) node.colors.push_back(*lump_attrs.colour);
        node.attributes = std::move(lump_attrs.attributes);
        node.transform = transform;
        node.has_geometry = conversion.body ? 1 : 0;
        const std::size_t index = add_node(std::move(node));
        scene_.nodes[body_index].children.push_back(index);
        // The node stays in the tree without geometry, and its slots remain empty.
        if (!conversion.body) return;
        std::vector<FaceColour> face_colours = lump_face_colours(m_, conversion, colours_);
        // Moves the body out of the conversion, so whatever needs to know whether there is one,
        // like has_geometry above, has to ask before this.
        LumpProviders providers = make_lump_providers(SharedBrep::make(std::move(*conversion.body)),
                                                      std::move(face_colours));
        builders_[index] = std::move(providers.builder);
        estimators_[index] = std::move(providers.estimator);
        patches_[index] = std::move(providers.patches);
        breps_[index] = std::move(providers.brep);
    }

    const SatModel& m_;
    const bool colours_;
    Scene& scene_;
    SatConversionBudget budget_;
    std::vector<NodeBuilder> builders_;
    std::vector<TriangleEstimator> estimators_;
    std::vector<SurfaceSource> patches_;
    std::vector<BrepSource> breps_;
    std::vector<std::optional<BezierList>> curves_;
};

}  // namespace

// Decoding is the only step that returns an error; later trouble with chains or lumps becomes a
// diagnostic, and the scene is still returned.
ReadResult import_sat(std::span<const std::uint8_t> bytes, bool colours) {
    // A view of the caller's bytes without a copy, valid only while they are.
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto model = decode_sat_text(raw);
    if (!model) return tl::unexpected(CoreError{CoreError::ParsingError{std::move(model.error())}});
    const SatModel& m = *model;

    Scene scene;
    scene.metadata.emplace_back("Product", AttributeValue{AttributeValue::Text{m.product}});
    scene.metadata.emplace_back("ACIS version",
                                AttributeValue{AttributeValue::Text{m.acis_version}});
    scene.metadata.emplace_back("Date", AttributeValue{AttributeValue::Text{m.date}});
    scene.metadata.emplace_back(
        "Record version",
        AttributeValue{AttributeValue::Integer{static_cast<std::int64_t>(m.version)}});
    // unit_scale counts millimetres per unit: 25.4 gives 0.0254 metres, and the default of 1.0
    // gives 0.001.
    scene.metres_per_unit = m.unit_scale / 1000.0;
    // An assignment that replaces the whole list, so it has to come before the builder adds its
    // own messages.
    scene.diagnostics = m.warnings;

    SatSceneBuilder builder(m, colours, scene);
    for (const std::uint64_t r : sat_bodies(m)) builder.add_body(r);
    for (const SceneNode& node : scene.nodes) {
        // Wires and lumps have a parent, so the roots are the bodies, in ascending record order.
        if (!node.parent) scene.roots.push_back(node.index);
    }
    // Taken after the last body, when the lists have their full length. The lump providers hold
    // their bodies themselves, so the scene can outlive the model, which ends with this function.
    scene.source = std::make_unique<GeometryTable>(builder.geometry());
    return scene;
}

}  // namespace quillmont::acis
