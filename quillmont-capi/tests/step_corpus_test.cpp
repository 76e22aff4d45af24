// Every STEP file of the shared corpus through the C interface, as a host opens it, against an
// independent reader's answers (tests/data/occt_xcaf_tree.tsv): the files the parser refuses
// fail with its message and every other file opens; the placed shapes agree in placement, name,
// visibility and colour; closed bodies mesh watertight with the area and volume of the exact
// solids. The lists of files that fall short are printed. Skipped when the corpus is absent.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-capi/tests/tab_fields.hpp"
#include "quillmont.h"

namespace {

namespace fs = std::filesystem;

struct Leaf {
    std::string name;
    bool solid = false;  // holds a solid (reference) or a closed body (ours)
    double t[3] = {0, 0, 0};
    double r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // row by row
    bool visible = true;
    bool has_colour = false;
    float colour[3] = {0, 0, 0};
    std::string product_id, product_name;  // ours: the texts of the node's product
};

struct Solid {
    double area = 0, volume = 0;
};

struct StepExpected {
    std::string status;
    std::vector<Leaf> leaves;
    std::vector<Solid> solids;
};

std::vector<double> numbers(const std::string& s) {
    std::vector<double> out;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, ',')) out.push_back(std::strtod(part.c_str(), nullptr));
    return out;
}

std::map<std::string, StepExpected> reference() {
    std::map<std::string, StepExpected> out;
    const char* dir = std::getenv("QUILLMONT_TEST_DATA_DIR");
    if (dir == nullptr) return out;
    std::ifstream in(fs::path(dir) / "occt_xcaf_tree.tsv");
    std::string line;
    StepExpected* current = nullptr;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto f = quillmont::test::tab_fields(line);
        if (f[0] == "F" && f.size() >= 3) {
            current = &out[f[1]];
            current->status = f[2];
        } else if (f[0] == "L" && current && f.size() >= 5) {
            Leaf leaf;
            leaf.name = f[1];
            const auto t = numbers(f[2]);
            for (std::size_t k = 0; k < 3 && k < t.size(); ++k) leaf.t[k] = t[k];
            if (f[3] != "I") {
                const auto r = numbers(f[3]);
                for (std::size_t k = 0; k < 9 && k < r.size(); ++k) leaf.r[k] = r[k];
            }
            leaf.visible = f[4] == "1";
            if (f.size() >= 6 && !f[5].empty()) {
                const auto c = numbers(f[5]);
                leaf.has_colour = c.size() == 3;
                for (std::size_t k = 0; k < 3 && k < c.size(); ++k) leaf.colour[k] = static_cast<float>(c[k]);
            }
            current->leaves.push_back(leaf);
        } else if (f[0] == "S" && current && f.size() >= 3) {
            if (!current->leaves.empty()) current->leaves.back().solid = true;
            current->solids.push_back({std::strtod(f[1].c_str(), nullptr), std::strtod(f[2].c_str(), nullptr)});
        }
    }
    return out;
}

std::vector<fs::path> step_files(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::string ext = e.path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".stp" || ext == ".step") out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Files the syntax layer refuses, with the start of the reason.
const std::map<std::string, std::string> kRefusedSteps = {
    // Damaged on purpose.
    {"occt-data/bug32314_corrupted.stp", "ParsingError(\"STEP syntax error"},
    // Compiler directives written into the data section.
    {"occt-data/bug28454_directives.stp", "ParsingError(\"STEP syntax error"},
};

