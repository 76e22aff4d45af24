#pragma once
// What every export of the exchange library shares: the calling thread's last error and the
// guard that keeps exceptions (internal faults, exhausted memory) from crossing into C.

#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "quillmont.h"

namespace quillmont::capi {

// The calling thread's text, or null.
const char* last_error() noexcept;
// A text holding a NUL byte is stored as "error".
void set_last_error(std::string message) noexcept;
void set_last_error_str(std::string_view message) noexcept;
void clear_last_error() noexcept;

// Every export but quillmont_last_error starts here: the thread's last error is emptied, so that
// after any call it holds that call's failure or nothing. An export that was handed a null
// handle says so under its name ("node_name: null document"); its neutral result follows.
void enter() noexcept;
void enter(const char* name, const QuillmontDocument* document) noexcept;
void enter(const char* name, const QuillmontMeshlets* meshlets) noexcept;
// For a required output or input pointer: false, with "<name>: null <what>", when it is null.
bool given(const char* name, const void* pointer, const char* what) noexcept;

// The all-zero record: the neutral result of the exports that return a record by value.
template <class Record>
Record zeroed_record() noexcept {
    Record r;
    std::memset(&r, 0, sizeof r);
    return r;
}

// Runs body and returns its result, or `failure` when it throws. The exports that report
// through the last error pass `report`: the fault's text then becomes the message.
template <typename Result, typename Body>
Result guarded(Result failure, Body&& body, bool report = false) noexcept {
    try {
        return body();
    } catch (const std::exception& fault) {
        if (report) set_last_error_str(fault.what());
    } catch (...) {
        if (report) set_last_error_str("internal fault");
    }
    return failure;
}

template <typename Body>
void guarded_void(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

}  // namespace quillmont::capi

// The exports' short name for the library's namespace.
namespace qc = quillmont::capi;
