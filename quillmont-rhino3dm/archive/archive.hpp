#pragma once
// The walk over a whole archive: the header, the top-level tables, and what could not be read.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "quillmont-rhino3dm/archive/cursor.hpp"
#include "quillmont-rhino3dm/archive/objects.hpp"
#include "quillmont-rhino3dm/archive/tables.hpp"

namespace quillmont::rhino3dm {

// The stored unit code: 0 none, 1 microns, 2 millimetres, 3 centimetres, 4 metres,
// 5 kilometres, 6 microinches, 7 mils, 8 inches, 9 feet, 10 miles; 11 any other stored value,
// which is kept beside it.
struct LengthUnit3dm {
    std::uint32_t code = 0;
    std::uint32_t stored = 0;
};

struct Archive3dm {
    std::string application;
    std::string notes;
    std::vector<Layer3dm> layers;
    std::vector<std::string> groups;
    std::vector<InstanceDefinition3dm> instance_definitions;
    std::vector<Object3dm> objects;
    // One text per table, record or class that could not be read.
    std::vector<std::string> unreadable;
    LengthUnit3dm unit_system;
    std::uint32_t version = 0;
    // 0 when the properties table does not say.
    std::uint32_t opennurbs_version = 0;
};

// Fails only when the header is refused; a table that cannot be read, or that the end of the
// file cuts short, leaves a text in `unreadable` and the rest is read.
Read3dm<Archive3dm> open_3dm_archive(std::span<const std::uint8_t> bytes);

}  // namespace quillmont::rhino3dm
