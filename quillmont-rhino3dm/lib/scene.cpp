/*
 * Builds the scene from an opened archive: layers, definitions, objects and lights become nodes
 * that refer to each other by index. SceneBuilder holds the state the steps share, above all
 * `items`, which runs parallel to the nodes and holds their geometry. The order of the steps
 * matters: layers come first so that layer i is node i, and definitions come before the objects
 * that belong to them or refer to them. Geometry is moved out of the archive and handed, with the
 * detail, to the scene's source at the end.
 */
#include "quillmont-rhino3dm/lib/scene.hpp"

#include <cmath>
#include <iterator>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "quillmont-rhino3dm/lib/source.hpp"

namespace quillmont::rhino3dm {

namespace {

// A length unit as the scene needs it. `assumed` marks a scale that the file does not give and
// that add_diagnostics must report.
struct Unit {
    const char* name;
    double metres;
    bool assumed;
};

// By stored code, 0 to 25; custom units (11) take their scale from the file when it has one.
constexpr Unit kUnits[] = {
    {"no units", 1.0, true},
    {"microns", 1e-6, false},
    {"millimetres", 0.001, false},
    {"centimetres", 0.01, false},
    {"metres", 1.0, false},
    {"kilometres", 1000.0, false},
    {"microinches", 2.54e-8, false},
    {"mils", 2.54e-5, false},
    {"inches", 0.0254, false},
    {"feet", 0.3048, false},
    {"miles", 1609.344, false},
    {"custom units without a scale", 1.0, true},
    {"angstroms", 1e-10, false},
    {"nanometres", 1e-9, false},
    {"decimetres", 0.1, false},
    {"dekametres", 10.0, false},
    {"hectometres", 100.0, false},
    {"megametres", 1e6, false},
    {"gigametres", 1e9, false},
    {"yards", 0.9144, false},
    {"printer points", 0.0254 / 72.0, false},
    {"printer picas", 0.0254 / 6.0, false},
    {"nautical miles", 1852.0, false},
    {"astronomical units", 1.4959787e11, false},
    {"light years", 9.4607304725808e15, false},
    {"parsecs", 3.08567758e16, false},
};
constexpr Unit kUnsetUnit{"unset units", 1.0, true};
// For codes from 26 up, other than 255.
constexpr Unit kOtherUnit{"units this does not know", 1.0, true};

// Custom units count only with a finite scale above 0; otherwise code 11 falls through to its
// table entry, which assumes metres. Code 2 gives 0.001, and code 255 is the unset unit.
Unit unit_of(const LengthUnit3dm& unit) {
    if (unit.code == 11 && unit.custom_metres > 0.0 && std::isfinite(unit.custom_metres))
        return Unit{"custom units", unit.custom_metres, false};
    if (unit.code < std::size(kUnits)) return kUnits[unit.code];
    return unit.code == 255 ? kUnsetUnit : kOtherUnit;
}

// `kind` is the node's type name; `name` is what an unnamed object is called.
struct KindText {
    const char* kind;
    const char* name;
};

KindText kind_text(const Geometry3dm& g) {
    switch (geometry_kind(g)) {
        case GeometryKind3dm::Mesh:
            return {"ON_Mesh", "mesh"};
        case GeometryKind3dm::Point:
            return {"ON_Point", "point"};
        case GeometryKind3dm::PointCloud:
            return {"ON_PointCloud", "point cloud"};
        case GeometryKind3dm::Curve:
            return {"ON_Curve", "curve"};
        case GeometryKind3dm::Brep:
            return {"ON_Brep", "brep"};
        case GeometryKind3dm::Extrusion:
            return {"ON_Extrusion", "extrusion"};
        case GeometryKind3dm::Text:
            return {"ON_Text", "text"};
        case GeometryKind3dm::InstanceRef:
            return {"ON_InstanceRef", "instance"};
        case GeometryKind3dm::Subd:
            return {"ON_SubD", "subd"};
        case GeometryKind3dm::Unsupported:
            break;
    }
    // An unsupported object shows its reason both as its kind and as its name. A new geometry kind
    // without a case above would also arrive here, and std::get would throw.
    const char* reason = std::get<Unsupported3dm>(g).reason;
    return {reason, reason};
}

// Maps bytes to the range 0 to 1, so 217 becomes about 0.85. The replacement of black leaves alpha
// as it is, and it applies to a black that was chosen as well.
Rgba to_rgba(Color3dm c) {
    // Black is what an unset colour reads as; it would draw nothing visible on a dark view.
    if (c.red == 0 && c.green == 0 && c.blue == 0) c.red = c.green = c.blue = 217;
    return Rgba{c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, c.alpha / 255.0f};
}

AttributeValue boolean(bool b) {
    return AttributeValue{AttributeValue::Boolean{b ? std::uint8_t{1} : std::uint8_t{0}}};
}

// The 16 values are stored row by row, while Transform takes three axes and an origin, which are
// the matrix columns. The translation is therefore values 3, 7 and 11; the bottom row, values 12
// to 15, is dropped.
Transform to_transform(const std::array<double, 16>& m) {
    const auto at = [&](int row, int col) { return m[static_cast<std::size_t>(4 * row + col)]; };
    return Transform{{at(0, 0), at(1, 0), at(2, 0)},
                     {at(0, 1), at(1, 1), at(2, 1)},
                     {at(0, 2), at(1, 2), at(2, 2)},
                     {at(0, 3), at(1, 3), at(2, 3)}};
}

// The key of the definition and member maps. Both filling and looking up must go through it, so
// that equal ids give equal text.
std::string id_key(const Uuid3dm& id) {
    return uuid_text(id);
}

const char* light_style_name(std::int32_t style) {
    switch (style) {
        case 4:
            return "camera directional";
        case 5:
            return "camera point";
        case 6:
            return "camera spot";
        case 7:
            return "directional";
        case 8:
            return "point";
        case 9:
            return "spot";
        case 10:
            return "ambient";
        case 11:
            return "linear";
        case 12:
            return "rectangular";
        default:
            return "unknown";
    }
}

// The scene's nodes made from the archive's tables in order (layers, instance definitions,
// objects, lights), with the counts its diagnostics report.
struct SceneBuilder {
    // Keeps a reference, so the archive must outlive the builder; add_object also empties the
    // objects' geometry.
    explicit SceneBuilder(Archive3dm& a) : archive(a) {}

