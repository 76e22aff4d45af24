/*
 * Evaluates a tree of CSG solids, replicas, booleans and primitives into one mesh. A first walk
 * surveys the tree: it counts how often each node is referenced, bounds it and marks the nodes
 * whose shape depends on a neighbouring operand. A second walk converts nodes to polygon sets from
 * the leaves up, keeping shared results until their last use. Depth, node, polygon and work limits
 * bound both the tree and its cost. The first failure sets a diagnostic, which stops both walks
 * and leaves the solid without a mesh.
 */
#include "quillmont-step-ap/csg.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "quillmont-step-resources/placement.hpp"

namespace quillmont::step {

namespace csg_detail {

using csg::CsgOp;
using csg::CsgPlacement;
using csg::PolygonSet;

// These names decide whether is_csg_solid sends an item here. A name added to the list also needs
// a branch in CsgBuild::convert or csg_primitive_mesh, or its nodes are reported as unreadable.
constexpr std::array<std::string_view, 11> kCsgTypes = {"BLOCK",
                                                        "RIGHT_ANGULAR_WEDGE",
                                                        "SPHERE",
                                                        "TORUS",
                                                        "RIGHT_CIRCULAR_CONE",
                                                        "RIGHT_CIRCULAR_CYLINDER",
                                                        "HALF_SPACE_SOLID",
                                                        "BOXED_HALF_SPACE",
                                                        "BOOLEAN_RESULT",
                                                        "SOLID_REPLICA",
                                                        "CSG_SOLID"};

CsgPlacement placement_of_frame(const Frame& f) {
    return {f.origin, f.x_axis, f.y_axis, f.z_axis};
}

// Reads a frame with all three axes, which a block or wedge needs because turning it about its z
// axis changes where it lies. Round primitives use csg_placement_of instead.
std::optional<CsgPlacement> full_placement(EntityRef entity) {
    const auto position = instance_attr_ref(entity, "position");
    if (!position) return std::nullopt;
    const auto frame = read_axis_placement(*position);
    if (!frame) return std::nullopt;
    return placement_of_frame(*frame);
}

// The error's reason is dropped here; CsgBuild::unreadable later names the node that failed.
std::optional<Mesh> accepted(tl::expected<Mesh, csg::CsgError> mesh) {
    if (!mesh) return std::nullopt;
    return std::move(*mesh);
}

SceneBox mesh_box(const Mesh& mesh) {
    SceneBox box = empty_box();
    for (const Vec3& p : mesh.positions) box_add(box, p);
    return box;
}

void box_join(SceneBox& box, const SceneBox& other) {
    // The corners of an empty box bound nothing and must not be added as if they were points.
    if (box_is_empty(other)) return;
    box_add(box, other.min);
    box_add(box, other.max);
}

SceneBox box_mapped(const SceneBox& box, const Frame& f) {
    SceneBox out = empty_box();
    if (box_is_empty(box)) return out;
    // After a rotation any corner may become the outermost one, so all eight are mapped. The bits
    // of k pick the sides: k = 5 takes max x, min y and max z.
    for (int k = 0; k < 8; ++k) {
        const Vec3 p{(k & 1) ? box.max.x : box.min.x, (k & 2) ? box.max.y : box.min.y,
                     (k & 4) ? box.max.z : box.min.z};
        box_add(out, frame_point(f, p.x, p.y, p.z));
    }
    return out;
}

// Half-size of the box that stands for a half space next to `box`: four times the reach from
// the box's centre to the plane's point plus the box's largest edge, so that the box covers
// everything it is combined with.
std::optional<double> half_space_size(const SceneBox& box, const Vec3& plane_point) {
    if (box_is_empty(box)) return std::nullopt;
    const Vec3 centre = (box.min + box.max) * 0.5;
    const Vec3 edges = box.max - box.min;
    const double edge = std::max({edges.x, edges.y, edges.z});
    // For a box from (0, 0, 0) to (2, 2, 2) and a plane point (1, 1, 5), the distance from the
    // centre is 4 and the largest edge 2, so the half-size is 24.
    const double s = 4.0 * (length(centre - plane_point) + edge);
    // A box shrunk to the plane point itself gives 0. None lets the caller turn to its next source
    // of scale.
    if (!std::isfinite(s) || s <= 0.0) return std::nullopt;
    return s;
}

std::optional<Frame> replica_frame(EntityRef replica) {
    // The transform may stand under either attribute name; the first one that holds a reference is
    // used.
    auto op = instance_attr_ref(replica, "transformation_operator");
    if (!op) op = instance_attr_ref(replica, "transformation");
    if (!op) return std::nullopt;
    return read_transformation_operator(*op);
}

std::optional<CsgOp> boolean_op(EntityRef entity) {
    const auto text = instance_attr_text(entity, "operator");
    if (!text) return std::nullopt;
    std::string upper(*text);
    // Only ASCII letters are raised, so the match does not depend on the locale.
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    if (upper == "UNION") return CsgOp::Union;
    if (upper == "INTERSECTION") return CsgOp::Intersection;
    if (upper == "DIFFERENCE") return CsgOp::Difference;
    return std::nullopt;
}

struct HalfSpacePlane {
    CsgPlacement plane;
    bool upper = false;
};

std::optional<HalfSpacePlane> half_space_plane(EntityRef entity) {
    const auto surface = instance_attr_ref(entity, "base_surface");
    if (!surface) return std::nullopt;
    const auto position = instance_attr_ref(*surface, "position");
    if (!position) return std::nullopt;
    const auto frame = read_axis_placement(*position);
    if (!frame) return std::nullopt;
    const StepValue flag = instance_attr(entity, "agreement_flag");
    // A flag that is missing, false or unknown gives false; only an explicit true selects the
    // upper side.
    const bool upper = flag.is(StepValue::Logical) && flag.logical_value() == LogicalValue::True;
    return HalfSpacePlane{placement_of_frame(*frame), upper};
}

// A plain half space has no enclosure, and neither has a boxed one whose reference is missing.
// Both are then treated as unbounded.
std::optional<EntityRef> enclosure_of(EntityRef entity) {
    if (entity_type_name(entity) != "BOXED_HALF_SPACE") return std::nullopt;
    return instance_attr_ref(entity, "enclosure");
}

struct EnclosureBox {
    Vec3 corner;
    Vec3 lengths;
};
std::optional<EnclosureBox> enclosure_box(EntityRef enclosure) {
    const auto corner_ref = instance_attr_ref(enclosure, "corner");
    if (!corner_ref) return std::nullopt;
    const auto corner = read_vec3_attr(*corner_ref, "coordinates");
    if (!corner) return std::nullopt;
    auto len = [&](std::string_view name) {
        // A missing length counts as 0, while a missing corner makes the whole enclosure
        // unreadable.
        return instance_attr_number(enclosure, name).value_or(0.0);
    };
    return EnclosureBox{*corner, {len("xlength"), len("ylength"), len("zlength")}};
}

// The references of a tree node to the nodes below it.
std::vector<std::uint64_t> tree_children(EntityRef entity) {
    const std::string_view type = entity_type_name(entity);
    std::vector<std::uint64_t> out;
    auto add = [&](std::string_view name) {
        const StepValue v = instance_attr(entity, name);
        if (v.is(StepValue::Reference)) out.push_back(v.reference_name());
    };
    if (type == "CSG_SOLID") {
        add("tree_root_expression");
    } else if (type == "SOLID_REPLICA") {
        add("parent_solid");
    } else if (type == "BOOLEAN_RESULT") {
        add("first_operand");
        add("second_operand");
    }
    return out;
}

using HintKey = std::array<double, 6>;

// One request: the conversions done so far, shared operands kept until their last use, and
// the bounds of the whole tree for half spaces that have no operand beside them.
class CsgBuild {
public:
    CsgBuild(const EntityArena& arena, double angle_factor)
        : arena_(arena), angle_factor_(angle_factor) {}

