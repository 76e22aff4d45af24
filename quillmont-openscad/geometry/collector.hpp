#pragma once
// Inside the geometry step: the collector that walks the instantiation tree and the readings
// its stages share. The stages live beside it by concern: arguments and transforms, colours,
// primitives, flat shapes, extrusions, the slab outline, the operations, and the collection of
// solids (solids.cpp).

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <tl/expected.hpp>

#include "quillmont-csg/bsp.hpp"
#include "quillmont-csg/primitives.hpp"
#include "quillmont-openscad/geometry/solids.hpp"

namespace quillmont::openscad::solids_detail {

using csg::CsgOp;
using csg::PolygonSet;
using Solid = std::optional<PolygonSet>;

constexpr double kDegree = 0.017453292519943295;

struct ScadColourState {
    bool colour_set = false;
    float r = 0, g = 0, b = 0;
    float alpha = 1.0f;
    bool background = false;
};

struct ScadColour {
    bool colour_set = false;
    float r = 0, g = 0, b = 0;
    float alpha = 1.0f;
};

struct ScadSolidGroup {
    std::string name;
    std::vector<PolygonSet> parts;
    bool colour_set = false;
    float r = 0, g = 0, b = 0;
    float alpha = 1.0f;
    bool background = false;
    bool flat = false;
};

// The first colour and alpha reached inside the solid being built, and its flatness.
struct Collected {
    bool colour_set = false;
    float r = 0, g = 0, b = 0;
    bool alpha_set = false;
    float alpha = 1.0f;
    bool flat = false;
};

class ScadGeometryCollector {
public:
    ScadGeometryCollector(const ScadGeometryOptions& o)
        : work_{o.boolean_work, false}, cancel_(o.cancel) {}

    std::vector<ScadSolid> solids;
    std::vector<std::string> warnings;
    std::vector<std::string> notes;
    std::optional<std::string> error;
    std::vector<ScadSolidGroup> groups;

    void collect_scad_solids(const ScadNode& node, const ScadPlacement& placement_in,
                             ScadColourState state);
    Solid build_scad_primitive(const ScadNode& node, const ScadPlacement& placement_in);

    // Each text is kept once. A warning of what could not be built (`refused`) counts: an
    // operation it was to take part in is not built without it.
    void add_scad_warning(const std::string& text, bool refused = true) {
        if (refused) ++refusals_;
        if (warning_set_.insert(text).second) warnings.push_back(text);
    }
    void note(const std::string& text) {
        if (warning_set_.insert("\n" + text).second) notes.push_back(text);
    }
    void fail(std::string text) {
        if (!error) error = std::move(text);
    }
    bool stopped() {
        if (!error && cancel_ && cancel_->load(std::memory_order_relaxed) != 0) fail("cancelled");
        return error.has_value();
    }
    Solid boolean(PolygonSet a, PolygonSet b, CsgOp op) {
        if (stopped()) return std::nullopt;
        auto r = csg::csg_boolean_within(std::move(a), std::move(b), op, work_);
        if (!r) {
            fail("the booleans need more work than a read may spend");
            return std::nullopt;
        }
        return r;
    }

private:
    Solid cube(const ScadNode& node, const ScadPlacement& placement);
    Solid sphere(const ScadNode& node, const ScadPlacement& placement);
    Solid cylinder(const ScadNode& node, const ScadPlacement& placement);
    Solid polyhedron(const ScadNode& node, const ScadPlacement& placement);
    Solid flat_operation(const ScadNode& node, const ScadPlacement& placement_in,
                         const ScadPlacement& placement);
    Solid transformed(const ScadNode& node, ScadPlacement placement);
    Solid coloured(const ScadNode& node, const ScadPlacement& placement);
    Solid combine_scad_children(const ScadNode& node, const ScadPlacement& placement, CsgOp op);
    Solid hull(const ScadNode& node, const ScadPlacement& placement);
    Solid resize_solid(const ScadNode& node, const ScadPlacement& placement);
    ScadFlatShape build_scad_flat_shape(const ScadNode& node, const ScadPlacement& placement_in);
    // The outline the node's children make together, from their union as straight slabs;
    // none when a solid is among them.
    ScadFlatShape united_flat_shape(const ScadNode& node, const ScadPlacement& placement);
    ScadFlatShape offset_flat_shape(const ScadNode& node, const std::vector<ScadFlatPolygon>& shape,
                                    const ScadPlacement& placement);
    // The offset as the union of the polygon and what its edges and corners sweep (or the
    // polygon less that, for a negative distance); none when the slabs give no outline.
    ScadFlatShape offset_by_pieces(const ScadFlatPolygon& polygon, double distance,
                                   const sweep::OffsetStyle& style, const ScadPlacement& placement);
    Solid extrude_scad_flat_polygon(const ScadFlatPolygon& polygon, const ScadPlacement& placement);
    Solid extrude_children(const ScadNode& node, const ScadPlacement& placement);
    // The union of the parts, in their order; none for no parts.
    Solid unite(std::vector<PolygonSet> parts);
    // Polygons `apart` meet at most in points: their extrusions are put together as they are.
    Solid extrude_scad_flat_shape(const std::vector<ScadFlatPolygon>& polygons,
                                  const ScadPlacement& placement, bool apart = false);
    Solid placed(const Mesh& mesh, const ScadPlacement& placement, std::string_view name) {
        PolygonSet out = csg::mesh_to_polygons(csg::transform_mesh(mesh, placement.transform));
        if (out.empty() && !mesh.indices.empty()) {
            // Triangles without a plane: points too far out, or all on one line.
            add_scad_warning(std::string(name) + ": its faces came out without area");
        }
        return out;
    }
    // Polygons under the placement's transform; a mirroring one turns their point order too,
    // so that they keep facing out.
    Solid placed(PolygonSet polygons, const ScadPlacement& placement, std::string_view name);
    template <class T, class E>
    std::optional<T> take(tl::expected<T, E> r, std::string_view what) {
        if (!r) {
            fail(fmt::format("{}: {}", what, r.error().message));
            return std::nullopt;
        }
        return std::move(*r);
    }
    std::optional<ScadFlatPolygon> circle(const ScadNode& node, const ScadPlacement& p);
    ScadFlatShape text_shape(const ScadNode& node, const ScadPlacement& p);
    std::optional<ScadFlatPolygon> flat_primitive(const ScadNode& node, const ScadPlacement& p);

