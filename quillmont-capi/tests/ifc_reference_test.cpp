// IFC files of the corpus through the C interface against two independent readers' answers
// (tests/data/ifc_webifc_reference.tsv from web-ifc, tests/data/ifc_ifcpp_reference.tsv from
// IfcPlusPlus; scripts/ifc_fixtures.mjs and scripts/ifcpp_fixtures.cpp write them): the length
// unit, the spatial tree, every product's class, GlobalId and name, and the property sets and
// quantities as "Set.Property" attributes. What differs is printed per file and field; the
// differences known and explained below are allowed, every other one fails.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-capi/tests/tab_fields.hpp"
#include "quillmont.h"

namespace {

namespace fs = std::filesystem;

struct Product {
    std::string type, global_id, name;
};

struct Expected {
    double metres = 1.0;
    std::map<std::string, std::string> parents;  // spatial node -> parent ("0": a root)
    std::map<std::string, Product> products;
    std::multiset<std::pair<std::string, std::string>> properties;  // ("id\tkey", value)
};

std::map<std::string, Expected> load(const std::string& name) {
    std::map<std::string, Expected> out;
    const char* dir = std::getenv("QUILLMONT_TEST_DATA_DIR");
    if (dir == nullptr) return out;
    std::ifstream in(fs::path(dir) / name);
    std::string line;
    Expected* at = nullptr;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto f = quillmont::test::tab_fields(line);
        if (f[0] == "F") {
            at = &out[f.at(1)];
        } else if (at == nullptr) {
            continue;
        } else if (f[0] == "U") {
            at->metres = std::strtod(f.at(1).c_str(), nullptr);
        } else if (f[0] == "S") {
            at->parents[f.at(1)] = f.at(2);
        } else if (f[0] == "E") {
            at->products[f.at(1)] = {f.at(2), f.at(3), f.size() > 4 ? f[4] : std::string()};
        } else if (f[0] == "P" && f.size() >= 4) {
            at->properties.insert({f[1] + "\t" + f[2], f[3]});
        }
    }
    return out;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// Texts that read as the same number compare as numbers (the readers write reals differently).
bool same_value(const std::string& a, const std::string& b) {
    if (a == b) return true;
    char* ea = nullptr;
    char* eb = nullptr;
    const double x = std::strtod(a.c_str(), &ea);
    const double y = std::strtod(b.c_str(), &eb);
    if (ea == a.c_str() || eb == b.c_str() || *ea != '\0' || *eb != '\0') return false;
    return std::fabs(x - y) <= 1e-9 * std::fmax(1.0, std::fabs(x));
}

struct Ours {
    double metres = 1.0;
    std::map<std::string, uint32_t> by_id;
    std::vector<std::string> ids, kinds, names, global_ids;
    std::vector<uint32_t> parents;
    std::vector<std::multimap<std::string, std::string>> attributes;
};

Ours read_ours(const fs::path& path) {
    Ours o;
    QuillmontDocument* d = quillmont_open(path.string().c_str(), nullptr);
    EXPECT_NE(d, nullptr) << path << ": " << quillmont_last_error();
    if (d == nullptr) return o;
    o.metres = quillmont_metres_per_unit(d);
    const uint32_t n = quillmont_node_count(d);
    o.ids.resize(n);
    o.kinds.resize(n);
    o.names.resize(n);
    o.global_ids.resize(n);
    o.parents.resize(n);
    o.attributes.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        o.ids[i] = quillmont_node_id(d, i);
        o.kinds[i] = quillmont_node_kind(d, i);
        o.names[i] = quillmont_node_name(d, i);
        o.parents[i] = quillmont_node_parent(d, i);
        o.by_id.emplace(o.ids[i], i);
        for (uint32_t k = 0; k < quillmont_node_attribute_count(d, i); ++k) {
            const NodeAttribute a = quillmont_node_attribute(d, i, k);
            std::string text;
            switch (a.kind) {
                case 2:
                    text = std::to_string(a.integer);
                    break;
                case 3: {
                    char buffer[64];
                    std::snprintf(buffer, sizeof buffer, "%.17g", a.real);
                    text = buffer;
                    break;
                }
                case 4:
                    text = a.boolean ? "true" : "false";
                    break;
                default:
                    text = a.text != nullptr ? a.text : "";
            }
            if (std::string(a.name) == "GlobalId") o.global_ids[i] = text;
            o.attributes[i].emplace(a.name, text);
        }
    }
    quillmont_close(d);
    return o;
}

// A difference the comparison allows, with the reason and the side that is right.
struct Known {
    std::string file;
    std::string field;  // the start of the difference's text
    std::string why;
};

