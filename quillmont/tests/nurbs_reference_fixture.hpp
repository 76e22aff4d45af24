#pragma once
// Reader of tests/data/nurbs_occt_reference.txt: curves and surfaces with reference points,
// derivatives, projections, knot insertions and Bezier decompositions from an independent
// geometry kernel.

#include <charconv>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "quillmont/nurbs/nurbs_curve.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"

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
    double inserted = 0.0;
    std::vector<WeightedPole> after_insertion;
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

inline double number(const std::string& word) {
    double x = 0.0;
    std::from_chars(word.data(), word.data() + word.size(), x);
    return x;
}

inline std::vector<double> numbers(std::istringstream& line) {
    std::vector<double> out;
    std::string w;
    while (line >> w) out.push_back(number(w));
    return out;
}

inline Reference load_reference() {
    Reference ref;
    std::ifstream in(std::string(QUILLMONT_TEST_DATA_DIR) + "/nurbs_occt_reference.txt");
    std::string text;
    ReferenceCurve* curve = nullptr;
    ReferenceSurface* surface = nullptr;
    while (std::getline(in, text)) {
        if (text.empty() || text[0] == '#') continue;
        std::istringstream line(text);
        std::string tag;
        line >> tag;
        if (tag == "curve") {
            ref.curves.emplace_back();
            curve = &ref.curves.back();
            surface = nullptr;
            std::string degree, count;
            line >> curve->name >> degree;
            curve->curve.degree = static_cast<std::size_t>(number(degree));
            continue;
        }
        if (tag == "surface") {
            ref.surfaces.emplace_back();
            surface = &ref.surfaces.back();
            curve = nullptr;
            line >> surface->name;
            const std::vector<double> v = numbers(line);
            surface->surface.degree_u = static_cast<std::uint64_t>(v.at(0));
            surface->surface.degree_v = static_cast<std::uint64_t>(v.at(1));
            surface->surface.count_u = static_cast<std::uint64_t>(v.at(2));
            surface->surface.count_v = static_cast<std::uint64_t>(v.at(3));
            continue;
        }
        const std::vector<double> v = numbers(line);
        if (tag == "end") {
            curve = nullptr;
            surface = nullptr;
        } else if (curve) {
            if (tag == "P") {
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
                curve->bezier_arcs[static_cast<int>(v.at(0))].push_back(
                    {{v.at(1), v.at(2), v.at(3)}, v.at(4)});
            }
        } else if (surface) {
            if (tag == "P") {
                surface->surface.poles.push_back({v.at(0), v.at(1), v.at(2)});
                surface->surface.weights.push_back(v.at(3));
            } else if (tag == "KU") {
                surface->surface.knots_u = v;
            } else if (tag == "KV") {
                surface->surface.knots_v = v;
            } else if (tag == "D1") {
                surface->samples.push_back({v.at(0),
                                            v.at(1),
                                            {v.at(2), v.at(3), v.at(4)},
                                            {v.at(5), v.at(6), v.at(7)},
                                            {v.at(8), v.at(9), v.at(10)}});
            }
        }
    }
    return ref;
}

// The fixture, read once per test program.
inline const Reference& reference() {
    static const Reference ref = load_reference();
    return ref;
}

}  // namespace nurbs_fixture
