/*
 * Turns triangle meshes into Wavefront OBJ text and a matching MTL text. A builder starts with the
 * header in both texts; write_obj_text then appends one object at a time and moves the index bases
 * past the vertices it wrote, so the calls on one builder must run in sequence. finish_obj
 * consumes the builder and adds the library line, which is decided only once the meshes are in.
 * save_scene_obj drives this over a scene's placements and save_scene_obj_files puts the texts on
 * disk, while write_mesh_obj sends one mesh's text straight to a sink.
 */
#include "quillmont-obj/obj_writer.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "quillmont-platform/unicode_space.hpp"
#include "quillmont-platform/utf8_step.hpp"
#include "quillmont/number_text.hpp"
#include "quillmont/utf8.hpp"

namespace quillmont {

namespace obj_detail {

// Must agree with the key's equality: it reads the same colour bits and the same name, so equal
// keys hash alike.
std::size_t MaterialKeyHash::operator()(const MaterialKey& key) const {
    std::size_t h = 0x9E3779B97F4A7C15ull;
    for (const std::uint32_t bits : key.color_bits) {
        h = (h ^ bits) * 0x100000001B3ull;
    }
    if (key.name) {
        // The + 1 lets a name whose own hash is 0 still change h, which an absent name leaves
        // alone.
        h ^= std::hash<std::string>{}(*key.name) + 1;
    }
    return h;
}

// finish_obj cuts exactly this many bytes off the front of the OBJ text, so a builder's text must
// begin with it.
constexpr std::string_view kHeader = "# quillmont-obj\n";

// Controls and white space end a name's word.
bool is_separator(char32_t c) {
    // Line breaks fall under the controls, so a name can never end its own line and begin another
    // statement.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || is_unicode_space(c);
}

// Brings its own leading blank, so keywords such as "vn" are written without a trailing one.
void append_number(std::string& out, double v) {
    out += ' ';
    append_shortest_decimal(out, v);
}

void append_index(std::string& out, std::uint64_t v) {
    // The largest 64-bit value has 20 digits, so to_chars cannot run out of room and its error
    // code needs no check.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, result.ptr);
}

}  // namespace obj_detail

// A separator is only remembered; its "_" is written when a later visible character arrives, which
// is how trailing runs vanish. In "  Part  7\t" the leading blanks find out empty and set nothing,
// the middle two set the flag once, "7" writes "_7", and the tab's flag is never used: "Part_7".
std::string sanitize_obj_name(std::string_view text) {
    std::string out;
    bool pending_separator = false;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = utf8_step(text, i);
        const char32_t c = step.code_point == Utf8Step::kIllFormed ? kReplacement : step.code_point;
        if (obj_detail::is_separator(c)) {
            pending_separator = !out.empty();
        } else {
            if (pending_separator) {
                out += '_';
                pending_separator = false;
            }
            // An ill-formed step is replaced by kReplacement while well-formed characters are
            // copied byte for byte.
            if (step.code_point == Utf8Step::kIllFormed) {
                append_utf8(out, kReplacement);
            } else {
                out.append(text.substr(i, step.length));
            }
        }
        i += step.length;
    }
    return out.empty() ? std::string("_") : out;
}

ObjBuilder new_obj_builder(bool reverse_winding) {
    ObjBuilder builder;
    builder.obj_text = std::string(obj_detail::kHeader);
    builder.mtl_text = std::string(obj_detail::kHeader);
    builder.reverse_winding = reverse_winding;
    return builder;
}

