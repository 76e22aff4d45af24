/*
 * Reads two environment variables through one shared helper that treats malformed text as unset,
 * and writes diagnostic lines to standard error.
 */
#include "quillmont-anvilcrest/boolean/why_lines.hpp"

#include <cstdio>

#include "quillmont-platform/env.hpp"
#include "quillmont/utf8.hpp"

namespace quillmont::anvilcrest::boolean {
namespace {

std::optional<std::string> unicode_var(const char* name) {
    auto value = platform::env_var(name);
    if (!value || !is_valid_utf8(*value)) return std::nullopt;
    return value;
}

}  // namespace

bool bool_why_on() {
    return unicode_var("QUILLMONT_BOOL_WHY").has_value();
}

std::optional<std::string> bool_loops_label() {
    return unicode_var("QUILLMONT_BOOL_LOOPS");
}

void write_diagnostic_line(std::string_view line) {
    // Written by length, since a string_view need not end in a null character.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

}  // namespace quillmont::anvilcrest::boolean