    Archive3dm& archive;
    Scene scene;
    // One entry per node at the same index, empty for a node without geometry. add_node keeps the
    // two lists in step, so nodes must not be added in another way.
    std::vector<std::optional<Geometry3dm>> items;
    // Zero until add_layers has run, and until then on_layer is false for every object.
    std::size_t layer_count = 0;
    // From a definition's id to its node, for instance references.
    std::unordered_map<std::string, std::uint64_t> definitions;
    // From a member object's id to the node of its definition.
    std::unordered_map<std::string, std::uint64_t> members;
    // Objects marked as parts of a definition that the file does not hold (a version 2
    // archive has no definition table) are kept under a definition node that nothing places,
    // instead of being drawn by themselves.
    std::optional<std::uint64_t> orphans;
    // Counted while objects are added, then reported by add_diagnostics.
    std::size_t orphan_count = 0, unplaced_references = 0;
    // The plain texts of text objects, which are nodes that draw nothing.
    std::vector<std::string> texts;
    // (parent node or none, group index) to its group node.
    std::map<std::pair<std::int64_t, std::int32_t>, std::uint64_t> group_nodes;

    // Gives the node its index, which is also its place in `items`. Callers keep the index rather
    // than a reference, since a later push_back can move the nodes.
    std::uint64_t add_node(SceneNode node) {
        node.index = scene.nodes.size();
        scene.nodes.push_back(std::move(node));
        items.emplace_back();
        return scene.nodes.back().index;
    }

    // Enters a node in its parent's children, or in the roots when it has no parent. The parent
    // node must exist by then, which is why linking is a step apart from adding.
    void link(std::uint64_t child) {
        if (const auto parent = scene.nodes[child].parent) {
            scene.nodes[*parent].children.push_back(child);
        } else {
            scene.roots.push_back(child);
        }
    }

    // Guards each use of a layer index: negative ones and those past the table count as no layer.
    bool on_layer(const Attributes3dm& a) const {
        return a.layer_index >= 0 && static_cast<std::size_t>(a.layer_index) < layer_count;
    }

