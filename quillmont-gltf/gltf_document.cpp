/*
 * Turns meshes and scenes into a GltfDocument by appending bytes to one buffer and finished JSON
 * fragments to the lists beside it. Each step returns the index of what it appended and the next
 * step writes that index into its own text: buffer view, accessor, mesh, node, scene root. Entries
 * must therefore keep their place once added. build_gltf_mesh runs this chain once with a default
 * material, while build_gltf_scene lets SceneBuilder walk the node tree and share accessors,
 * meshes and materials between placements. The reverse_winding flag is read while triangles are
 * copied, so it has to be set before the first primitive is built.
 */
#include "quillmont-gltf/gltf_document.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "quillmont/number_text.hpp"

namespace quillmont {

namespace gltf_detail {

// XOR before multiply makes the result depend on the order of the six words, so swapping red and
// blue normally changes the hash. A collision costs only time, because the map still compares the
// full bit arrays.
std::size_t MaterialKeyHash::operator()(const MaterialKeyBits& key) const {
    std::size_t h = 0xCBF29CE484222325ull;
    for (const std::uint32_t b : key.bits) {
        h = (h ^ b) * 0x100000001B3ull;
    }
    return h;
}

constexpr std::uint32_t kArrayBuffer = 34962;
constexpr std::uint32_t kElementArrayBuffer = 34963;
constexpr float kFloatMax = 3.4028235e38f;

// Stores `value` as little-endian bytes at `at`.
template <typename T>
void store_le(std::uint8_t* at, T value) {
    using U = std::conditional_t<sizeof(T) == 2, std::uint16_t, std::uint32_t>;
    // bit_cast needs equal sizes, so a T that is neither 2 nor 4 bytes wide does not compile.
    // Shifting the value, rather than copying its memory, gives the same byte order on every host.
    const U bits = std::bit_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(U); ++i) {
        at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
}

// NaN fails both comparisons below and would come out unchanged, so it is replaced first by a
// value the caller picks. Infinities need no such case: they clamp to 0 or 1.
float clamp_unit(float c, float if_nan) {
    if (std::isnan(c)) return if_nan;
    return c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
}

// A NaN alpha becomes 1 and not 0, so a broken colour stays opaque instead of vanishing.
Rgba clamp_color(const Rgba& c) {
    return {clamp_unit(c.r, 0.0f), clamp_unit(c.g, 0.0f), clamp_unit(c.b, 0.0f), clamp_unit(c.a, 1.0f)};
}

// The unit normals of a mesh, or none when one of them has no direction: a validator refuses
// non-unit normals, and a vertex cannot drop its normal alone.
std::optional<std::vector<float>> unit_normals(const std::vector<Vec3>& normals) {
    std::vector<float> out;
    out.reserve(normals.size() * 3);
    for (const Vec3& n : normals) {
        const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // Written as !(length > x) so that a NaN length is caught as well. A normal (3, 0, 4) has
        // length 5 and is stored as (0.6, 0, 0.8); a single zero normal gives up the whole
        // attribute.
        if (!(length > 1e-30) || !std::isfinite(length)) {
            return std::nullopt;
        }
        out.insert(out.end(), {static_cast<float>(n.x / length), static_cast<float>(n.y / length),
                               static_cast<float>(n.z / length)});
    }
    return out;
}

bool is_identity(const Transform& t) { return t == Transform::identity(); }

// The fourth component of each column is 0 for the axes and 1 for the origin, which puts the
// translation at elements 12 to 14. The narrowing to float relies on gltf_matrix_is_trs having
// accepted the transform first.
std::array<float, 16> column_matrix(const Transform& t) {
    const auto f = [](double v) { return static_cast<float>(v); };
    return {f(t.x.x), f(t.x.y), f(t.x.z), 0.0f, f(t.y.x), f(t.y.y), f(t.y.z), 0.0f,
            f(t.z.x), f(t.z.y), f(t.z.z), 0.0f, f(t.origin.x), f(t.origin.y), f(t.origin.z), 1.0f};
}

// State of one scene conversion. It holds the scene by reference, so the scene must outlive it,
// and it is built by aggregate initialisation, so reordering the members means changing
// build_gltf_scene too.
struct SceneBuilder {
    GltfDocument document;
    const Scene& scene;
    std::unordered_map<std::uint64_t, std::vector<ScenePlacement>> placements_by_select;
    std::unordered_set<std::uint64_t> instanced_nodes;
    // Accessors by geometry node. An empty optional is stored too, so a geometry that is absent or
    // has no usable triangle is tried only once.
    std::unordered_map<std::uint64_t, std::optional<GltfPrimitive>> primitive_cache;
    struct PairHash {
        std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& p) const {
            // A plain XOR would give (1, 2) and (2, 1) the same hash; multiplying the first value
            // beforehand keeps such pairs apart.
            return std::hash<std::uint64_t>{}(p.first * 0x9E3779B97F4A7C15ull ^ p.second);
        }
    };
    // Maps (geometry, material) to an index in document.meshes. A glTF mesh names its material, so
    // the same geometry in two colours needs two mesh entries.
    std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t, PairHash> mesh_index;
    std::vector<bool> on_path;  // nodes of the current descent, so a cycle ends instead of looping

