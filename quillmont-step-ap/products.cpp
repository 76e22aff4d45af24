/*
 * Turns the product structure of an exchange file into a flat list of placed shape occurrences,
 * and that list into a tree of assembly nodes. A collector first gathers the representations that
 * hold geometry, then the transformed relationships, aliases and products around them. It then
 * walks upward from each root, composing transforms, and records one occurrence per chain of
 * parents. Relationship ids are kept along the chains, so occurrence paths read from usages can be
 * matched against them later. Work is bounded by caps on nesting, occurrences and total levels;
 * reaching one leaves a diagnostic and a partial result.
 */
#include "quillmont-step-ap/products.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <unordered_set>

#include "quillmont-step-ap/csg.hpp"
#include "quillmont-step-ap/faces.hpp"
#include "quillmont-step-resources/placement.hpp"
#include "quillmont-step-resources/representation_name.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont::step {

namespace products_detail {

using IdSet = std::unordered_set<std::uint64_t>;

// One step up the assembly. The relationship id tells two placements of the same child under the
// same parent apart.
struct ParentLink {
    Transform transform;  // child coordinates into the parent's
    std::uint64_t parent = 0;
    std::uint64_t relationship = 0;
};

// The name is left empty when the product's own is blank or "none", and place_roots tests for that
// before it borrows a name.
struct ProductInfo {
    std::string name;
    NodeAttributes attributes;
};

// Gives the id without resolving it, so a caller that needs the instance itself still has to look
// it up and handle a dangling reference.
std::optional<std::uint64_t> ref_attr(EntityRef entity, std::string_view name) {
    const StepValue v = instance_attr(entity, name);
    if (!v.is(StepValue::Reference)) return std::nullopt;
    return v.reference_name();
}

// Empty when the id resolves to nothing or cannot be read as an axis placement. link_parents then
// drops the relationship, while root_placement falls back to the identity.
std::optional<Transform> placement_transform(const EntityArena& arena, std::uint64_t id) {
    const auto entity = arena_resolve_id(arena, id);
    if (!entity) return std::nullopt;
    const auto frame = read_axis_placement(*entity);
    if (!frame) return std::nullopt;
    return frame_transform(*frame);
}

// An unresolved representation gives an empty list, so callers can loop over the result without a
// check.
std::vector<std::uint64_t> items_of(const EntityArena& arena, std::uint64_t representation) {
    const auto rep = arena_resolve_id(arena, representation);
    if (!rep) return {};
    return reference_ids(attr_list(*rep, "items"));
}

// The solid test comes first because it spares collecting faces. Otherwise the face records are
// gathered just to see whether there are any, and thrown away, so a call can be costly on a large
// item.
bool carries_geometry(const EntityArena& arena, std::uint64_t item) {
    if (is_csg_solid(arena, item)) return true;
    std::vector<FaceRecord> records;
    collect_face_records(arena, item, Transform::identity(), 0, records);
    return !records.empty();
}

// Files often write "none" where a name is not given; it is refused in any letter case and with
// space around it, so " NONE " counts as no name.
bool usable_name(std::optional<std::string_view> text) {
    return text && !is_blank(*text) && !same_name_ignoring_case(trim_unicode_space(*text), "none");
}

// Unwraps one level of typed value before reading the text, and returns it trimmed. Empty stands
// for both "no text" and "only space", which lets callers chain fallbacks.
std::optional<std::string_view> non_blank_text(const EntityArena& arena, StepValue v) {
    if (v.is(StepValue::Typed)) {
        const auto inner = arena_values(arena, v.range());
        if (inner.empty()) return std::nullopt;
        v = inner.front();
    }
    const auto text = value_text(arena, v);
    if (!text || is_blank(*text)) return std::nullopt;
    return trim_unicode_space(*text);
}

// The file a document file stands for: the external source's identifier of an identification
// assignment that names it, else that assignment's own text, else the document's id or name.
std::unordered_map<std::uint64_t, std::string> document_file_names(const EntityArena& arena) {
    // Filled in order of preference: try_emplace keeps the first name a document gets, so the
    // assignments must be read before the documents' own ids and names.
    std::unordered_map<std::uint64_t, std::string> names;
    for (const EntityRef a :
         arena_instances_of_type(arena, "APPLIED_EXTERNAL_IDENTIFICATION_ASSIGNMENT")) {
        const auto source = instance_attr_ref(a, "source");
        std::optional<std::string_view> name =
            source ? non_blank_text(arena, instance_attr(*source, "source_id")) : std::nullopt;
        if (!name) name = non_blank_text(arena, instance_attr(a, "assigned_id"));
        if (!name) continue;
        // One assignment may name several documents, and they all get the same file name.
        for (const std::uint64_t item : reference_ids(attr_list(a, "items")))
            names.try_emplace(item, *name);
    }
    // Reaches the documents no assignment named; for the others the try_emplace below changes
    // nothing.
    for (const EntityRef d : arena_instances_of_type(arena, "DOCUMENT_FILE")) {
        std::optional<std::string_view> name = non_blank_text(arena, instance_attr(d, "id"));
        if (!name) name = non_blank_text(arena, instance_attr(d, "name"));
        if (name) names.try_emplace(d.record().id, *name);
    }
    return names;
}

// Representations that stand in for a part whose geometry another file holds (a property of a
// document file that the representation represents), with that file's name, in file order.
std::vector<std::pair<std::uint64_t, std::string>> external_part_representations(
    const EntityArena& arena) {
    std::vector<std::pair<std::uint64_t, std::string>> out;
    std::optional<std::unordered_map<std::uint64_t, std::string>> files;
    for (const EntityRef pdr :
         arena_instances_of_type(arena, "PROPERTY_DEFINITION_REPRESENTATION")) {
        const auto rep = ref_attr(pdr, "used_representation");
        const auto property = instance_attr_ref(pdr, "definition");
        const auto document = property ? instance_attr_ref(*property, "definition") : std::nullopt;
        if (!rep || !document || entity_type_name(*document) != "DOCUMENT_FILE") continue;
        // The document's format is a plain representation too; only a shape stands for a part.
        const auto shape = arena_resolve_id(arena, *rep);
        if (!shape || entity_type_name(*shape) != "SHAPE_REPRESENTATION") continue;
        if (!files) files = document_file_names(arena);
        const auto name = files->find(document->record().id);
        // A document without any usable text is still reported, by its id: document 42 becomes
        // "#42".
        out.emplace_back(
            *rep, name != files->end() ? name->second : fmt::format("#{}", document->record().id));
    }
    return out;
}

// Walks the chains of parents of one representation, depth first, without recursion.
class ChainWalk {
public:
    // Keeps references to both arguments, so they must outlive the walk, and the parent map must
    // not change while a walk is running.
    ChainWalk(const std::unordered_map<std::uint64_t, std::vector<ParentLink>>& parents,
              ShapeInstances& out)
        : parents_(parents), out_(out) {}

