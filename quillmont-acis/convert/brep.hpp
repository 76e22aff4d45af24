#pragma once
// One SAT lump into a trimmed B-rep body. Nothing fails: faces, loops and trims that cannot be
// made are left out, each kind of problem named once among the messages.

#include "quillmont-acis/model/model.hpp"
#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/curve.hpp"

namespace quillmont::acis {

struct SatBodyConversion {
    std::optional<TrimmedBrep> body;
    std::vector<std::string> messages;
    std::vector<std::uint64_t> face_records;  // the SAT face of each of the body's faces
};

// What the lumps of one file may make together. Faces and loops reached from many places are
// converted each time, so a small hostile file could ask for quadratic work; the trims of a
// file stay within a few per record.
struct SatConversionBudget {
    std::uint64_t trims_left = 0;
};

SatConversionBudget sat_conversion_budget(const SatModel& model);

SatBodyConversion convert_sat_to_brep(const SatModel& model, std::uint64_t lump);
SatBodyConversion convert_sat_to_brep(const SatModel& model, std::uint64_t lump,
                                      SatConversionBudget& budget);

Curve sat_edge_curve(const SatCurve& curve, const Vec3& start, const Vec3& end);

NurbsSurface elliptic_cone_to_nurbs(const Vec3& origin, const Vec3& axis, const Vec3& major,
                                    double ratio, double half_angle, double low, double high);

void push_unique_message(std::vector<std::string>& messages, std::string_view text);

}  // namespace quillmont::acis
