#pragma once
// What Open CASCADE's shape check finds wrong with a shape, for the benchmarks that read our
// texts back (built only with QUILLMONT_HAVE_OCCT).

#include <BRepCheck_Analyzer.hxx>
#include <BRepCheck_ListOfStatus.hxx>
#include <BRepCheck_Result.hxx>
#include <BRepCheck_Status.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS_Shape.hxx>

#include <algorithm>
#include <string>
#include <vector>

namespace quillmont::bench {

// " kind:status" pairs, each once, so that invalid shapes can be sorted by cause; with
// `numbered` the kind carries the sub-shape's index ("edge7:status").
inline std::string invalid_causes(const TopoDS_Shape& shape, bool numbered = false) {
    std::vector<std::string> causes;
    try {
        BRepCheck_Analyzer analyzer(shape);
        const TopAbs_ShapeEnum kinds[] = {TopAbs_VERTEX, TopAbs_EDGE,  TopAbs_WIRE,
                                          TopAbs_FACE,   TopAbs_SHELL, TopAbs_SOLID};
        const char* names[] = {"vertex", "edge", "wire", "face", "shell", "solid"};
        for (int k = 0; k < 6; ++k) {
            TopTools_IndexedMapOfShape map;
            TopExp::MapShapes(shape, kinds[k], map);
            for (int i = 1; i <= map.Extent(); ++i) {
                const Handle(BRepCheck_Result)& result = analyzer.Result(map(i));
                if (result.IsNull()) continue;
                const std::string kind =
                    numbered ? std::string(names[k]) + std::to_string(i) : std::string(names[k]);
                const auto add = [&](const BRepCheck_ListOfStatus& list) {
                    for (const BRepCheck_Status st : list) {
                        if (st == BRepCheck_NoError) continue;
                        std::string c = kind + ":" + std::to_string(int(st));
                        if (std::find(causes.begin(), causes.end(), c) == causes.end())
                            causes.push_back(std::move(c));
                    }
                };
                add(result->Status());
                for (result->InitContextIterator(); result->MoreShapeInContext();
                     result->NextShapeInContext())
                    add(result->StatusOnShape());
            }
        }
    } catch (const Standard_Failure&) {
        causes.push_back("exception");
    }
    std::string out;
    for (const auto& c : causes) out += " " + c;
    return out;
}

}  // namespace quillmont::bench