    // One finished chain: the transform takes the start's coordinates into those of the last
    // parent in the chain. With an empty chain it is the start's own placement.
    struct Leaf {
        Transform transform;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> chain;  // nearest first
    };

    // False when the cap on occurrences was reached.
    template <typename Emit>
    bool walk(std::uint64_t start, const Transform& p0, Emit&& emit) {
        // Nothing places the start: it is an occurrence by itself, with an empty chain.
        const auto first = parents_.find(start);
        if (first == parents_.end() || first->second.empty()) {
            return emit(Leaf{p0, {}});
        }
        // A representation on the current path, the transform from the start into its frame, and
        // the next of its parent links to try.
        struct Frame {
            std::uint64_t rep;
            Transform transform;
            std::size_t next = 0;
        };
        std::vector<Frame> stack{{start, p0, 0}};
        // Holds one entry less than the stack whenever the loop comes round, since the start has
        // no link below it.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> chain;
        // The representations on the current path, not all those seen: a subassembly reached by
        // two different routes must be walked both times, and only a return to the path itself is
        // a cycle.
        IdSet on_chain{start};
        while (!stack.empty()) {
            Frame& top = stack.back();
            const std::vector<ParentLink>& links = parents_.at(top.rep);
            if (top.next == links.size()) {
                // All parents of this representation are done. It leaves the path so that another
                // branch may pass through it, and the link that led here goes with it; the start
                // has no such link, hence the test for an empty chain.
                on_chain.erase(top.rep);
                stack.pop_back();
                if (!chain.empty()) chain.pop_back();
                continue;
            }
            const ParentLink& link = links[top.next++];
            // The lower transform applies first, then the link's. Swapping the arguments would
            // move the part in the wrong frame as soon as a rotation is involved.
            const Transform composed = compose_transforms(link.transform, top.transform);
            chain.emplace_back(link.parent, link.relationship);
            const auto up = parents_.find(link.parent);
            // A parent already on the path closes a cycle, and the chain ends there with that
            // parent included. If A sits in B and B in A, a walk from A emits the chain B, A and
            // stops.
            const bool ends =
                up == parents_.end() || up->second.empty() || on_chain.contains(link.parent);
            if (ends || chain.size() >= kMaxAssemblyLevels) {
                // Set for a chain that is cut while parents remain, not for one that ends by
                // itself at the limit. The first diagnostic is kept.
                if (!ends && !out_.diagnostic)
                    out_.diagnostic = fmt::format(
                        "an assembly nests more than {} levels deep; the levels above are left out",
                        kMaxAssemblyLevels);
                // The emitter refuses when a cap is reached, and that ends the whole walk, not
                // just this branch.
                if (!emit(Leaf{composed, chain})) return false;
                chain.pop_back();
                continue;
            }
            on_chain.insert(link.parent);
            // The push may move the stack's storage, so the reference to the top frame must not be
            // used after it; the loop takes a new one on its next round.
            stack.push_back({link.parent, composed, 0});
        }
        return true;
    }

private:
    const std::unordered_map<std::uint64_t, std::vector<ParentLink>>& parents_;
    ShapeInstances& out_;
};

}  // namespace products_detail

