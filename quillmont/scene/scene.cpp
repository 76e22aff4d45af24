/*
 * Formats attribute values as display text, grows bounding boxes and flattens a scene's node graph
 * into a list of placements. Flattening first marks which nodes are reachable, which are
 * definitions and which lie below one, then walks the nodes by index, emitting geometry directly
 * and expanding instances through an explicit stack. The emitter's flags and output list are
 * shared by all expansions of one call, and the placement limit covers their total.
 */
#include "quillmont/scene/scene.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "quillmont/fault.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {

std::string plain_decimal_text(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    // Fixed notation without a precision is the shortest fixed text that reads back; the
    // largest double needs 309 digits before the point.
    char buf[400];
    // Tiny values make the longest text: -2.2250738585072014e-308 takes a sign, "0." and 324
    // decimals, 327 characters in all. Every finite double therefore fits, and the error code
    // needs no check.
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    return std::string(buf, res.ptr);
}

namespace {

// Appends to one string through nested lists, recursing once per level. Text is not quoted, so a
// list of "a, b" and "c" shows as [a, b, c] and cannot be split back reliably.
void scene_append_display(const AttributeValue& value, std::string& out) {
    struct Visitor {
        std::string& out;
        void operator()(const AttributeValue::Text& v) const { out += v.value; }
        void operator()(const AttributeValue::Integer& v) const { out += std::to_string(v.value); }
        void operator()(const AttributeValue::Real& v) const { out += plain_decimal_text(v.value); }
        void operator()(const AttributeValue::Boolean& v) const {
            out += v.value != 0 ? "true" : "false";
        }
        void operator()(const AttributeValue::List& v) const {
            out += '[';
            for (std::size_t i = 0; i < v.values.size(); ++i) {
                if (i > 0) out += ", ";
                scene_append_display(v.values[i], out);
            }
            out += ']';
        }
        void operator()(const AttributeValue::Reference& v) const { out += v.value; }
    };
    std::visit(Visitor{out}, value.kind);
}

struct PlacementEmitter {
    const std::vector<SceneNode>& nodes;
    std::vector<ScenePlacement>& out;
    std::size_t max_placements;
    // Definitions whose expansion is under way: an instance that leads back into one of them
    // (a file whose definition contains itself) is not expanded again.
    std::vector<bool> expanding;

    // The limit is tested before the append, so the list never grows past it. It matters because
    // nested instances multiply: 20 levels of definitions that each hold two instances of the next
    // give 1,048,576 occurrences of the innermost one.
    void emit(const Transform& t, std::uint64_t geometry, std::uint64_t select) {
        if (out.size() >= max_placements) {
            throw InternalFault("scene placements: more than " + std::to_string(max_placements) +
                                " occurrences");
        }
        out.push_back({t, geometry, select});
    }

    // Expands with an explicit stack so that deep instance chains cannot exhaust the thread's
    // stack; the emission order is that of the recursive definition.
    void expand_instance(std::uint64_t definition, std::uint64_t select, const Transform& t) {
        struct Frame {
            std::uint64_t definition;
            Transform placement;
            std::size_t next_child;
        };
        std::vector<Frame> stack;
        // Skips bad indices and definitions already being expanded. The definition's own transform
        // applies to its own geometry only; the frame keeps the bare placement, and children are
        // composed with that.
        const auto enter = [&](std::uint64_t d, const Transform& placement) {
            if (d >= nodes.size() || expanding[d]) return;
            const SceneNode& node = nodes[d];
            if (node.has_geometry != 0) emit(compose_transforms(placement, node.transform), d, select);
            expanding[d] = true;
            stack.push_back({d, placement, 0});
        };
        enter(definition, t);
        while (!stack.empty()) {
            Frame& frame = stack.back();
            const SceneNode& node = nodes[frame.definition];
            if (frame.next_child >= node.children.size()) {
                // Clearing the flag on the way out lets a sibling instance expand the same
                // definition again; only definitions still on the stack are blocked.
                expanding[frame.definition] = false;
                stack.pop_back();
                continue;
            }
            // The cursor moves on before the child is handled, so the frame resumes at the
            // following child once a nested definition is finished.
            const std::uint64_t c = node.children[frame.next_child++];
            if (c >= nodes.size()) continue;
            const SceneNode& child = nodes[c];
            const Transform tc = compose_transforms(frame.placement, child.transform);
            if (child.instance_of) {
                enter(*child.instance_of, tc);  // may grow the stack: frame is not used after
            } else if (child.has_geometry != 0) {
                emit(tc, c, select);
            }
        }
    }
};

// Marks every node reached depth first from the starts (indices at or past n skipped).
void scene_mark_reached(const std::vector<SceneNode>& nodes, std::vector<std::uint64_t> stack,
                        std::vector<bool>& visited) {
    while (!stack.empty()) {
        const std::uint64_t i = stack.back();
        stack.pop_back();
        // A node can be pushed by several parents before it is popped, so the test belongs here;
        // it also ends the walk on cycles.
        if (i >= nodes.size() || visited[i]) continue;
        visited[i] = true;
        for (const std::uint64_t c : nodes[i].children) stack.push_back(c);
    }
}

}  // namespace

