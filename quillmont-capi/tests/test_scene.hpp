#pragma once
// Nodes of the hand-made scenes the export tests open as documents.

#include <cstdint>
#include <string>
#include <utility>

#include "quillmont-capi/document.hpp"

#include "quillmont/mesh.hpp"
#include "quillmont/scene/scene.hpp"

namespace quillmont::capi::test_scenes {

// Node `index` of kind "part", named "node <index>", with or without geometry of its own.
inline SceneNode test_scene_node(std::uint64_t index, bool geometry) {
    SceneNode n;
    n.index = index;
    n.id = std::to_string(index);
    n.name = "node " + std::to_string(index);
    n.kind = "part";
    n.has_geometry = geometry ? 1 : 0;
    return n;
}

// A document handle over a hand-made scene, closed when it goes.
struct TestDocument {
    QuillmontDocument* handle = nullptr;
    TestDocument() = default;
    TestDocument(Scene scene, std::uint32_t convention)
        : handle(reinterpret_cast<QuillmontDocument*>(
              document_new(std::move(scene), *convention_preset(convention), std::nullopt)
                  .release())) {}
    TestDocument(TestDocument&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
    TestDocument& operator=(TestDocument&&) = delete;
    ~TestDocument() { quillmont_close(handle); }
};

// A unit square cut into four triangles around its centre.
inline Mesh test_square_mesh() {
    Mesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 0}};
    m.indices = {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4};
    return m;
}

}  // namespace quillmont::capi::test_scenes
