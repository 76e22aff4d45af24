#pragma once
// Face meshing traces: which faces QUILLMONT_MESHDBG selects, the face being meshed on this
// thread, ring dumps under QUILLMONT_MESHDBG_RINGS, and the value formats of trace lines. Every
// line is written with one write, so lines of different threads never mix within a line.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillmont/vec.hpp"

namespace quillmont {

// The selection of traced faces: none, all, or a list of face numbers.
struct MeshdbgSelection {
    bool all = false;
    std::vector<std::uint64_t> faces;
    bool on() const { return all || !faces.empty(); }
};

// Parses a QUILLMONT_MESHDBG value: "all" in any letter case, else comma-separated numbers
// (entries that are not numbers are left out).
MeshdbgSelection parse_meshdbg_selection(std::string_view value);

// The process's selection, read once on first use.
const MeshdbgSelection& meshdbg_selection();
// Whether QUILLMONT_MESHDBG_RINGS is on (set to anything but "0"), read once on first use.
bool meshdbg_rings_enabled();

// The face being meshed on this thread, if any.
void set_meshing_face(std::optional<std::uint64_t> face);
std::optional<std::uint64_t> meshing_face();

// True when the current face is selected; none when no face is current.
bool meshdbg_face_selected();
// The current face when it is selected, for operations that take an optional traced face.
std::optional<std::uint64_t> meshdbg_traced_face();

// Writes one line (a line feed appended) to standard error with one write.
void meshdbg_write(std::string line);

// Prints the ring point by point when the current face is selected and ring dumps are on.
void meshdbg_ring_dump(std::string_view label, std::span<const Point2> uv,
                       std::span<const Vec3> world);

// Shortest round-trip decimal, no exponent, no fraction for whole numbers.
std::string fmt_plain(double x);
// Shortest round-trip decimal with a fraction; exponent form below 1e-4 or from 1e16 on.
std::string fmt_debug(double x);
std::string fmt_debug_list(std::span<const double> xs);
std::string fmt_debug_list(std::span<const std::uint64_t> xs);
std::string fmt_debug_list(std::span<const std::string> xs);

}  // namespace quillmont
