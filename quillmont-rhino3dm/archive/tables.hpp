#pragma once
// The layer, group and instance-definition tables: the structure of the scene around its
// objects.

#include <string>
#include <vector>

#include "quillmont-rhino3dm/archive/cursor.hpp"

namespace quillmont::rhino3dm {

struct Layer3dm {
    std::string name;
    Uuid3dm id;
    // All zero for a top-level layer.
    Uuid3dm parent_id;
    Color3dm color;
    bool visible = true;
    bool locked = false;
};

struct InstanceDefinition3dm {
    std::string name;
    std::string description;
    std::vector<Uuid3dm> member_ids;
    // What instance references name.
    Uuid3dm id;
};

// One layer per record with class data; a bad record fails the whole table.
Read3dm<std::vector<Layer3dm>> read_3dm_layer_table(Cursor3dm table);

// The group names, in table order (an object's group index is a position here).
Read3dm<std::vector<std::string>> read_3dm_group_table(Cursor3dm table);

// A bad record is dropped with a text in `unreadable` (each distinct text once); only a bad
// chunk header of the table fails it.
Read3dm<std::vector<InstanceDefinition3dm>> read_3dm_instance_definition_table(
    Cursor3dm table, std::vector<std::string>& unreadable);

// Breaks every cycle of parent ids by making the layer that closes it top-level, with one
// warning per broken cycle; a parent id that names no layer stays (it is read as top-level).
void break_layer_cycles(std::vector<Layer3dm>& layers, std::vector<std::string>& warnings);

}  // namespace quillmont::rhino3dm
