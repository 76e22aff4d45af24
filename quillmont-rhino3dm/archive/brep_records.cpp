/*
 * Decodes one B-rep by reading its tables from a single cursor in their stored order, each step
 * leaving the cursor at the next table. Records refer to each other by position, so object tables
 * keep an empty slot for an entry that cannot be used. The vertex and edge readers instead give up
 * their whole table when its numbering does not hold, and the body is built without it. Once
 * trims, loops and faces are in place, the parameter curves are refined on their surfaces, and the
 * closing index check can still refuse the body.
 */
#include "quillmont-rhino3dm/archive/brep_records.hpp"

#include <cmath>

#include <fmt/format.h>

#include "quillmont-rhino3dm/archive/class_chunk.hpp"
#include "quillmont-rhino3dm/archive/class_ids.hpp"
#include "quillmont-rhino3dm/archive/surface_records.hpp"

namespace quillmont::rhino3dm {

namespace {


// `inner`'s error behind the table's prefix.
tl::unexpected<CoreError> in_table(const char* table, const CoreError& inner) {
    return parse_failure(fmt::format("{}: {}", table, error_display(inner)));
}

// An object table: one slot per entry, filled by `read` from a class id and its class data.
template <class T, class Read>
Read3dm<std::vector<std::optional<T>>> read_object_table(Cursor3dm& data,
                                                         std::vector<std::string>& notes,
                                                         Read read) {
    std::vector<std::optional<T>> slots;
    TRY_3DM(table, open_3dm_brep_table(data));
    if (!*table) return slots;
    Cursor3dm& c = **table;
    TRY_3DM(count, c.read_count("a brep's table"));
    for (std::int32_t k = 0; k < *count; ++k) {
        TRY_3DM(present, c.read_i32());
        // An absent object has nothing after its flag, but it still takes a slot so that later
        // indices keep pointing at the right entries.
        if (*present != 1) {
            slots.emplace_back();
            continue;
        }
        // The class is read through a copy, so however far that read gets, c still stands at the
        // start of the object and can step over its chunk as a whole below.
        Cursor3dm look = c;
        TRY_3DM(klass, read_3dm_class_chunk(look));
        if (!*klass) {
            slots.emplace_back();
            continue;
        }
        std::optional<T> object = read((*klass)->class_id, (*klass)->data);
        // The class could be identified but not turned into a T. Its text is noted once however
        // many entries share it, and since the caller passes one list for curves and surfaces
        // alike, once for the whole body.
        if (!object) {
            const std::string text = class_text_3dm((*klass)->class_id);
            bool seen = false;
            for (const std::string& note : notes) seen = seen || note == text;
            if (!seen) notes.push_back(text);
        }
        slots.push_back(std::move(object));
        TRY_3DM(passed, c.read_chunk());
        // No chunk is left, so the table ends here with fewer slots than its count promised.
        if (!*passed) break;
    }
    return slots;
}

// The table's count of index values. A negative one keeps its value (sign-extended): it names
// no record, and the index check refuses it, where reading it as 0 would quietly put the first
// trim or loop in its place.
Read3dm<std::vector<std::uint64_t>> read_index_list(Cursor3dm& c, const char* label) {
    TRY_3DM(count, c.read_count(label));
    std::vector<std::uint64_t> out;
    // Checked before reserving, so a count larger than the data fails here instead of asking for a
    // huge allocation, and the reads below cannot run short. The count is widened first:
    // 2147483647 entries come to 8589934588 bytes, which 32 bits could not hold.
    if (auto ok = c.need(std::uint64_t(*count) * 4); !ok) return tl::unexpected(ok.error());
    out.reserve(static_cast<std::size_t>(*count));
    for (std::int32_t k = 0; k < *count; ++k) {
        const std::int32_t i = *c.read_i32();
        out.push_back(static_cast<std::uint64_t>(std::int64_t{i}));
    }
    return out;
}

// For single references, where a negative value such as -1 means there is none; index lists keep
// their negatives instead.
std::optional<std::uint64_t> index_or_none(std::int32_t i) {
    if (i < 0) return std::nullopt;
    return static_cast<std::uint64_t>(i);
}

// Stops at the first width that does not fit and hands back that error.
Read3dm<void> skip_fields(Cursor3dm& c, std::initializer_list<std::uint64_t> widths) {
    for (const std::uint64_t w : widths) {
        if (auto ok = c.skip(w); !ok) return ok;
    }
    return {};
}

}  // namespace

// Reading the chunk moves data past the whole table, so the caller can go on to the next one even
// when this one is dropped.
Read3dm<std::optional<Cursor3dm>> open_3dm_brep_table(Cursor3dm& data) {
    TRY_3DM(chunk, data.read_chunk());
    if (!*chunk) return std::optional<Cursor3dm>{};
    if ((*chunk)->typecode != kTypecodeAnonymous)
        return parse_failure("a brep's table is not where it should be");
    Cursor3dm table = data.sub_cursor(**chunk);
    TRY_3DM(version, table.read_u8());
    // The major version sits in the upper four bits: 0x10 and 0x13 both count as 1, while 0x20 is
    // 2 and gives no table.
    if ((*version >> 4) != 1) return std::optional<Cursor3dm>{};
    return std::optional<Cursor3dm>{table};
}

Read3dm<std::vector<std::optional<Curve3dm>>> read_3dm_brep_curve_table(
    Cursor3dm& data, std::vector<std::string>& notes) {
    return read_object_table<Curve3dm>(
        data, notes, [](const Uuid3dm& id, Cursor3dm c) { return read_3dm_curve(id, c); });
}

// A vertex whose stored index differs from its position makes the whole list come back empty,
// without an error; the trims then simply get no end points.
Read3dm<std::vector<BrepVertex3dm>> read_3dm_brep_vertices(Cursor3dm& data) {
    std::vector<BrepVertex3dm> vertices;
    TRY_3DM(table, open_3dm_brep_table(data));
    if (!*table) return vertices;
    Cursor3dm& c = **table;
    TRY_3DM(count, c.read_count("a brep's vertices"));
    for (std::int32_t i = 0; i < *count; ++i) {
        if (c.left() < 4) return std::vector<BrepVertex3dm>{};
        if (*c.read_i32() != i) return std::vector<BrepVertex3dm>{};
        TRY_3DM(p, c.read_point3());
        TRY_3DM(edges, c.read_count("a vertex's edges"));
        // The edges meeting at the vertex are not kept, but their list has to be passed to reach
        // the tolerance.
        if (auto ok = c.skip(std::uint64_t(*edges) * 4); !ok) return tl::unexpected(ok.error());
        TRY_3DM(tolerance, c.read_f64());
        const double t = std::isfinite(*tolerance) && *tolerance > 0.0 ? *tolerance : 0.0;
        vertices.push_back({Vec3{(*p)[0], (*p)[1], (*p)[2]}, t});
    }
    return vertices;
}

// space_curves is the size of the 3D curve table, so that table must be read first.
Read3dm<std::vector<std::optional<std::uint64_t>>> read_3dm_brep_edges(Cursor3dm& data,
                                                                       std::size_t space_curves) {
    std::vector<std::optional<std::uint64_t>> edges;
    TRY_3DM(table, open_3dm_brep_table(data));
    if (!*table) return edges;
    Cursor3dm& c = **table;
    TRY_3DM(count, c.read_count("a brep's edges"));
    for (std::int32_t i = 0; i < *count; ++i) {
        // An edge takes 72 bytes: two 4-byte indices and 64 bytes passed over. Testing for all of
        // them at once is what allows the unchecked reads below.
        if (c.left() < 72) return decltype(edges){};
        const std::int32_t index = *c.read_i32();
        const std::int32_t curve = *c.read_i32();
        (void)c.skip(64);
        if (index != i) return decltype(edges){};
        // One edge naming a curve beyond the table discards every edge, as its numbers can no
        // longer be matched to curves. A negative curve is accepted and becomes none.
        if (curve >= 0 && static_cast<std::size_t>(curve) >= space_curves) return decltype(edges){};
        edges.push_back(index_or_none(curve));
    }
    return edges;
}

Read3dm<BrepTrims3dm> read_3dm_brep_trims(Cursor3dm& data, std::uint32_t opennurbs_version) {
    BrepTrims3dm out;
    TRY_3DM(table, open_3dm_brep_table(data));
    if (!*table) return out;
    Cursor3dm& c = **table;
    TRY_3DM(count, c.read_count("a brep's trims"));
    for (std::int32_t i = 0; i < *count; ++i) {
        if (auto ok = c.skip(4); !ok) return tl::unexpected(ok.error());
        TRY_3DM(pcurve, c.read_i32());
        TRY_3DM(t0, c.read_f64());
        TRY_3DM(t1, c.read_f64());
        TRY_3DM(edge, c.read_i32());
        TRY_3DM(v0, c.read_i32());
        TRY_3DM(v1, c.read_i32());
        if (auto ok = skip_fields(c, {4, 4, 4, 4, 8, 8}); !ok) return tl::unexpected(ok.error());
        bool reversed = false;
        // Both branches consume the same 48 bytes, since 8 + 8 + 1 + 7 + 24 is 48, so a record is
        // 132 bytes long either way. Only the newer form has a flag to look at; older trims count
        // as not reversed.
        if (opennurbs_version < kTrimReversedSince) {
            if (auto ok = c.skip(48); !ok) return tl::unexpected(ok.error());
        } else {
            if (auto ok = skip_fields(c, {8, 8}); !ok) return tl::unexpected(ok.error());
            // Covers the flag byte and the seven after it, so the flag can be read without a check
            // of its own.
            if (auto ok = c.need(8); !ok) return tl::unexpected(ok.error());
            reversed = *c.read_u8() == 1;
            if (auto ok = skip_fields(c, {7, 24}); !ok) return tl::unexpected(ok.error());
        }
        if (auto ok = skip_fields(c, {8, 8}); !ok) return tl::unexpected(ok.error());
        BrepTrim trim;
        trim.pcurve = index_or_none(*pcurve);
        trim.edge = index_or_none(*edge);
        trim.t0 = *t0;
        trim.t1 = *t1;
        trim.reversed = reversed ? 1 : 0;
        out.trims.push_back(trim);
        // Pushed together with the trim, so both lists share one numbering, which
        // complete_3dm_trims relies on.
        out.vertices.emplace_back(index_or_none(*v0), index_or_none(*v1));
    }
    return out;
}

Read3dm<std::vector<BrepLoop>> read_3dm_brep_loops(Cursor3dm& data) {
    std::vector<BrepLoop> loops;
    TRY_3DM(table, open_3dm_brep_table(data));
    if (!*table) return loops;
    Cursor3dm& c = **table;
    TRY_3DM(count, c.read_count("a brep's loops"));
    for (std::int32_t i = 0; i < *count; ++i) {
        if (auto ok = c.skip(4); !ok) return tl::unexpected(ok.error());
        TRY_3DM(trims, read_index_list(c, "a loop's trims"));
        TRY_3DM(type, c.read_i32());
        // The face's index is read only to move past it; loops are tied to faces by the faces' own
        // lists.
        TRY_3DM(face, c.read_i32());
        BrepLoop loop;
        loop.trims = std::move(*trims);
        loop.kind = *type == 1   ? LoopKind::Outer
                    : *type == 2 ? LoopKind::Inner
                    : *type == 3 ? LoopKind::Slit
                                 : LoopKind::Unknown;
        loops.push_back(std::move(loop));
    }
    return loops;
}

Read3dm<std::vector<BrepFace>> read_3dm_brep_faces(Cursor3dm& data) {
    std::vector<BrepFace> faces;
    TRY_3DM(table, open_3dm_brep_table(data));
    if (!*table) return faces;
    Cursor3dm& c = **table;
    TRY_3DM(count, c.read_count("a brep's faces"));
    for (std::int32_t i = 0; i < *count; ++i) {
        if (auto ok = c.skip(4); !ok) return tl::unexpected(ok.error());
        TRY_3DM(loops, read_index_list(c, "a face's loops"));
        TRY_3DM(surface, c.read_i32());
        TRY_3DM(reversed, c.read_i32());
        // Read to bring the cursor to the next face; the value is not kept.
        TRY_3DM(material, c.read_i32());
        BrepFace face;
        face.surface = index_or_none(*surface);
        face.loops = std::move(*loops);
        face.reversed = *reversed != 0 ? 1 : 0;
        faces.push_back(std::move(face));
    }
    return faces;
}

// The cursor is taken by value, so the caller's position does not move.
Read3dm<TrimmedBrep> read_3dm_brep(Cursor3dm data, std::uint32_t opennurbs_version) {
    TRY_3DM(version, data.read_u8());
    if ((*version >> 4) != 3)
        return parse_failure(
            fmt::format("a brep written as version {} is not one this reads", *version >> 4));
    TrimmedBrep body = trimmed_brep_new();
    // Kept until the faces are known: the curves go into the body as plain polylines now and are
    // resampled from these entries at the end.
    auto curves_2d = read_3dm_brep_curve_table(data, body.skipped_geometry);
    if (!curves_2d) return in_table("2d curves", curves_2d.error());
    body.pcurves.reserve(curves_2d->size());
    for (const auto& entry : *curves_2d) {
        if (entry) {
            body.pcurves.emplace_back(curve3dm_to_sampled(*entry));
        } else {
            body.pcurves.emplace_back();
        }
    }
    {
        // The scope releases the decoded 3D curves once they are converted, before the remaining
        // tables are read.
        auto curves_3d = read_3dm_brep_curve_table(data, body.skipped_geometry);
        if (!curves_3d) return in_table("3d curves", curves_3d.error());
        body.space_curves.reserve(curves_3d->size());
        for (const auto& entry : *curves_3d)
            body.space_curves.push_back(curve3dm_to_space_curve(entry));
    }
    auto surfaces = read_object_table<Surface>(data, body.skipped_geometry, read_3dm_surface);
    if (!surfaces) return in_table("surfaces", surfaces.error());
    body.surfaces = std::move(*surfaces);
    auto vertices = read_3dm_brep_vertices(data);
    if (!vertices) return in_table("vertices", vertices.error());
    auto edges = read_3dm_brep_edges(data, body.space_curves.size());
    if (!edges) return in_table("edges", edges.error());
    auto trims = read_3dm_brep_trims(data, opennurbs_version);
    if (!trims) return in_table("trims", trims.error());
    complete_3dm_trims(body, *trims, *vertices, *edges);
    auto loops = read_3dm_brep_loops(data);
    if (!loops) return in_table("loops", loops.error());
    body.loops = std::move(*loops);
    auto faces = read_3dm_brep_faces(data);
    if (!faces) return in_table("faces", faces.error());
    body.faces = std::move(*faces);
    // Has to follow the loops and faces, which tell it on which surface each curve lies.
    resample_3dm_trim_curves(body, *curves_2d);
    TRY_3DM(lo, data.read_point3());
    TRY_3DM(hi, data.read_point3());
    // The box is kept only when no axis is inverted. A NaN fails the comparison too, while a box
    // of zero size passes.
    if ((*hi)[0] >= (*lo)[0] && (*hi)[1] >= (*lo)[1] && (*lo)[2] <= (*hi)[2])
        body.bounds = BrepBounds{{(*lo)[0], (*lo)[1], (*lo)[2]}, {(*hi)[0], (*hi)[1], (*hi)[2]}};
    if (auto ok = check_3dm_brep_indices(body); !ok) return tl::unexpected(ok.error());
    return body;
}

}  // namespace quillmont::rhino3dm