const std::vector<Known> kKnown = {
    // IfcPlusPlus reads IFC4 only: files of IFC4X3_ADD2 give it no instances and the default unit.
    {"buildingsmart-ifc4x3-samples/building-elements/wall-extrusion/wall-extruded-solid.ifc",
     "ifcpp unit",
     "IfcPlusPlus reads IFC4 only (it sees no instances of this IFC4X3_ADD2 file); ours and "
     "web-ifc agree"},
    {"buildingsmart-ifc4x3-samples/building-elements/slab-openings/slab-openings.ifc", "ifcpp unit",
     "IfcPlusPlus reads IFC4 only (it sees no instances of this IFC4X3_ADD2 file); ours and "
     "web-ifc agree"},
};

bool known(const std::string& file, const std::string& what) {
    for (const Known& k : kKnown) {
        if (k.file == file && what.rfind(k.field, 0) == 0) return true;
    }
    return false;
}

void compare(const std::string& reader, const std::map<std::string, Expected>& reference,
             const fs::path& corpus, std::vector<std::string>& unexplained) {
    for (const auto& [file, e] : reference) {
        const fs::path path = corpus / file;
        if (!fs::exists(path)) continue;
        const Ours o = read_ours(path);
        std::vector<std::string> diffs;
        if (!same_value(std::to_string(o.metres), std::to_string(e.metres)))
            diffs.push_back(reader + " unit: ours " + std::to_string(o.metres) + ", theirs " +
                            std::to_string(e.metres));
        for (const auto& [id, parent] : e.parents) {
            const auto it = o.by_id.find("#" + id);
            if (it == o.by_id.end()) {
                diffs.push_back(reader + " tree: #" + id + " is no node of ours");
                continue;
            }
            const uint32_t p = o.parents[it->second];
            const std::string ours = p == QUILLMONT_NONE ? "0" : o.ids[p].substr(1);
            // Ours also links by nesting, openings and assignments; a root of theirs may hang
            // lower in ours, but a parent both name must agree.
            if (ours != parent && parent != "0")
                diffs.push_back(reader + " tree: #" + id + " under #" + ours + ", theirs #" +
                                parent);
        }
        for (const auto& [id, p] : e.products) {
            const auto it = o.by_id.find("#" + id);
            if (it == o.by_id.end()) {
                diffs.push_back(reader + " product: #" + id + " is no node of ours");
                continue;
            }
            const uint32_t i = it->second;
            if (o.kinds[i] != upper(p.type))
                diffs.push_back(reader + " class: #" + id + " " + o.kinds[i] + ", theirs " +
                                p.type);
            if (o.global_ids[i] != p.global_id)
                diffs.push_back(reader + " GlobalId: #" + id + " " + o.global_ids[i] + ", theirs " +
                                p.global_id);
            const std::string name = trimmed(p.name).empty() ? "#" + id : trimmed(p.name);
            if (o.names[i] != name)
                diffs.push_back(reader + " name: #" + id + " '" + o.names[i] + "', theirs '" +
                                name + "'");
        }
        for (const auto& [where, value] : e.properties) {
            const std::size_t tab = where.find('\t');
            const auto it = o.by_id.find("#" + where.substr(0, tab));
            const std::string key = where.substr(tab + 1);
            bool found = false;
            if (it != o.by_id.end()) {
                const auto range = o.attributes[it->second].equal_range(key);
                for (auto a = range.first; a != range.second && !found; ++a)
                    found = same_value(a->second, value);
            }
            if (!found)
                diffs.push_back(reader + " property: #" + where.substr(0, tab) + " " + key + " = " +
                                value);
        }
        std::printf("%s\t%s\t%zu differences\n", reader.c_str(), file.c_str(), diffs.size());
        for (const std::string& d : diffs) {
            const bool ok = known(file, d);
            std::printf("  %s%s\n", ok ? "(known) " : "", d.c_str());
            if (!ok) unexplained.push_back(file + ": " + d);
        }
    }
}

TEST(IfcReference, StructureAgreesWithTwoIndependentReaders) {
    const fs::path corpus = fs::path(QUILLMONT_CORPUS_DIR) / "ifc";
    if (!fs::exists(corpus)) GTEST_SKIP() << "corpus not found at " << corpus;
    const auto web_ifc = load("ifc_webifc_reference.tsv");
    const auto ifcpp = load("ifc_ifcpp_reference.tsv");
    ASSERT_FALSE(web_ifc.empty());
    ASSERT_FALSE(ifcpp.empty());
    std::vector<std::string> unexplained;
    compare("web-ifc", web_ifc, corpus, unexplained);
    compare("ifcpp", ifcpp, corpus, unexplained);
    EXPECT_TRUE(unexplained.empty())
        << unexplained.size()
        << " differences without a known cause, the first: " << unexplained.front();
}

}  // namespace