    // Also the stop signal: once it is set, failed() is true and both walks return early.
    std::optional<std::string> diagnostic;

    // Counts the uses of every node and the bounds of the tree below root, once per node.
    void survey(std::uint64_t root) { model_box_ = survey_box(root, 0); }

    // Wraps convert with the limits, the reuse of shared nodes and the reporting. Children are
    // reached through it too, so the checks hold at each level. None always comes with a
    // diagnostic.
    std::optional<PolygonSet> polygons(std::uint64_t id, std::uint32_t depth,
                                       const std::optional<SceneBox>& hint) {
        if (failed()) return std::nullopt;
        // Also ends a tree that refers back to itself, which would otherwise recurse without end.
        if (depth > kCsgDepthLimit) {
            diagnostic = "CSG solid #" + std::to_string(root_) + ": the tree nests more than " +
                         std::to_string(kCsgDepthLimit) + " levels deep; the solid is left out";
            return std::nullopt;
        }
        // Only a half space reads the hint, and only replicas and wrappers pass it down; every
        // other node is the same whatever operand stands beside it.
        const bool reads_hint = hint && reads_hint_.contains(id);
        // Stays at zeros when the hint is not read, so that one stored result serves whatever
        // operand stands beside the node. The flag in the key keeps this case apart from a real
        // hint whose corners are all zero.
        HintKey hint_key{};
        if (reads_hint)
            hint_key = {hint->min.x, hint->min.y, hint->min.z,
                        hint->max.x, hint->max.y, hint->max.z};
        const auto key = std::make_tuple(id, reads_hint, hint_key);
        // A node used by several parents is converted once and handed out until its last use.
        const auto uses = uses_.find(id);
        // With three uses, the first converts and stores the set, the second gets a copy and the
        // third takes the stored set itself and frees the entry.
        if (const auto hit = memo_.find(key); hit != memo_.end()) {
            if (uses != uses_.end() && uses->second > 0) --uses->second;
            if (uses == uses_.end() || uses->second == 0) {
                std::optional<PolygonSet> last = std::move(hit->second);
                memo_.erase(hit);
                return last;
            }
            return hit->second;
        }
        // Counts conversions only; a result handed out from the store costs nothing here.
        if (!count_node()) return std::nullopt;
        std::optional<PolygonSet> result = convert(id, depth, hint);
        // The innermost failure gets here first and sets the diagnostic, so a parent finds
        // failed() true and adds nothing.
        if (!result && !failed()) unreadable(id);
        if (result && result->size() > kCsgPolygonLimit) {
            if (!diagnostic)
                diagnostic = "CSG solid #" + std::to_string(root_) + ": an operand of more than " +
                             std::to_string(kCsgPolygonLimit) + " polygons; the solid is left out";
            return std::nullopt;
        }
        if (failed()) return std::nullopt;
        // The iterator found before the conversion is still valid, because uses_ gains no entries
        // after the survey. A result with no use left is not stored.
        if (uses != uses_.end() && uses->second > 0 && --uses->second > 0)
            memo_.emplace(key, result);
        return result;
    }

