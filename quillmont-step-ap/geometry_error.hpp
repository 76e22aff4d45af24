#pragma once
// The failure of one geometry conversion: which attribute was missing, or which entity kind
// could not be made into a shape or is not converted at all.

#include <string_view>

namespace quillmont::step {

struct StepGeometryError {
    enum class Kind : unsigned char { Missing, Invalid, Unsupported };
    Kind kind = Kind::Missing;
    std::string_view text;  // a label or an entity kind; static text

    static constexpr StepGeometryError missing(std::string_view label) {
        return {Kind::Missing, label};
    }
    static constexpr StepGeometryError invalid(std::string_view kind) {
        return {Kind::Invalid, kind};
    }
    static constexpr StepGeometryError unsupported(std::string_view kind) {
        return {Kind::Unsupported, kind};
    }
    friend constexpr bool operator==(const StepGeometryError&, const StepGeometryError&) = default;
};

}  // namespace quillmont::step