    csg::CsgWork work_;
    const std::atomic<std::uint8_t>* cancel_;
    std::unordered_set<std::string> warning_set_;
    std::uint64_t refusals_ = 0;
    std::uint64_t offset_pieces_ = 0;  // pieces of offsets rebuilt from their sweeps so far
    ScadColourState inherited_;
    Collected collected_;
};

// The polygons under the transform, each made again from its moved points.
PolygonSet transformed_polygons(PolygonSet polygons, const Transform& m);

// Module arguments: by name, else by position among the unnamed ones.
const ScadArgValue* scad_module_arg(const ScadNode& node, std::string_view name,
                                    std::optional<std::size_t> k);
const ScadValue* arg_value(const ScadNode& node, std::string_view name,
                           std::optional<std::size_t> k);
double number_arg(const ScadNode& node, std::string_view name, std::optional<std::size_t> k,
                  double fallback);
std::optional<double> named_number(const ScadNode& node, std::string_view name);
bool truth_arg(const ScadNode& node, std::string_view name, std::optional<std::size_t> k);
double item(const ScadList& l, std::size_t i, double fallback);
Vec3 vector_arg(const ScadValue* v, double fallback);
double sweep_detail_area(const std::vector<Point2>& ring);
std::uint64_t count_of(double x);
ScadPlacement apply_specials(const ScadNode& node, ScadPlacement p);

Transform axis_angle_rotation(const Vec3& axis, double angle);
Transform scad_rotation_matrix(const ScadNode& node);
Transform scad_transform_matrix(const ScadNode& node);
std::optional<std::string> last_row_note(const ScadNode& node);
bool is_transform(const std::string& n);
bool makes_geometry(const std::string& n);

// The colour of a color node; `unknown`, when given, receives the note for a name not known.
ScadColour parse_scad_colour(const ScadNode& node, std::string* unknown = nullptr);

ScadFlatPolygon transform_flat_polygon(const ScadFlatPolygon& p, const Transform& t);
std::uint64_t linear_slices(const std::vector<ScadFlatPolygon>& polygons, const ScadPlacement& p);
std::uint64_t revolution_segments(const std::vector<ScadFlatPolygon>& polygons,
                                  const ScadPlacement& p);
ScadPlacement linear_extrusion(const ScadNode& node, ScadPlacement placement);
ScadPlacement rotate_extrusion(const ScadNode& node, ScadPlacement placement);

// The outline of a united straight slab between z = 0 and z = 1 (the faces on z = 0 that the
// booleans left), as rings with holes; none when the set holds anything but such a slab.
std::optional<std::vector<ScadFlatPolygon>> slab_profile(const PolygonSet& slab);
void weld_polygons(PolygonSet& set);

std::string scad_offset_failure_text(const ScadNode& node);

// The placement that builds flat shapes as straight slabs from z = 0 to 1 in their own plane,
// whose booleans give their outline back (slab_profile).
ScadPlacement slab_placement(ScadPlacement placement);

// Sizes past this make coordinates whose squares overflow: the mesh of such a solid comes
// out empty.
constexpr double kScadLargestSize = 1e150;

// Why sizes give no mesh, or none when they can.
const char* unmeshable(double a, double b = 0, double c = 0);
// Why a resize's newsize gives no mesh, as a warning; none when it can.
std::optional<std::string> unmeshable_newsize(const ScadNode& node);

}  // namespace quillmont::openscad::solids_detail