// Files that fall short for a reason the comparison cannot see through the C interface, where
// our reader does what it means to and the reference reads the file otherwise.
const std::vector<std::pair<std::string, std::vector<std::string>>> kKnownCauses = {
    {"an assembly of parts kept in other files (DOCUMENT_FILE): its product tree is read, the "
     "parts' files are not (the reference reads them)",
     {"occt-data/trj4_xr1-db-214.stp", "occt-data/trj4_xr1-tc-214.stp",
      "occt-data/trj4_xr1-tu-214.stp", "occt-import-js/cax-if/s1-c5-214/FOOT.stp",
      "occt-import-js/cax-if/s1-c5-214/HEAD.stp", "occt-import-js/cax-if/s1-c5-214/MAINBODY.stp",
      "occt-import-js/cax-if/s1-c5-214/TAIL.stp", "occt-import-js/cax-if/s1-c5-214/s1-c5-214.stp",
      "occt-import-js/cax-if/s1-tu-203/s1-tu-203.stp",
      "occt-import-js/cax-if/s1_pe_214/foot_asm.stp",
      "occt-import-js/cax-if/s1_pe_214/head_asm.stp",
      "occt-import-js/cax-if/s1_pe_214/mainbody_asm.stp",
      "occt-import-js/cax-if/s1_pe_214/s1_pe_214.stp",
      "occt-import-js/cax-if/s1_pe_214/tail_asm.stp"}},
    // The interface reports no body as a surface body, so a closed one counts as a solid here.
    {"a shell-based surface model whose shell closes: a closed body here, no solid to the "
     "reference",
     {"occt-data/trj4_k1_top-ct-203.stp", "occt-data/trj4_k1_top-md-203.stp",
      "occt-data/trj4_k1_top-ug-214.stp", "occt-data/trj5_k1-ct-203.stp",
      "occt-data/trj5_k1-md-203.stp", "occt-data/trj5_k1-sh-203.stp",
      "occt-data/trj5_k1-ug-214.stp", "occt-data/trj6_k1-ct-203.stp",
      "occt-data/trj6_k1-ct-214.stp", "occt-data/trj6_k1-md-214.stp",
      "occt-data/trj7_k1-ac-203.stp", "occt-data/trj7_k1-ct-203.stp",
      "occt-data/trj7_k1-ct-214.stp", "occt-data/trj7_k1-pe-203.stp",
      "occt-data/trj7_k1-pe-214.stp", "occt-data/trj8_k1-ct-203.stp",
      "occt-data/trj8_k1-ct-214.stp", "occt-data/trj8_k1-md-214.stp",
      "occt-data/trj8_k1-pe-203.stp"}},
    {"a geometric representation tied to the product's by a shape relationship stands at the "
     "identity; the reference applies its axis placement",
     {"brlcad-step-tests/step-g/ap203_false_face_closed_edge_use.stp",
      "brlcad-step-tests/step-g/ap203_near_integer_spherical_winding.stp",
      "brlcad-step-tests/step-g/ap203_shifted_four_arc_spherical_cap.stp",
      "brlcad-step-tests/step-g/ap203_single_singular_periodic_branch.stp"}},
    {"a faceted shell that closes: a closed body here, no shape from the reference",
     {"brlcad-step-tests/ap203e2/ap203e2_mapped_assembly.stp",
      "brlcad-step-tests/ap242/ap242_mapped_assembly.stp",
      "brlcad-step-tests/step-g/ap203_faceted_tetra.stp",
      "brlcad-step-tests/step-g/ap203_mapped_assembly.stp"}},
    {"mapped items carry their placement in their faces; their nodes stand at the identity",
     {"brlcad-step-tests/ap214/ap214_mapped_items.stp"}},
    {"each mapped item is one body of a solid and a bare plane, so not closed; the reference "
     "splits them",
     {"occt-data/tr8_ha1_db.stp"}},
    {"one shell is both a solid and a surface model: two bodies here, one solid to the reference",
     {"brlcad-step-tests/step-g/ap203_direct_manifold.stp"}},
    {"the reference also reads the solid of a feature's shape representation, which belongs to no "
     "product",
     {"occt-data/trj3_t2-db-214.stp"}},
    {"the reference makes no solid of the manifold solid",
     {"occt-data/bug25415_part_of_hdrv8w64p254_4x2_1016x502h838p.stp"}},
    {"the names are raw code page 1251 bytes, not \\X2\\ escapes; the reference reads a name as "
     "one wrong character",
     {"occt-data/bug31670_russian.stp"}},
    {"the reference names the parts by their assembly usages, ours by their products",
     {"occt-data/trj4_s1-ai-214.stp"}},
};

std::string known_cause(const std::string& file) {
    for (const auto& [cause, files] : kKnownCauses)
        if (std::find(files.begin(), files.end(), file) != files.end()) return " [" + cause + "]";
    return {};
}

