/*
 * Keeps one error text per thread and hands out solids as C handles. An export wrapped in
 * run_export clears the text on entry and stores a new one on failure, so the text describes the
 * latest such call on that thread. A handle from box_solid belongs to the caller until
 * quillmont_anvilcrest_solid_free deletes it.
 */
#include "quillmont-anvilcrest-capi/frame.hpp"

#include <cstdlib>
#include <memory>

#include "quillmont/utf8.hpp"

namespace quillmont::anvilcrest::capi {

namespace frame_detail {

thread_local std::unique_ptr<std::string> tl_last_error;

}  // namespace frame_detail

using namespace frame_detail;

const char* last_error() noexcept {
    return tl_last_error ? tl_last_error->c_str() : nullptr;
}

void set_last_error(std::string_view message) noexcept {
    try {
        tl_last_error = std::make_unique<std::string>(
            message.find('\0') != std::string_view::npos ? std::string_view("error") : message);
    } catch (...) {
        // No memory for the message: the old text is no longer true either.
        tl_last_error.reset();
    }
}

void clear_last_error() noexcept {
    tl_last_error.reset();
}

QuillmontAnvilcrestSolid* box_solid(AbiSolid solid) {
    auto handle = std::make_unique<QuillmontAnvilcrestSolid>();
    // Copied before the next line moves the solid away. A name like "a\0b" would read as "a" in C,
    // so the handle then carries none.
    if (solid.name && solid.name->find('\0') == std::string::npos) handle->name = *solid.name;
    handle->solid = std::move(solid);
    return handle.release();
}

AbiResult<QuillmontAnvilcrestSolid*> box_solid_result(AbiResult<AbiSolid> result) {
    if (!result) return tl::unexpected(std::move(result.error()));
    return box_solid(std::move(*result));
}

}  // namespace quillmont::anvilcrest::capi

extern "C" {

// The pointer lasts only until this thread's text is next set or cleared, which even a successful
// run_export call does.
QUILLMONT_ANVILCREST_API const char* quillmont_anvilcrest_last_error(void) {
    return qac::last_error();
}

QUILLMONT_ANVILCREST_API void quillmont_anvilcrest_string_free(char* s) {
    std::free(s);
}

QUILLMONT_ANVILCREST_API const char* quillmont_anvilcrest_version(void) {
    return QUILLMONT_ANVILCREST_VERSION;
}

QUILLMONT_ANVILCREST_API void quillmont_anvilcrest_solid_free(QuillmontAnvilcrestSolid* solid) {
    // Releasing only drops caches and one reference: nothing here can throw.
    delete solid;
}

}  // extern "C"
