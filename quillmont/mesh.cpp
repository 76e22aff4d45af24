/*
 * Builds, joins, reorients, transforms and measures indexed triangle meshes. Vertices live in
 * parallel lists and triangles are triples of indices into them, so adding vertices goes through
 * one room check before any list grows, and joining meshes shifts the incoming indices. Operations
 * that change which way triangles face swap the second and third index of a triple. The edge
 * balance and the search for equal positions use hashing to stay near linear time, the first on
 * indices alone, the second on the bits of the coordinates.
 */
#include "quillmont/mesh.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "quillmont/fault.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont {

namespace {

// Integer division leaves out a trailing partial triple: 7 indices make 2 triangles. Loops bounded
// by this count can read 3 * t + 2 without passing the end.
std::size_t whole_triangles(const Mesh& mesh) { return mesh.indices.size() / 3; }

// The position of corner index i, or an internal fault when i breaks the invariant.
const Vec3& corner(const Mesh& mesh, std::uint32_t i) {
    if (i >= mesh.positions.size()) {
        throw InternalFault("mesh index " + std::to_string(i) + " is not below the " +
                            std::to_string(mesh.positions.size()) + " positions");
    }
    return mesh.positions[i];
}

// Checked against the normals' own count, so a mesh without normals throws here at its first
// triangle rather than being read out of bounds.
const Vec3& normal_at(const Mesh& mesh, std::uint32_t i) {
    if (i >= mesh.normals.size()) {
        throw InternalFault("mesh index " + std::to_string(i) + " is not below the " +
                            std::to_string(mesh.normals.size()) + " normals");
    }
    return mesh.normals[i];
}

}  // namespace

void mesh_check_vertex_room(std::size_t count, std::size_t added) {
    // Written as a subtraction so that no sum can overflow; the first test keeps that subtraction
    // from wrapping. With count at 4294967290, adding 5 passes and adding 6 throws.
    if (count > kMeshMaxVertices || added > kMeshMaxVertices - count) {
        throw InternalFault("a mesh of " + std::to_string(count) + " vertices cannot take " +
                            std::to_string(added) +
                            " more: its u32 indices address fewer than 2^32 vertices");
    }
}

std::uint32_t mesh_push_vertex(Mesh& mesh, const Vec3& position, const Vec3& normal, double u,
                               double v) {
    // The size before the push is the new vertex's index. The room check comes ahead of the
    // pushes, so a refusal leaves the lists as they were.
    const std::size_t index = mesh.positions.size();
    mesh_check_vertex_room(index, 1);
    mesh.positions.push_back(position);
    mesh.normals.push_back(normal);
    mesh.uvs.push_back({u, v});
    return static_cast<std::uint32_t>(index);
}

void mesh_push_triangle(Mesh& mesh, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    mesh.indices.insert(mesh.indices.end(), {a, b, c});
}

bool mesh_push_facet(Mesh& mesh, const Vec3& p0, const Vec3& p1, const Vec3& p2) {
    const Vec3 g = cross(p1 - p0, p2 - p0);
    const double len = length(g);
    // Negated rather than written as <=, so that a NaN length is rejected too.
    if (!(len > kNormalizeEpsilon)) return false;
    const std::size_t k = mesh.positions.size();
    mesh_check_vertex_room(k, 3);
    const Vec3 n = g / len;
    mesh.positions.insert(mesh.positions.end(), {p0, p1, p2});
    mesh.normals.insert(mesh.normals.end(), {n, n, n});
    const auto k32 = static_cast<std::uint32_t>(k);
    mesh_push_triangle(mesh, k32, k32 + 1, k32 + 2);
    return true;
}

void mesh_append_colors(std::vector<Rgba>& colors, std::size_t before,
                        const std::vector<Rgba>& other, std::size_t added) {
    if (colors.empty() && other.empty()) return;
    // Brings the list to exactly one colour per earlier vertex, so the part's colours start at its
    // first vertex. With 4 uncoloured vertices before and a part with 2 colours, the result is 4
    // whites and then those 2.
    colors.resize(before, kWhite);
    if (!other.empty()) {
        // This reads other while colors grows, so the two must be different lists; mesh_append
        // sees to that with its copy.
        colors.insert(colors.end(), other.begin(), other.end());
    } else {
        colors.resize(before + added, kWhite);
    }
}

