#include "quillmont-terminal/export_guard.hpp"

#include <string>

namespace quillmont::viewer {
namespace {

thread_local std::string t_last_error;

}  // namespace

const char* last_error_text() noexcept { return t_last_error.c_str(); }

void clear_last_error() noexcept { t_last_error.clear(); }

void set_last_error(std::string_view text) noexcept {
    try {
        t_last_error.assign(text);
        for (char& c : t_last_error) {
            if (c == '\0') c = ' ';
        }
    } catch (...) {
        // Without memory for the text, an empty one is still a valid C string.
        t_last_error.clear();
    }
}

}  // namespace quillmont::viewer