    // An object is locked by its own flag or by its layer's; only the layer it is directly on is
    // asked, not that layer's parents.
    bool locked(const Attributes3dm& a) const {
        return a.locked ||
               (on_layer(a) && archive.layers[static_cast<std::size_t>(a.layer_index)].locked);
    }

    // Layer i is node i.
    void add_layers() {
        layer_count = archive.layers.size();
        for (std::size_t i = 0; i < layer_count; ++i) {
            const Layer3dm& layer = archive.layers[i];
            SceneNode node;
            // An all-zero parent id is a top-level layer; matched against layers that carry no
            // id (older files), it would hang every layer under the first.
            for (std::size_t j = 0; j < layer_count && !(layer.parent_id == Uuid3dm{}); ++j) {
                // The first layer with the id wins, the same choice that break_layer_cycles makes
                // for a repeated id.
                if (archive.layers[j].id == layer.parent_id) {
                    if (j != i) node.parent = j;
                    break;
                }
            }
            node.id = uuid_text(layer.id);
            node.name = layer.name;
            node.kind = "ON_Layer";
            node.colors.push_back(to_rgba(layer.color));
            node.attributes.emplace_back("Visible", boolean(layer.visible));
            node.attributes.emplace_back("Locked", boolean(layer.locked));
            node.visible = layer.visible ? 1 : 0;
            add_node(std::move(node));
        }
        // Linked only after all layers are nodes, because a layer's parent may come later in the
        // table: layer 0 can hang under layer 5.
        for (std::size_t i = 0; i < layer_count; ++i) link(i);
    }

    // Definition nodes are not linked, so they are not among the roots. Their members hang below
    // them and are reached through the instance_of of a reference.
    void add_definitions() {
        for (const InstanceDefinition3dm& def : archive.instance_definitions) {
            SceneNode node;
            node.id = uuid_text(def.id);
            node.name = def.name;
            node.kind = "ON_InstanceDefinition";
            const std::uint64_t index = add_node(std::move(node));
            // When an id is repeated the later definition takes it, and an object listed by two
            // definitions goes under the later one.
            definitions[id_key(def.id)] = index;
            for (const Uuid3dm& member : def.member_ids) members[id_key(member)] = index;
        }
    }

    // The node an object hangs under: its definition when it is a member of one, else its
    // first valid group's node on its layer (made when first needed), else its layer.
    std::optional<std::uint64_t> object_parent(const Attributes3dm& a) {
        std::optional<std::uint64_t> parent;
        if (on_layer(a)) parent = static_cast<std::uint64_t>(a.layer_index);
        // Membership replaces the layer as parent, so the object is not also drawn on its own.
        // Groups are not looked at in this case.
        if (const auto member = members.find(id_key(a.id)); member != members.end()) {
            parent = member->second;
        } else if (a.definition_member) {
            // Made once, for the first such object, and left unlinked so that no walk from the
            // roots comes to it.
            if (!orphans) {
                SceneNode holder;
                holder.id = "instance definition members";
                holder.name = "members of instance definitions not in the file";
                holder.kind = "ON_InstanceDefinition";
                orphans = add_node(std::move(holder));
            }
            parent = orphans;
            ++orphan_count;
        } else {
            for (const std::int32_t g : a.groups) {
                // An index outside the group table is passed over, and the next group in the list
                // gets its chance.
                if (g < 0 || static_cast<std::size_t>(g) >= archive.groups.size()) continue;
                // The layer is part of the key, so a group that spans layers gets a node on each.
                // Group 3 on layers 0 and 2 has the keys (0, 3) and (2, 3); -1 stands for no
                // layer.
                const auto key = std::pair{parent ? static_cast<std::int64_t>(*parent) : -1, g};
                auto found = group_nodes.find(key);
                if (found == group_nodes.end()) {
                    SceneNode group;
                    group.parent = parent;
                    group.id = fmt::format("group:{}", g);
                    group.name = archive.groups[static_cast<std::size_t>(g)];
                    group.kind = "ON_Group";
                    const std::uint64_t index = add_node(std::move(group));
                    // Can be linked at once, since the layer above it is already a node.
                    link(index);
                    found = group_nodes.emplace(key, index).first;
                }
                parent = found->second;
                // A node has one parent, so any further groups of the object are ignored.
                break;
            }
        }
        return parent;
    }