    // Needed before the survey, since the messages built there already name the root.
    void set_root(std::uint64_t root) { root_ = root; }
    bool failed() const { return diagnostic.has_value(); }

private:
    // Conversions differ from nodes only by the operand bounds a half space below is sized by.
    bool count_node() {
        // The survey allows at most kCsgNodeLimit distinct nodes. The doubled allowance leaves
        // room for a node that is converted again under another hint.
        if (++nodes_ <= 2 * kCsgNodeLimit) return true;
        node_limit_hit();
        return false;
    }
    // The deepest node that failed is named: its parents fail only because of it.
    void unreadable(std::uint64_t id) {
        const auto entity = arena_resolve_id(arena_, id);
        // A torus #25 below #10 is reported as "CSG solid #10: #25, a TORUS, cannot be read",
        // followed by the reason in brackets.
        const std::string what =
            entity ? ", a " + std::string(entity_type_name(*entity)) + "," : " (no such instance)";
        const char* why =
            entity && is_csg_solid(arena_, id)
                ? " cannot be read (an attribute is missing, of the wrong type or out of range)"
                : " is no CSG solid or primitive that is read";
        diagnostic = "CSG solid #" + std::to_string(root_) + ": #" + std::to_string(id) + what +
                     why + "; the solid is left out";
    }
    void node_limit_hit() {
        if (!diagnostic)
            diagnostic = "CSG solid #" + std::to_string(root_) + ": more than " +
                         std::to_string(kCsgNodeLimit) + " tree nodes; the solid is left out";
    }