namespace obj_detail {
namespace {

// The triangles whose corners all name a position.
std::vector<std::array<std::uint32_t, 3>> whole_triangles(const Mesh& mesh) {
    const std::size_t n = mesh.positions.size();
    std::vector<std::array<std::uint32_t, 3>> triangles;
    // Writing the bound as i + 3 avoids an unsigned underflow on short lists and leaves a partial
    // last triple unread. With 4 positions and indices 0 1 2 0 4 1 2, the first triple is kept,
    // the second falls out because 4 is not below 4, and the last 2 is ignored.
    for (std::size_t i = 0; i + 3 <= mesh.indices.size(); i += 3) {
        const std::array<std::uint32_t, 3> t{mesh.indices[i], mesh.indices[i + 1], mesh.indices[i + 2]};
        if (t[0] < n && t[1] < n && t[2] < n) {
            triangles.push_back(t);
        }
    }
    return triangles;
}

// The material's name, its definition appended to the material text the first time a colour
// and name are met.
const std::string& material_name(ObjBuilder& builder, const ObjMaterial& material) {
    // Keyed by bits, a NaN channel still equals itself, so such a colour is found again rather
    // than defined anew on each use.
    MaterialKey key{{std::bit_cast<std::uint32_t>(material.color.r),
                     std::bit_cast<std::uint32_t>(material.color.g),
                     std::bit_cast<std::uint32_t>(material.color.b),
                     std::bit_cast<std::uint32_t>(material.color.a)},
                    material.name};
    auto found = builder.materials.find(key);
    if (found == builder.materials.end()) {
        // Appended rather than "m" + text: GCC 12 warns falsely about that form at -O2.
        std::string name;
        if (material.name) {
            name = sanitize_obj_name(*material.name);
        } else {
            name = "m";
            // The number is the map's size before the insertion, so the first material is m0.
            // Named materials count as well: after one of those, the first unnamed one is m1.
            name += std::to_string(builder.materials.size());
        }
        std::string& mtl = builder.mtl_text;
        mtl += "newmtl " + name + "\nKa 0 0 0\nKd";
        // Kept as float: passing through append_number would widen to double and print the extra
        // digits of a value like 0.1f.
        for (const float c : {material.color.r, material.color.g, material.color.b}) {
            mtl += ' ';
            append_shortest_decimal(mtl, c);
        }
        mtl += "\nd ";
        append_shortest_decimal(mtl, material.color.a);
        mtl += "\nillum 2\n";
        found = builder.materials.emplace(std::move(key), std::move(name)).first;
    }
    // References to unordered_map elements survive rehashing, so this one outlasts later
    // insertions into the same builder.
    return found->second;
}

// The "v" lines, placed by m, with the vertex colours when every position has one.
void append_positions(std::string& out, const Mesh& mesh, const Transform& m) {
    const std::size_t n = mesh.positions.size();
    // A colour list of another length is left out whole, since its entries could not be paired
    // with the positions.
    const bool colors = mesh.colors.size() == n;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3& p = mesh.positions[i];
        out += 'v';
        // m.x, m.y and m.z are the images of the axes, so each output coordinate takes one
        // component from all three, plus the origin. With z = (0, 0, 2) and origin (10, 0, 0), the
        // point (0.5, 0.5, 1) becomes (10.5, 0.5, 2).
        append_number(out, m.x.x * p.x + m.y.x * p.y + m.z.x * p.z + m.origin.x);
        append_number(out, m.x.y * p.x + m.y.y * p.y + m.z.y * p.z + m.origin.y);
        append_number(out, m.x.z * p.x + m.y.z * p.y + m.z.z * p.z + m.origin.z);
        if (colors) {
            for (const float c : {mesh.colors[i].r, mesh.colors[i].g, mesh.colors[i].b}) {
                out += ' ';
                append_shortest_decimal(out, c);
            }
        }
        out += '\n';
    }
}

// The "vn" lines: the normals turned by m and made unit again.
void append_normals(std::string& out, const Mesh& mesh, const Transform& m) {
    for (const Vec3& v : mesh.normals) {
        // The origin is left out because a direction does not move with a translation.
        Vec3 w{m.x.x * v.x + m.y.x * v.y + m.z.x * v.z, m.x.y * v.x + m.y.y * v.y + m.z.y * v.z,
               m.x.z * v.x + m.y.z * v.y + m.z.z * v.z};
        const double length = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
        // A zero or NaN length fails the test and gives the zero vector instead of a division by
        // it. The line is still written, because faces count normals by vertex position and a gap
        // would shift the later ones.
        w = length > 1e-30 ? Vec3{w.x / length, w.y / length, w.z / length} : Vec3{};
        out += "vn";
        append_number(out, w.x);
        append_number(out, w.y);
        append_number(out, w.z);
        out += '\n';
    }
}

// The "f" lines, numbered from the builder's bases, wound the other way when flip says so.
void append_faces(std::string& out, const ObjBuilder& builder,
                  const std::vector<std::array<std::uint32_t, 3>>& triangles, bool flip,
                  bool texcoords, bool normals) {
    for (const auto& t : triangles) {
        out += 'f';
        // Swapping the last two corners reverses the winding and keeps the first corner: 1 2 3
        // becomes 1 3 2.
        for (const std::uint32_t corner : {t[0], flip ? t[2] : t[1], flip ? t[1] : t[2]}) {
            out += ' ';
            // OBJ indices start at 1 and run through the whole file. After a mesh of 4 positions,
            // corner 0 of the next one is 4 + 0 + 1 = 5.
            append_index(out, builder.vertex_base + corner + 1);
            if (texcoords) {
                out += '/';
                append_index(out, builder.texcoord_base + corner + 1);
            }
            if (normals) {
                // The double slash leaves the texture slot empty; with a single one the normal's
                // index would be read as a texture index.
                out += texcoords ? "/" : "//";
                append_index(out, builder.normal_base + corner + 1);
            }
        }
        out += '\n';
    }
}

}  // namespace
}  // namespace obj_detail