std::string attribute_value_display(const AttributeValue& value) {
    std::string out;
    scene_append_display(value, out);
    return out;
}

// The corners are inverted so that the first point added replaces both: after adding (1, 2, 3),
// min and max are both (1, 2, 3).
SceneBox empty_box() {
    constexpr double inf = std::numeric_limits<double>::infinity();
    return {{inf, inf, inf}, {-inf, -inf, -inf}};
}

void box_add(SceneBox& box, const Vec3& p) {
    box.min = {min_num(box.min.x, p.x), min_num(box.min.y, p.y), min_num(box.min.z, p.z)};
    box.max = {max_num(box.max.x, p.x), max_num(box.max.y, p.y), max_num(box.max.z, p.z)};
}

std::vector<ScenePlacement> scene_placements(const Scene& scene) {
    return detail::scene_placements_within(scene, kMaxScenePlacements);
}

std::vector<ScenePlacement> detail::scene_placements_within(const Scene& scene, std::size_t max_placements) {
    const std::vector<SceneNode>& nodes = scene.nodes;
    const std::size_t n = nodes.size();

    // A scene that lists no roots counts every node as reachable.
    std::vector<bool> reachable(n, scene.roots.empty());
    if (!scene.roots.empty()) scene_mark_reached(nodes, scene.roots, reachable);

    std::vector<bool> definition(n, false);
    for (const SceneNode& node : nodes) {
        if (node.instance_of && *node.instance_of < n) definition[*node.instance_of] = true;
    }
    std::vector<bool> inside_definition(n, false);
    std::vector<std::uint64_t> starts;
    for (std::size_t d = 0; d < n; ++d) {
        // Starts from the children, so a definition is marked as inside only when it also lies
        // below some definition.
        if (definition[d]) starts.insert(starts.end(), nodes[d].children.begin(), nodes[d].children.end());
    }
    scene_mark_reached(nodes, std::move(starts), inside_definition);

    std::vector<ScenePlacement> out;
    PlacementEmitter emitter{nodes, out, max_placements, std::vector<bool>(n, false)};
    for (std::size_t i = 0; i < n; ++i) {
        if (!reachable[i]) continue;
        const SceneNode& node = nodes[i];
        if (node.instance_of) {
            // Everything expanded here selects the instance node, not the shared geometry. If node
            // 7 is an instance of node 3, which has no geometry but two geometry children 4 and 5,
            // the placements are geometry 4 and geometry 5, both selecting 7.
            emitter.expand_instance(*node.instance_of, i, node.transform);
        } else if (node.has_geometry != 0 && !inside_definition[i] && !definition[i]) {
            // The node's transform is used as it stands, with no parent's composed in. Without a
            // select_as the node selects itself.
            emitter.emit(node.transform, i, node.select_as.value_or(i));
        }
    }
    return out;
}

}  // namespace quillmont