// Files whose colours or visibility follow this reader's rules where the reference reader's
// differ; they are listed apart from the colour and visibility faults, by cause.
const std::map<std::string, std::string> kOwnColourRule = {
    {"occt-data/bug24283_spheres.stp",
     "the face's colour over the solid's; the reference takes the style of the representation, "
     "which colours no item here"},
};

// Files meshed under the sanitizers, by size; the benchmark meshes every file.
constexpr std::uintmax_t kMeshedFileBytes = 60 * 1024;

// The text attributes of a node, which its product gives it.
std::string product_text(QuillmontDocument* d, uint32_t n) {
    std::string out;
    for (uint32_t i = 0; i < quillmont_node_attribute_count(d, n); ++i) {
        const NodeAttribute a = quillmont_node_attribute(d, n, i);
        if (a.name != nullptr && a.text != nullptr) out += std::string(a.name) + "=" + a.text + "\n";
    }
    return out;
}

std::string attribute_text(QuillmontDocument* d, uint32_t n, const char* name) {
    for (uint32_t i = 0; i < quillmont_node_attribute_count(d, n); ++i) {
        const NodeAttribute a = quillmont_node_attribute(d, n, i);
        if (a.name != nullptr && a.text != nullptr && std::strcmp(a.name, name) == 0) return a.text;
    }
    return {};
}

// The placed shapes of our scene: part nodes grouped by parent, placement and product, one
// group per placed representation (two products placed alike under one parent stay apart).
std::vector<Leaf> our_leaves(QuillmontDocument* d, double mm) {
    struct Group {
        Leaf leaf;
        std::size_t count = 0;
    };
    std::map<std::pair<std::vector<double>, std::string>, Group> groups;
    for (uint32_t n = 0; n < quillmont_node_count(d); ++n) {
        const char* kind = quillmont_node_kind(d, n);
        if (kind == nullptr || std::strcmp(kind, "part") != 0) continue;
        double m[16];
        quillmont_node_transform(d, n, m);
        std::vector<double> key(m, m + 16);
        key.push_back(static_cast<double>(quillmont_node_parent(d, n)));
        Group& g = groups[{key, product_text(d, n)}];
        if (g.count++ == 0) {
            for (int k = 0; k < 3; ++k) g.leaf.t[k] = m[12 + k] * mm;
            // Row i, column j of the rotation is component i of column j.
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) g.leaf.r[3 * i + j] = m[4 * j + i];
            g.leaf.name = quillmont_node_name(d, n);
            g.leaf.product_id = attribute_text(d, n, "id");
            g.leaf.product_name = attribute_text(d, n, "name");
            g.leaf.visible = false;
        } else {
            g.leaf.name.clear();  // several bodies: the group has no one name
        }
        g.leaf.visible = g.leaf.visible || quillmont_node_visible(d, n) != 0;
        if (!g.leaf.solid) {
            if (const QuillmontBrep* b = quillmont_node_brep(d, n)) {
                QuillmontBrepManifold m{};
                g.leaf.solid = quillmont_brep_manifold(b, &m) && m.closed == 1;
                quillmont_brep_release(b);
            }
        }
        float rgba[4];
        if (!g.leaf.has_colour && quillmont_node_color(d, n, rgba)) {
            g.leaf.has_colour = true;
            std::copy(rgba, rgba + 3, g.leaf.colour);
        }
    }
    std::vector<Leaf> out;
    for (auto& [key, g] : groups) {
        if (g.leaf.solid) out.push_back(g.leaf);
    }
    return out;
}

// The placed shapes that hold solids: curves, sheets and empty shapes are compared elsewhere.
std::vector<Leaf> with_solids(const std::vector<Leaf>& leaves) {
    std::vector<Leaf> out;
    for (const Leaf& l : leaves) {
        if (l.solid) out.push_back(l);
    }
    return out;
}

struct TreeCheck {
    bool placements = true, names = true, visibility = true, colours = true;
    std::string why;
    std::string name_cause = "names";
};

