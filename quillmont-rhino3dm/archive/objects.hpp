#pragma once
// Object records: the geometry of one object by its class, its attributes and its user text,
// and the object table that holds them.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quillmont-brep/shared_brep.hpp"
#include "quillmont-extrusion/extrusion_input.hpp"
#include "quillmont-rhino3dm/archive/cursor.hpp"
#include "quillmont-rhino3dm/archive/mesh_records.hpp"
#include "quillmont-rhino3dm/archive/subd_record.hpp"
#include "quillmont-rhino3dm/archive/text_record.hpp"
#include "quillmont/bezier.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::rhino3dm {

struct Point3dm {
    Vec3 point;
};
struct PointCloud3dm {
    std::vector<Vec3> points;
};
// A curve object keeps its polyline and its Bezier segments.
struct CurveGeometry3dm {
    std::vector<Vec3> points;
    std::vector<BezierSegment> beziers;
};
using ExtrusionPtr3dm = std::shared_ptr<const extrusion::ExtrusionSpec>;
using TextPtr3dm = std::shared_ptr<const Text3dm>;
// A class this reader does not read, with the fixed reason why.
struct Unsupported3dm {
    const char* reason = "nothing";
};

// The kinds in the order of their tags.
enum class GeometryKind3dm : std::uint8_t {
    Mesh = 0,
    Point = 1,
    PointCloud = 2,
    Curve = 3,
    Brep = 4,
    Extrusion = 5,
    Text = 6,
    InstanceRef = 7,
    Subd = 8,
    Unsupported = 9,
};

using Geometry3dm =
    std::variant<Mesh, Point3dm, PointCloud3dm, CurveGeometry3dm, SharedBrep, ExtrusionPtr3dm,
                 TextPtr3dm, InstanceRef3dm, Subd3dm, Unsupported3dm>;

GeometryKind3dm geometry_kind(const Geometry3dm& geometry);

// Points, point clouds and curves whose coordinates are not finite: a point or a curve becomes
// Unsupported3dm saying so, a cloud loses those points. Returns the points a cloud lost.
std::size_t drop_3dm_non_finite_points(Geometry3dm& geometry);

struct Attributes3dm {
    std::string name;
    std::vector<std::int32_t> groups;
    std::vector<std::pair<std::string, std::string>> user_text;
    Uuid3dm id;
    std::int32_t layer_index = 0;
    Color3dm color;
    bool visible = true;
    bool locked = false;
    // 0 layer, 1 object, 2 material, 3 parent.
    std::uint8_t color_source = 0;
    // Marked as a part of an instance definition (object mode 3).
    bool definition_member = false;
};

struct Object3dm {
    Attributes3dm attributes;
    Geometry3dm geometry = Unsupported3dm{};
};

// A light of the light table: its attributes (name, layer, id, visibility) and the fields of
// the light itself that a scene shows.
struct Light3dm {
    Attributes3dm attributes;
    std::string name;
    Uuid3dm id;
    // The stored style (9 a spot light in world space, ...); 0 when the light was not read.
    std::int32_t style = 0;
    bool enabled = true;
};

// The geometry of a class-data record of class `class_id`.
Read3dm<Geometry3dm> read_3dm_object(const Uuid3dm& class_id, Cursor3dm data,
                                     std::uint32_t opennurbs_version);

Read3dm<Attributes3dm> read_3dm_attributes(Cursor3dm c, std::uint32_t archive_version);

Read3dm<std::vector<std::pair<std::string, std::string>>> read_3dm_user_text(Cursor3dm c);

// The objects in file order; a record that cannot be read is dropped with a text in
// `unreadable` (each distinct text once). Only a bad chunk header of the table fails it.
// The lights in file order. A light whose own record cannot be read keeps its attributes, with
// a text in `unreadable`; only a bad chunk header of the table fails it.
Read3dm<std::vector<Light3dm>> read_3dm_light_table(Cursor3dm table,
                                                    std::vector<std::string>& unreadable);

Read3dm<std::vector<Object3dm>> read_3dm_object_table(Cursor3dm table,
                                                      std::uint32_t opennurbs_version,
                                                      std::vector<std::string>& unreadable);

}  // namespace quillmont::rhino3dm
