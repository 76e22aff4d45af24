/*
 * Converts a scene from its file's axes and units to those of a chosen convention.
 * apply_convention checks the convention, works out one scale, wraps the source in a
 * ConvertedSource and rewrites the node transforms straight away. Geometry waits: the wrapper asks
 * the inner source on first request, converts a copy through the shared AxisMap and keeps it in
 * that node's cache. One mutex guards both maps, but conversion runs outside it. Transforms and
 * geometry must go through the same map, or placed nodes would no longer fit together.
 */
#include "quillmont/scene/converted.hpp"

#include <utility>

#include "quillmont/numeric.hpp"

namespace quillmont {

namespace {

// Indexed directly by the axis code, so the order must match SignedAxis and the names below. An
// index above 5 reads past the end, hence the check in validate_convention.
constexpr Vec3 kSignedAxes[6] = {{1.0, 0.0, 0.0},  {0.0, 1.0, 0.0},  {0.0, 0.0, 1.0},
                                 {-1.0, -0.0, -0.0}, {-0.0, -1.0, -0.0}, {-0.0, -0.0, -1.0}};
constexpr const char* kSignedAxisNames[6] = {"X", "Y", "Z", "NegX", "NegY", "NegZ"};

// Vectors, and lists of them, through the map (points scaled, the rest as given).
template <class T>
std::optional<std::vector<T>> converted_copy(const std::vector<T>* inner, const AxisMap& map);

template <>
std::optional<std::vector<BezierSegment>> converted_copy(const std::vector<BezierSegment>* inner,
                                                         const AxisMap& map) {
    // Null and empty stay distinct: no list gives nullopt, which the callers turn back into null,
    // while an empty list gives an empty copy.
    if (inner == nullptr) return std::nullopt;
    std::vector<BezierSegment> out = *inner;
    for (BezierSegment& s : out) {
        for (Vec3& p : s.poles) p = map.point(p);
    }
    return out;
}

template <>
std::optional<std::vector<Vec3>> converted_copy(const std::vector<Vec3>* inner, const AxisMap& map) {
    if (inner == nullptr) return std::nullopt;
    std::vector<Vec3> out = *inner;
    for (Vec3& p : out) p = map.point(p);
    return out;
}

template <>
std::optional<std::vector<Polyline>> converted_copy(const std::vector<Polyline>* inner,
                                                    const AxisMap& map) {
    if (inner == nullptr) return std::nullopt;
    std::vector<Polyline> out = *inner;
    for (Polyline& line : out) {
        for (Vec3& p : line) p = map.point(p);
    }
    return out;
}

}  // namespace

// The fields are units per metre, the images of X, Y and Z, file_units and invert_winding. Preset
// 1 flips Y, which mirrors, but also sets invert_winding, so its triangles keep their order.
// Preset 2 swaps Y and Z, which mirrors too, and does get re-wound. Preset 3 is a pure rotation
// and leaves the order alone.
std::optional<Convention> convention_preset(std::uint32_t index) {
    using A = SignedAxis;
    const auto code = [](A a) { return static_cast<std::uint8_t>(a); };
    switch (index) {
        case 0: return Convention{1.0, code(A::X), code(A::Y), code(A::Z), 1, 0};
        case 1: return Convention{100.0, code(A::X), code(A::NegY), code(A::Z), 0, 1};
        case 2: return Convention{1.0, code(A::X), code(A::Z), code(A::Y), 0, 0};
        case 3: return Convention{1.0, code(A::X), code(A::NegZ), code(A::Y), 0, 0};
        case 4: return Convention{1.0, code(A::X), code(A::Y), code(A::Z), 0, 0};
        default: return std::nullopt;
    }
}

std::optional<std::string> validate_convention(const Convention& c) {
    const std::uint8_t codes[3] = {c.x, c.y, c.z};
    const char* fields[3] = {"x", "y", "z"};
    // Codes are checked before anything else because the orthogonality test below uses them as
    // table indices.
    for (int i = 0; i < 3; ++i) {
        if (codes[i] > 5) {
            return "convention." + std::string(fields[i]) + " has the axis code " +
                   std::to_string(codes[i]) + ", which is none of 0 to 5 (X, Y, Z, NegX, NegY, NegZ)";
        }
    }
    constexpr int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& pair : pairs) {
        const int a = pair[0];
        const int b = pair[1];
        // Between signed unit axes the dot product is 0, 1 or -1, so this catches both a repeated
        // axis (X and X give 1) and an opposite pair (X and NegX give -1).
        const double d = dot(kSignedAxes[codes[a]], kSignedAxes[codes[b]]);
        if (std::fabs(d) > 1e-9) {
            const auto side = [&](int k) {
                return "convention." + std::string(fields[k]) + " (" + kSignedAxisNames[codes[k]] +
                       " -> " + to_string(kSignedAxes[codes[k]]) + ")";
            };
            return side(a) + " and " + side(b) + " are not orthogonal (dot = " +
                   plain_decimal_text(d) + ")";
        }
    }
    // Written as a negated comparison so that NaN is refused as well as zero and negative values.
    if (c.file_units == 0 && !(c.units_per_metre > 0.0 && std::isfinite(c.units_per_metre))) {
        return "convention.units_per_metre is " + plain_decimal_text(c.units_per_metre) +
               ", which is not a positive finite number; this convention "
               "converts into the target's units and cannot use it";
    }
    return std::nullopt;
}

