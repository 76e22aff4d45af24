#pragma once
// The document a BRep text write builds: the section tables as record texts, the TShape
// records, the number format every written real goes through, the writer's error with the
// message of every refusal, and the placement and knot texts of curve and surface records.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont/transform.hpp"

namespace quillmont::brep_file {

struct ShapeUse {
    std::uint64_t shape = 0;     // 0-based position in BrepTables::tshapes
    std::uint64_t location = 0;  // 1-based location number, 0 = none
    std::uint8_t forward = 1;    // printed as + (1), - (0) or i (2, internal)
};

struct TShapeRecord {
    std::string geometry;  // between the kind line and the flags line
    std::vector<ShapeUse> children;
    std::string kind;   // "Ve", "Ed", "Wi", "Fa", "Sh", "So" or "Co"
    std::string flags;  // seven characters '0' / '1'
};

// Each record text is one complete record without its final newline; a record's number is the
// length of its list right after the append.
struct BrepTables {
    std::vector<std::string> locations;
    std::vector<std::string> curves2d;
    std::vector<std::string> curves;
    std::vector<std::string> surfaces;
    std::vector<std::string> triangulations;
    std::vector<TShapeRecord> tshapes;
};

struct BrepWriteError {
    struct UnsupportedSurface { std::uint64_t face; std::string_view kind; };
    struct UnsupportedTrimCurve { std::uint64_t trim; std::string_view kind; };
    struct UnsupportedGeneratrix { std::uint64_t face; std::string_view kind; };
    struct InexactTrim { std::uint64_t trim; double distance; };
    struct FaceWithoutSurface { std::uint64_t face; };
    struct TrimWithoutEdge { std::uint64_t trim; };
    struct LeftHandedFrame { std::uint64_t face; std::string_view kind; };
    struct DanglingIndex { std::uint64_t index; std::string_view what; };
    struct LoopWithoutEdge { std::uint64_t face; std::uint64_t loop; };
    struct SeamCrossing { std::uint64_t face; std::uint64_t loop; };
    struct FaceWithoutBound { std::uint64_t face; };
    struct NoFace {};
    struct NotFinite { std::string_view what; };
    struct ScaledPlacement { std::uint64_t body; };
    struct NoSurfaceBody {};
    struct BodyWithoutPatches { std::uint64_t node; };
    struct UnboundedTrim { std::uint64_t trim; double reach; };
    struct Cancelled {};
    struct FacesLeftOut { std::uint64_t node; std::uint64_t kept; std::uint64_t faces; std::string why; };

    std::variant<UnsupportedSurface, UnsupportedTrimCurve, UnsupportedGeneratrix, InexactTrim,
                 FaceWithoutSurface, TrimWithoutEdge, LeftHandedFrame, DanglingIndex,
                 LoopWithoutEdge, SeamCrossing, FaceWithoutBound, NoFace, NotFinite,
                 ScaledPlacement, NoSurfaceBody, BodyWithoutPatches, UnboundedTrim, Cancelled,
                 FacesLeftOut>
        kind;
};

std::string brep_write_error_message(const BrepWriteError& error);

template <class T>
using WriteResult = tl::expected<T, BrepWriteError>;

inline tl::unexpected<BrepWriteError> write_error(auto variant) {
    return tl::unexpected(BrepWriteError{std::move(variant)});
}

// Shortest round trip: plain notation for 1e-4 <= |x| < 1e15, exponent notation otherwise
// ("1e-5", "2.5e20"); zero of either sign is "0". NotFinite(what) for an infinity or NaN.
WriteResult<std::string> format_real(double x, std::string_view what);
// Appends the text of x; false for an infinity or NaN (nothing appended).
bool append_real(std::string& out, double x);
WriteResult<std::string> join_reals(std::span<const double> values, std::string_view what);
WriteResult<std::string> join_reals(const Vec3& v, std::string_view what);

// Shortest round-trip plain decimal notation, never an exponent (the distance in a message).
std::string plain_decimal_text(double x);

// The whole document; the root is a 0-based position in tshapes.
std::string write_brep_text(const BrepTables& tables, std::uint64_t root);

// Origin, main axis, x and y directions: twelve reals joined by single blanks.
WriteResult<std::string> frame_text(const Frame& frame, std::string_view what);

struct KnotsText {
    std::uint64_t count = 0;  // distinct knots
    std::string text;         // " k1 m1 k2 m2 ..."
};
WriteResult<KnotsText> knots_text(std::span<const double> knots, std::string_view what);

}  // namespace quillmont::brep_file