// Maps the id of what a shape describes, such as a product definition, to the representations that
// give its shape. A definition may have several, and repeated entries are kept.
ShapeDefinitionMap shape_definition_map(const EntityArena& arena) {
    ShapeDefinitionMap map;
    for (const EntityRef sdr : arena_instances_of_type(arena, "SHAPE_DEFINITION_REPRESENTATION")) {
        const auto rep = products_detail::ref_attr(sdr, "used_representation");
        const auto shape = instance_attr_ref(sdr, "definition");
        if (!rep || !shape) continue;
        const auto definition = products_detail::ref_attr(*shape, "definition");
        if (!definition) continue;
        map[*definition].push_back(*rep);
    }
    return map;
}

// Reads the attributes through the names registered for the instance's type. A complex instance,
// or a type without registered names, gives an empty list.
NodeAttributes product_attributes(EntityRef product) {
    NodeAttributes out;
    const EntityArena& arena = *product.arena;
    const std::uint32_t type = product.record().type_id;
    if (product.record().complex || type >= arena.attribute_names.size() ||
        !arena.attribute_names[type])
        return out;
    for (const std::string& name : *arena.attribute_names[type]) {
        StepValue v = instance_attr(product, name);
        if (v.is(StepValue::Absent)) continue;
        // A typed value is read as the value it wraps; an empty wrapper is skipped.
        if (v.is(StepValue::Typed)) {
            const auto inner = arena_values(arena, v.range());
            if (inner.empty()) continue;
            v = inner.front();
        }
        // An unknown logical has no Boolean form: it fails the test in this chain and reaches the
        // text branch, where a check for logicals drops it. References and lists count only as far
        // as they can be read as text.
        if (v.is(StepValue::Integer)) {
            out.emplace_back(name, AttributeValue{AttributeValue::Integer{v.integer_value()}});
        } else if (v.is(StepValue::Real)) {
            out.emplace_back(name, AttributeValue{AttributeValue::Real{v.real_value()}});
        } else if (v.is(StepValue::Logical) && v.logical_value() != LogicalValue::Unknown) {
            const bool yes = v.logical_value() == LogicalValue::True;
            out.emplace_back(name, AttributeValue{AttributeValue::Boolean{std::uint8_t{yes}}});
        } else if (const auto text = value_text(arena, v);
                   text && !v.is(StepValue::Logical) && products_detail::usable_name(text)) {
            // The text is stored as written, with any space around it; trimming serves only the
            // test for a usable name.
            out.emplace_back(name, AttributeValue{AttributeValue::Text{std::string(*text)}});
        }
    }
    return out;
}

namespace products_detail {

// The representations that carry geometry and how they are placed, gathered stage by stage
// for collect_shape_instances.
struct InstanceCollector {
    // The collector refers to the arena for its whole life and copies ids, not instances.
    explicit InstanceCollector(const EntityArena& a) : arena(a) {}

    const EntityArena& arena;
    ShapeInstances out;
    // The set answers membership and the list keeps the order of discovery; both are written
    // through add_geometric so that they hold the same ids.
    IdSet geometric;
    std::vector<std::uint64_t> geometric_order;
    IdSet promoted;
    std::unordered_map<std::uint64_t, std::vector<ParentLink>> parents;
    // From a geometric representation to the non-geometric one that takes its place in the
    // assembly.
    std::unordered_map<std::uint64_t, std::uint64_t> aliases;
    std::unordered_map<std::uint64_t, ProductInfo> products;
    // Product names by representation, possibly empty. read_products must have filled it before
    // name_of runs, because name_of caches what it finds.
    KnownNames product_names;
    std::unordered_map<std::uint64_t, std::string> names;

    void add_geometric(std::uint64_t id) {
        if (geometric.insert(id).second) geometric_order.push_back(id);
    }

    // Representations of shape aspects and other things that are not products. The explicit
    // geometry a plain shape aspect of a part's shape is given as its shape (a thread's solid)
    // is drawn with the part; that of a feature (a complex instance: a hole, a pocket)
    // describes material taken away, and a validation property's copy repeats the part: both
    // stay out.
    IdSet non_product_representations() const {
        IdSet non_product;
        for (const EntityRef sdr :
             arena_instances_of_type(arena, "SHAPE_DEFINITION_REPRESENTATION")) {
            const auto rep = ref_attr(sdr, "used_representation");
            const auto shape = instance_attr_ref(sdr, "definition");
            if (!rep || !shape) continue;
            const auto described = instance_attr_ref(*shape, "definition");
            if (!described) continue;
            // A complex instance counts as a product if one of its parts is. Comparing the first
            // 18 characters, the length of "PRODUCT_DEFINITION", also accepts longer type names
            // that begin with it.
            bool product = false;
            for (const InstancePart& part : instance_parts(*described)) {
                if (same_name_ignoring_case(part.type_name.substr(0, 18), "PRODUCT_DEFINITION"))
                    product = true;
            }
            // The exact type of the shape matters here: a general property that points at the same
            // aspect is not its shape and must not be let through.
            if (!product && !described->record().complex &&
                same_name_ignoring_case(entity_type_name(*shape), "product_definition_shape") &&
                same_name_ignoring_case(entity_type_name(*described), "shape_aspect")) {
                const auto of_shape = instance_attr_ref(*described, "of_shape");
                const auto part =
                    of_shape ? instance_attr_ref(*of_shape, "definition") : std::nullopt;
                if (part && !part->record().complex &&
                    same_name_ignoring_case(entity_type_name(*part).substr(0, 18),
                                            "PRODUCT_DEFINITION"))
                    product = true;
            }
            if (!product) non_product.insert(*rep);
        }
        return non_product;
    }

