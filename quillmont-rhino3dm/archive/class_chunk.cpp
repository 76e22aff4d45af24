/*
 * Unwraps a stored object into its class id and a cursor over its data. Both readers look for the
 * class chunk and search inside it for the parts they need, passing over chunks of other types. A
 * missing part gives none, while a failed read is returned as an error.
 */
#include "quillmont-rhino3dm/archive/class_chunk.hpp"

#include <algorithm>

namespace quillmont::rhino3dm {

namespace {

// The next chunk of `typecode`, passing over others; none at the end or an end-of-table chunk.
Read3dm<std::optional<Chunk3dm>> find_chunk(Cursor3dm& cursor, std::uint32_t typecode) {
    while (true) {
        auto chunk = cursor.read_chunk();
        if (!chunk || !*chunk) return chunk;
        // Consumes the end marker as well, so the cursor ends up just after it.
        if ((*chunk)->typecode == kTypecodeEndOfTable) return std::optional<Chunk3dm>{};
        if ((*chunk)->typecode == typecode) return chunk;
    }
}

}  // namespace

Read3dm<std::optional<ClassChunk3dm>> read_3dm_class_chunk(Cursor3dm& cursor) {
    auto outer = find_chunk(cursor, kTypecodeClass);
    if (!outer) return tl::unexpected(outer.error());
    if (!*outer) return std::optional<ClassChunk3dm>{};
    Cursor3dm inside = cursor.sub_cursor(**outer);
    // The id must come before the data, since the search only moves forward.
    auto id_chunk = find_chunk(inside, kTypecodeClassId);
    if (!id_chunk) return tl::unexpected(id_chunk.error());
    if (!*id_chunk) return std::optional<ClassChunk3dm>{};
    Cursor3dm id_cursor = inside.sub_cursor(**id_chunk);
    auto id = id_cursor.read_uuid();
    if (!id) return tl::unexpected(id.error());
    auto data = find_chunk(inside, kTypecodeClassData);
    if (!data) return tl::unexpected(data.error());
    if (!*data) return std::optional<ClassChunk3dm>{};
    Cursor3dm body = inside.sub_cursor(**data);
    // Clamped so that a data chunk claiming more than its class chunk holds cannot read beyond it.
    body.end = std::min(body.end, inside.end);
    return std::optional<ClassChunk3dm>{ClassChunk3dm{*id, body}};
}

// Same walk, but an object without an id chunk is accepted.
Read3dm<std::optional<Cursor3dm>> read_3dm_class_data(Cursor3dm& cursor) {
    auto outer = find_chunk(cursor, kTypecodeClass);
    if (!outer) return tl::unexpected(outer.error());
    if (!*outer) return std::optional<Cursor3dm>{};
    Cursor3dm inside = cursor.sub_cursor(**outer);
    auto data = find_chunk(inside, kTypecodeClassData);
    if (!data) return tl::unexpected(data.error());
    if (!*data) return std::optional<Cursor3dm>{};
    Cursor3dm body = inside.sub_cursor(**data);
    body.end = std::min(body.end, inside.end);
    return std::optional<Cursor3dm>{body};
}

}  // namespace quillmont::rhino3dm