    void add_object(Object3dm& object) {
        const Attributes3dm& a = object.attributes;
        // Found before the node is added, because this call may itself add a group node or the
        // orphans' holder.
        const std::optional<std::uint64_t> parent = object_parent(a);
        SceneNode node;
        node.parent = parent;
        node.id = uuid_text(a.id);
        const KindText kind = kind_text(object.geometry);
        node.kind = kind.kind;
        node.name = a.name.empty() ? std::string(kind.name) : a.name;
        // Colour source 1 takes the object's own colour and any other the layer's. Without a valid
        // layer the own colour is used whatever the source says.
        const Color3dm color = (a.color_source != 1 && on_layer(a))
                                   ? archive.layers[static_cast<std::size_t>(a.layer_index)].color
                                   : a.color;
        node.colors.push_back(to_rgba(color));
        node.attributes.emplace_back("Visible", boolean(a.visible));
        node.attributes.emplace_back("Locked", boolean(locked(a)));
        for (const auto& [key, value] : a.user_text)
            node.attributes.emplace_back(key, AttributeValue{AttributeValue::Text{value}});
        node.visible = a.visible ? 1 : 0;
        const GeometryKind3dm k = geometry_kind(object.geometry);
        // The text pointer can be null, so it is checked before its text is copied for the
        // diagnostics.
        if (const auto* text = std::get_if<TextPtr3dm>(&object.geometry); text && *text)
            texts.push_back((*text)->text);
        if (const auto* ref = std::get_if<InstanceRef3dm>(&object.geometry)) {
            node.transform = to_transform(ref->transform);
            if (const auto def = definitions.find(id_key(ref->definition_id));
                def != definitions.end()) {
                // Only the index of the definition's node is stored, so many references share the
                // same members.
                node.instance_of = def->second;
            } else {
                // The node stays in the tree with its transform, but it places nothing.
                ++unplaced_references;
            }
        }
        // A reference gets its shape through instance_of and an unsupported object has none to
        // give, so neither fills its entry in `items`.
        node.has_geometry =
            (k != GeometryKind3dm::InstanceRef && k != GeometryKind3dm::Unsupported) ? 1 : 0;
        // Kept apart because the node is moved away on the next line.
        const bool has_geometry = node.has_geometry != 0;
        const std::uint64_t index = add_node(std::move(node));
        // Empties the object's geometry, so its kind, text and reference have to be read before
        // this point.
        if (has_geometry) items[index] = std::move(object.geometry);
        link(index);
    }

    // Lights draw nothing; each is a node on its layer, so that it is listed and named.
    void add_light(const Light3dm& light) {
        const Attributes3dm& a = light.attributes;
        SceneNode node;
        if (on_layer(a)) node.parent = static_cast<std::uint64_t>(a.layer_index);
        // Lights carry an id of their own, used when the attributes have none.
        node.id = uuid_text(a.id == Uuid3dm{} ? light.id : a.id);
        node.kind = "ON_Light";
        // The attributes' name comes first, then the light's own, then a plain "light".
        node.name = !a.name.empty() ? a.name : !light.name.empty() ? light.name : "light";
        node.attributes.emplace_back("Visible", boolean(a.visible));
        node.attributes.emplace_back("Locked", boolean(locked(a)));
        node.attributes.emplace_back(
            "Light style", AttributeValue{AttributeValue::Text{light_style_name(light.style)}});
        node.attributes.emplace_back("Enabled", boolean(light.enabled));
        for (const auto& [key, value] : a.user_text)
            node.attributes.emplace_back(key, AttributeValue{AttributeValue::Text{value}});
        node.visible = a.visible ? 1 : 0;
        // Lights are linked to their layer or to the roots; their groups are not looked at.
        link(add_node(std::move(node)));
    }