    // A placement that has a mesh and waits for its node. The matrix stays empty for an identity
    // transform and for positions that were already transformed.
    struct Instance {
        std::string name;
        std::optional<std::array<float, 16>> matrix;
        std::uint64_t mesh;
    };

    const Mesh* source_mesh(std::uint64_t node) {
        return scene.source ? scene.source->mesh(node) : nullptr;
    }

    const Rgba* color_of(std::uint64_t node) const {
        if (node < scene.nodes.size() && !scene.nodes[node].colors.empty()) {
            return &scene.nodes[node].colors.front();
        }
        return nullptr;
    }

    // Returns the document mesh for a placement and sets `matrix` when the node has to carry the
    // transform. With transforms that a node can carry, one geometry placed twice in red and once
    // in blue costs one set of accessors, two meshes and three nodes. Returns nothing when the
    // geometry yields no triangles.
    std::optional<std::uint64_t> mesh_for(const ScenePlacement& placement, std::uint64_t material,
                                          std::optional<std::array<float, 16>>& matrix) {
        const std::uint64_t g = placement.geometry;
        if (!is_identity(placement.transform) && !gltf_matrix_is_trs(placement.transform)) {
            // A shear or a collapsed axis has no node matrix a viewer accepts: these positions
            // are placed here, in a primitive of their own.
            const Mesh* mesh = source_mesh(g);
            if (mesh == nullptr) return std::nullopt;
            // Works on a copy, as the source mesh may serve other placements. The result bypasses
            // both caches because its positions fit this transform alone.
            Mesh placed = *mesh;
            mesh_transform(placed, placement.transform);
            const auto primitive = build_gltf_primitive(document, placed);
            if (!primitive) return std::nullopt;
            matrix.reset();
            return add_gltf_mesh(document, *primitive, material);
        }
        if (!is_identity(placement.transform)) {
            matrix = column_matrix(placement.transform);
        }
        if (const auto found = mesh_index.find({g, material}); found != mesh_index.end()) {
            return found->second;
        }
        auto cached = primitive_cache.find(g);
        if (cached == primitive_cache.end()) {
            const Mesh* mesh = source_mesh(g);
            std::optional<GltfPrimitive> primitive;
            if (mesh != nullptr) primitive = build_gltf_primitive(document, *mesh);
            cached = primitive_cache.emplace(g, primitive).first;
        }
        // Covers both a failure just now and one remembered from an earlier placement.
        if (!cached->second) return std::nullopt;
        const std::uint64_t mesh = add_gltf_mesh(document, *cached->second, material);
        mesh_index.emplace(std::pair{g, material}, mesh);
        return mesh;
    }

    bool enterable(std::uint64_t index) const {
        // The range test comes first because on_path is indexed without a check. Nodes named by
        // some instance_of are left out of the walk, even when they are listed as roots.
        return index < scene.nodes.size() && !instanced_nodes.contains(index) && !on_path[index];
    }

