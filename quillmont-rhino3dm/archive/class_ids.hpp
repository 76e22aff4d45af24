/*
 * Turns class ids typed as text into Uuid3dm constants at compile time, so that an id read from an
 * archive can be compared with them field by field. The constants serve direct tests, such as the
 * choice of a curve reader, and also fill a table of names that class_text_3dm searches to
 * describe an id in messages. Some names stand beside more than one id, so a test for such a class
 * has to consider each of its ids.
 */
#pragma once
// Class ids written in their usual 8-4-4-4-12 text, turned into ids at compile time.

#include <cstdint>
#include <string>

#include "quillmont-rhino3dm/archive/cursor.hpp"

namespace quillmont::rhino3dm {

namespace detail {
// Nothing checks the character, so the text given to class_id must hold uppercase hexadecimal
// digits at the places it reads. '7' gives 7, and 'E' gives 69 - 65 + 10 = 14.
constexpr std::uint8_t hex_digit(char c) {
    return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'A' + 10);
}
}  // namespace detail

// An id from its uppercase text; data4 keeps the stored byte order.
constexpr Uuid3dm class_id(const char (&t)[37]) {
    Uuid3dm id{};
    // Takes the most significant digit first and shifts by four bits for each one, so "11D3"
    // becomes 0x11D3. Eight digits are the most that fit in the 32-bit result.
    const auto hex = [&](int at, int digits) {
        std::uint32_t v = 0;
        for (int k = 0; k < digits; ++k) v = v << 4 | detail::hex_digit(t[at + k]);
        return v;
    };
    // The offsets step over the hyphens at 8, 13, 18 and 23. The 37 in the parameter type is 36
    // characters and the terminator, so a literal of another length does not compile.
    id.data1 = hex(0, 8);
    id.data2 = static_cast<std::uint16_t>(hex(9, 4));
    id.data3 = static_cast<std::uint16_t>(hex(14, 4));
    // The last two groups go byte by byte from left to right: BFE5-0010830122F0 gives BF, E5, 00,
    // 10, 83, 01, 22, F0. read_uuid copies these eight bytes in the same order, which is what lets
    // the two compare equal.
    id.data4[0] = static_cast<std::uint8_t>(hex(19, 2));
    id.data4[1] = static_cast<std::uint8_t>(hex(21, 2));
    for (int k = 0; k < 6; ++k) id.data4[2 + k] = static_cast<std::uint8_t>(hex(24 + 2 * k, 2));
    return id;
}

inline constexpr Uuid3dm kLineCurveClass = class_id("4ED7D4DB-E947-11D3-BFE5-0010830122F0");
inline constexpr Uuid3dm kArcCurveClass = class_id("CF33BE2A-09B4-11D4-BFFB-0010830122F0");
inline constexpr Uuid3dm kPolylineCurveClass = class_id("4ED7D4E6-E947-11D3-BFE5-0010830122F0");
inline constexpr Uuid3dm kPolyCurveClass = class_id("4ED7D4E0-E947-11D3-BFE5-0010830122F0");
inline constexpr Uuid3dm kNurbsCurveClass = class_id("4ED7D4DD-E947-11D3-BFE5-0010830122F0");
inline constexpr Uuid3dm kNurbsCurveClassToo = class_id("5EAF1119-0B51-11D4-BFFE-0010830122F0");

