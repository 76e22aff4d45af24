// libFuzzer target: arbitrary bytes through the SAT reader (scanner, header, entity graph,
// spline blobs with their laws, geometry records, lump conversion), then every node's curves,
// mesh, patches and body, so that a body that converts but breaks what the mesher relies on
// shows too. The same bytes also go to the law parser and evaluator on their own, which a file
// reaches only through well-formed law-curve and sweep blobs.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "quillmont-acis/law/law.hpp"
#include "quillmont-acis/lib/reader.hpp"
#include "quillmont/scene/scene.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto law = quillmont::acis::parse_law_text(text)) {
        volatile bool ok = false;
        // Without law curves, and with itself as the curve DCUR differentiates.
        ok = ok || quillmont::acis::eval_sat_law(*law, 0.5, {}).has_value();
        ok = ok || quillmont::acis::eval_sat_law(*law, -2.0, {&*law}).has_value();
        ok = ok || quillmont::acis::eval_sat_vector_law_derivative(*law, 1.0, 2).has_value();
    }
    auto scene = quillmont::acis::import_sat(std::span<const std::uint8_t>(data, size), true);
    if (!scene || !scene->source) return 0;
    volatile std::size_t sink = scene->nodes.size();
    for (const quillmont::SceneNode& node : scene->nodes) {
        if (const auto* curves = scene->source->curve_beziers(node.index))
            sink = sink + curves->size();
        if (const auto* mesh = scene->source->mesh(node.index)) sink = sink + mesh->indices.size();
        if (const auto* patches = scene->source->surfaces(node.index))
            sink = sink + patches->size();
        if (auto estimate = scene->source->triangle_estimate(node.index)) sink = sink + *estimate;
        if (scene->source->brep(node.index)) sink = sink + 1;
    }
    return 0;
}