    SceneBox survey_box(std::uint64_t id, std::uint32_t depth) {
        // A tree that is too deep is cut silently here; polygons meets the same depth later and
        // reports it.
        if (depth > kCsgDepthLimit || failed()) return empty_box();
        // Counted before the lookup of known boxes, so each reference adds a use while the node's
        // children are walked only once.
        ++uses_[id];
        if (const auto known = boxes_.find(id); known != boxes_.end()) return known->second;
        if (boxes_.size() >= kCsgNodeLimit) {
            node_limit_hit();
            return empty_box();
        }
        SceneBox box = empty_box();
        const auto entity = arena_resolve_id(arena_, id);
        if (entity) {
            const std::string_view type = entity_type_name(*entity);
            // Only meaningful after the child has been surveyed, since the child's own mark is set
            // during that call.
            const auto passes_hint = [&](std::uint64_t child) {
                if (reads_hint_.contains(child)) reads_hint_.insert(id);
            };
            if (type == "CSG_SOLID" || type == "BOOLEAN_RESULT") {
                for (const std::uint64_t child : tree_children(*entity)) {
                    // The union of both operands is used whatever the operator. An intersection or
                    // difference lies inside it, so the bounds may be too large but not too small.
                    box_join(box, survey_box(child, depth + 1));
                    // A boolean does not pass the mark up: convert gives its operands hints of
                    // their own, so the hint from outside does not reach them.
                    if (type == "CSG_SOLID") passes_hint(child);
                }
            } else if (type == "SOLID_REPLICA") {
                SceneBox below = empty_box();
                for (const std::uint64_t child : tree_children(*entity)) {
                    below = survey_box(child, depth + 1);
                    passes_hint(child);
                }
                if (const auto f = replica_frame(*entity)) box = box_mapped(below, *f);
            } else if (type == "HALF_SPACE_SOLID" || type == "BOXED_HALF_SPACE") {
                const auto enclosure = enclosure_of(*entity);
                // Without an enclosure the node has no bounds of its own, so its box stays empty
                // and its size will depend on the hint.
                if (!enclosure) reads_hint_.insert(id);
                if (enclosure) {
                    if (const auto e = enclosure_box(*enclosure)) {
                        box_add(box, e->corner);
                        box_add(box, e->corner + e->lengths);
                    }
                }
            } else if (const auto mesh = csg_primitive_mesh(*entity, angle_factor_)) {
                // The primitive is meshed here for its bounds alone; convert builds it again for
                // the polygons.
                box = mesh_box(*mesh);
            }
        }
        // A node that cannot be resolved is recorded too, with an empty box.
        boxes_.emplace(id, box);
        return box;
    }