// The classes this reader reads or names, as the writer calls them.
inline constexpr Uuid3dm kPoint = class_id("C3101A1D-F157-11D3-BFE7-0010830122F0");
inline constexpr Uuid3dm kPointCloud = class_id("2488F347-F8FA-11D3-BFEC-0010830122F0");
inline constexpr Uuid3dm kMesh = class_id("4ED7D4E4-E947-11D3-BFE5-0010830122F0");
inline constexpr Uuid3dm kBrep = class_id("60B5DBC5-E660-11D3-BFE4-0010830122F0");
inline constexpr Uuid3dm kBrepToo = class_id("F06FC243-A32A-4608-9DD8-A7D2C4CE2A36");
inline constexpr Uuid3dm kOldBrep = class_id("2D4CFEDB-3E2A-11D4-800E-0010830122F0");
inline constexpr Uuid3dm kExtrusion = class_id("36F53175-72B8-4D47-BF1F-B4E6FC24F4B9");
inline constexpr Uuid3dm kText = class_id("57376349-62A9-4A16-B411-A46BCD544790");
inline constexpr Uuid3dm kTextDot = class_id("74198302-CDF4-4F95-9609-6D684F22AB37");
inline constexpr Uuid3dm kSubd = class_id("F09BA4D9-455B-42C3-BA3B-E6CCACEF853B");
inline constexpr Uuid3dm kInstanceRef = class_id("F9CFB638-B9D4-4340-87E3-C56E7865D96A");
inline constexpr Uuid3dm kUserText = class_id("CE28DE29-F4C5-4FAA-A50A-C3A6849B6329");
inline constexpr Uuid3dm kLight = class_id("85A08513-F383-11D3-BFE7-0010830122F0");
inline constexpr Uuid3dm kNurbsSurface = class_id("4ED7D4DE-E947-11D3-BFE5-0010830122F0");
inline constexpr Uuid3dm kNurbsSurfaceToo = class_id("4760C817-0BE3-11D4-BFFE-0010830122F0");
inline constexpr Uuid3dm kPlaneSurface = class_id("4ED7D4DF-E947-11D3-BFE5-0010830122F0");
inline constexpr Uuid3dm kRevSurface = class_id("A16220D3-163B-11D4-8000-0010830122F0");
inline constexpr Uuid3dm kRevSurfaceToo = class_id("0A8401B6-4D34-4B99-8615-1B4E723DC4E5");
inline constexpr Uuid3dm kSumSurface = class_id("C4CD5359-446D-4690-9FF5-29059732472B");
inline constexpr Uuid3dm kSumSurfaceToo = class_id("665F6331-2A66-4CCE-81D0-B5EEBD9B5417");

struct KnownClass3dm {
    Uuid3dm id;
    const char* name;
};
// Affects text only: is_3dm_curve_class and read_3dm_curve test the constants themselves, so a row
// added here does not make a class readable.
inline constexpr KnownClass3dm kKnownClasses3dm[] = {
    {kPoint, "ON_Point"},
    {kPointCloud, "ON_PointCloud"},
    {kMesh, "ON_Mesh"},
    {kBrep, "ON_Brep"},
    {kBrepToo, "ON_Brep"},
    {kOldBrep, "ON_Brep (version 2)"},
    {kExtrusion, "ON_Extrusion"},
    {kText, "ON_Text"},
    {kTextDot, "ON_TextDot"},
    {kSubd, "ON_SubD"},
    {kInstanceRef, "ON_InstanceRef"},
    {kUserText, "ON_UserStringList"},
    {kLight, "ON_Light"},
    {kNurbsSurface, "ON_NurbsSurface"},
    {kNurbsSurfaceToo, "ON_NurbsSurface"},
    {kPlaneSurface, "ON_PlaneSurface"},
    {kRevSurface, "ON_RevSurface"},
    {kRevSurfaceToo, "ON_RevSurface"},
    {kSumSurface, "ON_SumSurface"},
    {kSumSurfaceToo, "ON_SumSurface"},
    {kLineCurveClass, "ON_LineCurve"},
    {kArcCurveClass, "ON_ArcCurve"},
    {kPolylineCurveClass, "ON_PolylineCurve"},
    {kPolyCurveClass, "ON_PolyCurve"},
    {kNurbsCurveClass, "ON_NurbsCurve"},
    {kNurbsCurveClassToo, "ON_NurbsCurve"},
};

// The class's name beside its id where this reader knows the class, else the id alone.
inline std::string class_text_3dm(const Uuid3dm& id) {
    // The first matching row gives the name, and an id without a row falls through to the plain
    // text below.
    for (const KnownClass3dm& known : kKnownClasses3dm)
        if (known.id == id) return std::string(known.name) + " " + uuid_text(id);
    return uuid_text(id);
}

}  // namespace quillmont::rhino3dm
