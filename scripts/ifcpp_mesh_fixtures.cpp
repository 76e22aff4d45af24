// Writes per-element mesh figures as a second independent reader (IfcPlusPlus with its carve
// geometry, Debian libifcplusplus-dev) meshes the elements, in the rows of
// scripts/ifc_mesh_fixtures.mjs: per element with closed or open meshes, in world coordinates
// and metres, the signed volume of its triangles, their area, their bounding box, and 1 when the
// element has openings. Built and run by hand, never linked into the libraries or the tests:
//
//   g++ -std=c++17 -O1 scripts/ifcpp_mesh_fixtures.cpp -I/usr/include/ifcpp \
//       -I/usr/include/ifcpp/IFC4/include -L/usr/lib/ifcplusplus -lIfcPlusPlus -lcarve \
//       -Wl,-rpath,/usr/lib/ifcplusplus -o /tmp/ifcpp_mesh_fixtures
//   /tmp/ifcpp_mesh_fixtures CORPUS_DIR OUT.tsv FILE...

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <set>
#include <string>

#include <ifcpp/IFC4/include/IfcRelVoidsElement.h>
#include <ifcpp/geometry/Carve/GeometryConverter.h>
#include <ifcpp/model/BuildingModel.h>
#include <ifcpp/reader/ReaderSTEP.h>

// Meshes IFC files with IfcPlusPlus and writes, for each converted shape that has faces, one row
// of totals taken over its polygons. A file is read into memory, parsed, scanned for elements with
// openings and converted before its F row goes out, so a file that fails at either stage leaves no
// rows, only a line on stderr, and the run goes on to the next. The polygons are fanned into
// triangles whose signed volumes and areas are summed while the corners widen the box.
int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: ifcpp_mesh_fixtures CORPUS_DIR OUT.tsv FILE...\n";
        return 2;
    }
    std::ofstream out(argv[2]);
    // Nine significant digits in place of the stream's default six: 1234.56789 would otherwise be
    // written as 1234.57.
    out.precision(9);
    out << "# Per-element meshes of the IFC mesh comparison, written by "
           "scripts/ifcpp_mesh_fixtures.cpp\n# from IfcPlusPlus: F file; M instance volume area "
           "minx miny minz maxx maxy maxz openings.\n";
    for (int a = 3; a < argc; ++a) {
        const std::string rel = argv[a];
        const std::string path = std::string(argv[1]) + "/ifc/" + rel;
        auto model = std::make_shared<BuildingModel>();
        auto reader = std::make_shared<ReaderSTEP>();
        try {
            std::ifstream in(path, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            reader->loadModelFromString(text, model);
        } catch (...) {
            std::cerr << "failed: " << rel << "\n";
            continue;
        }
        // Ids of the elements that some opening cuts. A set, because an element with several
        // openings appears in several relations and still gets a single flag.
        std::set<int> voided;
        for (const auto& [id, entity] : model->getMapIfcEntities()) {
            if (auto r = std::dynamic_pointer_cast<IfcRelVoidsElement>(entity)) {
                if (r->m_RelatingBuildingElement)
                    voided.insert(r->m_RelatingBuildingElement->m_entity_id);
            }
        }
        auto converter = std::make_shared<GeometryConverter>(model);
        try {
            converter->setModel(model);
            converter->convertGeometry();
        } catch (...) {
            std::cerr << "geometry failed: " << rel << "\n";
            continue;
        }
        out << "F\t" << rel << "\n";
        for (const auto& [id, shape] : converter->getShapeInputData()) {
            if (!shape) continue;
            const carve::math::Matrix m = shape->getTransform();
            double volume = 0.0, area = 0.0;
            std::array<double, 3> lo, hi;
            // An inverted box: the first corner replaces both bounds. A shape without faces would
            // keep the infinities, which is why `any` decides below whether a row is written.
            lo.fill(std::numeric_limits<double>::infinity());
            hi.fill(-std::numeric_limits<double>::infinity());
            bool any = false;
            for (const auto& rep : shape->m_vec_representations) {
                for (const auto& item : rep->m_vec_item_data) {
                    // Open sets count as well. Their volume sum depends on where the shape lies
                    // relative to the world origin, since nothing closes the surface.
                    for (const auto* sets : {&item->m_meshsets, &item->m_meshsets_open}) {
                        for (const auto& ms : *sets) {
                            for (const auto* mesh : ms->meshes) {
                                for (const auto* face : mesh->faces) {
                                    std::vector<carve::geom::vector<3>> v;
                                    const auto* e = face->edge;
                                    // The edges of a face form a ring, so the walk ends when it is
                                    // back at the starting edge. The test comes last because it
                                    // would already hold before the first step.
                                    do {
                                        v.push_back(m * e->vert->v);
                                        e = e->next;
                                    } while (e != face->edge);
                                    // A loop of n corners gives n - 2 triangles around v[0]: four
                                    // corners give (0, 1, 2) and (0, 2, 3). Writing k + 1 < size
                                    // avoids the unsigned wrap that size - 2 would have on a short
                                    // loop.
                                    for (std::size_t k = 1; k + 1 < v.size(); ++k) {
                                        const auto &p = v[0], &q = v[k], &r = v[k + 1];
                                        // Signed volume of the tetrahedron from the origin to the
                                        // triangle. Over a closed, evenly wound mesh the parts
                                        // outside the solid cancel. The corners (1,0,0), (0,1,0),
                                        // (0,0,1) give 1/6.
                                        volume += carve::geom::dot(p, carve::geom::cross(q, r)) / 6.0;
                                        area += 0.5 * carve::geom::cross(q - p, r - p).length();
                                    }
                                    for (const auto& p : v) {
                                        for (int c = 0; c < 3; ++c) {
                                            lo[c] = std::min(lo[c], p[c]);
                                            hi[c] = std::max(hi[c], p[c]);
                                        }
                                    }
                                    any = true;
                                }
                            }
                        }
                    }
                }
            }
            if (!any) continue;
            out << "M\t" << id << "\t" << volume << "\t" << area << "\t" << lo[0] << "\t" << lo[1]
                << "\t" << lo[2] << "\t" << hi[0] << "\t" << hi[1] << "\t" << hi[2] << "\t"
                << (voided.count(id) ? 1 : 0) << "\n";
        }
    }
    return 0;
}