bool same_ignoring_case(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The reference calls a shape it has no name for by its shape type: nothing to compare.
bool unnamed_in_reference(const std::string& name) {
    for (const char* type : {"COMPOUND", "COMPSOLID", "SOLID", "SHELL", "FACE"})
        if (name == type) return true;
    return false;
}

// Names that differ by a rule the two readers do not share: ours takes the product's name and
// passes over a blank or 'None' one; the reference falls back to the product's id, or keeps 'None'.
std::string name_cause(const Leaf& want, const Leaf& got) {
    if (got.product_name.empty() && !got.product_id.empty() && got.product_id == want.name)
        return "names: a product without a name, which the reference calls by its id";
    if (got.product_name.empty() && same_ignoring_case(want.name, "none"))
        return "names: a product named 'None', which the reference keeps as its name";
    return "names";
}

TreeCheck compare_trees(const std::vector<Leaf>& want, const std::vector<Leaf>& got) {
    TreeCheck c;
    if (want.size() != got.size()) {
        c.placements = false;
        c.why = std::to_string(got.size()) + " placed closed bodies, the reference " + std::to_string(want.size()) + " placed solids";
        return c;
    }
    double scale = 1.0;
    for (const Leaf& l : want)
        for (double t : l.t) scale = std::max(scale, std::fabs(t));
    const double tol = 1e-5 * scale;
    std::vector<bool> used(got.size(), false);
    const auto placed_alike = [tol](const Leaf& w, const Leaf& g) {
        for (int i = 0; i < 3; ++i)
            if (std::fabs(w.t[i] - g.t[i]) > tol) return false;
        for (int i = 0; i < 9; ++i)
            if (std::fabs(w.r[i] - g.r[i]) > 1e-3) return false;
        return true;
    };
    const auto same_colour = [](const Leaf& w, const Leaf& g) {
        if (w.has_colour != g.has_colour) return false;
        for (int i = 0; i < 3 && w.has_colour; ++i)
            if (std::fabs(g.colour[i] - w.colour[i]) > 2e-3f) return false;
        return true;
    };
    for (const Leaf& w : want) {
        // Among equal placements prefer a candidate of the same name, then (where the names
        // cannot tell, as when the reference spells them wrongly) one of the same colour.
        std::size_t hit = got.size();
        for (int pass = 0; pass < 3 && hit == got.size(); ++pass) {
            for (std::size_t k = 0; k < got.size() && hit == got.size(); ++k) {
                if (used[k] || !placed_alike(w, got[k])) continue;
                if (pass == 0 && !(w.name == got[k].name || got[k].name.empty())) continue;
                if (pass == 1 && !same_colour(w, got[k])) continue;
                hit = k;
            }
        }
        if (hit == got.size()) {
            c.placements = false;
            c.why = "no placed shape at (" + std::to_string(w.t[0]) + ", " + std::to_string(w.t[1]) + ", " +
                    std::to_string(w.t[2]) + ") '" + w.name + "'";
            return c;
        }
        used[hit] = true;
        const Leaf& g = got[hit];
        if (!g.name.empty() && g.name != w.name && !unnamed_in_reference(w.name)) {
            if (c.names) {
                c.why = "name '" + g.name + "', the reference '" + w.name + "'";
                c.name_cause = name_cause(w, g);
            }
            c.names = false;
        }
        if (g.visible != w.visible) c.visibility = false;
        if (w.has_colour && !same_colour(w, g)) c.colours = false;
    }
    return c;
}

struct MeshCheck {
    std::size_t closed = 0;
    std::size_t leaky = 0;  // closed bodies whose mesh has an open or overused edge
    std::vector<Solid> solids;
};

// Area, volume and whether every edge of the welded mesh has exactly two triangles, opposed.
void measure(const MeshView64& v, double mm, Solid& s, bool& watertight) {
    std::map<std::array<double, 3>, uint32_t> ids;
    std::vector<uint32_t> id(v.vertex_count);
    for (uint32_t i = 0; i < v.vertex_count; ++i) {
        const std::array<double, 3> p{v.positions[3 * i], v.positions[3 * i + 1], v.positions[3 * i + 2]};
        id[i] = ids.try_emplace(p, static_cast<uint32_t>(ids.size())).first->second;
    }
    std::map<std::pair<uint32_t, uint32_t>, int> directed;
    double area = 0, volume = 0;
    for (uint32_t t = 0; t + 2 < v.index_count; t += 3) {
        const double* a = v.positions + 3 * v.indices[t];
        const double* b = v.positions + 3 * v.indices[t + 1];
        const double* c = v.positions + 3 * v.indices[t + 2];
        const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                   a[2] * (b[0] * c[1] - b[1] * c[0])) /
                  6.0;
        const uint32_t k[3] = {id[v.indices[t]], id[v.indices[t + 1]], id[v.indices[t + 2]]};
        for (int e = 0; e < 3; ++e) {
            if (k[e] != k[(e + 1) % 3]) ++directed[{k[e], k[(e + 1) % 3]}];
        }
    }
    watertight = v.index_count > 0;
    for (const auto& [edge, n] : directed) {
        const auto back = directed.find({edge.second, edge.first});
        if (n != 1 || back == directed.end() || back->second != 1) watertight = false;
    }
    s.area = area * mm * mm;
    s.volume = volume * mm * mm * mm;
}

