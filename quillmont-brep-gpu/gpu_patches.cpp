/*
 * Converts a body into one surface patch per face, each holding its surface, its loops in uv and
 * the box around them. Every face passes the same steps: resolve the surface, check its degree,
 * build the loops, measure them, then fill the patch. A face that cannot be represented gives up
 * the whole body, while one without area is left out. Causes go to stderr when tracing is switched
 * on through the environment.
 */
#include "quillmont-brep-gpu/gpu_patches.hpp"

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "quillmont-brep-gpu/face_loops.hpp"
#include "quillmont-platform/env.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/utf8.hpp"

namespace quillmont {

namespace gpu_patches_detail {

const char* kind_name(const Surface& s) {
    // Indexed by the variant's position, so the names must follow the order of the alternatives in
    // Surface's kind.
    static constexpr const char* names[] = {"Plane", "Cylinder",   "Cone",      "Sphere", "Torus",
                                            "Nurbs", "Revolution", "Extrusion", "Sum"};
    return names[s.kind.index()];
}

void trace(bool on, const std::string& line) {
    if (on) std::fputs(line.c_str(), stderr);
}

}  // namespace gpu_patches_detail

std::optional<std::vector<GpuSurfacePatch>> brep_to_gpu_patches(const TrimmedBrep& body,
                                                                double tolerance) {
    using namespace gpu_patches_detail;
    const std::optional<std::string> why = platform::env_var("QUILLMONT_SURFACE_WHY");
    const bool tracing = why && is_valid_utf8(*why);

    std::vector<GpuSurfacePatch> patches;
    patches.reserve(body.faces.size());
    for (const BrepFace& face : body.faces) {
        if (!face.surface || *face.surface >= body.surfaces.size() || !body.surfaces[*face.surface]) {
            trace(tracing, "[surface-why] face with no readable surface\n");
            return std::nullopt;
        }
        const Surface& stored = *body.surfaces[*face.surface];
        // A sum surface is replaced before anything else, so that the degree check, the loops and
        // the patch all refer to the same surface.
        const std::optional<Surface> converted = sum_surface_to_nurbs(stored);
        const Surface& surface = converted ? *converted : stored;
        if (const auto* n = std::get_if<Surface::Nurbs>(&surface.kind)) {
            if (n->surface.degree_u > 7 || n->surface.degree_v > 7) {
                trace(tracing, fmt::format("[surface-why] unsupported surface: Nurbs of degree ({}, {}), over {}\n",
                                           n->surface.degree_u, n->surface.degree_v, 7));
                return std::nullopt;
            }
        }
        // Loops are built at a tenth of the patch tolerance: 0.01 gives 0.001.
        std::optional<FaceLoops> loops = build_loops(body, face, surface, 0.1 * tolerance);
        if (!loops) {
            trace(tracing, fmt::format("[surface-why] build_loops failed on {}\n", kind_name(surface)));
            return std::nullopt;
        }
        // Starting from inverted infinities, a face without points fails the comparison below and
        // is skipped like a flat one. Holes count towards the box too.
        double u0 = INFINITY, u1 = -INFINITY, v0 = INFINITY, v1 = -INFINITY;
        const auto take = [&](const std::vector<Point2>& pts) {
            for (const Point2& p : pts) {
                u0 = min_num(u0, p.x);
                u1 = max_num(u1, p.x);
                v0 = min_num(v0, p.y);
                v1 = max_num(v1, p.y);
            }
        };
        take(loops->outer);
        for (const auto& h : loops->holes) take(h);
        if (!(u1 > u0) || !(v1 > v0)) {
            trace(tracing, fmt::format("[surface-skip] zero-area ({} collapsed) {} face\n",
                                       !(u1 > u0) ? "u" : "v", kind_name(surface)));
            continue;
        }
        GpuSurfacePatch patch;
        if (std::holds_alternative<Surface::Extrusion>(surface.kind)) {
            // The strip reaches past the loops by a tenth of their height, so v from 0 to 5 is
            // converted over -0.5 to 5.5. The loops are reused unchanged, which relies on the
            // conversion keeping the parameters. If it fails, the extrusion itself is stored.
            const double margin = max_num(0.1 * (v1 - v0), 1e-6);
            std::optional<Surface> nurbs = extrusion_to_nurbs(surface, v0 - margin, v1 + margin);
            patch.surface = nurbs ? std::move(*nurbs) : surface;
        } else {
            patch.surface = surface;
        }
        patch.outer = std::move(loops->outer);
        patch.holes = std::move(loops->holes);
        patch.edge_spans = std::move(loops->edge_spans);
        patch.u_min = u0;
        patch.v_min = v0;
        patch.u_max = u1;
        patch.v_max = v1;
        patch.tolerance = tolerance;
        patch.reversed = face.reversed;
        patches.push_back(std::move(patch));
    }
    // A body whose faces were all skipped, or that has none, gives none rather than an empty list.
    if (patches.empty()) return std::nullopt;
    return patches;
}

}  // namespace quillmont
