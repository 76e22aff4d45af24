#pragma once
// The scene every reader returns: the node tree with names, kinds, identifiers, colours,
// attributes, transforms and instances, the file's metadata and warnings, kinematic links and
// joints, the file's length unit, and the scene's SceneSource, through which the geometry of
// single nodes is derived on first request.
//
// Nodes are named everywhere by their position in Scene::nodes. Indices in the records come
// from files and are not trusted: every consumer here skips or answers "nothing" for an index
// at or past the node count.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "quillmont/bezier.hpp"
#include "quillmont/mesh.hpp"
#include "quillmont/scene/gpu_surface_patch.hpp"
#include "quillmont/transform.hpp"
#include "quillmont/vec.hpp"

namespace quillmont {

struct AttributeValue {
    struct Text {
        std::string value;
    };
    struct Integer {
        std::int64_t value = 0;
    };
    struct Real {
        double value = 0.0;
    };
    struct Boolean {
        std::uint8_t value = 0;
    };
    struct List {
        std::vector<AttributeValue> values;
    };
    // Another entity of the source file in its text form ("#12" in IFC).
    struct Reference {
        std::string value;
    };
    std::variant<Text, Integer, Real, Boolean, List, Reference> kind;
};

// The display text: texts and references unchanged, integers in decimal, reals in the shortest
// decimal that reads back and never with an exponent, booleans "true"/"false", lists as
// "[a, b]" recursively.
std::string attribute_value_display(const AttributeValue& value);

// The shortest decimal text that reads back to x, without an exponent (1 for 1.0, 0.0000001
// for 1e-7); "NaN", "inf" and "-inf" for the other values.
std::string plain_decimal_text(double x);

// An axis-aligned box; empty when min.x > max.x.
struct SceneBox {
    Vec3 min;
    Vec3 max;
    friend constexpr bool operator==(const SceneBox&, const SceneBox&) = default;
};

// The empty box (+inf minimum, -inf maximum), grown by points with NaN-ignoring min and max.
SceneBox empty_box();
void box_add(SceneBox& box, const Vec3& p);
inline bool box_is_empty(const SceneBox& box) { return box.min.x > box.max.x; }

// kind 1: the edge's colour is the style table's entry under key; any other kind: no colour.
struct EdgeStyle {
    std::uint32_t kind = 0;
    std::uint64_t key = 0;
    friend constexpr bool operator==(const EdgeStyle&, const EdgeStyle&) = default;
};
inline constexpr std::uint32_t kEdgeStyleKeyed = 1;

using StyleTable = std::unordered_map<std::uint64_t, Rgba>;
using Polyline = std::vector<Vec3>;

// How a shared body is referenced: the scene holds bodies of a kind it does not know (the
// B-rep module defines them), so the type brings its own reference counting. The identity of
// a body's type is the address of its SceneBrepType.
struct SceneBrepType {
    void (*acquire)(const void* body);
    void (*release)(const void* body) noexcept;
};

// One counted reference on a shared body, with its type identity.
class SceneBrep {
public:
    // Adopts the one reference that the caller holds on body.
    SceneBrep(const void* body, const SceneBrepType* type) noexcept : body_(body), type_(type) {}
    SceneBrep(const SceneBrep& other) : body_(other.body_), type_(other.type_) {
        if (body_ != nullptr) type_->acquire(body_);
    }
    SceneBrep(SceneBrep&& other) noexcept
        : body_(std::exchange(other.body_, nullptr)), type_(other.type_) {}
    SceneBrep& operator=(SceneBrep other) noexcept {
        std::swap(body_, other.body_);
        std::swap(type_, other.type_);
        return *this;
    }
    ~SceneBrep() {
        if (body_ != nullptr) type_->release(body_);
    }

    const void* body() const noexcept { return body_; }
    const SceneBrepType* type() const noexcept { return type_; }
    // Gives the reference to the caller, who now releases it through the type.
    const void* into_raw() && noexcept { return std::exchange(body_, nullptr); }

private:
    const void* body_ = nullptr;
    const SceneBrepType* type_ = nullptr;
};

// The per-scene derivation interface. Every operation takes the node index first (except
// forget_all and geometry_diagnostics); an index at or past the node count gives an absent
// result. What is returned by pointer stays valid and unchanged until forget of that node,
// forget_all or the destruction of the source. All operations but forget and forget_all may
// run concurrently; each derived value is computed once while other askers wait for it.
class SceneSource {
public:
    virtual ~SceneSource() = default;

