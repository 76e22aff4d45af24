#pragma once
// Results of the modelling library's operations whose volume has a closed form, for the checks
// that read its written texts back in Open CASCADE: booleans of spheres, fillets of every edge
// of a box, hollowed and thickened spheres, and bodies of several solids or of solids with
// voids. Made through the C interface only.

#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "quillmont_anvilcrest.h"

namespace quillmont::bench {

struct KernelResult {
    const char* name;
    QuillmontAnvilcrestSolid* solid;  // owned; NULL when the operation failed
    double volume;
    int solids;  // as many solids, holding
    int shells;  // as many shells in all
};

inline std::vector<KernelResult> kernel_results() {
    constexpr double pi = 3.14159265358979323846;
    const auto ball = [&](double r) { return 4.0 / 3.0 * pi * r * r * r; };
    const auto free_later = [](std::vector<QuillmontAnvilcrestSolid*>& list,
                               QuillmontAnvilcrestSolid* s) {
        list.push_back(s);
        return s;
    };
    std::vector<QuillmontAnvilcrestSolid*> operands;
    const auto sphere = [&](double r, double x, double y, double z) {
        QuillmontAnvilcrestSolid* s = free_later(operands, quillmont_anvilcrest_sphere(r));
        return s == nullptr ? nullptr
                            : free_later(operands, quillmont_anvilcrest_translate(s, x, y, z));
    };
    // The lens of two balls whose centres lie d apart.
    const auto lens = [&](double R, double r, double d) {
        return pi * (R + r - d) * (R + r - d) *
               (d * d + 2 * d * r - 3 * r * r + 2 * d * R + 6 * r * R - 3 * R * R) / (12 * d);
    };
    // A box of sides a, b, c with every edge rounded by r.
    const auto rounded_box = [&](double a, double b, double c, double r) {
        const double x = a - 2 * r, y = b - 2 * r, z = c - 2 * r;
        return x * y * z + 2 * r * (x * y + y * z + x * z) + pi * r * r * (x + y + z) + ball(r);
    };
    const auto all_edges_filleted = [&](double a, double b, double c, double r) {
        QuillmontAnvilcrestSolid* box = free_later(operands, quillmont_anvilcrest_cuboid(a, b, c));
        if (box == nullptr) return static_cast<QuillmontAnvilcrestSolid*>(nullptr);
        std::vector<uint32_t> edges(quillmont_anvilcrest_edge_count(box));
        for (uint32_t i = 0; i < edges.size(); ++i) edges[i] = i;
        return quillmont_anvilcrest_fillet(box, edges.data(), edges.size(), r, 1e-6, nullptr,
                                           nullptr);
    };
    // The two walls left of a 20 x 20 plate with a hole of radius 3, 4 thick, shelled inwards by
    // 0.5 with both its ends open: a square tube and a round one inside it.
    const auto holed_plate_walls = [&] {
        QuillmontAnvilcrestProfile* square = quillmont_anvilcrest_profile_rect(20, 20);
        QuillmontAnvilcrestProfile* hole = quillmont_anvilcrest_profile_circle(3);
        QuillmontAnvilcrestProfile* plate = quillmont_anvilcrest_profile_with_hole(square, hole);
        const double frame[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
        QuillmontAnvilcrestSolid* prism =
            plate == nullptr ? nullptr
                             : free_later(operands, quillmont_anvilcrest_extrude(plate, frame, 4));
        quillmont_anvilcrest_profile_free(plate);
        quillmont_anvilcrest_profile_free(hole);
        quillmont_anvilcrest_profile_free(square);
        if (prism == nullptr) return static_cast<QuillmontAnvilcrestSolid*>(nullptr);
        std::vector<uint32_t> ends;
        for (uint32_t f = 0; f < quillmont_anvilcrest_face_count(prism); ++f) {
            double at[12];
            const char* kind = quillmont_anvilcrest_face_kind(prism, f);
            if (kind != nullptr && std::string_view(kind) == "plane" &&
                quillmont_anvilcrest_face_frame(prism, f, at) && std::abs(at[11]) > 0.99)
                ends.push_back(f);
        }
        return quillmont_anvilcrest_shell(prism, 0.5, ends.data(), ends.size(), 1e-3, nullptr,
                                          nullptr);
    };
    const double d = std::sqrt(1.1 * 1.1 + 0.3 * 0.3 + 0.2 * 0.2);
    const double cap = pi * 0.25 * (3.0 - 0.5) / 3.0;  // of the unit ball, 0.5 high
    const double h = 0.5, small = 0.8;  // the slab's half height, the torus's small radius
    const double torus_slice =
        4 * pi * 2 * (h * std::sqrt(small * small - h * h) + small * small * std::asin(h / small));
    QuillmontAnvilcrestSolid* unit = sphere(1, 0, 0, 0);
    QuillmontAnvilcrestSolid* off = sphere(0.8, 1.1, 0.3, 0.2);
    QuillmontAnvilcrestSolid* apart = sphere(1, 1, 0, 0);
    QuillmontAnvilcrestSolid* sheet =
        free_later(operands, quillmont_anvilcrest_face_sheet(unit, 0));
    QuillmontAnvilcrestSolid* big = sphere(2, 0, 0, 0);
    QuillmontAnvilcrestSolid* hollow = free_later(
        operands, quillmont_anvilcrest_shell(big, 0.3, nullptr, 0, 1e-3, nullptr, nullptr));
    QuillmontAnvilcrestSolid* slab = free_later(operands, quillmont_anvilcrest_cuboid(6, 6, 1));
    QuillmontAnvilcrestSolid* ring = free_later(operands, quillmont_anvilcrest_torus(2, 0.8));
    std::vector<KernelResult> out = {
        {"join of spheres", quillmont_anvilcrest_join(unit, off, 1e-3, nullptr, nullptr),
         ball(1) + ball(0.8) - lens(1, 0.8, d), 1, 1},
        {"cut of spheres", quillmont_anvilcrest_cut(unit, off, 1e-3, nullptr, nullptr),
         ball(1) - lens(1, 0.8, d), 1, 1},
        {"common of spheres", quillmont_anvilcrest_common(unit, off, 1e-3, nullptr, nullptr),
         lens(1, 0.8, d), 1, 1},
        {"spheres one apart join", quillmont_anvilcrest_join(unit, apart, 1e-3, nullptr, nullptr),
         2 * ball(1) - 2 * cap, 1, 1},
        {"spheres one apart cut", quillmont_anvilcrest_cut(unit, apart, 1e-3, nullptr, nullptr),
         ball(1) - 2 * cap, 1, 1},
        {"spheres one apart common",
         quillmont_anvilcrest_common(unit, apart, 1e-3, nullptr, nullptr), 2 * cap, 1, 1},
        {"box 10 fillet 1, all twelve", all_edges_filleted(10, 10, 10, 1),
         rounded_box(10, 10, 10, 1), 1, 1},
        {"box 2x3x4 fillet 0.25, all twelve", all_edges_filleted(2, 3, 4, 0.25),
         rounded_box(2, 3, 4, 0.25), 1, 1},
        {"thickened sphere face",
         sheet == nullptr ? nullptr
                          : quillmont_anvilcrest_thicken(sheet, 0.2, 1e-3, nullptr, nullptr),
         ball(1.2) - ball(1), 1, 2},
        {"ball in a hollow ball",
         hollow == nullptr
             ? nullptr
             : quillmont_anvilcrest_join(hollow, sphere(0.5, 0, 0, 0), 1e-3, nullptr, nullptr),
         ball(2) - ball(1.7) + ball(0.5), 2, 3},
        {"off-centre cavity",
         quillmont_anvilcrest_cut(big, sphere(0.5, 0.7, 0.4, 0.3), 1e-3, nullptr, nullptr),
         ball(2) - ball(0.5), 1, 2},
        {"slab less a torus", quillmont_anvilcrest_cut(slab, ring, 1e-3, nullptr, nullptr),
         36 - torus_slice, 2, 2},
        {"holed plate's walls", holed_plate_walls(), 4 * (400 - 19 * 19 + pi * (3.5 * 3.5 - 9)), 2,
         2},
    };
    for (QuillmontAnvilcrestSolid* s : operands) quillmont_anvilcrest_solid_free(s);
    return out;
}

}  // namespace quillmont::bench