void write_obj_text(ObjBuilder& builder, std::string_view name, const Mesh& mesh,
                    const Transform& m, const std::optional<ObjMaterial>& material) {
    const std::size_t n = mesh.positions.size();
    const std::vector<std::array<std::uint32_t, 3>> triangles = obj_detail::whole_triangles(mesh);
    // Has to come before the first append and before material_name, which would otherwise define a
    // material for an object that is never written.
    if (triangles.empty()) {
        return;
    }
    std::string& out = builder.obj_text;
    // Typical line lengths, so that a large mesh's text is not copied on every doubling.
    out.reserve(out.size() + n * 48 + triangles.size() * 32);
    out += "o ";
    out += sanitize_obj_name(name);
    out += '\n';
    if (material) {
        out += "usemtl " + obj_detail::material_name(builder, *material) + "\n";
        builder.uses_materials = true;
    }
    obj_detail::append_positions(out, mesh, m);
    // One corner index serves positions, uvs and normals alike, so an attribute is used only when
    // it has exactly one entry per position.
    const bool texcoords = mesh.uvs.size() == n;
    if (texcoords) {
        for (const Point2& uv : mesh.uvs) {
            out += "vt";
            obj_detail::append_number(out, uv.x);
            obj_detail::append_number(out, uv.y);
            out += '\n';
        }
    }
    const bool normals = mesh.normals.size() == n;
    if (normals) obj_detail::append_normals(out, mesh, m);
    // Two reversals cancel out: a mirroring transform under reverse_winding keeps the mesh's own
    // corner order.
    const bool flip = transform_mirrors(m) != builder.reverse_winding;
    obj_detail::append_faces(out, builder, triangles, flip, texcoords, normals);
    // The bases move only after append_faces has read them, and each by what was really written. A
    // mesh of 4 with uvs followed by one of 3 without leaves vertex_base at 7 and texcoord_base at
    // 4.
    builder.vertex_base += n;
    if (texcoords) builder.texcoord_base += n;
    if (normals) builder.normal_base += n;
    builder.faces_written += triangles.size();
}

ObjTexts finish_obj(ObjBuilder builder, std::string_view stem) {
    ObjTexts texts;
    if (builder.uses_materials) {
        // The library line goes between the header and the first object, so it stands ahead of
        // every usemtl line.
        texts.obj = std::string(obj_detail::kHeader) + "mtllib " + sanitize_obj_name(stem) + ".mtl\n" +
                    builder.obj_text.substr(obj_detail::kHeader.size());
    } else {
        texts.obj = std::move(builder.obj_text);
    }
    texts.mtl = std::move(builder.mtl_text);
    return texts;
}