AxisMap axis_map(const Convention& c, double scale) {
    AxisMap map{kSignedAxes[c.x], kSignedAxes[c.y], kSignedAxes[c.z], scale, false};
    // The triple product is the determinant of the axis images, and a negative one means a
    // mirroring map, which turns triangles inside out. Re-winding corrects that unless
    // invert_winding reverses the choice.
    const bool mirrors = dot(map.ax, cross(map.ay, map.az)) < 0.0;
    map.rewind = mirrors != (c.invert_winding != 0);
    return map;
}

void convert_mesh(const AxisMap& map, Mesh& mesh) {
    for (Vec3& p : mesh.positions) p = map.point(p);
    // Normals are turned but not scaled, so their length is kept.
    for (Vec3& n : mesh.normals) n = map.direction(n);
    if (mesh.uv_tag != 0) {
        for (Point2& uv : mesh.uvs) uv = uv * map.scale;
    }
    if (map.rewind) {
        // A trailing partial triangle is left as it is.
        for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
            // Swapping the last two corners reverses the facing and keeps the first corner: (0, 1,
            // 2) becomes (0, 2, 1).
            std::swap(mesh.indices[t + 1], mesh.indices[t + 2]);
        }
    }
}

SceneBox convert_box(const AxisMap& map, const SceneBox& box) {
    // Two opposite corners are enough because the map sends axes to axes. A negated axis swaps low
    // and high, so the box is rebuilt from the points: y from 1 to 3 under NegY becomes -3 to -1.
    SceneBox out = empty_box();
    box_add(out, map.point(box.min));
    box_add(out, map.point(box.max));
    return out;
}

// Only the origin is scaled. The geometry under the node is already scaled, so scaling the axes
// too would apply the factor twice. With this form, placing converted geometry gives the same
// result as converting placed geometry.
Transform convert_transform(const AxisMap& map, const Transform& t) {
    // A·R·Aᵀ: column k is A applied to R applied to row k of A.
    const auto column = [&](int k) {
        const auto comp = [k](const Vec3& v) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); };
        const Vec3 row{comp(map.ax), comp(map.ay), comp(map.az)};
        return map.direction(transform_direction(t, row));
    };
    return {column(0), column(1), column(2), map.point(t.origin)};
}

std::array<double, 16> convention_matrix(const Convention& c, double metres_per_unit) {
    const double s = c.file_units != 0 ? 1.0 : metres_per_unit * c.units_per_metre;
    // A code above 5 gives a zero column here instead of reading outside the table, so this
    // function also accepts a convention that was not validated.
    const auto axis = [&](std::uint8_t code) { return code <= 5 ? kSignedAxes[code] : Vec3{}; };
    const Vec3 x = axis(c.x) * s;
    const Vec3 y = axis(c.y) * s;
    const Vec3 z = axis(c.z) * s;
    return {x.x, x.y, x.z, 0.0, y.x, y.y, y.z, 0.0, z.x, z.y, z.z, 0.0, 0.0, 0.0, 0.0, 1.0};
}

