/*
 * Names entity type numbers as the same std::uint32_t that IgesEntity::type holds, so the two
 * compare without conversion.
 */
#pragma once
// The entity type numbers that the reader reads.

#include <cstdint>

namespace quillmont::iges::entity_type {

// iges_entity_type_name switches on its own literals and covers more types than these, so a type
// missing here can still have a name there.
inline constexpr std::uint32_t kCircularArc = 100;
inline constexpr std::uint32_t kComposite = 102;
inline constexpr std::uint32_t kConic = 104;
inline constexpr std::uint32_t kCopious = 106;
inline constexpr std::uint32_t kPlane = 108;
inline constexpr std::uint32_t kLine = 110;
inline constexpr std::uint32_t kRevolution = 120;
inline constexpr std::uint32_t kTransformationMatrix = 124;
inline constexpr std::uint32_t kNurbsCurve = 126;
inline constexpr std::uint32_t kNurbsSurface = 128;
inline constexpr std::uint32_t kBoundary = 141;
inline constexpr std::uint32_t kCurveOnSurface = 142;
inline constexpr std::uint32_t kBoundedSurface = 143;
inline constexpr std::uint32_t kTrimmedSurface = 144;
inline constexpr std::uint32_t kColourDefinition = 314;

}  // namespace quillmont::iges::entity_type