    // Converts a single node and does not report unreadable input: it returns none, and polygons
    // names the node.
    std::optional<PolygonSet> convert(std::uint64_t id, std::uint32_t depth,
                                      const std::optional<SceneBox>& hint) {
        const auto entity = arena_resolve_id(arena_, id);
        if (!entity) return std::nullopt;
        const std::string_view type = entity_type_name(*entity);
        if (type == "CSG_SOLID") {
            const StepValue root = instance_attr(*entity, "tree_root_expression");
            if (!root.is(StepValue::Reference)) return std::nullopt;
            return polygons(root.reference_name(), depth + 1, hint);
        }
        if (type == "SOLID_REPLICA") {
            const StepValue parent = instance_attr(*entity, "parent_solid");
            if (!parent.is(StepValue::Reference)) return std::nullopt;
            auto below = polygons(parent.reference_name(), depth + 1, hint);
            if (!below) return std::nullopt;
            // A replica stands somewhere else than its parent; without a readable transform
            // it has no place, and the parent left where it is would be a wrong solid.
            const auto frame = replica_frame(*entity);
            if (!frame) return std::nullopt;
            PolygonSet out;
            out.reserve(below->size());
            for (csg::CsgPolygon& polygon : *below) {
                // The set belongs to this call, as a copy or as the last use, so moving its points
                // leaves a stored result untouched.
                for (Vec3& p : polygon.points) p = frame_point(*frame, p.x, p.y, p.z);
                // Each polygon is rebuilt because what was derived from its old points no longer
                // holds. One that cannot be rebuilt from the moved points is left out.
                if (auto rebuilt = csg::polygon_from_points(std::move(polygon.points)))
                    out.push_back(std::move(*rebuilt));
            }
            return out;
        }
        if (type == "BOOLEAN_RESULT") {
            const auto op = boolean_op(*entity);
            if (!op) return std::nullopt;
            const StepValue first = instance_attr(*entity, "first_operand");
            const StepValue second = instance_attr(*entity, "second_operand");
            if (!first.is(StepValue::Reference) || !second.is(StepValue::Reference))
                return std::nullopt;
            // The first operand has no converted neighbour yet and gets no hint, so a half space
            // in this place is sized from the whole tree.
            auto a = polygons(first.reference_name(), depth + 1, std::nullopt);
            if (!a) return std::nullopt;
            // Must be taken before the set is moved into the boolean below.
            const SceneBox a_box = polygon_set_bounds(*a);
            auto b = polygons(second.reference_name(), depth + 1, a_box);
            if (!b) return std::nullopt;
            // All booleans of the tree draw on the same work_, so the limit applies to the solid
            // as a whole and not to each operation.
            auto combined = csg::csg_boolean_within(std::move(*a), std::move(*b), *op, work_);
            if (!combined && !diagnostic) {
                diagnostic = "CSG solid #" + std::to_string(root_) +
                             ": its booleans need more than " + std::to_string(kCsgWorkLimit) +
                             " polygon tests; the solid is left out";
            }
            return combined;
        }
        if (type == "HALF_SPACE_SOLID" || type == "BOXED_HALF_SPACE") {
            const auto half = half_space_plane(*entity);
            if (!half) return std::nullopt;
            // An enclosure bounds the half space by itself, so no hint is used. If it is given but
            // unreadable the node fails, with no fallback to the unbounded form.
            if (const auto enclosure = enclosure_of(*entity)) {
                const auto e = enclosure_box(*enclosure);
                if (!e) return std::nullopt;
                return csg::mesh_to_polygons(
                    csg::csg_clip_half_space(half->plane, half->upper, e->corner, e->lengths));
            }
            // Sized from the operand it is combined with, else from the whole tree; a tree of
            // half spaces alone is bounded by nothing, and its plane's distance from the
            // origin sets the scale.
            std::optional<double> s;
            if (hint) s = half_space_size(*hint, half->plane.origin);
            if (!s) s = half_space_size(model_box_, half->plane.origin);
            // The added 1 keeps the size above zero for a plane through the origin, which gives 4;
            // a plane point 9 away gives 40.
            if (!s) s = 4.0 * (length(half->plane.origin) + 1.0);
            // The earlier sources return finite sizes only, so this catches a plane point that is
            // itself not finite or too far out.
            if (!std::isfinite(*s)) return std::nullopt;
            return csg::mesh_to_polygons(csg::half_space_box(half->plane, half->upper, *s));
        }
        const auto mesh = csg_primitive_mesh(*entity, angle_factor_);
        if (!mesh) return std::nullopt;
        return csg::mesh_to_polygons(*mesh);
    }

