#pragma once
// Colours of an exchange file's styled items, the colour of a shape item by a vote of its
// faces, and the items that invisibility entities and presentation layers hide.

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quillmont-step-ap/products.hpp"
#include "quillmont-step/model.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::step {

using StyleColour = Rgba;
// Styled representation item → its colour.
using StyledColourTable = std::unordered_map<std::uint64_t, StyleColour>;
using HiddenItemSet = std::unordered_set<std::uint64_t>;
using VisitedSet = std::unordered_set<std::uint64_t>;

inline constexpr std::uint32_t kStyleDepthLimit = 16;
inline constexpr std::uint32_t kInvisibilityDepthLimit = 8;

// The integer and real values, in order; lists are not entered.
std::vector<double> collect_numbers(ValueSpan values);
// The last three numbers as red, green and blue, opaque; the list holds at least three.
StyleColour colour_from_last_three(std::span<const double> numbers);

std::optional<StyleColour> find_style_colour(const EntityArena& arena, EntityRef entity,
                                             std::uint32_t depth, VisitedSet& visited);
std::optional<float> find_style_transparency(const EntityArena& arena, EntityRef entity,
                                             std::uint32_t depth, VisitedSet& visited);

// A style or an invisibility that names one assembly occurrence of an item.
struct OccurrenceBound {
    std::uint64_t item = 0;
    std::vector<std::uint64_t> path;    // the occurrence's placing relationships, outermost first
    std::optional<StyleColour> colour;  // none for an invisibility
};
using OccurrenceBoundList = std::vector<OccurrenceBound>;

// The occurrence a styled item's styles are bound to: a style by context whose context stands
// for one occurrence; none for a style of the item wherever it is placed.
std::optional<std::vector<std::uint64_t>> styled_item_occurrence(const EntityArena& arena,
                                                                 EntityRef styled_item,
                                                                 const OccurrencePaths& paths);

// Styled items first, over-riding ones after, so that these win for the same item. With
// `paths`, styles bound to one occurrence are left to collect_occurrence_colours.
StyledColourTable collect_styled_colours(const EntityArena& arena,
                                         const OccurrencePaths* paths = nullptr);
// The colours of styles bound to one occurrence, in the same order (later ones win).
OccurrenceBoundList collect_occurrence_colours(const EntityArena& arena,
                                               const OccurrencePaths& paths);

// The colour styled on a face, or on the face an ORIENTED_FACE wraps.
std::optional<StyleColour> face_colour(const EntityArena& arena, const StyledColourTable& table,
                                       std::uint64_t face);

// The item's own colour when it has one; else the colour most of its faces have (an entry of
// the face, or of the face it orients).
std::optional<StyleColour> item_colour(const EntityArena& arena, const StyledColourTable& table,
                                       std::uint64_t item);

// The target of a styled item: its "item" reference, else its last reference value.
std::optional<std::uint64_t> styled_item_referent(bool item_is_reference, std::uint64_t item,
                                                  EntityRef styled_item);
// With `paths`, a styled item bound to one occurrence hides that occurrence of its item only,
// recorded in `occurrences`.
void expand_invisible_item(const EntityArena& arena, const StepValue& value, std::uint32_t depth,
                           VisitedSet& visited, HiddenItemSet& hidden,
                           const OccurrencePaths* paths = nullptr,
                           OccurrenceBoundList* occurrences = nullptr);
HiddenItemSet read_step_invisibility(const EntityArena& arena,
                                     const OccurrencePaths* paths = nullptr,
                                     OccurrenceBoundList* occurrences = nullptr);

}  // namespace quillmont::step