MeshCheck mesh_closed_bodies(QuillmontDocument* d, double mm) {
    MeshCheck out;
    quillmont_realize_all(d);
    for (uint32_t n = 0; n < quillmont_node_count(d); ++n) {
        const QuillmontBrep* b = quillmont_node_brep(d, n);
        if (b == nullptr) continue;
        QuillmontBrepManifold m{};
        const bool closed = quillmont_brep_manifold(b, &m) && m.closed == 1;
        quillmont_brep_release(b);
        if (!closed) continue;
        ++out.closed;
        Solid s;
        bool tight = false;
        measure(quillmont_node_mesh64(d, n), mm, s, tight);
        if (!tight) ++out.leaky;
        out.solids.push_back(s);
    }
    return out;
}

// Rational spline patches whose side collapses to the vertex where two of their edges meet:
// the neighbour faces must share that vertex to the bit, or the closed body leaks there.
TEST(StepCorpus, PoleVerticesOfRationalPatchesAreShared) {
    const char* root = std::getenv("QUILLMONT_CORPUS_DIR");
    const fs::path dir =
        root ? fs::path(root) / "step/occt-import-js/cax-if/s1-tu-203" : fs::path();
    if (root == nullptr || !fs::is_directory(dir)) GTEST_SKIP() << "no STEP corpus";
    for (const char* file : {"footback.stp", "footfront.stp", "headfront.stp"}) {
        QuillmontDocument* d = quillmont_open((dir / file).c_str(), nullptr);
        ASSERT_NE(d, nullptr) << file;
        const MeshCheck m = mesh_closed_bodies(d, 1.0);
        EXPECT_EQ(m.closed, 1u) << file;
        EXPECT_EQ(m.leaky, 0u) << file;
        quillmont_close(d);
    }
}

bool within(double a, double b, double rel) { return std::fabs(a - b) <= rel * std::max(std::fabs(b), 1e-300); }

