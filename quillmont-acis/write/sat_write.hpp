#pragma once
// Solids as ACIS SAT text of version 400: a three-line header, the numbered records of every
// body (body, transform, lump, shell, then faces, loops, coedges, edges, vertices and points
// with their curves and surfaces), and the end marker. The whole text or the first problem;
// never a partial file.

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include <tl/expected.hpp>

#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont::acis {

struct SatWriteError {
    struct SurfaceKind {
        std::uint64_t face;
        std::string kind;
    };
    struct CurveKind {
        std::uint64_t trim;
        std::string kind;
    };
    struct InexactTrim {
        std::uint64_t trim;
        double distance;
    };
    struct FaceWithoutSurface {
        std::uint64_t face;
    };
    struct TrimWithoutEdge {
        std::uint64_t trim;
    };
    struct DanglingIndex {
        std::uint64_t index;
        std::string what;
    };
    struct EmptyLoop {
        std::uint64_t face;
        std::uint64_t loop;
    };
    struct FaceWithoutBound {
        std::uint64_t face;
    };
    struct NoFace {};
    // A number that SAT text cannot carry (NaN or an infinity) in a record of the named thing.
    struct NotFinite {
        std::string what;
    };
    std::variant<SurfaceKind, CurveKind, InexactTrim, FaceWithoutSurface, TrimWithoutEdge,
                 DanglingIndex, EmptyLoop, FaceWithoutBound, NoFace, NotFinite>
        kind;
};

std::string sat_write_error_message(const SatWriteError& error);

// Unit codes 0 metre, 1 millimetre, 2 inch (the caller refuses others).
tl::expected<std::string, SatWriteError> sat_write(std::span<const TrimmedBrep* const> bodies,
                                                   std::uint8_t unit);
// The same with a fixed clock (seconds since 1970), for tests.
tl::expected<std::string, SatWriteError> sat_write_at(std::span<const TrimmedBrep* const> bodies,
                                                      std::uint8_t unit, std::int64_t unix_seconds);

}  // namespace quillmont::acis
