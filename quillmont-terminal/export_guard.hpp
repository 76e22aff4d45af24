#pragma once
// What every C export shares: the calling thread's last-error text and the guard that turns
// an escaped exception (an internal fault, also one rethrown from a worker thread, or
// exhausted memory) into an error return, so that none leaves the library.

#include <exception>
#include <string_view>

#include <fmt/format.h>

namespace quillmont::viewer {

// The calling thread's text; "" at first. Valid until the thread sets or clears it again.
const char* last_error_text() noexcept;
void clear_last_error() noexcept;
// NUL bytes become spaces, so the C text is never cut short.
void set_last_error(std::string_view text) noexcept;

// Runs body; an exception becomes "quillmont-terminal panicked: {what}" ("unknown panic" when
// it carries no text) in the last error, and the result is failure.
template <typename Result, typename Body>
Result guarded(Result failure, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& fault) {
        try {
            set_last_error(fmt::format("quillmont-terminal panicked: {}", fault.what()));
        } catch (...) {
            set_last_error("quillmont-terminal panicked: out of memory");
        }
    } catch (...) {
        set_last_error("quillmont-terminal panicked: unknown panic");
    }
    return failure;
}

}  // namespace quillmont::viewer
