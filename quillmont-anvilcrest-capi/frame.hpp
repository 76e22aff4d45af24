#pragma once
// What every export of the modelling library shares: the calling thread's last error, the
// guard that keeps internal faults from crossing into C, and the solid handle.

#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "quillmont-anvilcrest-abi/solid.hpp"
#include "quillmont_anvilcrest.h"

struct QuillmontAnvilcrestSolid {
    quillmont::anvilcrest::AbiSolid solid;
    std::optional<std::string> name;  // the solid's name as C text; none when it holds a NUL
};

namespace quillmont::anvilcrest::capi {

const char* last_error() noexcept;
// A text holding a NUL byte is stored as "error".
void set_last_error(std::string_view message) noexcept;
void clear_last_error() noexcept;

// Runs body with the last error cleared first; a message it returns is stored and gives
// `failure`, an escaped exception becomes "panicked: ..." and `failure`.
template <typename Result, typename Body>
Result run_export(Result failure, Body&& body) noexcept {
    clear_last_error();
    try {
        AbiResult<Result> r = body();
        if (r) return std::move(*r);
        set_last_error(r.error());
    } catch (const std::exception& fault) {
        try {
            set_last_error(std::string("panicked: ") + fault.what());
        } catch (...) {
            set_last_error("panicked");
        }
    } catch (...) {
        set_last_error("panicked");
    }
    return failure;
}

// The all-zero record of an export that returns a record by value.
template <class Record>
Record zeroed_record() noexcept {
    Record r;
    std::memset(&r, 0, sizeof r);
    return r;
}

// A new handle on the solid (with the C copy of its name).
QuillmontAnvilcrestSolid* box_solid(AbiSolid solid);
AbiResult<QuillmontAnvilcrestSolid*> box_solid_result(AbiResult<AbiSolid> result);

}  // namespace quillmont::anvilcrest::capi

namespace qac = quillmont::anvilcrest::capi;