void mesh_append(Mesh& mesh, const Mesh& other_in) {
    // Appending a mesh to itself reads the lists it grows: work from a copy then.
    Mesh copy;
    if (&mesh == &other_in) copy = other_in;
    const Mesh& other = &mesh == &other_in ? copy : other_in;

    // Taken before the lists grow, because it is both where the new colours begin and the shift
    // for the new indices: appended to 4 vertices, a triangle (0, 1, 2) becomes (4, 5, 6).
    const std::size_t n = mesh.positions.size();
    mesh_check_vertex_room(n, other.positions.size());
    mesh.positions.insert(mesh.positions.end(), other.positions.begin(), other.positions.end());
    mesh.normals.insert(mesh.normals.end(), other.normals.begin(), other.normals.end());
    mesh.uvs.insert(mesh.uvs.end(), other.uvs.begin(), other.uvs.end());

    mesh_append_colors(mesh.colors, n, other.colors, other.positions.size());
    if (!other.uvs.empty()) mesh.uv_tag = other.uv_tag;

    const auto offset = static_cast<std::uint32_t>(n);
    // Room grows by doubling, as the inserts above do: a mesh built from many appends copies
    // its indices a few times rather than once per append.
    const std::size_t first = mesh.indices.size();
    const std::size_t need = first + other.indices.size();
    // With a capacity of 12 and a need of 15, room is made for 24; need itself wins when one
    // append more than doubles the list.
    if (need > mesh.indices.capacity())
        mesh.indices.reserve(std::max(need, 2 * mesh.indices.capacity()));
    mesh.indices.resize(need);
    // Taken after the resize, which may move the storage.
    std::uint32_t* out = mesh.indices.data() + first;
    for (const std::uint32_t i : other.indices) *out++ = i + offset;
}

void mesh_flip(Mesh& mesh) {
    for (std::size_t t = 0, count = whole_triangles(mesh); t < count; ++t) {
        // Keeps the first corner and reverses the winding: (0, 1, 2) becomes (0, 2, 1).
        std::swap(mesh.indices[3 * t + 1], mesh.indices[3 * t + 2]);
    }
    // Unary minus flips the sign bit, so a zero component becomes −0 and back again.
    for (Vec3& n : mesh.normals) n = {-n.x, -n.y, -n.z};
}

// Compares the winding with the stored normals and changes only the indices. With three normals of
// (0, 0, 1) and corners (0,0,0), (0,1,0), (1,0,0), the cross product is (0, 0, -1) and the dot
// product -3, so the triangle is reversed.
void mesh_orient_by_normals(Mesh& mesh) {
    for (std::size_t t = 0, count = whole_triangles(mesh); t < count; ++t) {
        const std::uint32_t a = mesh.indices[3 * t];
        const std::uint32_t b = mesh.indices[3 * t + 1];
        const std::uint32_t c = mesh.indices[3 * t + 2];
        const Vec3 s = normal_at(mesh, a) + normal_at(mesh, b) + normal_at(mesh, c);
        const Vec3& pa = corner(mesh, a);
        const Vec3 g = cross(corner(mesh, b) - pa, corner(mesh, c) - pa);
        if (dot(s, g) < 0.0) std::swap(mesh.indices[3 * t + 1], mesh.indices[3 * t + 2]);
    }
}

void mesh_compute_normals(Mesh& mesh) {
    // Summed in a separate list, so the old normals remain if a bad index throws. It is as long as
    // the positions, so the corner checks below also cover the writes into it.
    std::vector<Vec3> normals(mesh.positions.size(), Vec3{0.0, 0.0, 0.0});
    for (std::size_t t = 0, count = whole_triangles(mesh); t < count; ++t) {
        const std::uint32_t a = mesh.indices[3 * t];
        const std::uint32_t b = mesh.indices[3 * t + 1];
        const std::uint32_t c = mesh.indices[3 * t + 2];
        const Vec3& pa = corner(mesh, a);
        // Not normalised: each triangle counts in proportion to its area.
        const Vec3 g = cross(corner(mesh, b) - pa, corner(mesh, c) - pa);
        normals[a] += g;
        normals[b] += g;
        normals[c] += g;
    }
    for (Vec3& n : normals) n = normalize_or(n);
    mesh.normals = std::move(normals);
}