    // The representations of the given types, then the plain ones whose geometry none of
    // those lists already, then (with `external_parts`) the stand-ins of parts kept in other
    // files.
    void gather_geometric(std::span<const std::string_view> types, bool external_parts) {
        for (const std::string_view type : types) {
            for (const EntityRef rep : arena_instances_of_type(arena, type))
                add_geometric(rep.record().id);
        }
        std::vector<std::uint64_t> plain;
        for (const std::string_view type :
             {"SHAPE_REPRESENTATION", "GEOMETRICALLY_BOUNDED_SURFACE_SHAPE_REPRESENTATION"}) {
            for (const EntityRef rep : arena_instances_of_type(arena, type))
                plain.push_back(rep.record().id);
        }
        // Items the requested types already draw. If a typed representation lists solid #11, a
        // plain one that lists nothing but #11 is passed over, or the solid would be drawn twice.
        IdSet geometric_items;
        for (const std::uint64_t rep : geometric_order) {
            for (const std::uint64_t item : items_of(arena, rep)) geometric_items.insert(item);
        }
        const IdSet non_product = non_product_representations();
        for (const std::uint64_t p : plain) {
            if (geometric.contains(p) || non_product.contains(p)) continue;
            for (const std::uint64_t item : items_of(arena, p)) {
                if (!carries_geometry(arena, item)) continue;
                if (geometric_items.contains(item)) continue;
                add_geometric(p);
                promoted.insert(p);
                // One new item with geometry is enough, and stopping here saves testing the
                // remaining items.
                break;
            }
        }
        // Parts kept in other files: their representations hold no geometry here, but they
        // are the leaves of the product tree, named and placed.
        for (const auto& [rep, file] : external_parts
                                           ? external_part_representations(arena)
                                           : std::vector<std::pair<std::uint64_t, std::string>>{}) {
            // A representation already taken in has geometry in this file, so it is neither marked
            // as promoted nor reported as kept in another file.
            if (geometric.contains(rep) || non_product.contains(rep)) continue;
            add_geometric(rep);
            promoted.insert(rep);
            // Many parts may come from the same file, which is listed once.
            if (std::find(out.external_files.begin(), out.external_files.end(), file) ==
                out.external_files.end())
                out.external_files.push_back(file);
        }
    }

    // Transformed relationships written child first where the context-dependent shape says
    // the child is rep_2.
    IdSet reversed_relationships() const {
        const ShapeDefinitionMap by_definition = shape_definition_map(arena);
        IdSet reversed;
        for (const EntityRef c :
             arena_instances_of_type(arena, "CONTEXT_DEPENDENT_SHAPE_REPRESENTATION")) {
            const auto relation = instance_attr_ref(c, "representation_relation");
            const auto product_relation = instance_attr_ref(c, "represented_product_relation");
            if (!relation || !product_relation) continue;
            const auto usage = instance_attr_ref(*product_relation, "definition");
            if (!usage) continue;
            const auto child = ref_attr(*usage, "related_product_definition");
            if (!child) continue;
            const auto reps = by_definition.find(*child);
            if (reps == by_definition.end()) continue;
            auto is_child_rep = [&](std::optional<std::uint64_t> r) {
                return r && std::find(reps->second.begin(), reps->second.end(), *r) !=
                                reps->second.end();
            };
            // The usual order wins: a relationship whose rep_1 belongs to the child is not
            // reversed, even if its rep_2 does too.
            if (is_child_rep(ref_attr(*relation, "rep_1"))) continue;
            if (is_child_rep(ref_attr(*relation, "rep_2"))) reversed.insert(relation->record().id);
        }
        return reversed;
    }