ObjTexts save_scene_obj(const Scene& scene, std::string_view stem, bool reverse_winding) {
    ObjBuilder builder = new_obj_builder(reverse_winding);
    // An index past the node list counts as having no colour, so placements need no check
    // beforehand.
    const auto first_color = [&](std::uint64_t node) -> std::optional<Rgba> {
        if (node < scene.nodes.size() && !scene.nodes[node].colors.empty()) {
            return scene.nodes[node].colors.front();
        }
        return std::nullopt;
    };
    for (const ScenePlacement& placement : scene_placements(scene)) {
        const Mesh* mesh = scene.source ? scene.source->mesh(placement.geometry) : nullptr;
        if (mesh == nullptr) {
            continue;
        }
        std::optional<Rgba> color = first_color(placement.select);
        if (!color) {
            color = first_color(placement.geometry);
        }
        std::optional<ObjMaterial> material;
        if (color) {
            material = ObjMaterial{std::nullopt, *color};
        }
        // An index past the node list gives an empty name, which is written as "_".
        const std::string_view name =
            placement.select < scene.nodes.size() ? std::string_view(scene.nodes[placement.select].name) : "";
        write_obj_text(builder, name, *mesh, placement.transform, material);
    }
    return finish_obj(std::move(builder), stem);
}

tl::expected<void, CoreError> save_scene_obj_files(const Scene& scene, const std::string& path,
                                                   bool reverse_winding) {
    const std::filesystem::path target(path);
    const std::string raw_stem = target.stem().string();
    // The stem ends up inside the OBJ text, so one that is empty or not valid UTF-8 is replaced by
    // a fixed word.
    const std::string stem = !raw_stem.empty() && is_valid_utf8(raw_stem) ? raw_stem : "materials";
    const ObjTexts texts = save_scene_obj(scene, stem, reverse_winding);
    const auto bytes = [](const std::string& text) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    // The OBJ goes first; when it fails, the library is not attempted.
    if (auto written = write_bytes_replacing(path, bytes(texts.obj)); !written) {
        return written;
    }
    // ObjTexts carries no flag, so the text is searched. Names hold no line breaks and follow "o "
    // or "usemtl ", so none can pass for this line.
    const bool names_library = texts.obj.starts_with("mtllib ") || texts.obj.find("\nmtllib ") != std::string::npos;
    if (!names_library) {
        return {};
    }
    // The "mtllib" line carries the sanitized stem, so the library file takes that name too:
    // a reader then finds the file the line names, even when the stem held blanks.
    const std::string library = (target.parent_path() / (sanitize_obj_name(stem) + ".mtl")).string();
    if (auto written = write_bytes_replacing(library, bytes(texts.mtl)); !written) {
        // The error is rebuilt to carry the path the caller gave instead of the library's.
        // std::get throws if the error is of a kind other than WriteError.
        return tl::unexpected(write_error(std::get<CoreError::WriteError>(written.error().kind).error, path));
    }
    return {};
}

tl::expected<void, CoreError> ObjWriter::write_mesh(const Mesh& mesh, ByteSink& sink) const {
    return write_mesh_obj(*this, mesh, sink);
}

// Skips finish_obj, which is enough here: without a material no library line is due. A mesh
// without a whole triangle yields the header alone.
tl::expected<void, CoreError> write_mesh_obj(const ObjWriter&, const Mesh& mesh, ByteSink& sink) {
    ObjBuilder builder = new_obj_builder(false);
    write_obj_text(builder, "mesh", mesh, Transform::identity(), std::nullopt);
    if (const auto error = sink.write_text(builder.obj_text)) {
        return tl::unexpected(write_error(error));
    }
    return {};
}

}  // namespace quillmont
