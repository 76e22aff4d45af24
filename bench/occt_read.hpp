#pragma once
// Our written texts read back by Open CASCADE, and its volume of a shape, for the benchmarks
// that check the modelling library's results (built only with QUILLMONT_HAVE_OCCT).

#include <BRepGProp.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <GProp_GProps.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TopoDS_Shape.hxx>

#include <sstream>
#include <string>

namespace quillmont::bench {

// A null shape when the text does not read.
inline TopoDS_Shape shape_from_brep_text(const std::string& text) {
    TopoDS_Shape shape;
    try {
        BRep_Builder builder;
        std::istringstream in(text);
        BRepTools::Read(shape, in, builder);
    } catch (const Standard_Failure&) {
        return {};
    }
    return shape;
}

inline TopoDS_Shape shape_from_step_text(const std::string& text) {
    try {
        STEPControl_Reader reader;
        std::istringstream in(text);
        if (reader.ReadStream("ours.step", in) != IFSelect_RetDone) return {};
        reader.TransferRoots();
        return reader.OneShape();
    } catch (const Standard_Failure&) {
        return {};
    }
}

// The adaptive integration to a relative 1e-9 (adaptive) or the default rule: the rule misses
// by up to 1e-2 on faces bounded by many-pieced parameter curves (the polylines written for
// traced edges), the adaptive one by 1e-3 on our sphere faces round a pole.
inline double occt_volume(const TopoDS_Shape& shape, bool adaptive = true) {
    GProp_GProps props;
    if (adaptive) {
        BRepGProp::VolumeProperties(shape, props, 1e-9);
    } else {
        BRepGProp::VolumeProperties(shape, props);
    }
    return props.Mass();
}

}  // namespace quillmont::bench