    // Each representation's parents, with the transform from the child's frame into the
    // parent's.
    void link_parents() {
        const IdSet reversed = reversed_relationships();
        for (const EntityRef link :
             arena_instances_of_type(arena, "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION")) {
            const std::uint64_t id = link.record().id;
            const auto rep_1 = ref_attr(link, "rep_1");
            const auto rep_2 = ref_attr(link, "rep_2");
            if (!rep_1 || !rep_2) continue;
            // By default rep_1 is the child and rep_2 the parent; the reversed set swaps them.
            const bool turned = reversed.contains(id);
            const std::uint64_t child = turned ? *rep_2 : *rep_1;
            const std::uint64_t parent = turned ? *rep_1 : *rep_2;
            const auto op = instance_attr_ref(link, "transformation_operator");
            if (!op) continue;
            const auto t1 = ref_attr(*op, "transform_item_1");
            const auto t2 = ref_attr(*op, "transform_item_2");
            if (!t1 || !t2) continue;
            // The two placements may be written in either order, whatever the order of the
            // representations, so the child's item list is asked which one is its own.
            const std::vector<std::uint64_t> child_items = items_of(arena, child);
            const bool has_1 =
                std::find(child_items.begin(), child_items.end(), *t1) != child_items.end();
            const bool has_2 =
                std::find(child_items.begin(), child_items.end(), *t2) != child_items.end();
            // When exactly one placement is among the child's items, that decides. When both or
            // neither are, the first is taken to go with rep_1: it is the child's in the usual
            // order and the parent's when the relationship is turned.
            const bool child_is_1 = has_1 != has_2 ? has_1 : !turned;
            const auto child_frame = placement_transform(arena, child_is_1 ? *t1 : *t2);
            const auto parent_frame = placement_transform(arena, child_is_1 ? *t2 : *t1);
            if (!child_frame || !parent_frame) continue;
            // Makes the child's frame coincide with the parent's. With equal axes, a child frame
            // at (1, 0, 0) and a parent frame at (10, 0, 0), the child moves by (9, 0, 0). A child
            // used several times gets one entry per use, and so one occurrence for each.
            parents[child].push_back(
                {compose_transforms(*parent_frame, invert_rigid_transform(*child_frame)), parent,
                 id});
        }
    }

    // A geometric representation tied by a plain relationship to one that is not stands in
    // for it in the product structure.
    void link_aliases() {
        for (const EntityRef r :
             arena_instances_of_type(arena, "SHAPE_REPRESENTATION_RELATIONSHIP")) {
            // A complex instance is more than a plain tie; those that carry a transformation are
            // handled by link_parents.
            if (r.record().complex) continue;
            const auto rep_1 = ref_attr(r, "rep_1");
            const auto rep_2 = ref_attr(r, "rep_2");
            if (!rep_1 || !rep_2) continue;
            const bool g1 = geometric.contains(*rep_1);
            const bool g2 = geometric.contains(*rep_2);
            // Exactly one side may be geometric. Two geometric sides are both drawn in their own
            // right, and two others have nothing to draw. The last relationship read for a
            // representation wins.
            if (g1 != g2) aliases[g1 ? *rep_1 : *rep_2] = g1 ? *rep_2 : *rep_1;
        }
    }

    // The product each representation shapes: its name and attributes.
    void read_products() {
        for (const EntityRef sdr :
             arena_instances_of_type(arena, "SHAPE_DEFINITION_REPRESENTATION")) {
            const auto rep = ref_attr(sdr, "used_representation");
            const auto shape = instance_attr_ref(sdr, "definition");
            if (!rep || !shape) continue;
            const auto definition = instance_attr_ref(*shape, "definition");
            const auto formation =
                definition ? instance_attr_ref(*definition, "formation") : std::nullopt;
            const auto product =
                formation ? instance_attr_ref(*formation, "of_product") : std::nullopt;
            if (!product) continue;
            const auto name = instance_attr_text(*product, "name");
            ProductInfo info;
            if (usable_name(name)) info.name = std::string(trim_unicode_space(*name));
            info.attributes = product_attributes(*product);
            // Copied before the move below empties the record.
            product_names[*rep] = info.name;
            products[*rep] = std::move(info);
        }
    }

    // Geometric representations no mapped item draws, in id order: the walks start there.
    std::vector<std::uint64_t> roots() const {
        // A mapped representation is drawn through the items that map it; starting a walk there as
        // well would draw it a second time, unplaced.
        IdSet mapped;
        for (const std::uint64_t rep : geometric_order) {
            for (const std::uint64_t item : items_of(arena, rep)) {
                const auto entity = arena_resolve_id(arena, item);
                if (!entity || !same_name_ignoring_case(entity_type_name(*entity), "mapped_item"))
                    continue;
                const auto source = instance_attr_ref(*entity, "mapping_source");
                if (!source) continue;
                if (const auto m = ref_attr(*source, "mapped_representation")) mapped.insert(*m);
            }
        }
        std::vector<std::uint64_t> out_roots;
        for (const std::uint64_t g : geometric_order) {
            if (!mapped.contains(g)) out_roots.push_back(g);
        }
        // Fixes the order of the occurrences, and with it which ones are left out when a cap is
        // reached.
        std::sort(out_roots.begin(), out_roots.end());
        return out_roots;
    }

