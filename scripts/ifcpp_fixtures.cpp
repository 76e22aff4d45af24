// Writes the expected values of the IFC corpus comparison as a second independent reader
// (IfcPlusPlus, Debian libifcplusplus-dev) sees them: per file the length unit, the spatial
// tree, and every product's class, GlobalId and name. Built and run by hand, never linked
// into the libraries or the tests:
//
//   g++ -std=c++17 -O1 scripts/ifcpp_fixtures.cpp -I/usr/include/ifcpp
//   -I/usr/include/ifcpp/IFC4/include \
//       -L/usr/lib/ifcplusplus -lIfcPlusPlus -Wl,-rpath,/usr/lib/ifcplusplus -o /tmp/ifcpp_fixtures
//   /tmp/ifcpp_fixtures CORPUS_DIR OUT.tsv FILE...
//
// The rows are those of scripts/ifc_fixtures.mjs (F, U, S, E); the classes are written in
// IfcPlusPlus's own spelling (IfcWall) and its GlobalIds and names as read.

#include <codecvt>
#include <fstream>
#include <iostream>
#include <iterator>
#include <locale>
#include <map>
#include <string>

#include <ifcpp/IFC4/include/IfcBuilding.h>
#include <ifcpp/IFC4/include/IfcBuildingStorey.h>
#include <ifcpp/IFC4/include/IfcGloballyUniqueId.h>
#include <ifcpp/IFC4/include/IfcLabel.h>
#include <ifcpp/IFC4/include/IfcProduct.h>
#include <ifcpp/IFC4/include/IfcProject.h>
#include <ifcpp/IFC4/include/IfcRelAggregates.h>
#include <ifcpp/IFC4/include/IfcRelContainedInSpatialStructure.h>
#include <ifcpp/IFC4/include/IfcSite.h>
#include <ifcpp/IFC4/include/IfcSpace.h>
#include <ifcpp/model/BuildingModel.h>
#include <ifcpp/model/UnitConverter.h>
#include <ifcpp/reader/ReaderSTEP.h>

namespace {

std::string utf8(const std::wstring& w) {
    return std::wstring_convert<std::codecvt_utf8<wchar_t>>().to_bytes(w);
}

std::string clean(std::string s) {
    for (char& c : s) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: ifcpp_fixtures CORPUS_DIR OUT.tsv FILE...\n";
        return 2;
    }
    std::ofstream out(argv[2]);
    out << "# Expected values of the IFC corpus comparison, written by scripts/ifcpp_fixtures.cpp "
           "from\n"
           "# IfcPlusPlus: F file; U metres per length unit; S instance parent (0 for a root); E "
           "instance class\n"
           "# GlobalId name.\n";
    for (int a = 3; a < argc; ++a) {
        const std::string rel = argv[a];
        const std::string path = std::string(argv[1]) + "/ifc/" + rel;
        auto model = std::make_shared<BuildingModel>();
        auto reader = std::make_shared<ReaderSTEP>();
        try {
            // From memory: its file loader finds no file by a wide path on this platform.
            std::ifstream in(path, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            reader->loadModelFromString(text, model);
        } catch (...) {
            std::cerr << "failed: " << rel << "\n";
            continue;
        }
        out << "F\t" << rel << "\n";
        out << "U\t" << model->getUnitConverter()->getLengthInMeterFactor() << "\n";
        std::map<int, int> parent;
        const auto link = [&](int from, int to) {
            if (from != to && !parent.count(to)) parent[to] = from;
        };
        for (const auto& [id, entity] : model->getMapIfcEntities()) {
            if (auto r = std::dynamic_pointer_cast<IfcRelAggregates>(entity)) {
                if (!r->m_RelatingObject) continue;
                for (const auto& o : r->m_RelatedObjects) {
                    if (o) link(r->m_RelatingObject->m_entity_id, o->m_entity_id);
                }
            }
        }
        for (const auto& [id, entity] : model->getMapIfcEntities()) {
            if (auto r = std::dynamic_pointer_cast<IfcRelContainedInSpatialStructure>(entity)) {
                if (!r->m_RelatingStructure) continue;
                for (const auto& o : r->m_RelatedElements) {
                    if (o) link(r->m_RelatingStructure->m_entity_id, o->m_entity_id);
                }
            }
        }
        for (const auto& [id, entity] : model->getMapIfcEntities()) {
            const bool spatial = std::dynamic_pointer_cast<IfcProject>(entity) ||
                                 std::dynamic_pointer_cast<IfcSite>(entity) ||
                                 std::dynamic_pointer_cast<IfcBuilding>(entity) ||
                                 std::dynamic_pointer_cast<IfcBuildingStorey>(entity) ||
                                 std::dynamic_pointer_cast<IfcSpace>(entity);
            if (spatial) out << "S\t" << id << "\t" << (parent.count(id) ? parent[id] : 0) << "\n";
            auto product = std::dynamic_pointer_cast<IfcProduct>(entity);
            if (!product) continue;
            out << "E\t" << id << "\t" << entity->className() << "\t"
                << (product->m_GlobalId ? utf8(product->m_GlobalId->m_value) : std::string())
                << "\t" << (product->m_Name ? clean(utf8(product->m_Name->m_value)) : std::string())
                << "\n";
        }
    }
    return 0;
}
