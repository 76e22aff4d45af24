#pragma once
// The openNURBS class chunk of a record: a class-id chunk and a class-data chunk inside one
// class chunk, each found by passing over whatever else comes first.

#include <optional>

#include "quillmont-rhino3dm/archive/cursor.hpp"

namespace quillmont::rhino3dm {

inline constexpr std::uint32_t kTypecodeClass = 0x00027FFA;
inline constexpr std::uint32_t kTypecodeClassId = 0x0002FFFB;
inline constexpr std::uint32_t kTypecodeClassData = 0x0002FFFC;
// An anonymous chunk: a brep's table, the first chunk of an instance definition's data.
inline constexpr std::uint32_t kTypecodeAnonymous = 0x40008000;

struct ClassChunk3dm {
    Uuid3dm class_id;
    Cursor3dm data;
};

// The class id and a cursor over the class data; none when the cursor (or the class chunk)
// ends, or an end-of-table chunk comes, before all three are found. `cursor` moves past every
// chunk looked at.
Read3dm<std::optional<ClassChunk3dm>> read_3dm_class_chunk(Cursor3dm& cursor);

// The class data alone, for records whose class is known; the class id is not looked at.
Read3dm<std::optional<Cursor3dm>> read_3dm_class_data(Cursor3dm& cursor);

}  // namespace quillmont::rhino3dm
