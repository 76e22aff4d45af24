#pragma once
// Curve and surface records as the Curve2ds, Curves and Surfaces sections hold them: the file's
// own placements (unnormalised) and parameterisations, and their readers.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "quillmont-brep-file/scanner.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::brep_file {

// An owned child record with value semantics (copies are deep).
template <typename T>
class Box {
public:
    explicit Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
    Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other) {
        if (this != &other) ptr_ = std::make_unique<T>(*other.ptr_);
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;

    const T& operator*() const { return *ptr_; }
    const T* operator->() const { return ptr_.get(); }

private:
    std::unique_ptr<T> ptr_;
};

// As stored: nothing normalised or made orthogonal.
struct AxisPlacement {
    Vec3 origin;
    Vec3 axis{0.0, 0.0, 1.0};
    Vec3 x_direction{1.0, 0.0, 0.0};
    Vec3 y_direction{0.0, 1.0, 0.0};
};

struct CurveRecord {
    struct Line {
        Vec3 origin;
        Vec3 direction;
    };
    struct Circle {
        Vec3 origin, axis, x_direction;
        double radius = 0.0;
    };
    struct Ellipse {
        Vec3 origin, axis, x_direction;
        double major_radius = 0.0;
        double minor_radius = 0.0;
    };
    struct Parabola {
        Vec3 origin, axis, x_direction;
        double focal = 0.0;
    };
    struct Hyperbola {
        Vec3 origin, axis, x_direction;
        double major_radius = 0.0;
        double minor_radius = 0.0;
    };
    // Bezier and B-spline records alike. A periodic B-spline keeps the file's poles and
    // expanded knots; the conversion unrolls it.
    struct Nurbs {
        NurbsCurve curve;
        bool periodic = false;
    };
    struct Trimmed {
        double first = 0.0;
        double last = 0.0;
        Box<CurveRecord> basis;
    };
    struct Offset {
        double distance = 0.0;
        Vec3 direction;  // (0, 0, 1) in a two-dimensional record
        Box<CurveRecord> basis;
    };

    using Kind = std::variant<Line, Circle, Ellipse, Parabola, Hyperbola, Nurbs, Trimmed, Offset>;
    Kind kind;
};

struct SurfaceRecord {
    struct Plane {
        AxisPlacement placement;
    };
    struct Cylinder {
        AxisPlacement placement;
        double radius = 0.0;
    };
    struct Cone {
        AxisPlacement placement;
        double radius = 0.0;
        double semi_angle = 0.0;  // radians
    };
    struct Sphere {
        AxisPlacement placement;
        double radius = 0.0;
    };
    struct Torus {
        AxisPlacement placement;
        double major_radius = 0.0;
        double minor_radius = 0.0;
    };
    struct Extrusion {
        Box<CurveRecord> basis;
        Vec3 direction;
    };
    struct Revolution {
        Box<CurveRecord> basis;
        Vec3 location;
        Vec3 direction;
    };
    struct Nurbs {
        NurbsSurface surface;
        bool periodic_u = false;
        bool periodic_v = false;
    };
    struct Trimmed {
        Box<SurfaceRecord> basis;
        double u_first = 0.0;
        double u_last = 0.0;
        double v_first = 0.0;
        double v_last = 0.0;
    };
    struct Offset {
        Box<SurfaceRecord> basis;
        double distance = 0.0;
    };

    using Kind = std::variant<Plane, Cylinder, Cone, Sphere, Torus, Extrusion, Revolution, Nurbs,
                              Trimmed, Offset>;
    Kind kind;
};

// Trimmed and offset records nest; deeper nesting than this fails the read.
inline constexpr std::size_t kMaxRecordNesting = 64;

// The highest B-spline and Bezier degree the format's writer produces. Records above it are
// read (their knots are not kept) and refused on conversion: evaluation costs the square of
// the degree per point.
inline constexpr std::uint64_t kMaxNurbsDegree = 25;

ReadResult<std::vector<CurveRecord>> read_curve_table(TokenCursor& cursor, std::uint64_t count,
                                                      bool is_3d);
ReadResult<CurveRecord> read_curve_record(TokenCursor& cursor, bool is_3d);
ReadResult<SurfaceRecord> read_surface_record(TokenCursor& cursor);

// The kinds of the B-spline records of the curve tables and of the surface table.
inline constexpr std::int64_t kBSplineCurveKind = 7;
inline constexpr std::int64_t kBSplineSurfaceKind = 9;

// Direct reads from the cursor's next token on, where it is a kind from 1 to 5 (the lines and
// conics of a curve table, the elementary surfaces of the surface table) or the table's
// B-spline kind: a run of other kinds stays with the cursor, without an attempt per record.
bool start_direct_at_kind(const TokenCursor& cursor, DirectText& text, std::int64_t bspline_kind);
// The planes, cylinders, cones, spheres, tori and B-splines of a table read straight from the
// text into `record`, as read_surface_record reads them: false for the other kinds and for a
// token only the cursor reads.
bool read_surface_directly(DirectText& text, SurfaceRecord& record);

ReadResult<Vec3> read_point(TokenCursor& cursor, bool is_3d, std::string_view label);
ReadResult<AxisPlacement> read_axis_placement(TokenCursor& cursor, bool is_3d,
                                              std::string_view label);

// d + 1 zeros, then d + 1 ones.
std::vector<double> bezier_knots(std::size_t degree);

}  // namespace quillmont::brep_file
