/*
 * Writes the display text of a StepError, one form per kind of error. fmt_step_error appends to
 * the caller's string and to_string wraps it with an empty one.
 */
#include "quillmont-step/step_error.hpp"

#include "quillmont-express/builtins.hpp"
#include "quillmont-step/quote.hpp"

namespace quillmont::step {

void fmt_step_error(const StepError& error, std::string& out) {
    // Appends through a pointer to `out`, so formatted writes and the plain += below can be mixed
    // and text already in `out` is kept.
    auto sink = std::back_inserter(out);
    if (const auto* e = std::get_if<StepError::Syntax>(&error.error)) {
        fmt::format_to(sink, "STEP syntax error at byte {}: {}", e->offset, e->message);
    } else if (const auto* e = std::get_if<StepError::NoSchema>(&error.error)) {
        out += "no registered schema matches FILE_SCHEMA [";
        for (std::size_t i = 0; i < e->names.size(); ++i) {
            // The separator goes before every name but the first, so an empty list prints as "[]".
            if (i > 0) out += ", ";
            append_quoted(out, e->names[i]);
        }
        out += "]; register one with SchemaRegistry::register*";
        if (express::BUILTIN_SCHEMAS.empty()) out += kBuiltWithoutSchemas;
    } else if (const auto* e = std::get_if<StepError::Io>(&error.error)) {
        // Only the message is shown; the error code stays available to callers in the struct.
        fmt::format_to(sink, "I/O error: {}", e->message);
    }
}

std::string to_string(const StepError& error) {
    std::string out;
    fmt_step_error(error, out);
    return out;
}

}  // namespace quillmont::step
