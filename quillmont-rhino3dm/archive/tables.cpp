/*
 * Turns the layer, group and instance-definition tables into plain records, and breaks cycles
 * among the layers' parent ids. Each table reader gives walk_records a callback that finds the
 * record's class data, checks its version and appends to the reader's result. The layer and group
 * callbacks return a failure, which ends the walk and loses the table; the definition callback
 * turns it into a text and lets the walk go on. A cursor taken by value leaves the caller's where
 * it was, while one taken by reference moves the caller on to the next field.
 */
#include "quillmont-rhino3dm/archive/tables.hpp"

#include <fmt/format.h>

#include <optional>
#include <unordered_map>

#include "quillmont-brep-file/record_conversion.hpp"
#include "quillmont-rhino3dm/archive/class_chunk.hpp"

namespace quillmont::rhino3dm {

namespace {

constexpr std::uint32_t kTypecodeLayerRecord = 0x20008050;
constexpr std::uint32_t kTypecodeGroupRecord = 0x20008073;
constexpr std::uint32_t kTypecodeDefinitionRecord = 0x20008076;
constexpr std::uint32_t kTypecodeComponentAttributes = 0x40008002;
constexpr Uuid3dm kDefinitionClass{
    0x26F8BFF6, 0x2618, 0x417F, {0xA1, 0x58, 0x15, 0x3D, 0x64, 0xA9, 0x49, 0x89}};

// Walks a table's records of `typecode`: `each` gets the record's content cursor and may fail
// the walk. Other chunks are passed over; the end of the table or of the chunk ends it.
template <typename Each>
Read3dm<void> walk_records(Cursor3dm table, std::uint32_t typecode, Each each) {
    while (true) {
        TRY_3DM(chunk, table.read_chunk());
        if (!*chunk || (*chunk)->typecode == kTypecodeEndOfTable) return {};
        if ((*chunk)->typecode != typecode) continue;
        // The table cursor already stands past this chunk, so the record gets a cursor of its own.
        // However little or much `each` reads, the walk goes on at the next record.
        Cursor3dm record = table.sub_cursor(**chunk);
        if (auto ok = each(record); !ok) return ok;
    }
}

// The layer's mode (0 normal, 1 hidden, 2 locked) is all that a record of minor version 0 says
// of its state; the visible and locked flags of later minor versions take its place.
constexpr std::int32_t kLayerModeHidden = 1;
constexpr std::int32_t kLayerModeLocked = 2;

// Reads the fields in stored order, so each skip must stay even though its bytes are dropped.
// Later minor versions only add fields at the end: minor 4 reads up to the locked flag and leaves
// the id and parent id zero, which makes the layer top-level.
Read3dm<Layer3dm> read_layer(Cursor3dm& c, unsigned minor) {
    Layer3dm layer;
    TRY_3DM(mode, c.read_i32());
    // Mode 2 gives a visible, locked layer and mode 1 a hidden, unlocked one. Any other mode
    // counts as visible and unlocked.
    layer.visible = *mode != kLayerModeHidden;
    layer.locked = *mode == kLayerModeLocked;
    if (auto ok = c.skip(16); !ok) return tl::unexpected(ok.error());
    TRY_3DM(color, c.read_color());
    layer.color = *color;
    if (auto ok = c.skip(20); !ok) return tl::unexpected(ok.error());
    TRY_3DM(name, c.read_string());
    layer.name = std::move(*name);
    if (minor >= 1) {
        TRY_3DM(visible, c.read_bool());
        // Overrides what the mode said, so from minor 1 on the mode no longer decides visibility.
        // The lock still comes from the mode until minor 4.
        layer.visible = *visible;
    }
    if (minor >= 2) {
        if (auto ok = c.skip(4); !ok) return tl::unexpected(ok.error());
    }
    if (minor >= 3) {
        if (auto ok = c.skip(4 + 8); !ok) return tl::unexpected(ok.error());
    }
    if (minor >= 4) {
        TRY_3DM(locked, c.read_bool());
        layer.locked = *locked;
    }
    if (minor >= 5) {
        TRY_3DM(id, c.read_uuid());
        layer.id = *id;
    }
    if (minor >= 6) {
        TRY_3DM(parent, c.read_uuid());
        layer.parent_id = *parent;
        if (auto ok = c.skip(1); !ok) return tl::unexpected(ok.error());
    }
    return layer;
}

// Reads a count and then that many ids of 16 bytes, leaving `c` at the field after them. The size
// is worked out in 64 bits: 300,000,000 members need 4,800,000,000 bytes, a product that would
// wrap in 32 bits and pass the check.
Read3dm<std::vector<Uuid3dm>> read_members(Cursor3dm& c) {
    TRY_3DM(count, c.read_count("an instance definition's members"));
    // Refused before the list is sized, so a huge count costs nothing.
    if (auto ok = c.need(std::uint64_t(*count) * 16); !ok) return tl::unexpected(ok.error());
    std::vector<Uuid3dm> ids;
    ids.reserve(static_cast<std::size_t>(*count));
    for (std::int32_t k = 0; k < *count; ++k) {
        TRY_3DM(id, c.read_uuid());
        ids.push_back(*id);
    }
    return ids;
}

// Layout A: an anonymous chunk holding the component attributes and the definition's fields.
Read3dm<InstanceDefinition3dm> read_definition_a(Cursor3dm c) {
    InstanceDefinition3dm def;
    TRY_3DM(version, c.read_chunk_version());
    // Another major version gives a blank definition rather than a failure, so the table still
    // lists it.
    if (version->major != 1) return def;
    TRY_3DM(attributes, c.read_chunk());
    if (*attributes && (*attributes)->typecode == kTypecodeComponentAttributes) {
        // The attributes are read through their own cursor, so `c` stands after their chunk
        // whether all, some or none of it is understood.
        Cursor3dm a = c.sub_cursor(**attributes);
        TRY_3DM(av, a.read_chunk_version());
        if (av->major == 1) {
            // Each of the five fields is a flag byte, followed by its value only when the flag is
            // 1. The value of an unwanted field must still be skipped by its exact size, or the
            // next flag would be read from the middle of it. With flags 0, 1, 0, 0, 1 just the id
            // and the name are read.
            for (int field = 1; field <= 5; ++field) {
                TRY_3DM(flag, a.read_u8());
                if (*flag != 1) continue;
                if (field == 1) {
                    if (auto ok = a.skip(12); !ok) return tl::unexpected(ok.error());
                } else if (field == 2) {
                    TRY_3DM(id, a.read_uuid());
                    def.id = *id;
                } else if (field == 5) {
                    TRY_3DM(name, a.read_string());
                    def.name = std::move(*name);
                } else {
                    if (auto ok = a.skip(4); !ok) return tl::unexpected(ok.error());
                }
            }
        }
    }
    if (auto ok = c.skip(4); !ok) return tl::unexpected(ok.error());
    // Read only to move past the chunk; its content is not looked at.
    TRY_3DM(passed, c.read_chunk());
    TRY_3DM(description, c.read_string());
    def.description = std::move(*description);
    // Two strings between the description and the fixed-size fields are read and dropped, because
    // a string's length is known only by reading it.
    for (int k = 0; k < 2; ++k) {
        TRY_3DM(unused, c.read_string());
    }
    if (auto ok = c.skip(48); !ok) return tl::unexpected(ok.error());
    TRY_3DM(has_members, c.read_bool());
    // Without the flag no member list is stored, and the definition keeps an empty one.
    if (*has_members) {
        TRY_3DM(members, read_members(c));
        def.member_ids = std::move(*members);
    }
    return def;
}

// Layout B: the fields stand directly in the class data after one version byte, with the members
// ahead of the name. The upper four bits are the major version, so 0x12 is major 1, minor 2.
// Another major gives a blank definition, as in layout A.
Read3dm<InstanceDefinition3dm> read_definition_b(Cursor3dm c) {
    InstanceDefinition3dm def;
    TRY_3DM(version, c.read_u8());
    if ((*version >> 4) != 1) return def;
    TRY_3DM(id, c.read_uuid());
    def.id = *id;
    TRY_3DM(members, read_members(c));
    def.member_ids = std::move(*members);
    TRY_3DM(name, c.read_string());
    def.name = std::move(*name);
    TRY_3DM(description, c.read_string());
    def.description = std::move(*description);
    return def;
}

}  // namespace

// Objects refer to layers by position, so the order of the records is kept in the result.
Read3dm<std::vector<Layer3dm>> read_3dm_layer_table(Cursor3dm table) {
    std::vector<Layer3dm> layers;
    auto walked = walk_records(table, kTypecodeLayerRecord, [&](Cursor3dm record) -> Read3dm<void> {
        TRY_3DM(data, read_3dm_class_data(record));
        if (!*data) return {};
        Cursor3dm c = **data;
        TRY_3DM(version, c.read_u8());
        if ((*version >> 4) != 1) {
            // A layer of an unknown major version becomes a default one: visible, unlocked,
            // without name or id. It holds the place, so that the layers after it keep their
            // indices.
            layers.emplace_back();
            return {};
        }
        // The lower four bits are the minor version: 0x15 is major 1, minor 5, which reads the id
        // but no parent id.
        TRY_3DM(layer, read_layer(c, *version & 0x0F));
        layers.push_back(std::move(*layer));
        return {};
    });
    if (!walked) return tl::unexpected(std::move(walked.error()));
    return layers;
}

Read3dm<std::vector<std::string>> read_3dm_group_table(Cursor3dm table) {
    std::vector<std::string> names;
    auto walked = walk_records(table, kTypecodeGroupRecord, [&](Cursor3dm record) -> Read3dm<void> {
        TRY_3DM(data, read_3dm_class_data(record));
        if (!*data) return {};
        Cursor3dm c = **data;
        TRY_3DM(version, c.read_u8());
        if ((*version >> 4) != 1) return {};
        if (auto ok = c.skip(4); !ok) return ok;
        TRY_3DM(name, c.read_string());
        names.push_back(std::move(*name));
        return {};
    });
    if (!walked) return tl::unexpected(std::move(walked.error()));
    return names;
}

// Apart from the walk's own chunk reads, every failure is caught inside the callback, so one bad
// definition does not cost the others.
Read3dm<std::vector<InstanceDefinition3dm>> read_3dm_instance_definition_table(
    Cursor3dm table, std::vector<std::string>& unreadable) {
    std::vector<InstanceDefinition3dm> defs;
    const auto lost = [&](const CoreError& error) {
        brep_file::push_name_once(
            unreadable, fmt::format("an instance definition this reader lost its place in: {}",
                                    error_display(error)));
    };
    auto walked =
        walk_records(table, kTypecodeDefinitionRecord, [&](Cursor3dm record) -> Read3dm<void> {
            // The record is walked twice, once for its class and once for its data. Each pass
            // takes a fresh copy because reading moves the cursor.
            Cursor3dm for_class = record;
            auto klass = read_3dm_class_chunk(for_class);
            // The comma notes the error and then returns success, which makes walk_records go on
            // with the next record.
            if (!klass) return lost(klass.error()), Read3dm<void>{};
            if (*klass && !((*klass)->class_id == kDefinitionClass)) {
                brep_file::push_name_once(unreadable,
                                          "an instance definition of an unexpected class");
                return {};
            }
            Cursor3dm for_data = record;
            auto data = read_3dm_class_data(for_data);
            if (!data) return lost(data.error()), Read3dm<void>{};
            if (!*data) return {};
            // The layout is told by trying to read a chunk from a copy. An anonymous chunk means
            // layout A; anything else, a failed read included, means layout B, which starts again
            // from the untouched data.
            Cursor3dm first = **data;
            auto anonymous = first.read_chunk();
            auto def = (anonymous && *anonymous && (*anonymous)->typecode == kTypecodeAnonymous)
                           ? read_definition_a(first.sub_cursor(**anonymous))
                           : read_definition_b(**data);
            if (!def) return lost(def.error()), Read3dm<void>{};
            defs.push_back(std::move(*def));
            return {};
        });
    if (!walked) return tl::unexpected(std::move(walked.error()));
    return defs;
}

// Follows the parent ids up from each layer and marks what it passes. With 0 under 1, 1 under 2
// and 2 under 0, the walk from 0 meets 0 again at layer 2, so layer 2 loses its parent and 0 and 1
// stay below it. A layer that is its own parent is caught at its first step.
void break_layer_cycles(std::vector<Layer3dm>& layers, std::vector<std::string>& warnings) {
    constexpr Uuid3dm kZero{};
    std::unordered_map<std::string, std::size_t> by_id;
    // Layers without an id are left out, since a zero parent id means no parent. When two layers
    // share an id, emplace keeps the first.
    for (std::size_t k = 0; k < layers.size(); ++k)
        if (!(layers[k].id == kZero)) by_id.emplace(uuid_text(layers[k].id), k);
    const auto parent_of = [&](std::size_t k) -> std::optional<std::size_t> {
        if (layers[k].parent_id == kZero) return std::nullopt;
        const auto it = by_id.find(uuid_text(layers[k].parent_id));
        if (it == by_id.end()) return std::nullopt;
        return it->second;
    };
    // 0 unvisited, 1 on the current walk, 2 known to reach a root.
    std::vector<std::uint8_t> state(layers.size(), 0);
    for (std::size_t start = 0; start < layers.size(); ++start) {
        std::vector<std::size_t> walk;
        std::size_t k = start;
        while (state[k] == 0) {
            state[k] = 1;
            walk.push_back(k);
            const auto parent = parent_of(k);
            if (!parent) break;
            if (state[*parent] == 1) {
                warnings.push_back(fmt::format(
                    "the layer \"{}\" is its own ancestor; it is shown at the top level",
                    layers[k].name));
                layers[k].parent_id = kZero;
                break;
            }
            k = *parent;
        }
        // The whole walk now ends at a top-level layer, so later walks stop on reaching it. Each
        // layer is thus passed once, however deep the tree is.
        for (const std::size_t w : walk) state[w] = 2;
    }
}

}  // namespace quillmont::rhino3dm