    NodeAttributes attributes_of(std::uint64_t rep) const {
        const auto it = products.find(rep);
        return it == products.end() ? NodeAttributes{} : it->second.attributes;
    }

    // Works out a name once and keeps it, since the same assembly recurs in many chains. The
    // reference stays valid as the map grows, because an unordered map does not move its elements.
    const std::string& name_of(std::uint64_t rep) {
        auto [it, fresh] = names.try_emplace(rep);
        if (fresh) it->second = representation_name(product_names, arena, rep);
        return it->second;
    }

    // Where a root that nothing places sits: the one axis placement among its items, if it
    // has exactly one.
    Transform root_placement(std::uint64_t g) const {
        std::optional<std::uint64_t> only;
        std::size_t count = 0;
        for (const std::uint64_t item : items_of(arena, g)) {
            const auto entity = arena_resolve_id(arena, item);
            if (entity &&
                same_name_ignoring_case(entity_type_name(*entity), "axis2_placement_3d")) {
                ++count;
                only = item;
            }
        }
        // With two or more placements nothing tells which one is meant, so the root stays at the
        // origin, as it does with none.
        if (count == 1) return placement_transform(arena, *only).value_or(Transform::identity());
        return Transform::identity();
    }

    // One occurrence per chain of parents above each root, until a cap is reached.
    void place_roots() {
        ChainWalk chains(parents, out);
        // The levels copied into all occurrences so far, not the depth of one: 1000 occurrences
        // three levels deep count as 3000.
        std::size_t levels_held = 0;
        for (const std::uint64_t g : roots()) {
            const auto alias = aliases.find(g);
            // The walk climbs from the alias if there is one, since the assembly relationships
            // name that representation. The geometry's coordinates are taken as the alias's own.
            const std::uint64_t e = alias != aliases.end() ? alias->second : g;
            Transform p0 = Transform::identity();
            // A part that is placed or aliased gets its position from the structure; adding its
            // own placement to that would move it twice.
            if (!parents.contains(e) && alias == aliases.end() && !promoted.contains(g))
                p0 = root_placement(g);
            NodeAttributes attributes = attributes_of(g);
            // The geometric representation's product comes first, and the linked one's serves when
            // that gives no attributes.
            if (attributes.empty() && e != g) attributes = attributes_of(e);
            // A product usually names the representation its geometry is linked to, not the
            // geometric one: its name is the part's name as well.
            std::string own_name = name_of(g);
            if (e != g) {
                // A nonempty product name on the geometric representation itself is kept; the
                // linked product's name replaces a name that came from elsewhere.
                const auto linked = product_names.find(e);
                const auto direct = product_names.find(g);
                if ((direct == product_names.end() || direct->second.empty()) &&
                    linked != product_names.end() && !linked->second.empty())
                    own_name = linked->second;
            }
            const bool complete = chains.walk(e, p0, [&](const ChainWalk::Leaf& leaf) {
                if (out.instances.size() >= kMaxShapeInstances) {
                    out.diagnostic = fmt::format(
                        "the product structure places more than {} shape occurrences; the rest "
                        "are left out",
                        kMaxShapeInstances);
                    return false;
                }
                // Checked before anything is stored, so the total stays within the cap and the
                // refused occurrence leaves no trace.
                if (levels_held + leaf.chain.size() > kMaxInstanceLevels) {
                    out.diagnostic = fmt::format(
                        "the product structure's occurrences hold more than {} assembly levels "
                        "together; the rest are left out",
                        kMaxInstanceLevels);
                    return false;
                }
                levels_held += leaf.chain.size();
                ShapeInstance s;
                s.name = own_name;
                s.attributes = attributes;
                s.representation = g;
                s.linked_representation = e;
                s.transform = leaf.transform;
                // The nearest relationship places the part itself and goes into the occurrence;
                // the others belong to the levels above.
                if (!leaf.chain.empty()) s.link = leaf.chain.front().second;
                std::optional<std::uint64_t> above;
                // Turns the chain around, outermost level first, and moves each relationship one
                // place down. The chain (B, r1), (A, r2) gives level A without a link, level B
                // with r2, and r1 stays with the part.
                for (auto it = leaf.chain.rbegin(); it != leaf.chain.rend(); ++it) {
                    s.levels.push_back(
                        {above, name_of(it->first), attributes_of(it->first), it->first});
                    above = it->second;
                }
                out.instances.push_back(std::move(s));
                return true;
            });
            // The caps cover all roots together, so once one is reached no further root is tried.
            if (!complete) break;
        }
    }
};

}  // namespace products_detail

// The gathering must come first, as aliases depend on which representations are geometric, and the
// placing last, as it reads everything the other stages collect.
ShapeInstances collect_shape_instances(const EntityArena& arena,
                                       std::span<const std::string_view> types,
                                       bool external_parts) {
    products_detail::InstanceCollector c(arena);
    c.gather_geometric(types, external_parts);
    c.link_parents();
    c.link_aliases();
    c.read_products();
    c.place_roots();
    return std::move(c.out);
}

