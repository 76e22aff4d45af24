/*
 * Opens the archive from the bytes and builds the scene from it, passing on the error if it does
 * not open.
 */
#include "quillmont-rhino3dm/lib/reader.hpp"

#include "quillmont-rhino3dm/archive/archive.hpp"
#include "quillmont-rhino3dm/lib/scene.hpp"

namespace quillmont::rhino3dm {

ReadResult read_3dm(std::span<const std::uint8_t> bytes, float detail) {
    auto archive = open_3dm_archive(bytes);
    if (!archive) return tl::unexpected(std::move(archive.error()));
    return build_3dm_scene(std::move(*archive), detail);
}

// The options, context and loader are ignored; only the detail given at construction has an
// effect.
ReadResult Reader3dm::read_with_options_and_context(std::span<const std::uint8_t> bytes,
                                                    const ReadOptions&, const ReadContext*,
                                                    const FileLoader&) const {
    return read_3dm(bytes, detail_);
}

}  // namespace quillmont::rhino3dm
