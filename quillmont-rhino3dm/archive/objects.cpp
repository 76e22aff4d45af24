/*
 * Reads the object and light tables, record by record, into objects and lights with their
 * geometry, attributes and user text. Each record is searched from its start for its class chunk,
 * its attributes and its user data; the class id then picks the geometry reader in
 * read_3dm_object. Trouble is gathered as text in the caller's `unreadable` list, so one bad
 * record does not cost the others. An object whose parts fail to read is left out, while a light
 * is kept with whatever could be read. Geometry that is recognised but cannot be used becomes
 * Unsupported3dm and stays in the scene with its attributes.
 */
#include "quillmont-rhino3dm/archive/objects.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "quillmont-brep-file/record_conversion.hpp"
#include "quillmont-rhino3dm/archive/brep_records.hpp"
#include "quillmont-rhino3dm/archive/class_chunk.hpp"
#include "quillmont-rhino3dm/archive/class_ids.hpp"
#include "quillmont-rhino3dm/archive/extrusion_record.hpp"

namespace quillmont::rhino3dm {

namespace {

constexpr std::uint32_t kTypecodeLightRecord = 0x20008060;
constexpr std::uint32_t kTypecodeLightAttributes = 0x02008061;
constexpr std::uint32_t kTypecodeLightUserData = 0x02000062;
constexpr std::uint32_t kTypecodeObjectRecord = 0x20008070;
constexpr std::uint32_t kTypecodeAttributes = 0x02008072;
constexpr std::uint32_t kTypecodeAttributeUserData = 0x02000073;
constexpr std::uint32_t kTypecodeUserData = 0x00027FFD;
constexpr std::uint32_t kTypecodeUserDataHeader = 0x0002FFF9;

// The fields before the faces are mostly passed over, but each has to be consumed exactly, since
// nothing marks where the face array begins.
Read3dm<Geometry3dm> read_mesh(Cursor3dm& c) {
    TRY_3DM(version, c.read_u8());
    const unsigned major = *version >> 4;
    if (major != 1 && major != 3)
        return parse_failure(
            fmt::format("a mesh written as version {} is not one this reads", major));
    TRY_3DM(vertex_count, c.read_count("a mesh's vertices"));
    TRY_3DM(face_count, c.read_count("a mesh's faces"));
    if (auto ok = c.skip(144); !ok) return tl::unexpected(ok.error());
    TRY_3DM(unused, c.read_i32());
    // Five optional chunks, each announced by a flag. Reading a chunk moves the cursor past it,
    // and the content is not used.
    for (int k = 0; k < 5; ++k) {
        TRY_3DM(present, c.read_bool());
        if (*present) {
            TRY_3DM(skipped, c.read_chunk());
        }
    }
    TRY_3DM(faces, read_3dm_mesh_faces(c, *face_count));
    // Version 1 arrays carry their own counts; version 3 arrays are checked against the vertex
    // count read above.
    auto arrays =
        major == 1 ? read_3dm_mesh_arrays_v1(c) : read_3dm_mesh_arrays_v3(c, *vertex_count);
    if (!arrays) return tl::unexpected(std::move(arrays.error()));
    return Geometry3dm{finish_3dm_mesh(std::move(*arrays), *faces)};
}

// The first chunk of `typecode` from the record's start: none when the record or its table
// ends first.
Read3dm<std::optional<Cursor3dm>> find_part(Cursor3dm c, std::uint32_t typecode) {
    // The cursor is a copy, so each search starts again at the record's first chunk and the order
    // of the parts does not matter. Chunks of other typecodes are stepped over.
    while (true) {
        TRY_3DM(chunk, c.read_chunk());
        if (!*chunk || (*chunk)->typecode == kTypecodeEndOfTable) return std::optional<Cursor3dm>{};
        if ((*chunk)->typecode == typecode) return std::optional<Cursor3dm>{c.sub_cursor(**chunk)};
    }
}

// The light's own fields: version 1.x, then whether it is on, its style, 128 bytes of
// intensities, colours, placement and attenuation, its index, its id and its name.
Read3dm<void> read_light(Cursor3dm c, Light3dm& light) {
    TRY_3DM(version, c.read_u8());
    if ((*version >> 4) != 1)
        return parse_failure(
            fmt::format("a light written as version {} is not one this reads", *version >> 4));
    TRY_3DM(enabled, c.read_i32());
    TRY_3DM(style, c.read_i32());
    if (auto ok = c.skip(128); !ok) return tl::unexpected(ok.error());
    TRY_3DM(id, c.read_uuid());
    TRY_3DM(name, c.read_string());
    // Stored only after the last read has succeeded: a light that fails halfway keeps its default
    // fields instead of a mixture.
    light.enabled = *enabled != 0;
    light.style = static_cast<std::int32_t>(*style);
    light.id = *id;
    light.name = std::move(*name);
    return {};
}

}  // namespace

GeometryKind3dm geometry_kind(const Geometry3dm& geometry) {
    // Indexed by the variant's alternative, so the entries must stand in the order of
    // Geometry3dm's alternatives. A new alternative needs its entry at the same place, or the
    // kinds after it shift and the last index runs off the array.
    constexpr GeometryKind3dm kinds[] = {GeometryKind3dm::Mesh,       GeometryKind3dm::Point,
                                         GeometryKind3dm::PointCloud, GeometryKind3dm::Curve,
                                         GeometryKind3dm::Brep,       GeometryKind3dm::Extrusion,
                                         GeometryKind3dm::Text,       GeometryKind3dm::InstanceRef,
                                         GeometryKind3dm::Subd,       GeometryKind3dm::Unsupported};
    return kinds[geometry.index()];
}

// A cloud can lose single points and stay useful, so its bad points are removed and counted. A
// point or a curve is replaced as a whole by Unsupported3dm and counts as 0; the object table then
// reports it by its reason.
std::size_t drop_3dm_non_finite_points(Geometry3dm& geometry) {
    if (const auto* point = std::get_if<Point3dm>(&geometry); point && !is_finite(point->point)) {
        geometry = Unsupported3dm{"a point whose coordinates are not finite"};
    } else if (auto* cloud = std::get_if<PointCloud3dm>(&geometry)) {
        const std::size_t before = cloud->points.size();
        std::erase_if(cloud->points, [](const Vec3& q) { return !is_finite(q); });
        return before - cloud->points.size();
    } else if (const auto* curve = std::get_if<CurveGeometry3dm>(&geometry)) {
        // Points and Beziers are both tested, because the geometry carries both forms. The result
        // is held in a bool since the assignment below destroys the curve that `curve` points to.
        const bool finite =
            std::all_of(curve->points.begin(), curve->points.end(),
                        [](const Vec3& q) { return is_finite(q); }) &&
            std::all_of(curve->beziers.begin(), curve->beziers.end(), [](const BezierSegment& b) {
                for (int k = 0; k < 4; ++k)
                    if (!is_finite(b.poles[k]) || !std::isfinite(b.weights[k])) return false;
                return true;
            });
        if (!finite) geometry = Unsupported3dm{"a curve whose points are not finite"};
    }
    return 0;
}

// Two kinds of failure leave here: an error, on which the object table drops the object, and
// Unsupported3dm, a valid result that keeps the object and its attributes. Only the brep readers
// use opennurbs_version.
Read3dm<Geometry3dm> read_3dm_object(const Uuid3dm& id, Cursor3dm c,
                                     std::uint32_t opennurbs_version) {
    if (id == kPoint) {
        TRY_3DM(version, c.read_u8());
        TRY_3DM(p, c.read_point3());
        return Geometry3dm{Point3dm{vec3_of(*p)}};
    }
    if (id == kPointCloud) {
        TRY_3DM(version, c.read_u8());
        TRY_3DM(count, c.read_count("a point cloud"));
        // A point is three doubles, so 1000 points need 24000 bytes. This check bounds the reserve
        // by the data present and is why the loop may dereference read_point3 without testing it.
        if (auto ok = c.need(std::uint64_t(*count) * 24); !ok) return tl::unexpected(ok.error());
        PointCloud3dm cloud;
        cloud.points.reserve(static_cast<std::size_t>(*count));
        for (std::int32_t k = 0; k < *count; ++k) cloud.points.push_back(vec3_of(*c.read_point3()));
        return Geometry3dm{std::move(cloud)};
    }
    if (id == kMesh) return read_mesh(c);
    if (id == kInstanceRef) {
        TRY_3DM(ref, read_3dm_instance_ref(c));
        // The refusal text becomes the reason shown for the object.
        if (const auto* refusal = std::get_if<const char*>(&*ref))
            return Geometry3dm{Unsupported3dm{*refusal}};
        return Geometry3dm{std::get<InstanceRef3dm>(*ref)};
    }
    if (id == kTextDot) return Geometry3dm{Unsupported3dm{"text dot"}};
    if (is_3dm_curve_class(id)) {
        // read_3dm_curve gives no reason for a failure, so an unreadable curve is kept as
        // unsupported under one fixed text.
        auto curve = read_3dm_curve(id, c);
        if (!curve) return Geometry3dm{Unsupported3dm{"a curve this reader does not know"}};
        return Geometry3dm{CurveGeometry3dm{std::move(curve->points), std::move(curve->beziers)}};
    }
    if (id == kBrep || id == kBrepToo) {
        TRY_3DM(body, read_3dm_brep(c, opennurbs_version));
        return Geometry3dm{SharedBrep::make(std::move(*body))};
    }
    if (id == kOldBrep) {
        // Goes through the same reader as the other breps, but a failure here becomes
        // Unsupported3dm instead of an error, so the object stays.
        auto body = read_3dm_brep(c, opennurbs_version);
        if (!body)
            return Geometry3dm{
                Unsupported3dm{"a Rhino 2 (version-2) brep this reader does not decode yet"}};
        return Geometry3dm{SharedBrep::make(std::move(*body))};
    }
    if (id == kExtrusion) {
        TRY_3DM(spec, read_3dm_extrusion(c));
        return Geometry3dm{std::move(*spec)};
    }
    if (id == kSubd) {
        // Why a SubD could not be read is not kept: the object is named as one this reader
        // could not decode.
        auto net = read_3dm_subd(c);
        if (!net) return Geometry3dm{Unsupported3dm{"a subd this reader could not decode"}};
        // A SubD without faces decodes without error but has no surface to show, so it is reported
        // like one that failed.
        if (net->faces.empty()) return Geometry3dm{Unsupported3dm{"an empty subd"}};
        return Geometry3dm{std::move(*net)};
    }
    if (id == kText) {
        TRY_3DM(text, read_3dm_text(c));
        return Geometry3dm{std::make_shared<const Text3dm>(std::move(*text))};
    }
    return Geometry3dm{Unsupported3dm{"something this reader does not know"}};
}

// Major 1 is a fixed sequence of fields, major 2 a list of numbered items. Other majors, and major
// 2 in an archive below version 5, give default attributes and no error.
Read3dm<Attributes3dm> read_3dm_attributes(Cursor3dm c, std::uint32_t archive_version) {
    Attributes3dm a;
    TRY_3DM(version, c.read_u8());
    const unsigned major = *version >> 4;
    if (major != 1 && !(major == 2 && archive_version >= 5)) return a;
    TRY_3DM(id, c.read_uuid());
    a.id = *id;
    TRY_3DM(layer, c.read_i32());
    a.layer_index = *layer;
    if (major == 1) {
        if (auto ok = c.skip(4); !ok) return tl::unexpected(ok.error());
        TRY_3DM(color, c.read_color());
        a.color = *color;
        // The line pattern, two scales and the wire density come before the object mode; an
        // attributes record that ends sooner keeps what was read.
        if (c.skip(2 * 2 + 2 * 8 + 4))
            if (const auto mode = c.read_u8()) a.definition_member = *mode == 3;
        return a;
    }
    // Each item is a number followed by its value, with no length in between. Every case must
    // therefore consume exactly its value, or the next value byte would be taken for an item
    // number.
    while (c.left() > 0) {
        TRY_3DM(item, c.read_u8());
        std::uint64_t skip = 0;
        switch (*item) {
            case 1: {
                TRY_3DM(name, c.read_string());
                a.name = std::move(*name);
                break;
            }
            case 2: {
                // The text is not kept, but a string's length is known only by reading it.
                TRY_3DM(dropped, c.read_string());
                break;
            }
            case 3:
            case 4:
            case 7:
            case 10:
                skip = 4;
                break;
            case 5: {
                TRY_3DM(chunk, c.read_chunk());
                // With no chunk there is nothing further to read, so what was gathered so far is
                // returned.
                if (!*chunk) return a;
                break;
            }
            case 6: {
                TRY_3DM(color, c.read_color());
                a.color = *color;
                break;
            }
            case 8:
                skip = 8;
                break;
            case 9:
            case 14:
            case 15:
            case 16:
            case 17:
            case 19:
                skip = 1;
                break;
            case 11: {
                TRY_3DM(b, c.read_u8());
                a.visible = *b != 0;
                break;
            }
            case 12: {
                TRY_3DM(b, c.read_u8());
                // One byte holds the mode: 2 is locked, 3 is a member of an instance definition,
                // and any other value clears both.
                a.locked = *b == 2;
                a.definition_member = *b == 3;
                break;
            }
            case 13: {
                TRY_3DM(b, c.read_u8());
                // Values from 4 up fall back to 0, so color_source stays within 0 to 3.
                a.color_source = *b < 4 ? *b : 0;
                break;
            }
            case 18: {
                TRY_3DM(count, c.read_count("an object's groups"));
                // Five groups need 20 bytes; having checked that, the loop can dereference each
                // read_i32 directly. The clear makes a repeated item replace the earlier list, not
                // add to it.
                if (auto ok = c.need(std::uint64_t(*count) * 4); !ok)
                    return tl::unexpected(ok.error());
                a.groups.clear();
                for (std::int32_t k = 0; k < *count; ++k) a.groups.push_back(*c.read_i32());
                break;
            }
            default:
                return a;  // 0 and 20 on end the items
        }
        if (skip > 0) {
            if (auto ok = c.skip(skip); !ok) return tl::unexpected(ok.error());
        }
    }
    return a;
}

// The strings lie several chunks deep: a user data chunk holds one byte, a header chunk with the
// class id and a body chunk; the body holds a list chunk, and that holds a version, a count and
// one chunk per entry with its own version, key and value. Each level is read through its own
// sub-cursor.
Read3dm<std::vector<std::pair<std::string, std::string>>> read_3dm_user_text(Cursor3dm c) {
    std::vector<std::pair<std::string, std::string>> entries;
    while (true) {
        TRY_3DM(chunk, c.read_chunk());
        if (!*chunk) return entries;
        // `c` already stands after this chunk, so each `continue` below goes on to the next one,
        // however little of this one was read.
        if ((*chunk)->typecode != kTypecodeUserData) continue;
        Cursor3dm u = c.sub_cursor(**chunk);
        if (auto ok = u.skip(1); !ok) return tl::unexpected(ok.error());
        TRY_3DM(header, u.read_chunk());
        if (!*header || (*header)->typecode != kTypecodeUserDataHeader) continue;
        Cursor3dm h = u.sub_cursor(**header);
        TRY_3DM(klass, h.read_uuid());
        // User data of other classes shares this place in the record and is passed over.
        if (!(*klass == kUserText)) continue;
        TRY_3DM(body, u.read_chunk());
        if (!*body) continue;
        Cursor3dm b = u.sub_cursor(**body);
        TRY_3DM(list, b.read_chunk());
        if (!*list) continue;
        Cursor3dm l = b.sub_cursor(**list);
        TRY_3DM(version, l.read_chunk_version());
        TRY_3DM(count, l.read_count("an object's user text"));
        for (std::int32_t k = 0; k < *count; ++k) {
            TRY_3DM(entry, l.read_chunk());
            // A list shorter than its count ends here with the entries it has; the outer loop then
            // looks for further user data.
            if (!*entry) break;
            Cursor3dm e = l.sub_cursor(**entry);
            TRY_3DM(entry_version, e.read_chunk_version());
            TRY_3DM(key, e.read_string());
            TRY_3DM(value, e.read_string());
            // Kept in file order, and a repeated key stays as a second entry.
            entries.emplace_back(std::move(*key), std::move(*value));
        }
    }
}

// Failures go into `unreadable` and not into the returned result, and a light is pushed even when
// one of its parts failed.
Read3dm<std::vector<Light3dm>> read_3dm_light_table(Cursor3dm table,
                                                    std::vector<std::string>& unreadable) {
    std::vector<Light3dm> lights;
    const auto lost = [&](const CoreError& error) {
        brep_file::push_name_once(
            unreadable,
            fmt::format("a light this reader lost its place in: {}", error_display(error)));
    };
    while (true) {
        auto chunk = table.read_chunk();
        // Without a readable chunk the start of the next record is unknown, so the table ends here
        // with the lights read so far.
        if (!chunk) {
            lost(chunk.error());
            return lights;
        }
        if (!*chunk || (*chunk)->typecode == kTypecodeEndOfTable) return lights;
        if ((*chunk)->typecode != kTypecodeLightRecord) continue;
        const Cursor3dm record = table.sub_cursor(**chunk);
        Light3dm light;
        // The class chunk is read through a copy, leaving `record` at its start for the find_part
        // searches.
        Cursor3dm for_class = record;
        auto klass = read_3dm_class_chunk(for_class);
        if (!klass) {
            // Three outcomes: an error, a class other than a light, or a light to read. A record
            // with no class chunk matches none of them and keeps default light fields.
            lost(klass.error());
        } else if (*klass && !((*klass)->class_id == kLight)) {
            brep_file::push_name_once(unreadable, fmt::format("a light of an unexpected class ({})",
                                                              class_text_3dm((*klass)->class_id)));
        } else if (*klass) {
            if (auto read = read_light((*klass)->data, light); !read) lost(read.error());
        }
        auto attributes = find_part(record, kTypecodeLightAttributes);
        // find_part separates a failed search from a part that is not there. Absence is normal and
        // leaves the defaults; failure is reported in the last branch.
        if (attributes && *attributes) {
            auto read = read_3dm_attributes(**attributes, record.version);
            if (read) {
                light.attributes = std::move(*read);
            } else {
                lost(read.error());
            }
        } else if (!attributes) {
            lost(attributes.error());
        }
        // The strings a file keeps on the light follow its attributes as an object's do.
        auto user_data = find_part(record, kTypecodeLightUserData);
        if (user_data && *user_data) {
            auto text = read_3dm_user_text(**user_data);
            if (text) {
                light.attributes.user_text = std::move(*text);
            } else {
                lost(text.error());
            }
        } else if (!user_data) {
            lost(user_data.error());
        }
        lights.push_back(std::move(light));
    }
}

// The table itself does not fail: errors go into `unreadable`, and the objects read are returned.
// The `continue` statements after a report skip the push at the end, so an object gets in only
// when all the parts it has were read.
Read3dm<std::vector<Object3dm>> read_3dm_object_table(Cursor3dm table,
                                                      std::uint32_t opennurbs_version,
                                                      std::vector<std::string>& unreadable) {
    std::vector<Object3dm> objects;
    const auto lost = [&](const CoreError& error) {
        brep_file::push_name_once(
            unreadable,
            fmt::format("a record this reader lost its place in: {}", error_display(error)));
    };
    while (true) {
        auto chunk = table.read_chunk();
        if (!chunk) {
            // A record running past its table (a file cut short) ends the table; the records
            // read before it stay.
            lost(chunk.error());
            return objects;
        }
        if (!*chunk || (*chunk)->typecode == kTypecodeEndOfTable) return objects;
        if ((*chunk)->typecode != kTypecodeObjectRecord) {
            // Only object records belong here: a record whose typecode was damaged would
            // otherwise leave the scene without a word.
            brep_file::push_name_once(
                unreadable, fmt::format("a {} chunk in the objects table, where only object "
                                        "records belong",
                                        name_3dm_typecode((*chunk)->typecode)));
            continue;
        }
        const Cursor3dm record = table.sub_cursor(**chunk);
        Object3dm object;
        Cursor3dm for_class = record;
        auto klass = read_3dm_class_chunk(for_class);
        if (!klass) {
            lost(klass.error());
            continue;
        }
        // A record without a class chunk is not dropped; its geometry stays as Object3dm starts
        // out and its attributes are still read.
        if (*klass) {
            auto geometry = read_3dm_object((*klass)->class_id, (*klass)->data, opennurbs_version);
            if (!geometry) {
                brep_file::push_name_once(unreadable,
                                          fmt::format("{}: {}", class_text_3dm((*klass)->class_id),
                                                      error_display(geometry.error())));
                continue;
            }
            // Has to run before the Unsupported3dm test below, because it may turn a point or a
            // curve into that type, which is then reported there. The counts are added with
            // push_back, so two clouds that each lose 3 points give two entries.
            if (const std::size_t dropped = drop_3dm_non_finite_points(*geometry))
                unreadable.push_back(fmt::format(
                    "{} points of a point cloud whose coordinates are not finite", dropped));
            // The refusal is reported, but the object goes on and is kept with Unsupported3dm as
            // its geometry.
            if (const auto* refused = std::get_if<Unsupported3dm>(&*geometry))
                brep_file::push_name_once(unreadable,
                                          fmt::format("{} (class {})", refused->reason,
                                                      class_text_3dm((*klass)->class_id)));
            // Reached after the mesh is finished, so the dropped vertices take their triangles
            // with them and the remaining indices are renumbered.
            if (auto* mesh = std::get_if<Mesh>(&*geometry))
                if (const std::size_t dropped = drop_3dm_non_finite_vertices(*mesh))
                    unreadable.push_back(fmt::format(
                        "{} vertices of a mesh whose coordinates are not finite, with the faces "
                        "on them",
                        dropped));
            object.geometry = std::move(*geometry);
        }
        auto attributes = find_part(record, kTypecodeAttributes);
        // A failed search drops the object, although its geometry was read; a missing attributes
        // part only leaves the defaults.
        if (!attributes) {
            lost(attributes.error());
            continue;
        }
        if (*attributes) {
            // The archive version decides whether a major 2 attributes record is read or left at
            // its defaults.
            auto read = read_3dm_attributes(**attributes, record.version);
            if (!read) {
                lost(read.error());
                continue;
            }
            object.attributes = std::move(*read);
        }
        auto user_data = find_part(record, kTypecodeAttributeUserData);
        if (!user_data) {
            lost(user_data.error());
            continue;
        }
        if (*user_data) {
            auto text = read_3dm_user_text(**user_data);
            if (!text) {
                lost(text.error());
                continue;
            }
            // Set after the attributes were moved in; the other way round that assignment would
            // wipe out the text.
            object.attributes.user_text = std::move(*text);
        }
        objects.push_back(std::move(object));
    }
}

}  // namespace quillmont::rhino3dm
