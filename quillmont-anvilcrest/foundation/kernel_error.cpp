/*
 * Turns the kernel's error and profile-crossing values into text by visiting the variant each one
 * holds. An error has two renderings: a sentence for display, and a structural form that takes its
 * leading name from a table indexed by the variant's position. A profile crossing becomes an error
 * by being rendered first and stored as owned text behind an operation word, so both renderings
 * then treat it like other text-carrying errors. The functions share no mutable state and can be
 * called in any order.
 */
#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/foundation/overloaded.hpp"

#include <array>

#include <fmt/format.h>

#include "quillmont/quoted_text.hpp"

namespace quillmont::anvilcrest {

namespace kernel_error_detail {

// Indexed by kind.index(), so the order here must be that of the alternatives in
// KernelError::kind: ShellAt is alternative 14 and the name at index 14. Adding, removing or
// moving an alternative needs the same change here. A swapped pair still compiles and only shows
// up as wrong names in debug text, and a list shorter than the array leaves empty names at its
// end.
constexpr std::array<std::string_view, 30> kVariantNames{"Empty",
                                                         "NoMatch",
                                                         "UnsupportedSurface",
                                                         "UnsupportedCurve",
                                                         "NoExactScale",
                                                         "DegenerateDirection",
                                                         "DegenerateDimension",
                                                         "DegenerateSweep",
                                                         "DegenerateProfile",
                                                         "InvalidSegment",
                                                         "NotClosed",
                                                         "NothingLeft",
                                                         "NonManifold",
                                                         "Shell",
                                                         "ShellAt",
                                                         "Thicken",
                                                         "Fillet",
                                                         "Sheet",
                                                         "Round",
                                                         "Chain",
                                                         "Crossing",
                                                         "Trim",
                                                         "Loops",
                                                         "PushPull",
                                                         "Split",
                                                         "Refillet",
                                                         "Tolerance",
                                                         "Intersect",
                                                         "Cancelled",
                                                         "Internal"};

}  // namespace kernel_error_detail

using namespace kernel_error_detail;

// Alternatives with a fixed sentence or extra fields have their own lambda; the rest fall to the
// generic one at the end, which returns their text with no prefix. A new alternative that has no
// text member therefore fails to compile until it gets a lambda here.
std::string kernel_error_display(const KernelError& error) {
    using E = KernelError;
    // std::visit needs one return type from all the lambdas, which is why literals and
    // string_views are wrapped in std::string. The copy also means the result doesn't depend on
    // the error's lifetime.
    return std::visit(
        Overloaded{
            [](const E::Empty&) { return std::string("nothing has been built yet"); },
            [](const E::NoMatch&) {
                return std::string("no face of the current solid matched the selector");
            },
            [](const E::UnsupportedSurface& e) {
                return fmt::format("no transform recipe for a {} surface", e.kind);
            },
            [](const E::UnsupportedCurve& e) {
                return fmt::format("no transform recipe for a {} profile curve", e.kind);
            },
            [](const E::NoExactScale& e) { return std::string(e.text); },
            [](const E::DegenerateDirection&) {
                return std::string("a direction was too close to the zero vector to normalise");
            },
            [](const E::DegenerateDimension& e) { return std::string(e.text); },
            [](const E::DegenerateSweep& e) { return std::string(e.text); },
            [](const E::DegenerateProfile& e) { return std::string(e.text); },
            [](const E::InvalidSegment& e) { return std::string(e.text); },
            [](const E::NotClosed& e) {
                // The detail is optional, and the colon belongs to it, so a missing detail leaves
                // no dangling punctuation.
                return e.detail ? fmt::format("{} is not a closed solid: {}", e.solid, *e.detail)
                                : fmt::format("{} is not a closed solid", e.solid);
            },
            [](const E::NothingLeft& e) { return fmt::format("the {} leaves nothing", e.result); },
            [](const E::NonManifold& e) {
                // The two flags are independent: at_point picks the place and only_there picks the
                // sentence. With result "union", at_point true and only_there false, the text is
                // "the union would touch itself at a point (a non-manifold solid)".
                const char* where = e.at_point ? "at a point" : "along an edge";
                if (e.only_there) {
                    return fmt::format(
                        "the two solids meet only {}, where the {} would touch itself (a "
                        "non-manifold solid)",
                        where, e.result);
                }
                return fmt::format("the {} would touch itself {} (a non-manifold solid)", e.result,
                                   where);
            },
            [](const E::Shell& e) { return fmt::format("shell: {}", e.text); },
            [](const E::ShellAt& e) {
                // Coordinates are rounded to two decimals for reading, so 12.3456 shows as 12.35;
                // the debug form prints the value without that rounding.
                return fmt::format("shell: {} -- at ({:.2f}, {:.2f}, {:.2f}), where {} meet",
                                   e.what, e.at.x, e.at.y, e.at.z, e.faces);
            },
            [](const E::Thicken& e) { return fmt::format("thicken: {}", e.text); },
            [](const E::Fillet& e) { return fmt::format("fillet: {}", e.text); },
            [](const E::Intersect& e) { return std::string(e.text); },
            [](const auto& e) { return std::string(e.text); },
        },
        error.kind);
}

// Differs from the display text in keeping the variant's name, so two errors with the same text
// can still be told apart. Sentences and prefixes that the display adds, such as "shell: ", don't
// appear here.
std::string kernel_error_debug(const KernelError& error) {
    using E = KernelError;
    // Looked up once, before the visit, because the lambdas can't get the variant's name from the
    // payload they receive. They capture it by reference, which is fine as they run before this
    // function returns.
    const std::string_view name = kVariantNames[error.kind.index()];
    return std::visit(
        Overloaded{
            [&](const E::Empty&) { return std::string(name); },
            [&](const E::NoMatch&) { return std::string(name); },
            [&](const E::DegenerateDirection&) { return std::string(name); },
            [&](const E::UnsupportedSurface& e) {
                return fmt::format("{}({})", name, quoted_text(e.kind));
            },
            [&](const E::UnsupportedCurve& e) {
                return fmt::format("{}({})", name, quoted_text(e.kind));
            },
            [&](const E::NotClosed& e) {
                // An absent detail is spelled None and a present one Some(...), so a missing
                // detail differs visibly from an empty one.
                return fmt::format(
                    "{}({}, {})", name, quoted_text(e.solid),
                    e.detail ? fmt::format("Some({})", quoted_text(*e.detail)) : "None");
            },
            [&](const E::NothingLeft& e) {
                return fmt::format("{}({})", name, quoted_text(e.result));
            },
            [&](const E::NonManifold& e) {
                // Only the result is printed; at_point and only_there affect the display text
                // alone.
                return fmt::format("{}({})", name, quoted_text(e.result));
            },
            [&](const E::ShellAt& e) {
                return fmt::format(
                    "{} {{ what: {}, at: Vec3 {{ x: {}, y: {}, z: {} }}, faces: {} }}", name,
                    quoted_text(e.what), e.at.x, e.at.y, e.at.z, quoted_text(e.faces));
            },
            [&](const auto& e) { return fmt::format("{}({})", name, quoted_text(e.text)); },
        },
        error.kind);
}

// There is no generic lambda here, so a new kind of crossing doesn't compile until it is given a
// sentence. Hole numbers are printed as stored, with no offset added.
std::string profile_crossing_display(const ProfileCrossing& crossing) {
    using C = ProfileCrossing;
    return std::visit(
        Overloaded{
            [](const C::SelfCrossing&) { return std::string("the profile crosses itself"); },
            [](const C::Hole& c) { return fmt::format("hole {} crosses itself", c.hole); },
            [](const C::HoleBoundary& c) {
                return fmt::format("hole {} crosses the boundary", c.hole);
            },
            [](const C::Holes& c) { return fmt::format("holes {} and {} cross", c.i, c.j); },
        },
        crossing.kind);
}

// The text is built at run time, so it has to go into an alternative that owns a string rather
// than a string_view. For op "loft" and Holes{0, 2} it reads "loft: holes 0 and 2 cross".
KernelError crossing_error(std::string_view op, const ProfileCrossing& crossing) {
    return KernelError{
        KernelError::Crossing{fmt::format("{}: {}", op, profile_crossing_display(crossing))}};
}

}  // namespace quillmont::anvilcrest