    // Held by reference, so the arena must outlive the build.
    const EntityArena& arena_;
    double angle_factor_ = 1.0;
    std::uint64_t root_ = 0;
    std::uint64_t nodes_ = 0;
    csg::CsgWork work_{kCsgWorkLimit, false};
    // Stays empty when the tree holds nothing with bounds, which sends half spaces to their last
    // fallback.
    SceneBox model_box_ = empty_box();
    // Filled by the survey with the number of references to each node, then counted down as
    // polygons hands out results.
    std::unordered_map<std::uint64_t, std::uint64_t> uses_;
    std::unordered_map<std::uint64_t, SceneBox> boxes_;
    std::unordered_set<std::uint64_t> reads_hint_;
    // Holds successful results only, since a failure ends the build before anything is stored.
    std::map<std::tuple<std::uint64_t, bool, HintKey>, std::optional<PolygonSet>> memo_;
};

}  // namespace csg_detail

bool is_csg_solid(const EntityArena& arena, std::uint64_t id) {
    const auto entity = arena_resolve_id(arena, id);
    // An id that does not resolve is no CSG solid, so body_mesh_job takes it down the face route.
    if (!entity) return false;
    const std::string_view type = entity_type_name(*entity);
    return std::find(csg_detail::kCsgTypes.begin(), csg_detail::kCsgTypes.end(), type) !=
           csg_detail::kCsgTypes.end();
}

// Reads only the point and the main axis, enough for solids that are round about it. The location
// is required; a missing, zero-length or non-finite axis falls back to +z, and others are brought
// to unit length, so (0, 0, 5) becomes (0, 0, 1).
std::optional<csg::CsgPlacement> csg_placement_of(EntityRef primitive) {
    const auto position = instance_attr_ref(primitive, "position");
    if (!position) return std::nullopt;
    const auto location = instance_attr_ref(*position, "location");
    if (!location) return std::nullopt;
    const auto origin = read_vec3_attr(*location, "coordinates");
    if (!origin) return std::nullopt;
    Vec3 axis{0, 0, 1};
    if (const auto axis_ref = instance_attr_ref(*position, "axis")) {
        if (const auto d = read_vec3_attr(*axis_ref, "direction_ratios")) {
            const double len = length(*d);
            if (len > 1e-30 && std::isfinite(len)) axis = *d * (1.0 / len);
        }
    }
    return csg::csg_placement_from_axis(*origin, axis);
}

// None stands both for a type that is no primitive and for one with an attribute missing or
// refused. Lengths stay in the file's units; csg_body_mesh scales the finished solid.
std::optional<Mesh> csg_primitive_mesh(EntityRef primitive, double angle_factor) {
    using csg_detail::accepted;
    const std::string_view type = entity_type_name(primitive);
    auto number = [&](std::string_view name) { return instance_attr_number(primitive, name); };
    if (type == "BLOCK" || type == "RIGHT_ANGULAR_WEDGE") {
        const auto placement = csg_detail::full_placement(primitive);
        const auto x = number("x");
        const auto y = number("y");
        const auto z = number("z");
        if (!placement || !x || !y || !z) return std::nullopt;
        if (type == "BLOCK") return csg::csg_box(*placement, *x, *y, *z);
        // A missing ltx counts as 0, whereas the other three lengths are required.
        return accepted(csg::csg_wedge(*placement, *x, *y, *z, number("ltx").value_or(0.0)));
    }
    if (type == "SPHERE") {
        const auto centre_ref = instance_attr_ref(primitive, "centre");
        if (!centre_ref) return std::nullopt;
        const auto centre = read_vec3_attr(*centre_ref, "coordinates");
        const auto radius = number("radius");
        if (!centre || !radius) return std::nullopt;
        return accepted(csg::csg_sphere(*centre, *radius, kCsgSegments));
    }
    // Rules out other types before the shared placement is read for the three that remain.
    if (type != "TORUS" && type != "RIGHT_CIRCULAR_CONE" && type != "RIGHT_CIRCULAR_CYLINDER")
        return std::nullopt;
    const auto placement = csg_placement_of(primitive);
    if (!placement) return std::nullopt;
    if (type == "TORUS") {
        const auto major = number("major_radius");
        const auto minor = number("minor_radius");
        if (!major || !minor) return std::nullopt;
        return accepted(csg::csg_torus(*placement, *major, *minor, kCsgSegments));
    }
    const auto height = number("height");
    const auto radius = number("radius");
    if (!height || !radius) return std::nullopt;
    if (type == "RIGHT_CIRCULAR_CYLINDER")
        return accepted(csg::csg_cylinder(*placement, *height, *radius, kCsgSegments));
    const auto semi_angle = number("semi_angle");
    if (!semi_angle) return std::nullopt;
    // The semi-angle is the only angle read from a primitive, so angle_factor affects cones alone.
    return accepted(
        csg::csg_cone(*placement, *height, *radius, *semi_angle * angle_factor, kCsgSegments));
}

// An empty set gives an empty box, which half_space_size then rejects as a hint.
SceneBox polygon_set_bounds(const csg::PolygonSet& set) {
    SceneBox box = empty_box();
    for (const csg::CsgPolygon& polygon : set) {
        for (const Vec3& p : polygon.points) box_add(box, p);
    }
    return box;
}

// The order is fixed: the root's name for messages, then the survey, then the conversion. A survey
// that already failed skips the conversion.
CsgSolidMesh csg_solid_mesh(const EntityArena& arena, std::uint64_t id, double angle_factor) {
    csg_detail::CsgBuild build(arena, angle_factor);
    build.set_root(id);
    build.survey(id);
    CsgSolidMesh out;
    if (!build.failed()) {
        if (auto set = build.polygons(id, 0, std::nullopt)) out.mesh = csg::csg_rings(*set);
    }
    out.diagnostic = std::move(build.diagnostic);
    // Ensures that a caller gets either a mesh or a diagnostic, not a partial solid with a
    // message.
    if (out.diagnostic) out.mesh.reset();
    return out;
}

}  // namespace quillmont::step