    // The node's subtree in post-order, children first. An explicit stack, so a deep tree from
    // a file cannot exhaust the thread's stack; a node already on the current path is skipped,
    // so a cycle in the children lists ends.
    std::optional<std::uint64_t> add_node(std::uint64_t root) {
        // The root gets the same test as a child, so an index out of range or an instanced node
        // writes nothing.
        if (!enterable(root)) return std::nullopt;
        struct Frame {
            std::uint64_t index;
            std::size_t next_child = 0;
            // Indices into document.nodes, not into scene.nodes: they are what the finished
            // children returned.
            std::vector<std::uint64_t> children;
        };
        std::vector<Frame> stack;
        stack.push_back({root, 0, {}});
        on_path[root] = true;
        std::optional<std::uint64_t> result;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            const SceneNode& node = scene.nodes[frame.index];
            if (frame.next_child < node.children.size()) {
                // The counter moves on before the push below, which may reallocate the stack and
                // leave `frame` dangling. When the child is done, the loop returns to this frame
                // and takes the next one.
                const std::uint64_t child = node.children[frame.next_child++];
                if (enterable(child)) {
                    on_path[child] = true;
                    stack.push_back({child, 0, {}});  // frame is not used after this
                }
                continue;
            }
            // All children are written by now, so their indices are known. For a root 0 with
            // children 1 and 2 the order is 1, 2, 0.
            const auto written = finish_node(frame.index, std::move(frame.children));
            // Cleared on leaving, so the mark stops cycles only: a node listed under two parents
            // is written once under each. It must happen before the pop, which destroys the frame.
            on_path[frame.index] = false;
            stack.pop_back();
            if (stack.empty()) {
                result = written;
            } else if (written) {
                // After the pop the top frame is the parent. A child that wrote nothing is simply
                // not listed, so no index points at a node that does not exist.
                stack.back().children.push_back(*written);
            }
        }
        return result;
    }

    // Writes the document nodes for one scene node whose children are already written. Only nodes
    // without children receive a matrix, so a placement's transform is never multiplied by that of
    // a node above it.
    std::optional<std::uint64_t> finish_node(std::uint64_t index, std::vector<std::uint64_t> children) {
        const SceneNode& node = scene.nodes[index];
        std::vector<Instance> instances;
        if (const auto found = placements_by_select.find(index); found != placements_by_select.end()) {
            for (const ScenePlacement& placement : found->second) {
                const std::uint64_t g = placement.geometry;
                // The selecting node's first colour wins, then that of the geometry node, then the
                // default. This lets two instances of one geometry differ in colour.
                const Rgba* color = color_of(index);
                if (color == nullptr) color = color_of(g);
                const std::uint64_t material =
                    add_gltf_material(document, GltfMaterialKey{color ? *color : kGltfDefaultColor, 0.0f, 0.8f});
                // Declared inside the loop so that one placement's matrix cannot carry over to the
                // next.
                std::optional<std::array<float, 16>> matrix;
                const auto mesh = mesh_for(placement, material, matrix);
                if (!mesh) continue;
                const std::string& name =
                    g == index || g >= scene.nodes.size() ? node.name : scene.nodes[g].name;
                instances.push_back({name, matrix, *mesh});
            }
        }
        // Removes empty branches from the bottom up: a parent whose children all vanished has an
        // empty list here and vanishes too.
        if (children.empty() && instances.empty()) return std::nullopt;
        // A lone placement needs no group around it, so mesh and matrix go on a single node that
        // takes the scene node's own name.
        if (children.empty() && instances.size() == 1) {
            document.nodes.push_back({node.name, instances[0].mesh, {}, instances[0].matrix});
            return document.nodes.size() - 1;
        }
        // Otherwise each placement becomes a leaf of its own below a group. Two written children
        // and two instances give a group with four children, the instances last.
        for (Instance& instance : instances) {
            document.nodes.push_back({std::move(instance.name), instance.mesh, {}, instance.matrix});
            children.push_back(document.nodes.size() - 1);
        }
        document.nodes.push_back({node.name, std::nullopt, std::move(children), std::nullopt});
        return document.nodes.size() - 1;
    }
};

}  // namespace gltf_detail

std::string json_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char ch : text) {
        // Through the unsigned type, bytes from 0x80 up do not compare as below 0x20, so
        // multi-byte UTF-8 passes unchanged where char is signed.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20) {
                    constexpr char kHex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

std::string json_index_list(std::span<const std::uint64_t> indices) {
    std::string out = "[";
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(indices[i]);
    }
    out += ']';
    return out;
}

// JSON has no notation for NaN or infinity, so callers pass finite values only: clamped factors,
// bounds of cleaned data, or a checked matrix.
std::string json_float_list(std::span<const float> values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ',';
        append_shortest_decimal(out, values[i]);
    }
    out += ']';
    return out;
}