// Looks at indices only: a triangle whose corners have different indices but equal positions is
// kept. A trailing partial triple is not carried over.
void mesh_drop_degenerate(Mesh& mesh) {
    std::vector<std::uint32_t> kept;
    kept.reserve(mesh.indices.size());
    for (std::size_t t = 0, count = whole_triangles(mesh); t < count; ++t) {
        const std::uint32_t a = mesh.indices[3 * t];
        const std::uint32_t b = mesh.indices[3 * t + 1];
        const std::uint32_t c = mesh.indices[3 * t + 2];
        if (a != b && b != c && a != c) kept.insert(kept.end(), {a, b, c});
    }
    mesh.indices = std::move(kept);
}

void mesh_transform(Mesh& mesh, const Transform& t) {
    // Summed as ((x·p.x + y·p.y) + z·p.z) + origin, the order every point map of the B-rep
    // transforms uses, so that meshes and bodies placed by one transform agree bit for bit.
    for (Vec3& p : mesh.positions) p = ((t.x * p.x + t.y * p.y) + t.z * p.z) + t.origin;
    for (Vec3& n : mesh.normals) n = transform_normal(t, n).value_or(Vec3{0.0, 0.0, 1.0});
    // A negative determinant means the transform mirrors, which turns the winding round against
    // the transformed normals; the swap restores their agreement.
    if (transform_determinant(t) < 0.0) {
        for (std::size_t i = 0, count = whole_triangles(mesh); i < count; ++i) {
            std::swap(mesh.indices[3 * i + 1], mesh.indices[3 * i + 2]);
        }
    }
}

std::array<Vec3, 3> mesh_triangle(const Mesh& mesh, std::size_t t) {
    if (t >= whole_triangles(mesh)) {
        throw InternalFault("mesh triangle " + std::to_string(t) + " is beyond the " +
                            std::to_string(whole_triangles(mesh)) + " triangles");
    }
    return {corner(mesh, mesh.indices[3 * t]), corner(mesh, mesh.indices[3 * t + 1]),
            corner(mesh, mesh.indices[3 * t + 2])};
}

// Adds up the signed volumes of the tetrahedra spanned by each triangle and one reference point.
// Parts outside the body cancel between triangles facing opposite ways, which holds only for a
// closed mesh. Seen from the origin, the triangle (1,0,0), (0,1,0), (0,0,1) contributes 1/6, and
// the reversed one -1/6.
double mesh_volume(const Mesh& mesh) {
    if (mesh.indices.size() < 3) return 0.0;
    constexpr double inf = std::numeric_limits<double>::infinity();
    Vec3 lo{inf, inf, inf};
    Vec3 hi{-inf, -inf, -inf};
    for (const Vec3& p : mesh.positions) {
        lo = {min_num(lo.x, p.x), min_num(lo.y, p.y), min_num(lo.z, p.z)};
        hi = {max_num(hi.x, p.x), max_num(hi.y, p.y), max_num(hi.z, p.z)};
    }
    // Any reference point gives the same volume for a closed mesh; the box centre keeps the
    // terms small.
    const Vec3 c = (lo + hi) * 0.5;
    double sum = 0.0;
    for (std::size_t t = 0, count = whole_triangles(mesh); t < count; ++t) {
        const Vec3 a = corner(mesh, mesh.indices[3 * t]) - c;
        const Vec3 b = corner(mesh, mesh.indices[3 * t + 1]) - c;
        const Vec3 d = corner(mesh, mesh.indices[3 * t + 2]) - c;
        sum += dot(a, cross(b, d)) / 6.0;
    }
    return sum;
}

