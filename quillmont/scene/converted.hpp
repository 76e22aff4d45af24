#pragma once
// Coordinate conventions: how a file's axes map onto the host's axes and in which unit the
// host measures. A converted scene has its node transforms rewritten at once, and its source
// wrapped in a ConvertedSource that converts meshes, lines, points and bounds on first request.
// Surface patches and B-rep bodies stay unconverted; convention_matrix takes them across.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <tl/expected.hpp>

#include "quillmont/scene/core_error.hpp"
#include "quillmont/scene/once_cell.hpp"
#include "quillmont/scene/scene.hpp"

namespace quillmont {

// Signed-axis codes: 0 X, 1 Y, 2 Z, 3 NegX, 4 NegY, 5 NegZ.
enum class SignedAxis : std::uint8_t { X = 0, Y = 1, Z = 2, NegX = 3, NegY = 4, NegZ = 5 };

struct Convention {
    double units_per_metre = 1.0;  // ignored when file_units is set
    std::uint8_t x = 0;            // the target axis of the file's +X
    std::uint8_t y = 1;
    std::uint8_t z = 2;
    std::uint8_t file_units = 0;      // 1: keep the file's units
    std::uint8_t invert_winding = 0;  // inverts the re-winding rule
};

// Presets 0 (the file's own axes and units) to 4; none past 4.
inline constexpr std::uint32_t kConventionPresetCount = 5;
std::optional<Convention> convention_preset(std::uint32_t index);

// Nothing when usable, else the message.
std::optional<std::string> validate_convention(const Convention& convention);

// Converts the scene, or fails with InvalidConvention (the scene is then dropped).
tl::expected<Scene, CoreError> apply_convention(Scene scene, const Convention& convention);

// Column order: the x, y and z axis images times the scale, each followed by 0, then
// (0, 0, 0, 1).
std::array<double, 16> convention_matrix(const Convention& convention, double metres_per_unit);

// The conversion of one convention at one scale.
struct AxisMap {
    Vec3 ax;
    Vec3 ay;
    Vec3 az;
    double scale = 1.0;
    bool rewind = false;  // det A < 0 differs from invert_winding

    Vec3 point(const Vec3& p) const { return direction(p) * scale; }
    Vec3 direction(const Vec3& n) const { return ax * n.x + ay * n.y + az * n.z; }
};
// Codes must be valid (validate_convention passed).
AxisMap axis_map(const Convention& convention, double scale);

void convert_mesh(const AxisMap& map, Mesh& mesh);
SceneBox convert_box(const AxisMap& map, const SceneBox& box);
Transform convert_transform(const AxisMap& map, const Transform& t);

// The converting wrapper around a reader's source.
class ConvertedSource final : public SceneSource {
public:
    ConvertedSource(std::unique_ptr<SceneSource> inner, double scale, Convention convention,
                    std::uint64_t node_count);

    QUILLMONT_SCENE_SOURCE_OVERRIDES

    SceneSource& inner() { return *inner_; }
    double scale() const { return scale_; }
    const Convention& convention() const { return convention_; }

private:
    struct NodeCache {
        OnceCell<std::optional<SceneBox>> bounds;
        OnceCell<std::optional<std::vector<BezierSegment>>> curve_beziers;
        OnceCell<std::optional<std::vector<BezierSegment>>> edge_beziers;
        OnceCell<std::optional<std::vector<Polyline>>> edge_polylines;
        OnceCell<std::optional<std::vector<BezierSegment>>> isocurve_beziers;
        OnceCell<std::optional<std::vector<Vec3>>> points;
        OnceCell<std::shared_ptr<Mesh>> mesh;  // null: none
    };
    // The node's entry, inserted on first use; entries are separate allocations, so their
    // cells stay put while the map grows and are worked on outside the lock.
    NodeCache& cache_of(std::uint64_t node);

    std::unique_ptr<SceneSource> inner_;
    double scale_ = 1.0;
    std::mutex mutex_;
    std::unordered_map<std::uint64_t, std::unique_ptr<NodeCache>> cache_;
    // The converted copy of each inner mesh, for the nodes that share one. Emptied by every
    // forget: an inner mesh forgotten may leave its address to another.
    std::unordered_map<const Mesh*, std::shared_ptr<Mesh>> converted_of_;
    Convention convention_;
    AxisMap map_;
    std::uint64_t node_count_ = 0;
};

}  // namespace quillmont
