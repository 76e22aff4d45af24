/*
 * Turns the bytes of a 3dm file into an Archive3dm by walking the top-level chunks in file order
 * and handing each known table to its reader. A table that cannot be read leaves a note in
 * archive.unreadable and the walk goes on, while a failure in the file header or in a top-level
 * chunk's header ends the open with an error. Table order matters in one place: the object reader
 * is given the openNURBS version that the properties table stored before it.
 */
#include "quillmont-rhino3dm/archive/archive.hpp"

#include <fmt/format.h>

namespace quillmont::rhino3dm {

namespace {

constexpr std::uint32_t kTypecodeLayers = 0x10000011;
constexpr std::uint32_t kTypecodeObjects = 0x10000013;
constexpr std::uint32_t kTypecodeProperties = 0x10000014;
constexpr std::uint32_t kTypecodeSettings = 0x10000015;
constexpr std::uint32_t kTypecodeGroups = 0x10000018;
constexpr std::uint32_t kTypecodeDefinitions = 0x10000021;
constexpr std::uint32_t kTypecodeOpennurbsVersion = 0xA0000026;
constexpr std::uint32_t kTypecodeApplication = 0x20008024;
constexpr std::uint32_t kTypecodeNotes = 0x20008022;
constexpr std::uint32_t kTypecodeUnits = 0x20008031;

// The first chunk of `typecode` before the end of the table, or none.
Read3dm<std::optional<Chunk3dm>> first_chunk(Cursor3dm c, std::uint32_t typecode) {
    // The cursor is a copy, so the caller's table stays where it was and can be searched again
    // from the same place.
    while (true) {
        auto chunk = c.read_chunk();
        // Passes on two different outcomes: a read error, or an empty optional when no chunk is
        // left.
        if (!chunk || !*chunk) return chunk;
        if ((*chunk)->typecode == kTypecodeEndOfTable) return std::optional<Chunk3dm>{};
        if ((*chunk)->typecode == typecode) return chunk;
    }
}

// Makes three separate searches from the same starting point, so the order of the chunks does not
// matter. Values are stored as they are found: if the notes fail, the version and application
// already read stay in the archive.
Read3dm<void> read_properties(Cursor3dm table, Archive3dm& archive) {
    // The version pass does not stop at an end-of-table chunk.
    for (Cursor3dm c = table;;) {
        TRY_3DM(chunk, c.read_chunk());
        if (!*chunk) break;
        if ((*chunk)->typecode == kTypecodeOpennurbsVersion) {
            archive.opennurbs_version = static_cast<std::uint32_t>((*chunk)->value);
            break;
        }
    }
    TRY_3DM(application, first_chunk(table, kTypecodeApplication));
    if (*application) {
        Cursor3dm c = table.sub_cursor(**application);
        TRY_3DM(version, c.read_u8());
        // The high four bits are the major version: 0x12 gives 1 and is read, 0x20 gives 2 and is
        // passed over without a note.
        if ((*version >> 4) == 1) {
            TRY_3DM(first, c.read_string());
            // Read only to move the cursor on to the third string, which is preferred; the first
            // is used when the third is empty.
            TRY_3DM(second, c.read_string());
            TRY_3DM(third, c.read_string());
            archive.application = third->empty() ? std::move(*first) : std::move(*third);
        }
    }
    TRY_3DM(notes, first_chunk(table, kTypecodeNotes));
    if (*notes) {
        Cursor3dm c = table.sub_cursor(**notes);
        TRY_3DM(version, c.read_u8());
        if ((*version >> 4) == 1) {
            TRY_3DM(unused, c.read_i32());
            TRY_3DM(text, c.read_string());
            archive.notes = std::move(*text);
        }
    }
    return {};
}

Read3dm<void> read_settings(Cursor3dm table, Archive3dm& archive) {
    TRY_3DM(units, first_chunk(table, kTypecodeUnits));
    if (!*units) return {};
    Cursor3dm c = table.sub_cursor(**units);
    TRY_3DM(version, c.read_i32());
    // Any 1xx version is accepted, such as 102. For 200 the unit system keeps its default and no
    // error is returned.
    if (*version < 100 || *version > 199) return {};
    TRY_3DM(code, c.read_u32());
    // The first member is capped and the second keeps the code as read: 2 gives {2, 2}, 25 gives
    // {11, 25}.
    archive.unit_system = LengthUnit3dm{*code >= 11 ? 11u : *code, *code};
    return {};
}

// On failure the field keeps its earlier value. On success it is replaced, not extended, so a
// second table of the same kind takes the place of the first.
template <typename T>
void keep_or_note(Read3dm<T> read, T& field, std::uint32_t typecode, Archive3dm& archive) {
    if (read) {
        field = std::move(*read);
    } else {
        archive.unreadable.push_back(fmt::format("the {} table could not be read: {}",
                                                 name_3dm_typecode(typecode),
                                                 error_display(read.error())));
    }
}

// The next top-level chunk. One that claims more bytes than the file has left (a file cut short
// or written in part) is read up to the end of the file with a note, so that the tables and
// records before the cut are kept.
Read3dm<std::optional<Chunk3dm>> read_top_chunk(Cursor3dm& top, Archive3dm& archive, bool& cut) {
    // Reading through a copy leaves top at the chunk's start, which the fallback below needs to
    // read the header again.
    Cursor3dm probe = top;
    auto chunk = probe.read_chunk();
    // No chunk although bytes remain means that the rest is too short for a header. The empty
    // result then ends the caller's loop.
    if (chunk && !*chunk && top.left() > 0) {
        cut = true;
        archive.unreadable.push_back(
            fmt::format("the file ends {} bytes into a chunk's header; the rest of the file is "
                        "missing",
                        top.left()));
    }
    if (chunk) {
        top = probe;
        return chunk;
    }
    Cursor3dm header = top;
    TRY_3DM(typecode, header.read_u32());
    std::int64_t claimed = 0;
    // The length field is 4 bytes before version 50 and 8 bytes from then on.
    if (top.version < 50) {
        TRY_3DM(value, header.read_u32());
        // The signed cast keeps negative values: 0xFFFFFFFF becomes -1, not 4294967295.
        claimed = static_cast<std::int32_t>(*value);
    } else {
        TRY_3DM(value, header.read_i64());
        claimed = *value;
    }
    cut = true;
    archive.unreadable.push_back(
        fmt::format("the file ends {} bytes into its {} table, which claims {}; the rest of the "
                    "file is missing",
                    top.end - header.pos, name_3dm_typecode(*typecode), claimed));
    // With nothing left after this chunk, the next call returns none and adds no second note.
    top.pos = top.end;
    return std::optional<Chunk3dm>{Chunk3dm{*typecode, claimed, header.pos, top.end, top.end}};
}

}  // namespace

Read3dm<Archive3dm> open_3dm_archive(std::span<const std::uint8_t> bytes) {
    TRY_3DM(top, read_3dm_header(bytes));
    Archive3dm archive;
    archive.version = top->version;
    bool ended = false, cut = false, any = false;
    while (true) {
        TRY_3DM(chunk, read_top_chunk(*top, archive, cut));
        if (!*chunk) break;
        any = true;
        if ((*chunk)->typecode == kTypecodeEndOfFile) {
            ended = true;
            break;
        }
        const std::uint32_t typecode = (*chunk)->typecode;
        // The table has a cursor of its own and top is already past the chunk, so a reader that
        // stops halfway does not disturb the walk.
        const Cursor3dm table = top->sub_cursor(**chunk);
        switch (typecode) {
            case kTypecodeLayers:
                keep_or_note(read_3dm_layer_table(table), archive.layers, typecode, archive);
                break;
            case kTypecodeGroups:
                keep_or_note(read_3dm_group_table(table), archive.groups, typecode, archive);
                break;
            case kTypecodeDefinitions:
                // The reader also receives the list of notes, so it can report single records
                // while the table as a whole succeeds.
                keep_or_note(read_3dm_instance_definition_table(table, archive.unreadable),
                             archive.instance_definitions, typecode, archive);
                break;
            case kTypecodeProperties:
            case kTypecodeSettings: {
                // These two fill several fields of the archive directly, so there is no single
                // result for keep_or_note to store.
                const auto read = typecode == kTypecodeProperties ? read_properties(table, archive)
                                                                  : read_settings(table, archive);
                if (!read)
                    archive.unreadable.push_back(fmt::format("the {} table could not be read: {}",
                                                             name_3dm_typecode(typecode),
                                                             error_display(read.error())));
                break;
            }
            case kTypecodeObjects:
                keep_or_note(
                    read_3dm_object_table(table, archive.opennurbs_version, archive.unreadable),
                    archive.objects, typecode, archive);
                break;
            default:
                break;
        }
    }
    // A file cut between two tables reads as a smaller model: say that its end is missing. A
    // header alone is an empty archive.
    if (any && !ended && !cut && archive.version != 1)
        archive.unreadable.push_back(
            "the file ends before its end-of-file mark; the rest of the "
            "file is missing");
    // Version-1 files keep their objects loose at the top level, outside any table; an empty
    // scene without a word would look like an empty model.
    if (archive.version == 1)
        archive.unreadable.push_back(
            "this is a version 1 archive, whose objects are not kept in tables; none were read");
    // Success does not mean complete: a caller has to look at unreadable to tell a partial model
    // from a whole one.
    return archive;
}

}  // namespace quillmont::rhino3dm
