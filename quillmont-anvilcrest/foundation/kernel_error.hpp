#pragma once
// The one error of every kernel operation, and the finding of the profile self-crossing test.
// Callers tell the variants apart by kind; users only ever see the display text, which the
// operation layer hands on (with its own operation word in front) as the C interface's message.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <tl/expected.hpp>

#include "quillmont/vec.hpp"

namespace quillmont::anvilcrest {

struct KernelError {
    // Static texts are string_views into the raising code's literals; owned texts are strings.
    struct Empty {};
    struct NoMatch {};
    struct UnsupportedSurface {
        std::string_view kind;
    };
    struct UnsupportedCurve {
        std::string kind;
    };  // may name a kind read from a file
    struct NoExactScale {
        std::string_view text;
    };
    struct DegenerateDirection {};
    struct DegenerateDimension {
        std::string_view text;
    };
    struct DegenerateSweep {
        std::string_view text;
    };
    struct DegenerateProfile {
        std::string_view text;
    };
    struct InvalidSegment {
        std::string_view text;
    };
    struct NotClosed {
        std::string_view solid;
        std::optional<std::string> detail;
    };
    struct NothingLeft {
        std::string_view result;
    };
    struct NonManifold {
        std::string_view result;
        // The solids meet only at isolated points, not along an edge.
        bool at_point = false;
        // Nothing of either solid is cut: they meet there and nowhere else.
        bool only_there = false;
    };
    struct Shell {
        std::string_view text;
    };
    struct ShellAt {
        std::string_view what;
        Vec3 at;
        std::string faces;
    };
    struct Thicken {
        std::string_view text;
    };
    struct Fillet {
        std::string_view text;
    };
    struct Sheet {
        std::string text;
    };
    struct Round {
        std::string text;
    };
    struct Chain {
        std::string text;
    };
    struct Crossing {
        std::string text;
    };
    struct Trim {
        std::string text;
    };
    struct Loops {
        std::string text;
    };
    struct PushPull {
        std::string text;
    };
    struct Split {
        std::string text;
    };
    struct Refillet {
        std::string text;
    };
    struct Tolerance {
        std::string text;
    };
    struct Intersect {
        std::string_view text;
    };
    // The host stopped a long operation through its cancel flag.
    struct Cancelled {
        std::string_view text;
    };
    // A failed invariant inside one operation, contained so the host's process goes on.
    struct Internal {
        std::string text;
    };

    std::variant<Empty, NoMatch, UnsupportedSurface, UnsupportedCurve, NoExactScale,
                 DegenerateDirection, DegenerateDimension, DegenerateSweep, DegenerateProfile,
                 InvalidSegment, NotClosed, NothingLeft, NonManifold, Shell, ShellAt, Thicken,
                 Fillet, Sheet, Round, Chain, Crossing, Trim, Loops, PushPull, Split, Refillet,
                 Tolerance, Intersect, Cancelled, Internal>
        kind;
};

// The display text: what the host reads.
std::string kernel_error_display(const KernelError& error);
// The structural debug form (variant name, payload in parentheses, texts quoted), for
// internal-fault messages that quote an unexpected error.
std::string kernel_error_debug(const KernelError& error);

template <class T>
using KernelResult = tl::expected<T, KernelError>;

inline tl::unexpected<KernelError> kernel_error(auto variant) {
    return tl::unexpected(KernelError{std::move(variant)});
}

struct ProfileCrossing {
    struct SelfCrossing {};
    struct Hole {
        std::uint64_t hole;
    };
    struct HoleBoundary {
        std::uint64_t hole;
    };
    struct Holes {
        std::uint64_t i;
        std::uint64_t j;
    };
    std::variant<SelfCrossing, Hole, HoleBoundary, Holes> kind;
};

std::string profile_crossing_display(const ProfileCrossing& crossing);

// The Crossing error of a profile check run by operation `op` ("loft: hole 0 crosses ...").
KernelError crossing_error(std::string_view op, const ProfileCrossing& crossing);

}  // namespace quillmont::anvilcrest