tl::expected<Scene, CoreError> apply_convention(Scene scene, const Convention& c) {
    if (auto message = validate_convention(c)) {
        return tl::unexpected(CoreError{CoreError::InvalidConvention{std::move(*message)}});
    }
    // Unchanged axes in the file's own units need no conversion, so the scene goes back without a
    // wrapper or copies.
    if (c.x == 0 && c.y == 1 && c.z == 2 && c.file_units != 0) return scene;
    double s = 1.0;
    if (c.file_units == 0) {
        if (!(scene.metres_per_unit > 0.0 && std::isfinite(scene.metres_per_unit))) {
            return tl::unexpected(CoreError{CoreError::InvalidConvention{
                "this convention converts into the target's units, but the file declares "
                "meters_per_unit = " +
                plain_decimal_text(scene.metres_per_unit) + ", which is not a positive finite number"}});
        }
        // File units to metres to target units: a millimetre file (0.001) at 100 units per metre
        // gives 0.1.
        s = scene.metres_per_unit * c.units_per_metre;
    }
    const AxisMap map = axis_map(c, s);
    // A scene without a source is wrapped as well, which is why the wrapper's methods test inner_
    // before using it.
    scene.source = std::make_unique<ConvertedSource>(std::move(scene.source), s, c, scene.nodes.size());
    for (SceneNode& node : scene.nodes) node.transform = convert_transform(map, node.transform);
    return scene;
}

// The convention must already be valid, since axis_map looks its codes up unchecked.
ConvertedSource::ConvertedSource(std::unique_ptr<SceneSource> inner, double scale,
                                 Convention convention, std::uint64_t node_count)
    : inner_(std::move(inner)),
      scale_(scale),
      convention_(convention),
      map_(axis_map(convention, scale)),
      node_count_(node_count) {}

ConvertedSource::NodeCache& ConvertedSource::cache_of(std::uint64_t node) {
    // The lock covers only the lookup and is released on return. That matters for mesh, whose
    // initialiser takes this non-recursive mutex again. The reference lasts until forget or
    // forget_all drops the entry.
    std::lock_guard lock(mutex_);
    std::unique_ptr<NodeCache>& entry = cache_[node];
    if (!entry) entry = std::make_unique<NodeCache>();
    return *entry;
}

const Mesh* ConvertedSource::mesh(std::uint64_t node) {
    // Unknown nodes are turned away before cache_of, which would otherwise insert an entry for
    // them.
    if (node >= node_count_ || !inner_) return nullptr;
    const auto& v = cache_of(node).mesh.get_or_init([&]() -> std::shared_ptr<Mesh> {
        const Mesh* m = inner_->mesh(node);
        if (m == nullptr) return nullptr;
        {
            std::lock_guard lock(mutex_);
            if (const auto it = converted_of_.find(m); it != converted_of_.end()) return it->second;
        }
        auto out = std::make_shared<Mesh>(*m);
        convert_mesh(map_, *out);
        std::lock_guard lock(mutex_);
        // Two nodes sharing an inner mesh may both convert it at once. The first insertion wins,
        // the other copy is dropped, and both nodes end up with the same converted mesh.
        return converted_of_.try_emplace(m, std::move(out)).first->second;
    });
    return v.get();
}

const std::vector<BezierSegment>* ConvertedSource::curve_beziers(std::uint64_t node) {
    if (node >= node_count_ || !inner_) return nullptr;
    const auto& v = cache_of(node).curve_beziers.get_or_init(
        [&] { return converted_copy(inner_->curve_beziers(node), map_); });
    return v ? &*v : nullptr;
}

const std::vector<BezierSegment>* ConvertedSource::edge_beziers(std::uint64_t node) {
    if (node >= node_count_ || !inner_) return nullptr;
    const auto& v = cache_of(node).edge_beziers.get_or_init(
        [&] { return converted_copy(inner_->edge_beziers(node), map_); });
    return v ? &*v : nullptr;
}

const std::vector<Polyline>* ConvertedSource::edge_polylines(std::uint64_t node) {
    if (node >= node_count_ || !inner_) return nullptr;
    const auto& v = cache_of(node).edge_polylines.get_or_init(
        [&] { return converted_copy(inner_->edge_polylines(node), map_); });
    return v ? &*v : nullptr;
}

