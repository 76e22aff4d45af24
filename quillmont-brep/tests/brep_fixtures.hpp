#pragma once
// Hand-built bodies for the tests: boxes made of planar faces with shared or missing edge keys.

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <vector>
#include <numbers>
#include <initializer_list>
#include <utility>

#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont::testing {

inline Surface plane_surface(const Vec3& origin, const Vec3& x, const Vec3& y) {
    return Surface{Surface::Plane{Frame{origin, x, y, cross(x, y)}}};
}

struct BoxOptions {
    bool keys = true;              // trims of one edge share a key
    bool point_lists = true;       // trims carry two-point lists; else pcurves on the planes
    std::uint64_t key_base = 0;    // first edge key
};

// Appends a closed box of six planar faces, outward, one loop of four trims each. Edges run from
// the lower to the higher corner number; a trim walked the other way is reversed.
inline void append_box(TrimmedBrep& body, const Vec3& lo, const Vec3& hi,
                       const BoxOptions& options = {}) {
    const std::array<Vec3, 8> c{Vec3{lo.x, lo.y, lo.z}, Vec3{hi.x, lo.y, lo.z},
                                Vec3{hi.x, hi.y, lo.z}, Vec3{lo.x, hi.y, lo.z},
                                Vec3{lo.x, lo.y, hi.z}, Vec3{hi.x, lo.y, hi.z},
                                Vec3{hi.x, hi.y, hi.z}, Vec3{lo.x, hi.y, hi.z}};
    const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                             {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    std::map<std::pair<int, int>, std::uint64_t> keys;
    for (const auto& q : quads) {
        const Vec3 o = c[q[0]];
        const Vec3 x = c[q[1]] - o;
        const Vec3 y = c[q[3]] - o;
        body.surfaces.push_back(plane_surface(o, x, y));
        BrepLoop loop;
        loop.kind = LoopKind::Outer;
        for (int k = 0; k < 4; ++k) {
            const int a = q[k];
            const int b = q[(k + 1) % 4];
            BrepTrim trim;
            const auto edge = std::minmax(a, b);
            trim.reversed = a > b;
            if (options.keys) {
                const auto it = keys.try_emplace(edge, options.key_base + keys.size()).first;
                trim.edge = it->second;
            }
            if (options.point_lists) {
                trim.point_list = body.point_lists.size();
                body.point_lists.push_back(std::vector<Vec3>{c[edge.first], c[edge.second]});
            } else {
                // The unit square of the face's plane: corner k at these (u, v).
                const Point2 uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                const Point2 from = uv[k];
                const Point2 to = uv[(k + 1) % 4];
                trim.pcurve = body.pcurves.size();
                body.pcurves.push_back(Curve{Curve::Line{{from.x, from.y, 0}, {to.x, to.y, 0}}});
                trim.t0 = 0.0;
                trim.t1 = 1.0;
                trim.reversed = 0;
            }
            loop.trims.push_back(body.trims.size());
            body.trims.push_back(trim);
        }
        BrepFace face;
        face.surface = body.surfaces.size() - 1;
        face.loops.push_back(body.loops.size());
        body.loops.push_back(std::move(loop));
        body.faces.push_back(std::move(face));
    }
}

inline TrimmedBrep box_body(const Vec3& lo, const Vec3& hi, const BoxOptions& options = {}) {
    TrimmedBrep body;
    append_box(body, lo, hi, options);
    return body;
}

// A face on surface slot `surface` with one outer loop of straight parameter-space trims, one
// per (start, end) pair in (u, v) (z = 0), without point lists, edges or space curves.
inline void append_pcurve_face(TrimmedBrep& body, std::uint64_t surface,
                               std::initializer_list<std::pair<Vec3, Vec3>> segments) {
    BrepLoop loop{{}, LoopKind::Outer};
    for (const auto& [a, b] : segments) {
        body.pcurves.push_back(Curve{Curve::Line{a, b}});
        body.trims.push_back(
            BrepTrim{body.pcurves.size() - 1, std::nullopt, std::nullopt, std::nullopt, 0, 1, 0});
        loop.trims.push_back(body.trims.size() - 1);
    }
    body.loops.push_back(loop);
    body.faces.push_back(BrepFace{surface, {body.loops.size() - 1}, 0});
}

// A face on surface slot `surface` whose outer loop runs through the (u, v) corners in order,
// one straight parameter-space trim per side, keyed by `keys` (none where a key is absent),
// without point lists or space curves.
inline void append_keyed_pcurve_face(TrimmedBrep& body, std::uint64_t surface,
                                     std::initializer_list<Point2> corners,
                                     std::initializer_list<std::optional<std::uint64_t>> keys) {
    BrepLoop loop{{}, LoopKind::Outer};
    const std::vector<Point2> c(corners);
    const std::vector<std::optional<std::uint64_t>> k(keys);
    for (std::size_t i = 0; i < c.size(); ++i) {
        const Point2 a = c[i], b = c[(i + 1) % c.size()];
        body.pcurves.push_back(Curve{Curve::Line{{a.x, a.y, 0}, {b.x, b.y, 0}}});
        body.trims.push_back(BrepTrim{body.pcurves.size() - 1, std::nullopt,
                                      i < k.size() ? k[i] : std::nullopt, std::nullopt, 0, 1, 0});
        loop.trims.push_back(body.trims.size() - 1);
    }
    body.loops.push_back(loop);
    body.faces.push_back(BrepFace{surface, {body.loops.size() - 1}, 0});
}

// A sphere of radius r made of two hemispheres, outward, meeting at the equator (key 0); each
// has its own seam (keys 1 and 2) and a pole edge that only it uses (keys 3 and 4), which
// collapses to the pole.
inline TrimmedBrep hemispheres_body(double r) {
    TrimmedBrep body;
    body.surfaces.push_back(Surface{Surface::Sphere{Frame{}, r}});
    body.surfaces.push_back(body.surfaces.back());
    constexpr double pi = std::numbers::pi, h = pi / 2;
    append_keyed_pcurve_face(body, 0, {{-pi, 0}, {pi, 0}, {pi, h}, {-pi, h}}, {0, 1, 3, 1});
    append_keyed_pcurve_face(body, 1, {{-pi, -h}, {pi, -h}, {pi, 0}, {-pi, 0}}, {4, 2, 0, 2});
    return body;
}

}  // namespace quillmont::testing
