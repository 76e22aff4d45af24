#pragma once
// The text object: its rich text as plain text, its height and the plane it lies in.

#include <string>
#include <string_view>

#include "quillmont-rhino3dm/archive/cursor.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::rhino3dm {

struct Text3dm {
    std::string text;
    Transform frame;
    // Greater than 0.
    double height = 1.0;
};

Read3dm<Text3dm> read_3dm_text(Cursor3dm data);

// A cursor over the next chunk's body after its version pair; `label` names the chunk in the
// error when none is left.
Read3dm<Cursor3dm> enter_3dm_chunk(Cursor3dm& c, std::string_view label);

// The words of a rich text without its control words, groups and skipped destinations; any
// other text unchanged.
std::string rich_text_to_plain(std::string_view text);

}  // namespace quillmont::rhino3dm