TEST(StepCorpus, FilesOpenAndAgreeWithAnIndependentReader) {
    const char* root = std::getenv("QUILLMONT_CORPUS_DIR");
    const fs::path dir = root ? fs::path(root) / "step" : fs::path();
    if (root == nullptr || !fs::is_directory(dir)) GTEST_SKIP() << "no STEP corpus";
    const auto ref = reference();
    ASSERT_FALSE(ref.empty()) << "occt_xcaf_tree.tsv not found";
    const auto start = std::chrono::steady_clock::now();
    std::size_t opened = 0, compared = 0, tree_ok = 0, meshed_files = 0, mass_ok = 0, closed = 0, leaky = 0;
    std::map<std::string, std::vector<std::string>> short_of;
    for (const fs::path& path : step_files(dir)) {
        const std::string name = fs::relative(path, dir).generic_string();
        const auto file_start = std::chrono::steady_clock::now();
        QuillmontDocument* d = quillmont_open(path.c_str(), nullptr);
        const auto refused = kRefusedSteps.find(name);
        if (d == nullptr) {
            const char* e = quillmont_last_error();
            const std::string message = e ? e : "";
            EXPECT_TRUE(refused != kRefusedSteps.end() && message.rfind(refused->second, 0) == 0) << name << ": " << message;
            continue;
        }
        EXPECT_TRUE(refused == kRefusedSteps.end()) << name << " opened but is listed as refused";
        ++opened;
        const double mm = quillmont_metres_per_unit(d) * 1000.0;
        const auto want = ref.find(name);
        if (want == ref.end() || want->second.status != "ok") {
            short_of["reference reader refused or crashed"].push_back(name);
        } else {
            ++compared;
            const TreeCheck c = compare_trees(with_solids(want->second.leaves), our_leaves(d, mm));
            if (c.placements && c.names && c.visibility && c.colours) ++tree_ok;
            if (!c.placements)
                short_of["placements"].push_back(name + ": " + c.why + known_cause(name));
            if (c.placements && !c.names)
                short_of[c.name_cause].push_back(name + ": " + c.why + known_cause(name));
            const auto own_rule = kOwnColourRule.find(name);
            const auto list_short = [&](const std::string& what, bool agrees) {
                if (agrees) return;
                if (own_rule != kOwnColourRule.end())
                    short_of[what + " by this reader's rule"].push_back(name + ": " +
                                                                        own_rule->second);
                else
                    short_of[what].push_back(name);
            };
            list_short("visibility", c.visibility);
            list_short("colours", c.colours);
            if (fs::file_size(path) <= kMeshedFileBytes) {
                ++meshed_files;
                MeshCheck m = mesh_closed_bodies(d, mm);
                closed += m.closed;
                leaky += m.leaky;
                if (m.leaky != 0)
                    short_of["closed bodies not watertight"].push_back(name + ": " + std::to_string(m.leaky) + " of " +
                                                                    std::to_string(m.closed));
                std::vector<Solid> exact = want->second.solids;
                const auto by_volume = [](const Solid& a, const Solid& b) { return a.volume < b.volume; };
                std::sort(exact.begin(), exact.end(), by_volume);
                std::sort(m.solids.begin(), m.solids.end(), by_volume);
                if (exact.size() != m.solids.size()) {
                    short_of["closed bodies against solids"].push_back(
                        name + ": " + std::to_string(m.solids.size()) + " closed, the reference " +
                        std::to_string(exact.size()) + " solids" + known_cause(name));
                } else {
                    bool ok = true;
                    for (std::size_t k = 0; k < exact.size() && ok; ++k) {
                        // A volume that is zero in exact terms (faces of one surface facing
                        // both ways) is matched within a millionth of the area's cube.
                        const double zero = 1e-6 * std::pow(exact[k].area, 1.5);
                        if (!within(m.solids[k].area, exact[k].area, 0.02) ||
                            (!within(std::fabs(m.solids[k].volume), std::fabs(exact[k].volume),
                                     0.02) &&
                             !(std::fabs(m.solids[k].volume) <= zero &&
                               std::fabs(exact[k].volume) <= zero))) {
                            ok = false;
                            short_of["area or volume off by more than 2%"].push_back(
                                name + ": area " + std::to_string(m.solids[k].area) + " / " +
                                std::to_string(exact[k].area) + ", volume " + std::to_string(m.solids[k].volume) +
                                " / " + std::to_string(exact[k].volume));
                        }
                    }
                    if (ok) ++mass_ok;
                }
            }
        }
        quillmont_close(d);
        const double file_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - file_start).count();
        if (file_s > 5.0) short_of["slow under the sanitizers (> 5 s)"].push_back(name + ": " + std::to_string(file_s) + " s");
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu opened; %zu compared, %zu agree in placements, names, visibility and colours; %zu meshed, "
                "%zu agree in area and volume; %zu closed bodies, %zu not watertight; %.0f s\n",
                opened, compared, tree_ok, meshed_files, mass_ok, closed, leaky, seconds);
    for (const auto& [what, files] : short_of) {
        std::printf("%s (%zu):\n", what.c_str(), files.size());
        for (const std::string& f : files) std::printf("  %s\n", f.c_str());
    }
    EXPECT_EQ(opened + kRefusedSteps.size(), step_files(dir).size());
    // Floors just below the last run (382 of 459 trees, 327 of 356 meshed files, 5 of 261
    // closed bodies leaking), less the faceted shells that now close where the reference reads
    // nothing; the lists above say which files fall short and why.
    EXPECT_GE(tree_ok, 378u);
    EXPECT_GE(mass_ok, 325u);
    EXPECT_LE(leaky, 7u);
}

}  // namespace
