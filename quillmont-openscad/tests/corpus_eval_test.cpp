// Every corpus source that the reference reader renders (tests/data/openscad-2021-geometry.tsv,
// made by tools/make_reference_geometry.sh) is run and built here and held against its figures:
// volume within 0.5%, bounds within a chord of the largest extent, the same number of shells,
// and the same ECHO lines. The files that differ are listed with the cause.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "quillmont-csg/bsp.hpp"
#include "quillmont-openscad/scene/reader.hpp"

namespace corpus_eval_test {

namespace fs = std::filesystem;
using namespace quillmont;
using namespace quillmont::openscad;

// SHA-1 of the ECHO lines, as the fixture script writes it.
std::string sha1_hex(const std::string& text) {
    // The message is padded to whole 64-byte blocks, each block is mixed into these five words,
    // and the words are printed in hex. They are unsigned, so sums wrap modulo 2^32 as SHA-1
    // requires.
    std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::string m = text;
    // Counted in bits from the unpadded text, because m grows from here on and the trailer must
    // state the original length. The seven characters of "ECHO: 1" give 56.
    const std::uint64_t bits = static_cast<std::uint64_t>(text.size()) * 8;
    // The marker byte is added whatever the length, then zeros up to 56 modulo 64, which leaves
    // eight bytes for the bit count. Seven bytes become 8, then 56, then 64, a single block. A
    // text of 56 bytes stands at 57 after the marker, so its zeros run on to 120 and it takes two
    // blocks.
    m += static_cast<char>(0x80);
    while (m.size() % 64 != 56) m += '\0';
    // The count is written with its most significant byte first, the shift going from 56 down to
    // 0, so the digest does not depend on the byte order of the machine.
    for (int i = 7; i >= 0; --i) m += static_cast<char>((bits >> (8 * i)) & 0xFF);
    // Holds for n from 1 to 31; the calls below use 1, 5 and 30. With n at 0 the right shift would
    // be by the full 32 bits, which is undefined.
    const auto rol = [](std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
    // After the padding the size is a multiple of 64, so each pass reads a full block and never
    // runs past the end.
    for (std::size_t off = 0; off < m.size(); off += 64) {
        std::uint32_t w[80];
        for (int i = 0; i < 16; ++i) {
            w[i] = 0;
            for (int k = 0; k < 4; ++k) {
                // The cast matters for bytes from 0x80 up: where char is signed they would widen
                // to negative values and set the upper bits of the word. The first byte ends up
                // highest, so "ECHO" becomes 0x4543484F.
                w[i] = (w[i] << 8) | static_cast<unsigned char>(m[off + 4 * i + k]);
            }
        }
        // Stretches the block's 16 words to 80. Each new word is made from ones 3, 8, 14 and 16
        // places back, so the loop has to go upwards and cannot start below 16.
        for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            std::uint32_t f, k;
            // The 80 rounds form four groups of twenty, each with its own constant. The first
            // group takes each bit from c or d as b selects, the second and fourth take the parity
            // of the three words, and the third takes their majority.
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            // Computed before the words shift, because it needs the old values of all five. The
            // assignments then run from e back to a, so that each word takes its neighbour's value
            // before that neighbour is overwritten.
            const std::uint32_t t = rol(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rol(b, 30);
            b = a;
            a = t;
        }
        // The block's result is added to the state rather than replacing it, which carries the
        // earlier blocks into the final digest.
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    // Five groups of eight digits and a closing NUL make 41. Each snprintf ends its group with a
    // NUL that the next call overwrites, and the last one stays at index 40. The zero padding
    // keeps a word such as 0xa1f at eight digits, so the groups stay in place.
    char out[41];
    for (int i = 0; i < 5; ++i) std::snprintf(out + 8 * i, 9, "%08x", h[i]);
    return out;
}

// One row of the reference table. Volume, bounds and shells are filled only when the outcome is
// "rendered" and are zero otherwise, so they mean nothing for other outcomes. The bounds hold the
// three minima, then the three maxima, in the same order as Figures.
struct Reference {
    std::string outcome;
    double volume = 0;
    std::array<double, 6> bounds{};
    long shells = 0;
    long echo_lines = 0;
    std::string echo_sha1;
};

// The map sorts the rows by name, and the corpus run deals them out to its chunks in that order. A
// table that cannot be opened gives an empty map, which the run reports as a failure. Where a name
// stands twice, the later row wins.
std::map<std::string, Reference> references() {
    std::map<std::string, Reference> out;
    std::ifstream in(fs::path(QUILLMONT_TEST_DATA_DIR) / "openscad-2021-geometry.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream s(line);
        std::string cell;
        while (std::getline(s, cell, '\t')) f.push_back(cell);
        // A usable row has exactly twelve cells: name, outcome, volume, six bounds, shells, echo
        // line count and echo hash. Other rows are passed over without a message. getline gives no
        // cell after a final tab, so a row whose last column is empty counts eleven and is passed
        // over too.
        if (f.size() != 12) continue;
        Reference r;
        r.outcome = f[1];
        // std::stod and std::stol throw on a cell that holds no number, so the geometry cells are
        // read only where the outcome promises figures. The echo count below is read for all
        // outcomes and must be numeric in each row.
        if (r.outcome == "rendered") {
            r.volume = std::stod(f[2]);
            for (int k = 0; k < 6; ++k) r.bounds[k] = std::stod(f[3 + k]);
            r.shells = std::stol(f[9]);
        }
        r.echo_lines = std::stol(f[10]);
        r.echo_sha1 = f[11];
        out[f[0]] = r;
    }
    return out;
}

struct Figures {
    double volume = 0;
    // The box starts inside out, so the first corner replaces both its minimum and its maximum.
    // Without a triangle it stays that way, and only shells, then 0, says that there is nothing.
    std::array<double, 6> bounds{1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
    long shells = 0;
};

struct PointHash {
    std::size_t operator()(const Vec3& p) const {
        return std::hash<double>{}(p.x) ^ (std::hash<double>{}(p.y) * 31) ^
               (std::hash<double>{}(p.z) * 131);
    }
};
struct PointEq {
    bool operator()(const Vec3& a, const Vec3& b) const {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }
};

// Shells are counted over every solid together, joined at equal positions, as in one STL;
// background solids are not exported.
Figures figures(const std::vector<ScadSolid>& solids_in) {
    // The reference exports the union of the top-level solids; where they are many or large
    // they are measured as they are (overlaps then count twice).
    std::vector<csg::PolygonSet> parts;
    std::size_t triangles = 0;
    for (const ScadSolid& s : solids_in) {
        if (s.background) continue;
        parts.push_back(csg::mesh_to_polygons(s.mesh));
        // Three indices make one triangle. The total leaves out background solids, since it
        // decides whether the solids that count are cheap enough to unite.
        triangles += s.mesh.indices.size() / 3;
    }
    std::vector<ScadSolid> solids;
    // A single solid needs no union and is measured from its mesh as it came. Two to 64 solids
    // with at most 20000 triangles between them are united; past either limit they go on
    // separately to the measuring below.
    if (parts.size() > 1 && parts.size() <= 64 && triangles <= 20000) {
        while (parts.size() > 1) {
            std::vector<csg::PolygonSet> next;
            // Neighbours are united in pairs, round after round, so five parts become three, then
            // two, then one, and no part goes through more than three unions. A long chain would
            // pass the growing result through each union. The test on i + 1 leaves an odd last
            // part out of the pairs; it is moved to the next round as it is.
            for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
                next.push_back(csg::csg_boolean(std::move(parts[i]), std::move(parts[i + 1]),
                                                csg::CsgOp::Union));
            }
            if (parts.size() % 2 == 1) next.push_back(std::move(parts.back()));
            parts = std::move(next);
        }
        // The members are given by position, so this list has to follow the order in which
        // ScadSolid declares them and must change along with it.
        solids.push_back(
            ScadSolid{"all", csg::csg_rings(parts[0]), false, 0, 0, 0, 1, false, false});
    } else {
        for (const ScadSolid& s : solids_in) {
            if (!s.background) solids.push_back(s);
        }
    }
    Figures f;
    // ids numbers the distinct rounded positions, and parent is a union-find forest over those
    // numbers. The two grow together, so a number found in ids has its slot in parent. Both span
    // all the solids, so two solids that share a corner position count as one shell.
    std::unordered_map<Vec3, std::size_t, PointHash, PointEq> ids;
    std::vector<std::size_t> parent;
    // Climbs to the root, the element that is its own parent. On the way it points the elements it
    // visits at their grandparents, which shortens later climbs without changing which root they
    // lead to.
    const auto find = [&](std::size_t a) {
        while (parent[a] != a) a = parent[a] = parent[parent[a]];
        return a;
    };
    for (const ScadSolid& s : solids) {
        if (s.background) continue;
        const Mesh& m = s.mesh;
        // Written with i + 2 rather than size() - 2, which would wrap for an empty index list. An
        // incomplete group at the end is ignored.
        for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
            const Vec3& a = m.positions[m.indices[i]];
            const Vec3& b = m.positions[m.indices[i + 1]];
            const Vec3& c = m.positions[m.indices[i + 2]];
            // Adds the signed volume of the tetrahedron between the origin and this face, a . (b x
            // c) / 6. Over a closed mesh the parts outside the surface cancel, wherever the origin
            // lies. For the tetrahedron on (0,0,0), (1,0,0), (0,1,0) and (0,0,1), wound outwards,
            // the slanted face gives 1/6 and the three faces through the origin give 0. Inward
            // winding turns the sign.
            f.volume += (a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) +
                         a.z * (b.x * c.y - b.y * c.x)) /
                        6.0;
            std::size_t root = 0;
            for (int k = 0; k < 3; ++k) {
                const Vec3& p = k == 0 ? a : k == 1 ? b : c;
                // The box takes the position as it is; only the key used for joining corners is
                // rounded.
                f.bounds = {std::min(f.bounds[0], p.x), std::min(f.bounds[1], p.y),
                            std::min(f.bounds[2], p.z), std::max(f.bounds[3], p.x),
                            std::max(f.bounds[4], p.y), std::max(f.bounds[5], p.z)};
                // Positions that the booleans computed apart may differ in their last bits.
                const Vec3 q{std::round(p.x * 1e5), std::round(p.y * 1e5), std::round(p.z * 1e5)};
                // The key has a grid of 1e-5: x values of 1.000001 and 1.000002 both become 100000
                // and share a number. emplace leaves an existing entry alone, so parent.size()
                // becomes a number only for a new position, and the push that follows makes that
                // position its own root.
                const auto [it, added] = ids.emplace(q, parent.size());
                if (added) parent.push_back(parent.size());
                const std::size_t r = find(it->second);
                // The first corner's root stands for the whole triangle, and the trees of the
                // other two corners are hung under it. It stays a root meanwhile, since only r is
                // given a new parent, and where r is that root already the assignment changes
                // nothing.
                if (k == 0) {
                    root = r;
                } else {
                    parent[r] = root;
                }
            }
        }
    }
    // Each remaining root stands for one set of triangles connected through corners. A cavity
    // whose surface shares no corner with the outside is a set of its own, so a hollow box counts
    // two shells.
    for (std::size_t i = 0; i < parent.size(); ++i) {
        if (find(i) == i) ++f.shells;
    }
    return f;
}

std::string read_file(const fs::path& p) {
    // Binary mode keeps the line endings as stored, so the parser is given the same bytes on each
    // platform. A file that cannot be opened yields an empty string, not an error.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Under the sanitizers the whole corpus takes half an hour: only the examples run there,
// unless QUILLMONT_SCAD_ALL is set.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Asked in a nested #if because a preprocessor that does not know __has_feature could not parse
// the call, even behind a defined() test on the same line.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
// With neither macro present the build counts as unsanitized, and left_out_under_sanitizers then
// lets all sources run.
constexpr bool kSanitized = false;
#endif

// Examples left out under the sanitizers too: the booleans of example020's twisted screws take
// over five minutes there (a few seconds in an optimised build).
const char* const kSlowUnderSanitizers[] = {"examples/Old/example020.scad"};

// Being set is enough for QUILLMONT_SCAD_ALL, even to an empty value, and it also brings back the
// sources on the slow list. In an unsanitized build nothing is left out, whatever the variable
// says.
bool left_out_under_sanitizers(const std::string& name) {
    if (!kSanitized || std::getenv("QUILLMONT_SCAD_ALL")) return false;
    // rfind with position 0 can match only at the very start, so this is a prefix test that does
    // not search the rest of the name.
    if (name.rfind("examples/", 0) != 0) return true;
    // The elements are C strings but name is a std::string, so the comparison is by characters and
    // not by pointer.
    return std::find(std::begin(kSlowUnderSanitizers), std::end(kSlowUnderSanitizers), name) !=
           std::end(kSlowUnderSanitizers);
}

// Files on which we differ from the reference reader, and why.
const std::map<std::string, std::string> kDiffer = {
    {"examples/Advanced/GEB.scad", "projection gives no geometry"},
    {"examples/Advanced/surface_image.scad",
     "surface gives no geometry; projection gives no geometry"},
    {"examples/Basics/projection.scad", "import gives no geometry; projection gives no geometry"},
    {"examples/Basics/rotate_extrude.scad",
     "text in another font (the fallback font here) and a text revolved across the axis"},
    {"examples/Old/example005.scad",
     "the reference's sin, cos and tan are exact at multiples of 30 and 45 degrees"},
    {"examples/Old/example007.scad", "import gives no geometry"},
    {"examples/Old/example008.scad", "import gives no geometry"},
    {"examples/Old/example009.scad", "import gives no geometry"},
    {"examples/Old/example010.scad", "surface gives no geometry"},
    {"examples/Old/example012.scad", "import gives no geometry"},
    {"examples/Old/example013.scad", "import gives no geometry"},
    {"examples/Old/example016.scad", "import gives no geometry"},
    {"examples/Old/example021.scad", "projection gives no geometry"},
    {"examples/Old/example023.scad", "our parser refuses it (listed in the parser's corpus test)"},
    {"examples/Parametric/candleStand.scad",
     "overlapping top-level solids: the reference writes their union; here each top-level node "
     "stays a solid of its own, so volumes add"},
    {"tests-data/scad/2D/features/text-search-test.scad",
     "our parser refuses it (listed in the parser's corpus test)"},
    {"tests-data/scad/3D/features/2d-3d.scad",
     "a top-level flat shape beside a solid: a thin slab here, left out by the reference (a mixing "
     "warning)"},
    {"tests-data/scad/3D/features/background-modifier.scad", "minkowski gives no geometry"},
    {"tests-data/scad/3D/features/child-modifier.scad",
     "a background modifier on children() inside a module"},
    {"tests-data/scad/3D/features/color-names-tests.scad",
     "overlapping top-level solids: the reference writes their union; here each top-level node "
     "stays a solid of its own, so volumes add"},
    {"tests-data/scad/3D/features/colored-nodes.scad", "minkowski gives no geometry"},
    {"tests-data/scad/3D/features/for-tests.scad",
     "a range whose start passes its end: the reference swaps the ends"},
    {"tests-data/scad/3D/features/intersection-tests.scad", "minkowski gives no geometry"},
    {"tests-data/scad/3D/features/linear_extrude-parameter-tests.scad",
     "an infinite or huge segment or slice count ends the read as past the budget"},
    {"tests-data/scad/3D/features/linear_extrude-scale-zero-tests.scad",
     "extrusions scaled to zero: the reference splits their side quads otherwise, and unites the "
     "touching shapes"},
    {"tests-data/scad/3D/features/linear_extrude-tests.scad",
     "a 3D child, a negative height and a negative scale: the reference drops them, here they are "
     "extruded; twisted extrusions: the reference makes more slices"},
    {"tests-data/scad/3D/features/minkowski3-difference-test.scad", "minkowski gives no geometry"},
    {"tests-data/scad/3D/features/minkowski3-erosion.scad", "minkowski gives no geometry"},
    {"tests-data/scad/3D/features/minkowski3-tests.scad", "minkowski gives no geometry"},
    {"tests-data/scad/3D/features/nullspace-minkowski.scad", "minkowski gives no geometry"},
    {"tests-data/scad/3D/features/nullspace-minkowski-intersection.scad",
     "minkowski gives no geometry"},
    {"tests-data/scad/3D/features/polyhedron-tests.scad",
     "polyhedra with flipped faces: the reference reorients them"},
    {"tests-data/scad/3D/features/primitive-inf-tests.scad",
     "an infinite or huge segment or slice count ends the read as past the budget"},
    {"tests-data/scad/3D/features/projection-extrude-tests.scad", "projection gives no geometry"},
    {"tests-data/scad/3D/features/rotate-parameters.scad",
     "malformed rotate arguments (four angles, strings) are read otherwise here; the red group's "
     "union differs by 4%"},
    {"tests-data/scad/3D/features/rotate_extrude-angle.scad",
     "an angle named \"a\", infinite and NaN angles and profiles on the -X side: the reference "
     "takes them (alias, whole turn, mirrored profile); here only \"angle\" is read and radii are "
     "clamped at 0"},
    {"tests-data/scad/3D/features/rotate_extrude-tests.scad",
     "a profile on the -X side: the reference revolves its mirror image; here radii are clamped at "
     "0"},
    {"tests-data/scad/3D/features/surface-png-image-tests.scad", "surface gives no geometry"},
    {"tests-data/scad/3D/features/surface-png-image2-tests.scad", "surface gives no geometry"},
    {"tests-data/scad/3D/features/surface-png-image3-tests.scad", "surface gives no geometry"},
    {"tests-data/scad/3D/features/surface-simple.scad", "surface gives no geometry"},
    {"tests-data/scad/3D/features/surface-tests.scad", "surface gives no geometry"},
    {"tests-data/scad/3D/issues/adns2610_dev_circuit_inv.scad", "import gives no geometry"},
    {"tests-data/scad/3D/issues/issue1061.scad",
     "a polyhedron of non-planar quads, whose volume depends on the diagonal: fanned from the "
     "first corner here (1923.5), the other diagonal gives 1643.4, the reference 1876.8"},
    {"tests-data/scad/3D/issues/issue1069.scad", "minkowski gives no geometry"},
    {"tests-data/scad/3D/issues/issue1089.scad",
     "a hull of four points, three of them collinear: no volume here, a sliver of 5e-6 in the "
     "reference"},
    {"tests-data/scad/3D/issues/issue1138.scad", "minkowski gives no geometry"},
    {"tests-data/scad/3D/issues/issue1196.scad",
     "minkowski gives no geometry; import gives no geometry"},
    {"tests-data/scad/3D/issues/issue1223.scad", "surface gives no geometry"},
    {"tests-data/scad/3D/issues/issue1223b.scad", "surface gives no geometry"},
    {"tests-data/scad/3D/issues/issue1325.scad",
     "a polyhedron of two degenerate faces: their zero-area triangles are kept here (bounds), "
     "dropped by the reference"},
    {"tests-data/scad/3D/issues/issue1529.scad",
     "a background modifier on children() inside a module"},
    {"tests-data/scad/3D/issues/issue2259.scad",
     "extrusions scaled to zero: the reference splits their side quads otherwise (here the exact "
     "ruled volume, 3333.33)"},
    {"tests-data/scad/3D/issues/issue267-normalization-crash.scad",
     "flat shapes inside a solid boolean: thin slabs here, left out by the reference (a mixing "
     "warning)"},
    {"tests-data/scad/3D/issues/issue2841.scad", "minkowski gives no geometry"},
    {"tests-data/scad/3D/issues/issue2841b.scad", "minkowski gives no geometry"},
    {"tests-data/scad/3D/issues/issue5135-bad.scad",
     "two open boxes 2e-6 apart: joined here into one closed solid, two shells in the reference"},
    {"tests-data/scad/3D/issues/issue5211.scad", "minkowski gives no geometry"},
    {"tests-data/scad/3D/issues/issue5218.scad", "minkowski gives no geometry"},
    {"tests-data/scad/3D/issues/issue5555.scad",
     "a partial revolution keeps the whole circle's segment count here; the reference scales it by "
     "the angle (one segment over 180 degrees, a flat solid)"},
    {"tests-data/scad/3D/issues/issue911.scad", "minkowski gives no geometry"},
    {"tests-data/scad/3D/issues/issue913.scad", "minkowski gives no geometry"},
    {"tests-data/scad/3D/issues/issue964.scad",
     "a polyhedron with inconsistent faces: the reference reorients them"},
    {"tests-data/scad/3D/issues/minkowski-thin-cylinder.scad", "minkowski gives no geometry"},
    {"tests-data/scad/3D/misc/import-single-triangle.scad", "import gives no geometry"},
    {"tests-data/scad/3D/misc/minkowski-cubes-touch-edge.scad", "minkowski gives no geometry"},
    {"tests-data/scad/3D/misc/minkowski-cubes-touch-vertex.scad", "minkowski gives no geometry"},
    {"tests-data/scad/3mf/3mf-import-centered.scad", "import gives no geometry"},
    {"tests-data/scad/amf/amf-import-centered.scad", "import gives no geometry"},
    {"tests-data/scad/amf/cube-with-hole.scad", "import gives no geometry"},
    {"tests-data/scad/amf/multi-volume-binary.scad", "import gives no geometry"},
    {"tests-data/scad/amf/sphere20face.scad", "import gives no geometry"},
    {"tests-data/scad/amf/split_pyramid.scad", "import gives no geometry"},
    {"tests-data/scad/amf/tetra_multicolor.scad", "import gives no geometry"},
    {"tests-data/scad/bugs/issue1580-import-back-to-back.scad", "import gives no geometry"},
    {"tests-data/scad/bugs/issue1580-import-back-to-back2.scad", "import gives no geometry"},
    {"tests-data/scad/bugs/issue1580-import-zero-area-triangle.scad", "import gives no geometry"},
    {"tests-data/scad/bugs/issue591.scad",
     "two cut-off wedge pairs: the reference drops the first (as the file says it fails); here "
     "both give the exact 2.25"},
    {"tests-data/scad/bugs/issue791.scad",
     "a self-crossing polygon: the reference renders nothing, here it is extruded as given"},
    {"tests-data/scad/bugs/issue802.scad",
     "a polyhedron the reference drops (it does not close for it) is kept here"},
    {"tests-data/scad/bugs/issue945e.scad", "import gives no geometry"},
    {"tests-data/scad/bugs/issue945f.scad", "import gives no geometry"},
    {"tests-data/scad/bugs2D/issue2220.scad",
     "a flat result at the top level: the reference writes no solid, here it is a thin slab"},
    {"tests-data/scad/customizer/allexpressionscomment.scad",
     "our parser refuses it (listed in the parser's corpus test)"},
    {"tests-data/scad/experimental/fastcsg-lazyunion-issue4109-2.scad",
     "offset(r) rounds corners with another segment count than the reference (0.6%)"},
    {"tests-data/scad/experimental/lazyunion-minkowski-for.scad", "minkowski gives no geometry"},
    {"tests-data/scad/experimental/lazyunion-root-for.scad",
     "a root modifier on a for loop: the reference keeps the loop's 36 cubes, here only the first "
     "marked node"},
    {"tests-data/scad/experimental/object/object-tests.scad",
     "a failed assert ends the read with its error; the reference stops there as well, keeping "
     "the echo lines before it and rendering nothing"},
    {"tests-data/scad/functions/assert-expression-fail1-test.scad",
     "a failed assert ends the read with its error; the reference stops there as well, keeping "
     "the echo lines before it and rendering nothing"},
    {"tests-data/scad/functions/assert-expression-fail2-test.scad",
     "a failed assert ends the read with its error; the reference stops there as well, keeping "
     "the echo lines before it and rendering nothing"},
    {"tests-data/scad/functions/assert-expression-fail3-test.scad",
     "a failed assert ends the read with its error; the reference stops there as well, keeping "
     "the echo lines before it and rendering nothing"},
    {"tests-data/scad/functions/cross-tests.scad",
     "echo of builtin and expression edge cases differs (not analysed line by line)"},
    {"tests-data/scad/functions/expression-precedence-tests.scad",
     "echo of builtin and expression edge cases differs (not analysed line by line)"},
    {"tests-data/scad/functions/function-literal-compare.scad",
     "function values print as \"function\" here, with their source in the reference, and ordering "
     "two of them gives false here, undef there"},
    {"tests-data/scad/functions/function-literal-tests.scad",
     "chaining1(500000), a recursion through two function values, ends the read with its error; "
     "the reference stops there as well, keeping the 23 echo lines before it"},
    {"tests-data/scad/functions/list-comprehensions.scad",
     "our parser refuses it (listed in the parser's corpus test)"},
    {"tests-data/scad/functions/norm-tests.scad",
     "echo of builtin and expression edge cases differs (not analysed line by line)"},
    {"tests-data/scad/functions/trig-tests.scad",
     "the reference's sin, cos and tan are exact at multiples of 30 and 45 degrees"},
    {"tests-data/scad/issues/issue1516.scad",
     "a list times the empty list is [] here and undef in the reference"},
    {"tests-data/scad/issues/issue1851-each-fail-on-scalar.scad",
     "each of a number gives nothing here, the number itself in the reference"},
    {"tests-data/scad/issues/issue3118-recur-limit.scad",
     "recursion without end ends the read with its error; the reference stops there as well, "
     "keeping the echo lines before it and rendering nothing"},
    {"tests-data/scad/misc/allexpressions.scad",
     "our parser refuses it (listed in the parser's corpus test)"},
    {"tests-data/scad/misc/arg-permutations.scad",
     "a positional argument beside a named one for the same parameter: the later one wins in the "
     "reference, the named one here"},
    {"tests-data/scad/misc/assert-fail1-test.scad",
     "a failed assert ends the read with its error; the reference stops there as well, keeping "
     "the echo lines before it and rendering nothing"},
    {"tests-data/scad/misc/assert-fail2-test.scad",
     "a failed assert ends the read with its error; the reference stops there as well, keeping "
     "the echo lines before it and rendering nothing"},
    {"tests-data/scad/misc/assert-fail3-test.scad",
     "a failed assert ends the read with its error; the reference stops there as well, keeping "
     "the echo lines before it and rendering nothing"},
    {"tests-data/scad/misc/assert-fail4-test.scad",
     "a failed assert ends the read with its error; the reference stops there as well, keeping "
     "the echo lines before it and rendering nothing"},
    {"tests-data/scad/misc/bad-stl-pcbvicebar.scad", "import gives no geometry"},
    {"tests-data/scad/misc/bad-stl-tardis.scad", "import gives no geometry"},
    {"tests-data/scad/misc/bad-stl-wing.scad", "import gives no geometry"},
    {"tests-data/scad/misc/builtin-invalid-range-test.scad",
     "primitives of negative, infinite and NaN sizes: a polyhedron whose apex falls below its base "
     "comes out inside out here, the reference reorients it"},
    {"tests-data/scad/misc/builtins-calling-vec3vec2.scad",
     "short or non-numeric size vectors: missing parts read as 1 here, the reference takes its "
     "defaults"},
    {"tests-data/scad/misc/children-warnings-tests.scad",
     "children([0 : 10000]) with two children: the reference selects nothing, here the two that "
     "exist"},
    {"tests-data/scad/misc/chr-tests.scad",
     "echo of builtin and expression edge cases differs (not analysed line by line)"},
    {"tests-data/scad/misc/concat-tests.scad",
     "echo of builtin and expression edge cases differs (not analysed line by line)"},
    {"tests-data/scad/misc/dim-all.scad",
     "the reference's dimension functions are not built here (undef)"},
    {"tests-data/scad/misc/expression-evaluation-tests.scad",
     "echo of builtin and expression edge cases differs (not analysed line by line)"},
    {"tests-data/scad/misc/for-c-style-infinite-loop.scad",
     "our parser refuses it (listed in the parser's corpus test)"},
    {"tests-data/scad/misc/include-overwrite-main2.scad",
     "an assignment after an include overriding the included file's value: the reference reads "
     "undef before it, here the later value"},
    {"tests-data/scad/misc/include-recursive-test.scad",
     "an include cycle ends at once here; the reference expands it to its depth limit"},
    {"tests-data/scad/misc/isbool-test.scad",
     "echo of builtin and expression edge cases differs (not analysed line by line)"},
    {"tests-data/scad/misc/islist-test.scad",
     "echo of builtin and expression edge cases differs (not analysed line by line)"},
    {"tests-data/scad/misc/isnum-test.scad",
     "echo of builtin and expression edge cases differs (not analysed line by line)"},
    {"tests-data/scad/misc/isstring-test.scad",
     "echo of builtin and expression edge cases differs (not analysed line by line)"},
    {"tests-data/scad/misc/isundef-test.scad",
     "the reference's sin, cos and tan are exact at multiples of 30 and 45 degrees"},
    {"tests-data/scad/misc/linenumber.scad",
     "a failed assert ends the read with its error; the reference stops there as well, keeping "
     "the echo lines before it and rendering nothing"},
    {"tests-data/scad/misc/localfiles-test.scad", "import, surface and dxf_dim give no geometry"},
    {"tests-data/scad/misc/localfiles_dir/localfiles-compatibility-test.scad",
     "import, surface and dxf_dim give no geometry"},
    {"tests-data/scad/misc/nbsp-latin1-test.scad",
     "our parser refuses it (listed in the parser's corpus test)"},
    {"tests-data/scad/misc/no-break-space-test.scad",
     "our parser refuses it (listed in the parser's corpus test)"},
    {"tests-data/scad/misc/nonmanifold-polyhedron.scad",
     "a polyhedron with inconsistent faces: the reference reorients them"},
    {"tests-data/scad/misc/operators-tests.scad",
     "a range whose start passes its end: the reference swaps the ends"},
    {"tests-data/scad/misc/ord-tests.scad",
     "a string of bytes that are not UTF-8: the reference walks it by lead bytes (three "
     "characters, each of ord undef), here each byte is one U+FFFD"},
    {"tests-data/scad/misc/parent_module-tests.scad", "parent_module is no builtin here"},
    {"tests-data/scad/misc/range-tests.scad",
     "a range whose start passes its end: the reference swaps the ends"},
    {"tests-data/scad/misc/recursion-test-function.scad",
     "recursion without end ends the read with its error; the reference stops there as well, "
     "keeping the echo lines before it and rendering nothing"},
    {"tests-data/scad/misc/recursion-test-function2.scad",
     "recursion without end ends the read with its error; the reference stops there as well, "
     "keeping the echo lines before it and rendering nothing"},
    {"tests-data/scad/misc/recursion-test-function3.scad",
     "recursion without end ends the read with its error; the reference stops there as well, "
     "keeping the echo lines before it and rendering nothing"},
    {"tests-data/scad/misc/recursion-test-module.scad",
     "recursion without end ends the read with its error; the reference stops there as well, "
     "keeping the echo lines before it and rendering nothing"},
    {"tests-data/scad/misc/recursion-test-vector.scad",
     "recursion without end ends the read with its error; the reference stops there as well, "
     "keeping the echo lines before it and rendering nothing"},
    {"tests-data/scad/misc/scope-assignment-tests.scad",
     "echo of builtin and expression edge cases differs (not analysed line by line)"},
    {"tests-data/scad/misc/search-tests-unicode.scad",
     "echo of builtin and expression edge cases differs (not analysed line by line)"},
    {"tests-data/scad/misc/search-tests.scad",
     "echo of builtin and expression edge cases differs (not analysed line by line)"},
    {"tests-data/scad/misc/string-test.scad", "the reference writes escapes into echoed strings"},
    {"tests-data/scad/misc/tail-recursion-tests.scad",
     "the reference writes an exponent without its leading zero (2.001e+6)"},
    {"tests-data/scad/misc/value-reassignment-tests.scad",
     "a reassigned name: the reference evaluates the last expression in place of the first"},
    {"tests-data/scad/misc/value-reassignment-tests2.scad",
     "a reassigned name: the reference evaluates the last expression in place of the first"},
    {"tests-data/scad/misc/variable-scope-tests.scad",
     "echo of builtin and expression edge cases differs (not analysed line by line)"},
    {"tests-data/scad/misc/vector-values.scad",
     "products of vectors and matrices of unequal lengths: undef in the reference, computed over "
     "the shorter length here"},
    {"tests-data/scad/off/off-import-centered.scad", "import gives no geometry"},
    {"tests-data/scad/svg/extruded/box-w-holes.scad", "import gives no geometry"},
    {"tests-data/scad/svg/extruded/simple-center.scad", "import gives no geometry"},
    {"tests-data/scad/templates/include-tests-template.scad",
     "the reference finds the MCAD library in its own library folder (TAU, deg, alignds420); no "
     "library folder is searched here"},
    {"tests-data/scad/templates/use-tests-template.scad",
     "the reference finds the MCAD library in its own library folder (TAU, deg, alignds420); no "
     "library folder is searched here"},
};

// The sources are taken in chunks by their place in the reference list, so that the module's
// CTest shards share the run.
constexpr std::size_t kChunks = 16;

// The edges of a mesh, by exact position, that no face crosses the other way as often: a
// closed, watertight solid has none (an STL writer sees only positions). Every solid the
// evaluator makes is held to it.
std::size_t open_edges(const Mesh& m) {
    // The key is an edge with its lexicographically smaller end first, and the value is the number
    // of crossings in that direction less those in the other. Positions are compared exactly here,
    // without the rounding that figures() uses, so corners that differ in their last bits leave
    // their edges open.
    std::map<std::array<double, 6>, long> uses;
    for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        for (int k = 0; k < 3; ++k) {
            const Vec3& a = m.positions[m.indices[i + k]];
            // The modulo closes the triangle: for k of 0, 1 and 2 the edges run from corner 0 to
            // 1, 1 to 2 and 2 to 0.
            const Vec3& b = m.positions[m.indices[i + (k + 1) % 3]];
            const std::array<double, 6> forward{a.x, a.y, a.z, b.x, b.y, b.z};
            const std::array<double, 6> back{b.x, b.y, b.z, a.x, a.y, a.z};
            // Two faces that meet properly cross their edge in opposite directions, so one adds 1
            // and the other takes 1 away from the same entry. An edge of zero length has forward
            // equal to back and falls to the second branch each time, so a triangle with two
            // corners at one position is reported as open.
            if (forward < back) {
                ++uses[forward];
            } else {
                --uses[back];
            }
        }
    }
    // A lone triangle gives 3 and a closed tetrahedron 0. An edge shared by four faces, two each
    // way, also balances and is not counted, while a face written twice leaves a surplus on its
    // edges.
    return static_cast<std::size_t>(
        std::count_if(uses.begin(), uses.end(), [](const auto& u) { return u.second != 0; }));
}


// The sources whose programs write solids that do not close, kept as written.
const std::map<std::string, std::string> kOpenAsWritten = {
    {"tests-data/scad/3D/features/polyhedron-tests.scad", "polyhedra with faces left out"},
    {"tests-data/scad/3D/features/rotate_extrude-angle.scad",
     "a profile on the -X side, clamped to the axis, revolves into a flat sheet"},
    {"tests-data/scad/3D/issues/issue5135-bad.scad", "two open boxes"},
    {"tests-data/scad/3D/issues/issue964.scad", "a polyhedron with inconsistent faces"},
    {"tests-data/scad/3D/issues/issue964b.scad", "a polyhedron with inconsistent faces"},
    {"tests-data/scad/3D/issues/polygon-illegal-winding.scad", "a polyhedron of crossed faces"},
    {"tests-data/scad/3D/misc/polyhedron-single-triangle.scad", "a polyhedron of one triangle"},
    {"tests-data/scad/bugs/issue1876.scad", "a polyhedron with a face written twice"},
    {"tests-data/scad/misc/builtin-invalid-range-test.scad",
     "polyhedra of negative sizes that collapse into flat sheets"},
    {"tests-data/scad/misc/nonmanifold-polyhedron.scad", "a polyhedron with inconsistent faces"},
};

// The sources whose solids come out open here though the program closes them, and why.
const std::map<std::string, std::string> kOpenHere = {};

// The parameter is a chunk number from 0 to kChunks - 1.
class ScadCorpusRun : public ::testing::TestWithParam<std::size_t> {};

// Takes its chunk of the reference rows, evaluates each source and collects the differences as
// text in why; an empty why means a match. The outcome is then held against kDiffer in both
// directions. The checks inside the loop are EXPECTs, so one bad source does not keep the rest of
// the chunk from being run and reported.
TEST_P(ScadCorpusRun, RenderedSourcesMatchTheReferenceFigures) {
    const fs::path root = fs::path(QUILLMONT_CORPUS_DIR) / "scad";
    // A missing corpus folder skips the test, whereas a missing or empty reference table fails it
    // in the assertion below.
    if (!fs::is_directory(root)) GTEST_SKIP() << "corpus folder absent: " << root;
    const auto refs = references();
    ASSERT_FALSE(refs.empty()) << "no reference figures in " << QUILLMONT_TEST_DATA_DIR;
    std::string differ;
    std::size_t compared = 0, matched = 0;
    std::size_t place = 0;
    for (const auto& [name, ref] : refs) {
        // place advances for each row, before the filters below, so a source keeps its chunk
        // whatever its outcome and whether or not the build is sanitized. Chunk 0 takes places 0,
        // 16, 32 and so on. A row added to the table moves the places of those that sort after it.
        if (place++ % kChunks != GetParam()) continue;
        // Rows with another outcome are not evaluated and are missing from the compared count as
        // well.
        if (ref.outcome != "rendered" && ref.outcome != "empty") continue;
        if (left_out_under_sanitizers(name)) continue;
        const fs::path file = root / name;
        const std::string text = read_file(file);
        ScadImportOptions o;
        // The loader is made for the folder of the source itself, so relative includes and uses
        // start from there. The options keep their defaults.
        auto r = evaluate_openscad(text, sibling_file_loader(file.parent_path().string()), o);
        ++compared;
        std::string why;
        if (!r) {
            const std::string& e = r.error();
            // Only the first line of the error is kept, cut at 120 characters. If there is no line
            // break, find returns npos and the minimum is 120; substr stops by itself at the end
            // of a shorter text.
            why = "fails: " + e.substr(0, std::min<std::size_t>(e.find('\n'), 120));
        } else {
            // This check stands apart from kDiffer: a source whose figures are known to differ
            // must still give closed solids, unless one of these two lists names it.
            if (!kOpenAsWritten.contains(name) && !kOpenHere.contains(name)) {
                for (const ScadSolid& s : r->solids) {
                    // Background solids are not exported, and flat ones are not held to being
                    // closed.
                    if (s.background || s.flat) continue;
                    EXPECT_EQ(open_edges(s.mesh), 0u) << name << ": solid " << s.name;
                }
            }
            const Figures f = figures(r->solids);
            std::string echo_text;
            long echo_lines = 0;
            for (const std::string& m : r->messages) {
                // Messages of other kinds are passed over; only those that begin with the prefix
                // count as echo output.
                if (m.rfind("ECHO: ", 0) != 0) continue;
                // The break goes in front of each line but the first, so the text has no trailing
                // line break. The hash covers this exact layout, and one extra break would change
                // it for all sources that echo.
                if (echo_lines++ > 0) echo_text += '\n';
                echo_text += m;
            }
            // An empty reference has no figures to compare, so a single shell is already a
            // difference. Echo lines are still compared below.
            if (ref.outcome == "empty") {
                if (f.shells != 0) why += " solids where the reference has none;";
            } else {
                // The longest side of the reference box sets the tolerance for the bounds. For a
                // circle as wide as that side, r is half of it, so 0.19 r is 0.095 of the side and
                // stays within the 0.1 allowed. A side of 20 allows about 2. The added 1e-6 leaves
                // some room when the box has no size.
                const double extent =
                    std::max({ref.bounds[3] - ref.bounds[0], ref.bounds[4] - ref.bounds[1],
                              ref.bounds[5] - ref.bounds[2]});
                // The largest chord of a circle of the default fragments (five) is 0.19 r.
                const double chord = 0.1 * extent + 1e-6;
                // The tolerance scales with the reference: a volume of 1000 may be off by 5. The
                // small constant absorbs rounding where the reference volume is zero, and
                // std::fabs keeps the allowance positive for a negative one.
                if (std::fabs(f.volume - ref.volume) > 0.005 * std::fabs(ref.volume) + 1e-9) {
                    why += " volume " + std::to_string(f.volume) + " vs " +
                           std::to_string(ref.volume) + ";";
                }
                // One side out of tolerance is enough, and the break keeps the word from appearing
                // up to six times in the report.
                for (int k = 0; k < 6; ++k) {
                    if (std::fabs(f.bounds[k] - ref.bounds[k]) > chord) {
                        why += " bounds;";
                        break;
                    }
                }
                // Shells are compared without tolerance, since a count that is off by one means
                // that parts were joined, split or lost.
                if (f.shells != ref.shells) {
                    why += " shells " + std::to_string(f.shells) + " vs " +
                           std::to_string(ref.shells) + ";";
                }
            }
            // The message gives only the line counts, so "echo 3 lines vs 3" means that the number
            // agrees and the text does not.
            if (echo_lines != ref.echo_lines || sha1_hex(echo_text) != ref.echo_sha1) {
                why += " echo " + std::to_string(echo_lines) + " lines vs " +
                       std::to_string(ref.echo_lines) + ";";
            }
        }
        // The lookup is by the full name as it stands in the reference table, so a renamed source
        // needs its entry renamed as well.
        const auto known = kDiffer.find(name);
        if (why.empty()) {
            ++matched;
            // A listed source that matches fails the test, which keeps the list down to the
            // sources that really differ. An improvement in the evaluator therefore has to come
            // with the removal of its entries.
            EXPECT_EQ(known, kDiffer.end()) << name << " now matches: drop it from the list";
            continue;
        }
        // An unlisted difference fails. For a listed source any difference is accepted: the
        // recorded cause is printed but not compared with what was found, so the report has to be
        // read to notice that the cause has changed.
        EXPECT_NE(known, kDiffer.end()) << name << ":" << why;
        // A question mark in place of a cause marks a source that is not in the list, the same
        // ones that have just failed above.
        differ += name + ":" + why + " (" + (known == kDiffer.end() ? "?" : known->second) + ")\n";
    }
    // Printed when the test passes too, so that the known differences and their present figures
    // can be read from the log of each chunk.
    std::cout << "chunk " << GetParam() << ": " << matched << " of " << compared
              << " sources match the reference figures; the others:\n"
              << differ;
}

// Range leaves out its upper end, so the parameters are 0 to 15. The same constant divides the
// places in the loop; if the two disagreed, some sources would run in no chunk or some chunks
// would stay empty.
INSTANTIATE_TEST_SUITE_P(Chunks, ScadCorpusRun, ::testing::Range<std::size_t>(0, kChunks));

// Pins sha1_hex to fixed digests, so that an echo difference in the corpus run can be put down to
// the text and not to the hash. The second input is what the run hashes for a source with one echo
// message: the prefix and its value, without a line break.
TEST(ScadCorpusEcho, HashMatchesTheFixtureScript) {
    EXPECT_EQ(sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha1_hex("ECHO: 1"), "05b725d3e0d5fe3254c9a0071bbb75ff6ee07955");
}

}  // namespace corpus_eval_test
