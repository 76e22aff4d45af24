// libFuzzer target: arbitrary bytes through the IGES reader (cards, global section, values,
// directory entries, text decoding and the scene), then every node's fields and the scene
// source's answers for it, so a scene that reads but breaks an invariant shows too.

#include <cstddef>
#include <cstdint>
#include <span>

#include "quillmont-iges/lib/reader.hpp"

using namespace quillmont;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ReadResult scene = iges::import_iges(std::span(data, size));
    if (!scene) return 0;
    volatile std::size_t sink = scene->nodes.size() + scene->diagnostics.size();
    for (const SceneNode& node : scene->nodes) {
        sink = sink + node.id.size() + node.name.size() + node.kind.size() + node.colors.size() +
               node.attributes.size();
        if (scene->source) {
            const Mesh* mesh = scene->source->mesh(node.index);
            if (mesh != nullptr) sink = sink + mesh->indices.size();
            if (const auto* curves = scene->source->curve_beziers(node.index))
                sink = sink + curves->size();
        }
    }
    return 0;
}
