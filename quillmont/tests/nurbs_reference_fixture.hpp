/*
 * Turns a tagged text file into curve and surface records that tests share. A "curve" or "surface"
 * line opens a record, and the lines after it are dispatched on their first token and fill that
 * record until an "end" line or the next header. The same tag can mean different things by
 * context, as "P" does, so the open record decides how a line is read. Tests go through
 * reference(), which parses on first use and hands out one constant object.
 */
#pragma once
// Reader of tests/data/nurbs_occt_reference.txt: curves and surfaces with reference points,
// derivatives, projections, knot insertions and Bezier decompositions from an independent
// geometry kernel.

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "quillmont/nurbs/nurbs_curve.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"
#include "quillmont/tests/test_support.hpp"

namespace nurbs_fixture {

using quillmont::NurbsCurve;
using quillmont::NurbsSurface;
using quillmont::Vec3;

struct CurvePoint {
    double t;
    Vec3 p;
};
struct Projection {
    Vec3 target;
    double t;
};
struct WeightedPole {
    Vec3 p;
    double w;
};
struct ReferenceCurve {
    std::string name;
    NurbsCurve curve;
    std::vector<CurvePoint> points;
    std::vector<Projection> projections;
    // The knot value of the "INS" line; it stays 0.0 when a curve has none, so a zero alone does
    // not show that an insertion was recorded.
    double inserted = 0.0;
    std::vector<WeightedPole> after_insertion;
    // Keyed by the arc number that leads each "BZ" line, so arcs iterate in ascending number while
    // the poles of one arc keep their file order.
    std::map<int, std::vector<WeightedPole>> bezier_arcs;
};
struct SurfaceSample {
    double u, v;
    Vec3 p, du, dv;
};
struct ReferenceSurface {
    std::string name;
    NurbsSurface surface;
    std::vector<SurfaceSample> samples;
};
struct Reference {
    std::vector<ReferenceCurve> curves;
    std::vector<ReferenceSurface> surfaces;
};

inline Reference load_reference() {
    using quillmont::testing::parse_number;
    using quillmont::testing::read_numbers;
    Reference ref;
    // At most one of these two is non-null, and it points at the last element of its vector.
    // Growing the vector may move the elements, so each header sets the pointer again straight
    // after emplace_back.
    ReferenceCurve* curve = nullptr;
    ReferenceSurface* surface = nullptr;
    quillmont::testing::for_each_data_line(
        "nurbs_occt_reference.txt", [&](std::istringstream& line) {
            std::string tag;
            line >> tag;
            if (tag == "curve") {
                ref.curves.emplace_back();
                curve = &ref.curves.back();
                surface = nullptr;
                std::string degree, count;
                line >> curve->name >> degree;
                curve->curve.degree = static_cast<std::size_t>(parse_number(degree));
                return;
            }
            if (tag == "surface") {
                ref.surfaces.emplace_back();
                surface = &ref.surfaces.back();
                curve = nullptr;
                line >> surface->name;
                // After the name come degree_u, degree_v, count_u and count_v. A short line makes
                // at() throw std::out_of_range instead of leaving a half-filled header.
                const std::vector<double> v = read_numbers(line);
                surface->surface.degree_u = static_cast<std::uint64_t>(v.at(0));
                surface->surface.degree_v = static_cast<std::uint64_t>(v.at(1));
                surface->surface.count_u = static_cast<std::uint64_t>(v.at(2));
                surface->surface.count_v = static_cast<std::uint64_t>(v.at(3));
                return;
            }
            // Read only after the headers are dealt with, since their first field is a name and
            // not a number.
            const std::vector<double> v = read_numbers(line);
            if (tag == "end") {
                curve = nullptr;
                surface = nullptr;
            } else if (curve) {
                if (tag == "P") {
                    // The line is "x y z w" with the pole not multiplied by its weight; both lists
                    // grow together so that index i means the same pole in each.
                    curve->curve.poles.push_back({v.at(0), v.at(1), v.at(2)});
                    curve->curve.weights.push_back(v.at(3));
                } else if (tag == "K") {
                    curve->curve.knots = v;
                } else if (tag == "D0") {
                    curve->points.push_back({v.at(0), {v.at(1), v.at(2), v.at(3)}});
                } else if (tag == "PROJ") {
                    curve->projections.push_back({{v.at(0), v.at(1), v.at(2)}, v.at(3)});
                } else if (tag == "INS") {
                    curve->inserted = v.at(0);
                } else if (tag == "IP") {
                    curve->after_insertion.push_back({{v.at(0), v.at(1), v.at(2)}, v.at(3)});
                } else if (tag == "BZ") {
                    // The first line of an arc creates its list: "BZ 2 1 0 0 1" appends the pole
                    // (1, 0, 0) with weight 1 to arc 2.
                    curve->bezier_arcs[static_cast<int>(v.at(0))].push_back(
                        {{v.at(1), v.at(2), v.at(3)}, v.at(4)});
                }
            } else if (surface) {
                if (tag == "P") {
                    // File order is kept, so the file must list poles with v running fastest,
                    // which is how the surface indexes them.
                    surface->surface.poles.push_back({v.at(0), v.at(1), v.at(2)});
                    surface->surface.weights.push_back(v.at(3));
                } else if (tag == "KU") {
                    surface->surface.knots_u = v;
                } else if (tag == "KV") {
                    surface->surface.knots_v = v;
                } else if (tag == "D1") {
                    // Eleven numbers: u, v, the point, then the partials in u and in v.
                    surface->samples.push_back({v.at(0),
                                                v.at(1),
                                                {v.at(2), v.at(3), v.at(4)},
                                                {v.at(5), v.at(6), v.at(7)},
                                                {v.at(8), v.at(9), v.at(10)}});
                }
            }
        });
    return ref;
}

// The fixture, read once per test program.
inline const Reference& reference() {
    // A local static is initialised once even with several threads. If loading throws, it stays
    // uninitialised and the next call loads again.
    static const Reference ref = load_reference();
    return ref;
}

}  // namespace nurbs_fixture
