/*
 * Keeps one error text per thread and lends it to C as a plain pointer. An export first calls
 * enter, which drops the text of the previous call; a failure met later stores a new one, and
 * quillmont_last_error reads it without emptying it. The setters swallow exceptions, so running
 * out of memory leaves no text rather than ending the process.
 */
#include "quillmont-capi/frame.hpp"

#include <memory>
#include <new>

#include "quillmont-brep/layout_id.hpp"
#include "quillmont.h"

namespace quillmont::capi {

namespace {

// Null means no failure. last_error points into this string, so the pointer holds only until the
// same thread next enters, sets or clears.
thread_local std::unique_ptr<std::string> tl_last_error;

}  // namespace

const char* last_error() noexcept { return tl_last_error ? tl_last_error->c_str() : nullptr; }

void set_last_error(std::string message) noexcept {
    try {
        if (message.find('\0') != std::string::npos) message = "error";
        auto text = std::make_unique<std::string>(std::move(message));
        tl_last_error = std::move(text);
    } catch (...) {
        // Memory for the message itself ran out: the old text is no longer true either.
        tl_last_error.reset();
    }
}

void set_last_error_str(std::string_view message) noexcept {
    try {
        set_last_error(std::string(message));
    } catch (...) {
        tl_last_error.reset();
    }
}

void clear_last_error() noexcept { tl_last_error.reset(); }

void enter() noexcept { tl_last_error.reset(); }

bool given(const char* name, const void* pointer, const char* what) noexcept {
    if (pointer != nullptr) return true;
    try {
        std::string text(name);
        text.append(": null ").append(what);
        set_last_error(std::move(text));
    } catch (...) {
        tl_last_error.reset();
    }
    return false;
}

void enter(const char* name, const QuillmontDocument* document) noexcept {
    tl_last_error.reset();
    given(name, document, "document");
}

void enter(const char* name, const QuillmontMeshlets* meshlets) noexcept {
    tl_last_error.reset();
    given(name, meshlets, "meshlets");
}

}  // namespace quillmont::capi

extern "C" {

QUILLMONT_API const char* quillmont_last_error(void) { return quillmont::capi::last_error(); }

// The release of the B-rep model's layout identity: the word after its name.
QUILLMONT_API const char* quillmont_version(void) {
    qc::enter();
    return quillmont::capi::guarded<const char*>(nullptr, [] {
        static const std::string version = [] {
            const std::string& id = quillmont::brep_layout_id();
            const std::size_t start = id.find(' ') + 1;
            // For "abc 1.2 x", start is 4 and the next space is at 7, so three characters, "1.2",
            // remain. Without a second space the count is huge and substr stops at the end.
            return id.substr(start, id.find(' ', start) - start);
        }();
        return version.c_str();
    });
}

}  // extern "C"