    // Also sets the scene's metres per unit, so it has to run even when there is nothing to
    // report. The warnings are moved out of the caller's list.
    void add_diagnostics(std::vector<std::string>& cycle_warnings) {
        // The same text can come from many records; only its first occurrence is reported, and the
        // order is kept.
        std::unordered_set<std::string> seen;
        for (const std::string& text : archive.unreadable)
            if (seen.insert(text).second)
                scene.diagnostics.push_back(fmt::format("skipped as unreadable: {}", text));
        for (std::string& text : cycle_warnings) scene.diagnostics.push_back(std::move(text));
        // Added to both counts below, as the reason that the definitions are missing in a version
        // 2 archive.
        const char* why =
            archive.version == 2 ? " (a version 2 archive keeps no instance definitions)" : "";
        if (unplaced_references > 0)
            scene.diagnostics.push_back(fmt::format(
                "{} instance references name a definition that is not in the file{}; they draw "
                "nothing",
                unplaced_references, why));
        if (orphan_count > 0)
            scene.diagnostics.push_back(fmt::format(
                "{} objects are parts of an instance definition that is not in the file{}; they "
                "are kept apart and not drawn",
                orphan_count, why));
        if (!texts.empty()) {
            // Each named by its text, the first few of many.
            constexpr std::size_t kNamed = 8;
            // With ten texts this lists the first eight, separated by commas, and then " and 2
            // more".
            std::string named;
            for (std::size_t i = 0; i < texts.size() && i < kNamed; ++i) {
                std::string shown =
                    texts[i].size() > 40 ? texts[i].substr(0, 40) + "..." : texts[i];
                // Line breaks and tabs become spaces, so that the diagnostic stays on one line.
                for (char& c : shown)
                    if (c == '\n' || c == '\t') c = ' ';
                named += fmt::format("{}\"{}\"", i == 0 ? "" : ", ", shown);
            }
            if (texts.size() > kNamed) named += fmt::format(" and {} more", texts.size() - kNamed);
            scene.diagnostics.push_back(fmt::format(
                "{} text object{} (ON_Text) {} kept as node{} without geometry: this reader "
                "does not draw text ({})",
                texts.size(), texts.size() == 1 ? "" : "s", texts.size() == 1 ? "is" : "are",
                texts.size() == 1 ? "" : "s", named));
        }
        // Inches give 0.0254 with no diagnostic; a file without units gives 1 and a diagnostic
        // that metres were assumed.
        const Unit unit = unit_of(archive.unit_system);
        if (unit.assumed)
            scene.diagnostics.push_back(
                fmt::format("no length unit stated in the file ({}); assumed metres", unit.name));
        scene.metres_per_unit = unit.metres;
    }

    // A value that the file leaves empty, or a build number of 0, gets no entry.
    void add_metadata() {
        if (!archive.application.empty())
            scene.metadata.emplace_back("Application",
                                        AttributeValue{AttributeValue::Text{archive.application}});
        if (archive.opennurbs_version != 0)
            scene.metadata.emplace_back(
                "openNURBS build",
                AttributeValue{AttributeValue::Integer{std::int64_t{archive.opennurbs_version}}});
        if (!archive.notes.empty())
            scene.metadata.emplace_back("Notes",
                                        AttributeValue{AttributeValue::Text{archive.notes}});
    }
};

}  // namespace

// Takes the archive by value because it is used up: parent ids are changed and geometry is moved
// out. It lives until the return, as the builder's reference requires.
Scene build_3dm_scene(Archive3dm archive, float detail) {
    SceneBuilder b(archive);
    // A cycle of parent ids would leave its layers out of every walk from the roots.
    std::vector<std::string> cycle_warnings;
    // Must come before add_layers, which copies the parent ids into nodes. The builder sees the
    // changed ids because it refers to this same archive.
    break_layer_cycles(archive.layers, cycle_warnings);
    b.add_layers();
    b.add_definitions();
    // Not const, because add_object moves each geometry out.
    for (Object3dm& object : archive.objects) b.add_object(object);
    for (const Light3dm& light : archive.lights) b.add_light(light);
    b.add_diagnostics(cycle_warnings);
    b.add_metadata();
    // Comes after the last node is added, so that the source has an entry for every node index.
    b.scene.source = std::make_unique<Scene3dmSource>(std::move(b.items), detail);
    // A member of a local is not moved by itself on return, so the move is written out.
    return std::move(b.scene);
}

}  // namespace quillmont::rhino3dm