const std::vector<BezierSegment>* ConvertedSource::isocurve_beziers(std::uint64_t node) {
    if (node >= node_count_ || !inner_) return nullptr;
    const auto& v = cache_of(node).isocurve_beziers.get_or_init(
        [&] { return converted_copy(inner_->isocurve_beziers(node), map_); });
    return v ? &*v : nullptr;
}

const std::vector<Vec3>* ConvertedSource::points(std::uint64_t node) {
    if (node >= node_count_ || !inner_) return nullptr;
    const auto& v = cache_of(node).points.get_or_init(
        [&] { return converted_copy(inner_->points(node), map_); });
    return v ? &*v : nullptr;
}

const SceneBox* ConvertedSource::bounds(std::uint64_t node) {
    if (node >= node_count_ || !inner_) return nullptr;
    const auto& v = cache_of(node).bounds.get_or_init([&]() -> std::optional<SceneBox> {
        const SceneBox* b = inner_->bounds(node);
        if (b == nullptr) return std::nullopt;
        return convert_box(map_, *b);
    });
    return v ? &*v : nullptr;
}

// Not cached, since the result depends on the resolution as well as the node; each call converts a
// fresh copy that the caller owns.
std::optional<Mesh> ConvertedSource::surface_proxy_mesh(std::uint64_t node, std::uint64_t resolution) {
    if (!inner_) return std::nullopt;
    std::optional<Mesh> m = inner_->surface_proxy_mesh(node, resolution);
    if (m) convert_mesh(map_, *m);
    return m;
}

bool ConvertedSource::is_surface_body(std::uint64_t node) {
    return inner_ && inner_->is_surface_body(node);
}
// Styles pass through as they are: conversion keeps the number and order of the edge polylines, so
// they still pair by index.
const std::vector<EdgeStyle>* ConvertedSource::edge_styles(std::uint64_t node) {
    return inner_ ? inner_->edge_styles(node) : nullptr;
}
const StyleTable* ConvertedSource::style_table(std::uint64_t node) {
    return inner_ ? inner_->style_table(node) : nullptr;
}
bool ConvertedSource::is_meshed(std::uint64_t node) { return inner_ && inner_->is_meshed(node); }
std::optional<std::uint64_t> ConvertedSource::triangle_estimate(std::uint64_t node) {
    return inner_ ? inner_->triangle_estimate(node) : std::nullopt;
}
const std::vector<GpuSurfacePatch>* ConvertedSource::surfaces(std::uint64_t node) {
    return inner_ ? inner_->surfaces(node) : nullptr;
}
std::optional<SceneBrep> ConvertedSource::brep(std::uint64_t node) {
    return inner_ ? inner_->brep(node) : std::nullopt;
}
std::string_view ConvertedSource::generator(std::uint64_t node) {
    return inner_ ? inner_->generator(node) : std::string_view{};
}
std::vector<std::string> ConvertedSource::geometry_diagnostics() {
    return inner_ ? inner_->geometry_diagnostics() : std::vector<std::string>{};
}

void ConvertedSource::forget(std::uint64_t node) {
    {
        std::lock_guard lock(mutex_);
        // The node's converted lists and box die with the entry, so pointers to them must no
        // longer be used. A mesh survives while another node's entry shares it.
        cache_.erase(node);
        converted_of_.clear();
    }
    if (inner_) inner_->forget(node);
}

// The converted copy is the mesh handed out; the inner mesh goes with forget_all.
std::vector<std::uint32_t> ConvertedSource::take_mesh_indices(std::uint64_t node) {
    NodeCache* entry = nullptr;
    {
        std::lock_guard lock(mutex_);
        const auto it = cache_.find(node);
        if (it == cache_.end()) return {};
        entry = it->second.get();
    }
    // A copy that nodes share gives its list to the first of them that asks.
    std::shared_ptr<Mesh>* m = entry->mesh.get_mut();
    if (m == nullptr || !*m) return {};
    // The mesh stays cached with its positions and normals but without indices, so later mesh
    // calls for the node see an empty index list until it is forgotten.
    return std::exchange((*m)->indices, {});
}

// Dropping the converted values together with the inner ones keeps forgetting meaningful for
// converted scenes: otherwise the converted meshes would outlive every forget_all.
void ConvertedSource::forget_all() {
    {
        std::lock_guard lock(mutex_);
        cache_.clear();
        converted_of_.clear();
    }
    if (inner_) inner_->forget_all();
}

}  // namespace quillmont