std::uint64_t mesh_is_closed_oriented(const Mesh& mesh) {
    const std::size_t count = whole_triangles(mesh);
    std::vector<std::uint64_t> keys;
    std::vector<std::int64_t> balance;
    // In a closed mesh two triangles share each edge, giving 3/2 edges per triangle: a
    // tetrahedron's 4 triangles have 6 edges and get room for 7.
    keys.reserve(count * 3 / 2 + 1);
    balance.reserve(count * 3 / 2 + 1);
    detail::IdTable table(count * 3 / 2 + 1);
    auto use = [&](std::uint32_t from, std::uint32_t to) {
        // The smaller index goes in the high half, so both directions of an edge share one key: 2
        // to 5 and 5 to 2 both give (2 << 32) | 5. The first adds 1 to the balance and the second
        // takes 1 away.
        const std::uint64_t key = (static_cast<std::uint64_t>(std::min(from, to)) << 32) |
                                  std::max(from, to);
        const std::uint64_t h = detail::hash_word(key);
        std::uint32_t id = table.find(h, [&](std::uint32_t e) { return keys[e] == key; });
        if (id == detail::IdTable::kNone) {
            // The id handed to the table is the slot the key is about to take, so keys and balance
            // must grow together, right after this.
            table.insert(h, keys.size());
            id = static_cast<std::uint32_t>(keys.size());
            keys.push_back(key);
            balance.push_back(0);
        }
        balance[id] += from < to ? 1 : -1;
    };
    for (std::size_t t = 0; t < count; ++t) {
        const std::uint32_t a = mesh.indices[3 * t];
        const std::uint32_t b = mesh.indices[3 * t + 1];
        const std::uint32_t c = mesh.indices[3 * t + 2];
        use(a, b);
        use(b, c);
        use(c, a);
    }
    // Only the net count matters: an edge used twice each way balances, while a border edge or one
    // used twice the same way does not.
    return static_cast<std::uint64_t>(
        std::count_if(balance.begin(), balance.end(), [](std::int64_t b) { return b != 0; }));
}

std::vector<std::uint32_t> mesh_first_same_position(std::span<const Vec3> positions) {
    mesh_check_vertex_room(positions.size(), 0);
    // Marks the end of a chain. It cannot be a vertex index, since the room check caps the count
    // at this value and the largest index is one below it.
    constexpr std::uint32_t kEnd = std::numeric_limits<std::uint32_t>::max();
    const std::size_t n = positions.size();
    const std::uint64_t seed = detail::hash_seed();
    // Comparing bits keeps 0 and -0 apart and lets a NaN match another with the same bits, which
    // comparing the numbers would not do.
    const auto bits = [&positions](std::size_t v) {
        const Vec3& p = positions[v];
        return std::array<std::uint64_t, 3>{std::bit_cast<std::uint64_t>(p.x),
                                            std::bit_cast<std::uint64_t>(p.y),
                                            std::bit_cast<std::uint64_t>(p.z)};
    };
    // The first vertices are chained by a seeded hash of their bits, about two to a bucket. Each
    // keeps the next of its chain in its own entry of the result until the end, so that the
    // working memory is the buckets and a bit per vertex.
    const std::size_t buckets = std::bit_ceil(std::max<std::size_t>(n / 2, 1));
    std::vector<std::uint32_t> head(buckets, kEnd);
    std::vector<bool> is_first(n, false);
    std::vector<std::uint32_t> first(n);
    for (std::size_t v = 0; v < n; ++v) {
        const std::array<std::uint64_t, 3> b = bits(v);
        const std::size_t h =
            detail::mix64(detail::mix64(detail::hash_u64(b[0], seed) ^ b[1]) ^ b[2]) &
            (buckets - 1);
        std::uint32_t r = head[h];
        while (r != kEnd && bits(r) != b) r = first[r];
        // No earlier vertex matches, so this one goes to the front of its chain, its entry holding
        // the former head. Copies are never chained, so a match is the first vertex with those
        // bits.
        if (r == kEnd) {
            first[v] = head[h];
            head[h] = static_cast<std::uint32_t>(v);
            is_first[v] = true;
        } else {
            first[v] = r;
        }
    }
    // Chain links can be overwritten only now that no lookup needs them. For positions A, B, A the
    // result is 0, 1, 0.
    for (std::size_t v = 0; v < n; ++v) {
        if (is_first[v]) first[v] = static_cast<std::uint32_t>(v);
    }
    return first;
}

}  // namespace quillmont
