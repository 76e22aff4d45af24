#pragma once
// SAT geometry records: planes, cones and cylinders, spheres, tori, straight and elliptic
// curves, stored as read (vectors not normalised). Spline records take their NURBS form from
// the file's spline blobs, and give nothing when their blob is of a form left unread.

#include "quillmont-acis/geometry/blobs.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::acis {

struct SatSurface {
    struct Plane {
        Vec3 origin, normal, u_direction;
    };
    struct Cylinder {
        Vec3 origin, axis, major_axis;
        double radius = 0;
        bool reversed = false;
    };
    struct Cone {
        Vec3 origin, axis, major_axis;
        double radius = 0, half_angle = 0;
        bool reversed = false;
    };
    struct EllipticCone {
        Vec3 origin, axis, major_axis;
        double radius_ratio = 1, half_angle = 0;
        bool reversed = false;
    };
    struct Sphere {
        Vec3 centre, pole_axis, u_direction;
        double radius = 0;
    };
    struct Torus {
        Vec3 centre, axis, u_direction;
        double major_radius = 0, minor_radius = 0;
    };
    struct Spline {
        NurbsSurface surface;
        bool reversed = false;
    };
    std::variant<Plane, Cylinder, Cone, EllipticCone, Sphere, Torus, Spline> kind;
};

struct SatCurve {
    struct Straight {
        Vec3 origin, direction;
    };
    struct Ellipse {
        Vec3 centre, axis, major_axis;
        double ratio = 1;
    };
    struct Spline {
        NurbsCurve curve;
        bool reversed = false;
    };
    std::variant<Straight, Ellipse, Spline> kind;
};

using SatGeometry = std::variant<std::monostate, SatSurface, SatCurve>;

tl::expected<SatGeometry, std::string> read_sat_geometry(SatRecordReader& reader,
                                                         std::uint32_t version,
                                                         const SatBlobTables& blobs);

}  // namespace quillmont::acis