// Gives the chain of relationship ids, outermost first, that leads to an occurrence. The keys are
// of two kinds: the relationships themselves, and the representations that give a usage its own
// shape.
OccurrencePaths occurrence_paths(const EntityArena& arena) {
    using products_detail::ref_attr;
    // The relationship that places each usage's child, from its context-dependent shape.
    std::unordered_map<std::uint64_t, std::uint64_t> link_of_usage;
    for (const EntityRef c :
         arena_instances_of_type(arena, "CONTEXT_DEPENDENT_SHAPE_REPRESENTATION")) {
        const auto relation = ref_attr(c, "representation_relation");
        const auto shape = instance_attr_ref(c, "represented_product_relation");
        const auto usage = shape ? ref_attr(*shape, "definition") : std::nullopt;
        if (relation && usage) link_of_usage.try_emplace(*usage, *relation);
    }
    OccurrencePaths out;
    if (link_of_usage.empty()) return out;
    // A relationship that is itself the key is a path of one step.
    for (const auto& [usage, link] : link_of_usage) out.try_emplace(link, std::vector{link});
    // A higher usage names the usage above and the one below it; the walk keeps its own
    // stack and a step budget, so nesting or a cycle costs no machine stack.
    constexpr std::size_t kPathSteps = 256;
    const auto path_of = [&](std::uint64_t usage) -> std::optional<std::vector<std::uint64_t>> {
        std::vector<std::uint64_t> path;
        std::vector<std::uint64_t> stack{usage};
        for (std::size_t steps = 0; !stack.empty(); ++steps) {
            // Running out of steps, as a cycle does, gives no path rather than a shortened one,
            // which could match the wrong occurrences.
            if (steps >= kPathSteps) return std::nullopt;
            const std::uint64_t u = stack.back();
            stack.pop_back();
            if (const auto link = link_of_usage.find(u); link != link_of_usage.end()) {
                path.push_back(link->second);
                continue;
            }
            const auto entity = arena_resolve_id(arena, u);
            if (!entity || entity_type_name(*entity) != "SPECIFIED_HIGHER_USAGE_OCCURRENCE")
                return std::nullopt;
            const auto upper = ref_attr(*entity, "upper_usage");
            const auto next = ref_attr(*entity, "next_usage");
            if (!upper || !next) return std::nullopt;
            // The upper usage is pushed last so that it is taken first, which puts the outer link
            // ahead. A higher usage over usages with links L1 (upper) and L2 (next) gives L1, L2.
            stack.push_back(*next);
            stack.push_back(*upper);
        }
        if (path.empty()) return std::nullopt;
        return path;
    };
    for (const EntityRef sdr : arena_instances_of_type(arena, "SHAPE_DEFINITION_REPRESENTATION")) {
        const auto rep = ref_attr(sdr, "used_representation");
        const auto shape = instance_attr_ref(sdr, "definition");
        const auto usage = shape ? ref_attr(*shape, "definition") : std::nullopt;
        if (!rep || !usage) continue;
        // The first path found for a representation is kept.
        if (auto path = path_of(*usage)) out.try_emplace(*rep, std::move(*path));
    }
    return out;
}

// Lists an occurrence's relationships from the outermost down to the part's own, the same order as
// the paths of occurrence_paths. The top level has no link and adds nothing.
std::vector<std::uint64_t> occurrence_link_path(const ShapeInstance& s) {
    std::vector<std::uint64_t> links;
    for (const AssemblyLevel& level : s.levels) {
        if (level.link) links.push_back(*level.link);
    }
    if (s.link) links.push_back(*s.link);
    return links;
}

// The path must appear as an unbroken run: within 7, 8, 9 the path 8, 9 matches and 7, 9 does not.
// An empty path is refused first, since a search for it would succeed everywhere.
bool occurrence_path_matches(std::span<const std::uint64_t> links,
                             std::span<const std::uint64_t> path) {
    if (path.empty() || path.size() > links.size()) return false;
    return std::search(links.begin(), links.end(), path.begin(), path.end()) != links.end();
}

// Keeps the order of the items and leaves out those without geometry, such as placements. An item
// without a usable name goes by its id, as in "#15".
std::vector<BodyItem> representation_body_items(const EntityArena& arena,
                                                std::uint64_t representation) {
    std::vector<BodyItem> out;
    const auto rep = arena_resolve_id(arena, representation);
    if (!rep) return out;
    const StepValue items = instance_attr(*rep, "items");
    if (!items.is(StepValue::List)) return out;
    for (const StepValue& v : arena_values(arena, items.range())) {
        if (!v.is(StepValue::Reference)) continue;
        const std::uint64_t item = v.reference_name();
        if (!products_detail::carries_geometry(arena, item)) continue;
        const auto entity = arena_resolve_id(arena, item);
        const auto name = entity ? instance_attr_text(*entity, "name") : std::nullopt;
        out.push_back({item, products_detail::usable_name(name) ? std::string(*name)
                                                                : fmt::format("#{}", item)});
    }
    return out;
}