// Handedness is not tested, so a mirrored axis such as (-1, 0, 0) is accepted.
bool gltf_matrix_is_trs(const Transform& t) {
    const Vec3 axes[3] = {t.x, t.y, t.z};
    double lengths[3];
    for (int i = 0; i < 3; ++i) {
        const Vec3& a = axes[i];
        lengths[i] = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
        // Single precision must still hold the axis and its square.
        if (!std::isfinite(lengths[i]) || !(lengths[i] > 1e-18) || lengths[i] > 1e18) return false;
    }
    // The limit lies just under the largest float, so the later cast of the origin stays finite.
    if (!std::isfinite(t.origin.x) || !std::isfinite(t.origin.y) || !std::isfinite(t.origin.z) ||
        std::fabs(t.origin.x) > 3e38 || std::fabs(t.origin.y) > 3e38 || std::fabs(t.origin.z) > 3e38) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = i + 1; j < 3; ++j) {
            // Dividing by the lengths gives the cosine of the angle, so the tolerance does not
            // depend on scale. Axes (1, 0, 0) and (0.5, 1, 0) give about 0.447 and are refused as
            // a shear.
            const double d = dot(axes[i], axes[j]) / (lengths[i] * lengths[j]);
            if (std::fabs(d) > 1e-5) return false;
        }
    }
    return true;
}

namespace gltf_detail {

// Appends `length` bytes to the buffer, filled by `fill` in place, then the padding, and
// records the view: large attributes are written once, without a staging copy.
template <typename F>
std::uint64_t append_buffer_view(GltfDocument& document, std::size_t length, std::uint32_t target, F&& fill) {
    // The buffer length is a multiple of 4 before each append, so every view starts aligned for
    // floats and 32-bit indices.
    const std::size_t offset = document.buffer.size();
    // A length of 6 gets 2 bytes of padding, a length of 8 none. The recorded byteLength leaves
    // the padding out.
    document.buffer.resize(offset + length + (4 - length % 4) % 4, 0);
    // The pointer is valid only during this call, so `fill` must not grow the buffer, and it must
    // stay within `length` bytes.
    fill(document.buffer.data() + offset);
    document.buffer_views.push_back("{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) +
                                    ",\"byteLength\":" + std::to_string(length) +
                                    ",\"target\":" + std::to_string(target) + "}");
    return document.buffer_views.size() - 1;
}

}  // namespace gltf_detail

std::uint64_t add_buffer_view(GltfDocument& document, std::span<const std::uint8_t> bytes,
                              std::uint32_t target) {
    return gltf_detail::append_buffer_view(document, bytes.size(), target, [&](std::uint8_t* at) {
        // An empty span may hold a null pointer, which memcpy need not accept even for zero bytes.
        if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    });
}

// `components` must be 2, 3 or 4: it is a divisor, and any value other than 2 or 3 is labelled
// VEC4. Leftover values are dropped, so 7 floats in threes give a count of 2 and 6 floats written.
std::uint64_t add_float_accessor(GltfDocument& document, std::span<const float> values,
                                 std::size_t components, bool with_bounds) {
    const std::size_t count = values.size() / components;
    const std::size_t used = count * components;
    // The bounds start inverted, so the first finite value of each component replaces both.
    std::vector<float> lo(components, gltf_detail::kFloatMax);
    std::vector<float> hi(components, -gltf_detail::kFloatMax);
    const std::uint64_t view =
        gltf_detail::append_buffer_view(document, used * 4, gltf_detail::kArrayBuffer, [&](std::uint8_t* at) {
            for (std::size_t i = 0; i < used; ++i) {
                // A validator refuses NaN and infinities in the buffer; the bounds describe what
                // is written.
                const float v = std::isfinite(values[i]) ? values[i] : 0.0f;
                gltf_detail::store_le(at + 4 * i, v);
                if (with_bounds) {
                    const std::size_t c = i % components;
                    lo[c] = std::fmin(lo[c], v);
                    hi[c] = std::fmax(hi[c], v);
                }
            }
        });
    const char* type = components == 2 ? "VEC2" : components == 3 ? "VEC3" : "VEC4";
    std::string json = "{\"bufferView\":" + std::to_string(view) + ",\"componentType\":5126,\"count\":" +
                       std::to_string(count) + ",\"type\":\"" + type + "\"";
    // Without elements the bounds would still be the inverted start values, so they are left out.
    if (with_bounds && count > 0) {
        json += ",\"min\":" + json_float_list(lo) + ",\"max\":" + json_float_list(hi);
    }
    json += '}';
    document.accessors.push_back(std::move(json));
    return document.accessors.size() - 1;
}

