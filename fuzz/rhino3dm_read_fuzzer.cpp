// libFuzzer target: arbitrary bytes through the 3dm reader (the archive walk and the scene
// built from it), then every node's mesh, points, bounds, curve, edge and isocurve segments and
// surface patches through the scene source (B-reps, extrusions and SubD are meshed on the way),
// so a record that reads but breaks what the source relies on (a face index past the vertices,
// a count past its array) shows too.

#include <cstddef>
#include <cstdint>
#include <span>

#include "quillmont-rhino3dm/lib/reader.hpp"

using namespace quillmont;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto scene = rhino3dm::read_3dm(std::span<const std::uint8_t>(data, size), 0.5f);
    if (!scene) return 0;
    volatile std::size_t sink = scene->diagnostics.size();
    volatile double coordinates = 0.0;  // every index must reach a position
    for (std::uint64_t node = 0; node < scene->nodes.size(); ++node) {
        if (const Mesh* mesh = scene->source->mesh(node)) {
            for (const std::uint32_t i : mesh->indices)
                coordinates = coordinates + mesh->positions.at(i).x;
        }
        if (const auto* points = scene->source->points(node)) sink = sink + points->size();
        if (const SceneBox* box = scene->source->bounds(node))
            sink = sink + (box->min.x > box->max.x);
        if (const auto* c = scene->source->curve_beziers(node)) sink = sink + c->size();
        if (const auto* e = scene->source->edge_beziers(node)) sink = sink + e->size();
        if (const auto* e = scene->source->edge_polylines(node)) sink = sink + e->size();
        if (const auto* i = scene->source->isocurve_beziers(node)) sink = sink + i->size();
        if (const auto* s = scene->source->surfaces(node)) sink = sink + s->size();
        sink = sink + scene->source->generator(node).size();
    }
    return 0;
}