// The axes are transposed, which inverts a rotation only if they are orthogonal and of unit
// length; a scaled transform would come out wrong. A quarter turn about z with origin (5, 0, 0)
// inverts to the opposite turn with origin (0, 5, 0).
Transform invert_rigid_transform(const Transform& t) {
    const Vec3 x{t.x.x, t.y.x, t.z.x};
    const Vec3 y{t.x.y, t.y.y, t.z.y};
    const Vec3 z{t.x.z, t.y.z, t.z.z};
    return {x, y, z, -Vec3{dot(t.x, t.origin), dot(t.y, t.origin), dot(t.z, t.origin)}};
}

// Follows one reference attribute of the instance and looks its target up among the node indices.
// A missing instance, attribute or entry gives an empty result.
std::optional<std::uint64_t> linked_node_of(
    const EntityArena& arena, std::uint64_t id,
    const std::unordered_map<std::uint64_t, std::uint64_t>& indices, std::string_view attribute) {
    const auto entity = arena_resolve_id(arena, id);
    if (!entity) return std::nullopt;
    const auto target = products_detail::ref_attr(*entity, attribute);
    if (!target) return std::nullopt;
    const auto it = indices.find(*target);
    if (it == indices.end()) return std::nullopt;
    return it->second;
}

// The node's index is its position in the list, so nodes must not be removed or reordered
// afterwards. A given parent must already be in the list, and it is looked up after the push,
// which may move the storage.
std::uint64_t push_scene_node(std::vector<SceneNode>& nodes, SceneNode node,
                              std::optional<std::uint64_t> parent,
                              std::vector<std::uint64_t>& roots) {
    const std::uint64_t index = nodes.size();
    node.index = index;
    node.parent = parent;
    nodes.push_back(std::move(node));
    if (parent)
        nodes[*parent].children.push_back(index);
    else
        roots.push_back(index);
    return index;
}

// Hashes between the combining steps, so that swapping two fields of the key does not give the
// same input to the last step.
std::size_t AssemblyChainKeyHash::operator()(const AssemblyChainKey& key) const noexcept {
    const std::uint64_t seed = detail::hash_seed();
    return static_cast<std::size_t>(detail::hash_u64(
        detail::hash_u64(detail::hash_u64(key.above, seed) ^ key.representation, seed) ^ key.link,
        seed));
}

// Finds or makes the nodes for a chain of levels, outermost first, and returns the innermost one,
// or nothing for an empty chain. Occurrences that share their upper levels share those nodes.
std::optional<std::uint64_t> ensure_assembly_path(std::span<const AssemblyLevel> levels,
                                                  std::vector<SceneNode>& nodes,
                                                  std::vector<std::uint64_t>& roots,
                                                  AssemblyChainTable& table,
                                                  std::vector<std::uint64_t>* made,
                                                  std::size_t max_nodes) {
    // The link is part of the key, so two uses of one subassembly under the same parent get
    // separate nodes. The entry above is part of it too, which keeps equal levels in different
    // branches apart.
    const auto key_of = [](std::uint64_t above, const AssemblyLevel& level) {
        return AssemblyChainKey{above, level.representation, level.link.value_or(kNoChainNode)};
    };
    // The levels already made, then whether the rest fits.
    std::size_t known = 0;
    std::uint64_t above = kNoChainNode;  // an index into table.made
    for (; known < levels.size(); ++known) {
        const auto it = table.index.find(key_of(above, levels[known]));
        if (it == table.index.end()) break;
        above = it->second;
    }
    // Tested before any node is made, so a chain that does not fit leaves no partial branch. With
    // room for 10 and 8 made, 3 new levels are refused and 2 fit. The min keeps the subtraction
    // from wrapping below zero.
    if (levels.size() - known > max_nodes - std::min(max_nodes, table.made.size()))
        return kAssemblyNodesFull;
    std::optional<std::uint64_t> parent;
    if (above != kNoChainNode) parent = table.made[above].node;
    for (std::size_t k = known; k < levels.size(); ++k) {
        const AssemblyLevel& level = levels[k];
        SceneNode node;
        node.id = fmt::format("#{}", level.representation);
        node.name = level.name;
        node.kind = "assembly";
        node.attributes = level.attributes;
        const std::uint64_t index = push_scene_node(nodes, std::move(node), parent, roots);
        // The table's size is the position the entry pushed below will take. It differs from the
        // node's index when the scene holds other nodes as well.
        table.index.emplace(key_of(above, level), table.made.size());
        // Read before "above" moves on to the new entry.
        std::optional<std::uint64_t> above_representation;
        if (above != kNoChainNode) above_representation = table.made[above].representation;
        above = table.made.size();
        table.made.push_back({index, level.representation, level.link, above_representation});
        if (made) made->push_back(index);
        parent = index;
    }
    return parent;
}

}  // namespace quillmont::step
