#pragma once
// The error of the exchange-file layer and its display text.

#include <cstdint>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace quillmont::step {

struct StepError {
    // A lexical or structural fault; `offset` counts bytes of the UTF-8 text the parser read.
    struct Syntax {
        std::string message;
        std::uint64_t offset = 0;
    };
    // No registered schema matches the names of the file's FILE_SCHEMA.
    struct NoSchema {
        std::vector<std::string> names;
    };
    // An operating-system style I/O error.
    struct Io {
        std::error_code code;
        std::string message;
    };

    std::variant<Syntax, NoSchema, Io> error;
};

// What the no-schema text adds when the library holds no built-in schemas: a build made without
// the published EXPRESS texts knows only the schemas a host names when opening.
inline constexpr const char* kBuiltWithoutSchemas =
    "; this library was built without its schemas (no EXPRESS texts were found at build time), so "
    "only the schemas given when opening are known";

inline StepError syntax_error(std::string message, std::uint64_t offset) {
    return StepError{StepError::Syntax{std::move(message), offset}};
}

// Appends the display text of `error` to `out`.
void fmt_step_error(const StepError& error, std::string& out);
std::string to_string(const StepError& error);

}  // namespace quillmont::step

template <>
struct fmt::formatter<quillmont::step::StepError> : fmt::formatter<std::string_view> {
    template <typename Context>
    auto format(const quillmont::step::StepError& error, Context& ctx) const {
        return fmt::formatter<std::string_view>::format(quillmont::step::to_string(error), ctx);
    }
};
