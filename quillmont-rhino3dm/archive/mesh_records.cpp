/*
 * Decodes the face and vertex arrays of a mesh and assembles them into a Mesh, and reads instance
 * references. Both array layouts end in the same MeshArrays3dm, so finish_3dm_mesh need not know
 * the version. Reading checks sizes against the stream but not what the indices point at;
 * finish_3dm_mesh does that and settles missing normals and uvs. drop_3dm_non_finite_vertices
 * works on the finished mesh and renumbers its triangles.
 */
#include "quillmont-rhino3dm/archive/mesh_records.hpp"

#include <cstring>

#include <fmt/format.h>

namespace quillmont::rhino3dm {

namespace {

// Assembles the bytes lowest first, whatever the host's byte order: 00 00 80 3F becomes
// 0x3F800000, which is 1.0. The memcpy takes over the bits without an aliasing or alignment
// problem.
float float_at(const std::uint8_t* p) {
    const std::uint32_t bits = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                               std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// `groups` groups of k floats from the cursor, bounds checked once for the whole array.
Read3dm<std::vector<float>> read_floats(Cursor3dm& c, std::uint64_t groups, unsigned k) {
    // 100 groups of 3 are 1200 bytes. The check comes before the allocation, so a count larger
    // than the data fails without reserving memory for it.
    const std::uint64_t bytes = groups * k * 4;
    if (auto ok = c.need(bytes); !ok) return tl::unexpected(ok.error());
    std::vector<float> out(static_cast<std::size_t>(groups * k));
    for (std::size_t j = 0; j < out.size(); ++j) out[j] = float_at(c.data.data() + c.pos + 4 * j);
    c.pos += static_cast<std::size_t>(bytes);
    return out;
}

// The stored count is in groups, not floats: 10 with k = 3 reads 30 floats.
Read3dm<std::vector<float>> read_float_array(Cursor3dm& c, unsigned k) {
    TRY_3DM(count, c.read_count("an array"));
    return read_floats(c, static_cast<std::uint64_t>(*count), k);
}

// A size of 0 means the array is absent and no buffer follows. Any other size must fit the vertex
// count: 8 vertices by 3 floats are 96 bytes.
Read3dm<std::vector<float>> read_packed_floats(Cursor3dm& c, std::int32_t n, unsigned k) {
    TRY_3DM(size, c.read_i32());
    if (*size == 0) return std::vector<float>{};
    // 64-bit: n · k · 4 overflows 32 bits for counts a file may claim.
    const std::int64_t want = std::int64_t{n} * k * 4;
    if (*size != want)
        return parse_failure(fmt::format(
            "a packed array of {} by {} floats should be {} bytes, not {}", n, k, want, *size));
    TRY_3DM(bytes, c.read_packed_buffer(static_cast<std::uint64_t>(want)));
    std::vector<float> out(bytes->size() / 4);
    for (std::size_t j = 0; j < out.size(); ++j) out[j] = float_at(bytes->data() + 4 * j);
    return out;
}

std::vector<Vec3> to_vec3(const std::vector<float>& f) {
    std::vector<Vec3> out(f.size() / 3);
    for (std::size_t j = 0; j < out.size(); ++j)
        out[j] = Vec3{f[3 * j], f[3 * j + 1], f[3 * j + 2]};
    return out;
}

std::vector<Point2> to_point2(const std::vector<float>& f) {
    std::vector<Point2> out(f.size() / 2);
    for (std::size_t j = 0; j < out.size(); ++j) out[j] = Point2{f[2 * j], f[2 * j + 1]};
    return out;
}

}  // namespace

// The one check for face_count * 4 * width bytes covers the whole loop, which then walks a bare
// pointer; c moves once, at the end.
Read3dm<std::vector<MeshFace3dm>> read_3dm_mesh_faces(Cursor3dm& c, std::int32_t face_count) {
    TRY_3DM(width, c.read_i32());
    if (*width != 1 && *width != 2 && *width != 4)
        return parse_failure(fmt::format("{} is not a width a face index is written at", *width));
    const std::size_t w = static_cast<std::size_t>(*width);
    if (auto ok = c.need(std::uint64_t(face_count) * 4 * w); !ok) return tl::unexpected(ok.error());
    std::vector<MeshFace3dm> faces(static_cast<std::size_t>(face_count));
    const std::uint8_t* p = c.data.data() + c.pos;
    for (MeshFace3dm& f : faces) {
        for (std::int32_t& index : f) {
            if (w == 1) {
                // Widths 1 and 2 are unsigned, so 0xFF is 255. Width 4 can come out negative, and
                // finish_3dm_mesh drops such faces.
                index = p[0];
            } else if (w == 2) {
                index = std::int32_t{p[0]} | std::int32_t{p[1]} << 8;
            } else {
                index = static_cast<std::int32_t>(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                                  std::uint32_t{p[2]} << 16 |
                                                  std::uint32_t{p[3]} << 24);
            }
            p += w;
        }
    }
    c.pos += faces.size() * 4 * w;
    return faces;
}

// Each array brings its own count, so normals and uvs may differ in length from the vertices.
Read3dm<MeshArrays3dm> read_3dm_mesh_arrays_v1(Cursor3dm& c) {
    TRY_3DM(vertices, read_float_array(c, 3));
    TRY_3DM(normals, read_float_array(c, 3));
    TRY_3DM(uvs, read_float_array(c, 2));
    return MeshArrays3dm{to_vec3(*vertices), to_vec3(*normals), to_point2(*uvs)};
}

Read3dm<MeshArrays3dm> read_3dm_mesh_arrays_v3(Cursor3dm& c, std::int32_t vertex_count) {
    TRY_3DM(vertices, read_packed_floats(c, vertex_count, 3));
    TRY_3DM(normals, read_packed_floats(c, vertex_count, 3));
    TRY_3DM(uvs, read_packed_floats(c, vertex_count, 2));
    // Two more packed arrays follow and are read only to move the cursor past them.
    for (int k = 0; k < 2; ++k) {
        TRY_3DM(size, c.read_i32());
        if (*size != 0) {
            // A negative size is as far past any stream as sizes go.
            TRY_3DM(dropped, c.read_packed_buffer(static_cast<std::uint32_t>(*size)));
        }
    }
    return MeshArrays3dm{to_vec3(*vertices), to_vec3(*normals), to_point2(*uvs)};
}

Mesh finish_3dm_mesh(MeshArrays3dm arrays, const std::vector<MeshFace3dm>& faces) {
    Mesh mesh;
    // The count and both comparisons are taken before the moves below empty the arrays.
    const std::size_t n = arrays.vertices.size();
    const bool keep_normals = arrays.normals.size() == n;
    const bool keep_uvs = arrays.uvs.size() == n;
    mesh.positions = std::move(arrays.vertices);
    if (keep_normals) mesh.normals = std::move(arrays.normals);
    mesh.uvs = keep_uvs ? std::move(arrays.uvs) : std::vector<Point2>(n, Point2{0, 0});
    mesh.indices.reserve(faces.size() * 6);
    for (const MeshFace3dm& f : faces) {
        bool inside = true;
        // As unsigned, -1 becomes 4294967295, so one comparison catches negative and too large
        // indices alike. One bad index drops the whole face.
        for (const std::int32_t i : f) inside = inside && static_cast<std::uint32_t>(i) < n;
        if (!inside) continue;
        const auto u = [](std::int32_t i) { return static_cast<std::uint32_t>(i); };
        mesh_push_triangle(mesh, u(f[0]), u(f[1]), u(f[2]));
        // A triangle is a face whose last index repeats: (5,6,7,7) gives one triangle, (5,6,7,8)
        // gives 5,6,7 and 5,7,8.
        if (f[2] != f[3]) mesh_push_triangle(mesh, u(f[0]), u(f[2]), u(f[3]));
    }
    // Has to follow the loop, since the normals are computed from the triangles.
    if (!keep_normals && n > 0) mesh_compute_normals(mesh);
    return mesh;
}

std::size_t drop_3dm_non_finite_vertices(Mesh& mesh) {
    const std::size_t n = mesh.positions.size();
    constexpr std::uint32_t kGone = 0xFFFFFFFFu;
    // Old index to new: with vertex 1 of four dropped, the table reads 0, kGone, 1, 2.
    std::vector<std::uint32_t> remap(n, kGone);
    std::uint32_t kept = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (is_finite(mesh.positions[i])) remap[i] = kept++;
    const std::size_t dropped = n - kept;
    if (dropped == 0) return 0;
    const auto compact = [&](auto& list) {
        // A list without one entry per vertex, such as empty colors, is left alone. Moving in
        // place works because a new index is never above its old one, so no entry is overwritten
        // before it is read.
        if (list.size() != n) return;
        for (std::size_t i = 0; i < n; ++i)
            if (remap[i] != kGone) list[remap[i]] = list[i];
        list.resize(kept);
    };
    compact(mesh.positions);
    compact(mesh.normals);
    compact(mesh.uvs);
    compact(mesh.colors);
    std::size_t out = 0;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const std::uint32_t a = mesh.indices[t], b = mesh.indices[t + 1], c = mesh.indices[t + 2];
        // The range test must precede the lookups in remap.
        if (a >= n || b >= n || c >= n) continue;
        if (remap[a] == kGone || remap[b] == kGone || remap[c] == kGone) continue;
        mesh.indices[out++] = remap[a];
        mesh.indices[out++] = remap[b];
        mesh.indices[out++] = remap[c];
    }
    mesh.indices.resize(out);
    bool normals_finite = true;
    // A normal computed from a dropped vertex may be non-finite itself; one such normal has all of
    // them computed again.
    for (const Vec3& v : mesh.normals) normals_finite = normals_finite && is_finite(v);
    if (!normals_finite) {
        mesh.normals.clear();
        if (kept > 0) mesh_compute_normals(mesh);
    }
    return dropped;
}

Read3dm<std::variant<InstanceRef3dm, const char*>> read_3dm_instance_ref(Cursor3dm c) {
    using Result = std::variant<InstanceRef3dm, const char*>;
    TRY_3DM(version, c.read_u8());
    // The high four bits are the major version: 0x10 gives 1. Another major comes back as a value,
    // not an error, so the caller can keep the object as unsupported.
    if ((*version >> 4) != 1) return Result{"instance"};
    InstanceRef3dm ref;
    TRY_3DM(id, c.read_uuid());
    ref.definition_id = *id;
    for (double& v : ref.transform) {
        TRY_3DM(value, c.read_f64());
        v = *value;
    }
    return Result{ref};
}

}  // namespace quillmont::rhino3dm