// Writes one mesh's attributes and indices and returns their accessor numbers. Triangles are
// filtered first, so a mesh without a valid one returns before the document has been touched.
std::optional<GltfPrimitive> build_gltf_primitive(GltfDocument& document, const Mesh& mesh) {
    const std::size_t n = mesh.positions.size();
    std::vector<std::uint32_t> kept;
    kept.reserve(mesh.indices.size() - mesh.indices.size() % 3);
    std::uint32_t highest = 0;
    // The condition drops one or two trailing indices: 7 indices make two triangles.
    for (std::size_t i = 0; i + 3 <= mesh.indices.size(); i += 3) {
        const std::uint32_t a = mesh.indices[i];
        const std::uint32_t b = mesh.indices[i + 1];
        const std::uint32_t c = mesh.indices[i + 2];
        // One bad index drops its whole triangle. Vertices are not renumbered, so the indices of
        // the others stay right.
        if (a >= n || b >= n || c >= n) continue;
        if (document.reverse_winding) {
            // Swapping the last two corners turns (0, 1, 2) into (0, 2, 1), which faces the other
            // way.
            kept.insert(kept.end(), {a, c, b});
        } else {
            kept.insert(kept.end(), {a, b, c});
        }
        highest = std::max({highest, a, b, c});
    }
    if (kept.empty()) return std::nullopt;

    // Room for every attribute and the indices at once: growing a large buffer step by step
    // copies it again and again.
    document.buffer.reserve(document.buffer.size() + n * (12 + 12 + 8 + 16) + kept.size() * 4 + 20);
    GltfPrimitive primitive;
    std::vector<float> values;
    values.reserve(n * 3);
    for (const Vec3& p : mesh.positions) {
        values.insert(values.end(), {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
    }
    primitive.position = add_float_accessor(document, values, 3, true);
    // Attributes of one primitive must have equal counts, so normals, texture coordinates and
    // colours are each written only when there is one per position.
    if (mesh.normals.size() == n) {
        if (const auto normals = gltf_detail::unit_normals(mesh.normals)) {
            primitive.normal = add_float_accessor(document, *normals, 3, false);
        }
    }
    if (mesh.uvs.size() == n) {
        values.clear();
        for (const Point2& uv : mesh.uvs) {
            values.insert(values.end(), {static_cast<float>(uv.x), static_cast<float>(uv.y)});
        }
        primitive.texcoord = add_float_accessor(document, values, 2, false);
    }
    if (mesh.colors.size() == n) {
        values.clear();
        for (const Rgba& c : mesh.colors) {
            const Rgba k = gltf_detail::clamp_color(c);
            values.insert(values.end(), {k.r, k.g, k.b, k.a});
        }
        primitive.color = add_float_accessor(document, values, 4, false);
    }
    // 65535 is the primitive-restart value of u16 indices, which a triangle list may not hold.
    const bool narrow = highest < 65535;
    // A highest index of 65534 still takes 2 bytes per index, 65535 takes 4. One narrow triangle
    // fills 6 bytes and is padded to 8.
    const std::uint64_t view = gltf_detail::append_buffer_view(
        document, kept.size() * (narrow ? 2 : 4), gltf_detail::kElementArrayBuffer, [&](std::uint8_t* at) {
            for (std::size_t k = 0; k < kept.size(); ++k) {
                if (narrow) {
                    gltf_detail::store_le(at + 2 * k, static_cast<std::uint16_t>(kept[k]));
                } else {
                    gltf_detail::store_le(at + 4 * k, kept[k]);
                }
            }
        });
    document.accessors.push_back("{\"bufferView\":" + std::to_string(view) + ",\"componentType\":" +
                                 (narrow ? "5123" : "5125") + ",\"count\":" + std::to_string(kept.size()) +
                                 ",\"type\":\"SCALAR\"}");
    primitive.indices = document.accessors.size() - 1;
    return primitive;
}

// Returns the existing index when the same material was added before. The colour is clamped before
// it becomes part of the key, so a red of 1.5 and one of 1.0 share an entry.
std::uint64_t add_gltf_material(GltfDocument& document, const GltfMaterialKey& key) {
    const Rgba color = gltf_detail::clamp_color(key.base_color);
    const gltf_detail::MaterialKeyBits bits{
        {std::bit_cast<std::uint32_t>(color.r), std::bit_cast<std::uint32_t>(color.g),
         std::bit_cast<std::uint32_t>(color.b), std::bit_cast<std::uint32_t>(color.a),
         std::bit_cast<std::uint32_t>(key.metallic), std::bit_cast<std::uint32_t>(key.roughness)}};
    if (const auto found = document.material_index.find(bits); found != document.material_index.end()) {
        return found->second;
    }
    const float factors[4] = {color.r, color.g, color.b, color.a};
    std::string json = "{\"pbrMetallicRoughness\":{\"baseColorFactor\":" + json_float_list(factors) +
                       ",\"metallicFactor\":" + shortest_decimal(gltf_detail::clamp_unit(key.metallic, 0.0f)) +
                       ",\"roughnessFactor\":" + shortest_decimal(gltf_detail::clamp_unit(key.roughness, 1.0f)) +
                       "}";
    // Alpha below 1 needs blending, as glTF otherwise ignores it; back faces are shown as well,
    // since they can be seen through the front.
    if (color.a < 1.0f) {
        json += ",\"alphaMode\":\"BLEND\",\"doubleSided\":true";
    }
    json += '}';
    document.materials.push_back(std::move(json));
    const std::uint64_t index = document.materials.size() - 1;
    document.material_index.emplace(bits, index);
    return index;
}

// Appends a new mesh on every call; sharing is up to the caller, which SceneBuilder does through
// mesh_index.
std::uint64_t add_gltf_mesh(GltfDocument& document, const GltfPrimitive& primitive, std::uint64_t material) {
    std::string json = "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(primitive.position);
    if (primitive.normal) json += ",\"NORMAL\":" + std::to_string(*primitive.normal);
    if (primitive.texcoord) json += ",\"TEXCOORD_0\":" + std::to_string(*primitive.texcoord);
    if (primitive.color) json += ",\"COLOR_0\":" + std::to_string(*primitive.color);
    json += "},\"indices\":" + std::to_string(primitive.indices) + ",\"material\":" + std::to_string(material) +
            ",\"mode\":4}]}";
    document.meshes.push_back(std::move(json));
    return document.meshes.size() - 1;
}

GltfDocument build_gltf_mesh(const Mesh& mesh) {
    GltfDocument document;
    const auto primitive = build_gltf_primitive(document, mesh);
    if (!primitive) return document;
    const std::uint64_t material = add_gltf_material(document, GltfMaterialKey{kGltfDefaultColor, 0.0f, 0.8f});
    const std::uint64_t index = add_gltf_mesh(document, *primitive, material);
    document.nodes.push_back({"mesh", index, {}, std::nullopt});
    // The node just added is the first of a fresh document, hence index 0.
    document.scene_nodes.push_back(0);
    return document;
}

GltfDocument build_gltf_scene(const Scene& scene, bool reverse_winding) {
    // on_path needs one entry per scene node here, as the walk never resizes it.
    gltf_detail::SceneBuilder builder{{}, scene, {}, {}, {}, {}, std::vector<bool>(scene.nodes.size())};
    builder.document.reverse_winding = reverse_winding;
    for (const ScenePlacement& placement : scene_placements(scene)) {
        builder.placements_by_select[placement.select].push_back(placement);
    }
    for (const SceneNode& node : scene.nodes) {
        // Collected over all nodes before the walk starts, because an instance may come after, or
        // lie outside, the subtree that holds its target.
        if (node.instance_of) builder.instanced_nodes.insert(*node.instance_of);
    }
    std::vector<std::uint64_t> roots = scene.roots;
    // Without explicit roots, every node that has no parent is taken as one.
    if (roots.empty()) {
        for (std::uint64_t i = 0; i < scene.nodes.size(); ++i) {
            if (!scene.nodes[i].parent) roots.push_back(i);
        }
    }
    for (const std::uint64_t root : roots) {
        if (const auto written = builder.add_node(root)) builder.document.scene_nodes.push_back(*written);
    }
    // A member of a local object is not moved implicitly on return; without std::move the whole
    // buffer would be copied.
    return std::move(builder.document);
}

}  // namespace quillmont