    virtual const Mesh* mesh(std::uint64_t node) = 0;
    virtual const std::vector<BezierSegment>* curve_beziers(std::uint64_t node) = 0;
    virtual const std::vector<BezierSegment>* edge_beziers(std::uint64_t node) = 0;
    virtual const std::vector<Polyline>* edge_polylines(std::uint64_t node) = 0;
    virtual bool is_surface_body(std::uint64_t node) = 0;
    virtual const std::vector<EdgeStyle>* edge_styles(std::uint64_t node) = 0;
    virtual const StyleTable* style_table(std::uint64_t node) = 0;
    virtual const std::vector<BezierSegment>* isocurve_beziers(std::uint64_t node) = 0;
    virtual const std::vector<Vec3>* points(std::uint64_t node) = 0;
    virtual void forget_all() = 0;
    virtual bool is_meshed(std::uint64_t node) = 0;
    virtual void forget(std::uint64_t node) = 0;
    // The index list of the node's mesh, moved out ahead of forget_all for a holder that keeps
    // pointing at that buffer once the mesh is gone; empty when the node has no mesh or its
    // mesh outlives forget_all (its buffer then stays where it is). Exclusive access only.
    virtual std::vector<std::uint32_t> take_mesh_indices(std::uint64_t node) = 0;
    virtual std::optional<std::uint64_t> triangle_estimate(std::uint64_t node) = 0;
    virtual const std::vector<GpuSurfacePatch>* surfaces(std::uint64_t node) = 0;
    virtual std::optional<SceneBrep> brep(std::uint64_t node) = 0;
    virtual const SceneBox* bounds(std::uint64_t node) = 0;
    // Owned by the caller, computed on every call.
    virtual std::optional<Mesh> surface_proxy_mesh(std::uint64_t node, std::uint64_t resolution) = 0;
    // Valid while the source lives.
    virtual std::string_view generator(std::uint64_t node) = 0;
    virtual std::vector<std::string> geometry_diagnostics() = 0;
};

// Every member above as an override, for the body of a source that defines them all out of
// line: one list to keep in step with the interface.
#define QUILLMONT_SCENE_SOURCE_OVERRIDES                                                           \
    const Mesh* mesh(std::uint64_t node) override;                                                 \
    const std::vector<BezierSegment>* curve_beziers(std::uint64_t node) override;                  \
    const std::vector<BezierSegment>* edge_beziers(std::uint64_t node) override;                   \
    const std::vector<Polyline>* edge_polylines(std::uint64_t node) override;                      \
    bool is_surface_body(std::uint64_t node) override;                                             \
    const std::vector<EdgeStyle>* edge_styles(std::uint64_t node) override;                        \
    const StyleTable* style_table(std::uint64_t node) override;                                    \
    const std::vector<BezierSegment>* isocurve_beziers(std::uint64_t node) override;               \
    const std::vector<Vec3>* points(std::uint64_t node) override;                                  \
    void forget_all() override;                                                                    \
    bool is_meshed(std::uint64_t node) override;                                                   \
    void forget(std::uint64_t node) override;                                                      \
    std::vector<std::uint32_t> take_mesh_indices(std::uint64_t node) override;                     \
    std::optional<std::uint64_t> triangle_estimate(std::uint64_t node) override;                   \
    const std::vector<GpuSurfacePatch>* surfaces(std::uint64_t node) override;                     \
    std::optional<SceneBrep> brep(std::uint64_t node) override;                                    \
    const SceneBox* bounds(std::uint64_t node) override;                                           \
    std::optional<Mesh> surface_proxy_mesh(std::uint64_t node, std::uint64_t resolution) override; \
    std::string_view generator(std::uint64_t node) override;                                       \
    std::vector<std::string> geometry_diagnostics() override;

struct SceneNode {
    std::optional<std::uint64_t> instance_of;  // the definition whose content this node shows
    std::optional<std::uint64_t> parent;
    std::optional<std::uint64_t> select_as;  // reported when picked; else the node's own index
    std::string id;
    std::string name;
    std::string kind;
    std::vector<Rgba> colors;  // the first is the node's colour; empty: none of its own
    std::vector<std::pair<std::string, AttributeValue>> attributes;
    std::vector<std::uint64_t> children;
    std::uint64_t index = 0;  // equals the node's position in Scene::nodes
    // In scene space for ordinary nodes; relative to the placing instance for a definition
    // and its children.
    Transform transform;
    std::uint8_t has_geometry = 0;
    std::uint8_t visible = 1;
};

struct SceneLink {
    std::string name;
    std::vector<std::uint64_t> nodes;
};

struct SceneJoint {
    std::string name;
    std::uint64_t start = 0;  // link indices
    std::uint64_t end = 0;
};

struct Scene {
    std::vector<std::pair<std::string, AttributeValue>> metadata;
    std::vector<SceneNode> nodes;
    std::vector<std::uint64_t> roots;
    std::vector<std::string> diagnostics;
    std::vector<SceneLink> links;
    std::vector<SceneJoint> joints;
    std::unique_ptr<SceneSource> source;
    double metres_per_unit = 1.0;
};

// One drawn occurrence of a geometry node.
struct ScenePlacement {
    Transform transform;
    std::uint64_t geometry = 0;
    std::uint64_t select = 0;
    friend constexpr bool operator==(const ScenePlacement&, const ScenePlacement&) = default;
};

// Which node's geometry is drawn where, instances expanded one definition level at a time, in
// node index order. A file whose instances multiply through nested definitions can name more
// occurrences than memory holds: past kMaxScenePlacements the call throws InternalFault
// instead of building them.
std::vector<ScenePlacement> scene_placements(const Scene& scene);
inline constexpr std::size_t kMaxScenePlacements = std::size_t{1} << 22;

namespace detail {
// The same with another limit (tests).
std::vector<ScenePlacement> scene_placements_within(const Scene& scene, std::size_t max_placements);
}  // namespace detail

}  // namespace quillmont
