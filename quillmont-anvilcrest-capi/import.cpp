// The B-rep handoff: bodies read by the exchange library become solids here. The identity text
// is compared before the body pointer is even looked at, since only a matching build may read
// the shared allocation's layout.

#include "quillmont-anvilcrest-capi/frame.hpp"
#include "quillmont-brep/layout_id.hpp"
#include "quillmont/utf8.hpp"

namespace qa = quillmont::anvilcrest;

extern "C" {

QUILLMONT_ANVILCREST_API const char* quillmont_anvilcrest_brep_layout_id(void) {
    try {
        return quillmont::brep_layout_id().c_str();
    } catch (...) {
        return "";
    }
}

QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_from_brep(
    const void* brep, const char* layout_id) {
    return qac::run_export<QuillmontAnvilcrestSolid*>(
        nullptr, [&]() -> qa::AbiResult<QuillmontAnvilcrestSolid*> {
            if (layout_id == nullptr) return qa::abi_error("from_brep: null layout id");
            if (auto same = qa::check_layout_id(quillmont::utf8_with_replacement(layout_id));
                !same) {
                return tl::unexpected(same.error());
            }
            if (brep == nullptr) return qa::abi_error("from_brep: null brep");
            // One reference of our own; given back by the SharedBrep when the body is refused.
            quillmont::SharedBrep body =
                quillmont::SharedBrep::acquire(static_cast<const quillmont::TrimmedBrep*>(brep));
            return qac::box_solid_result(qa::solid_from_shared_brep(std::move(body)));
        });
}

}  // extern "C"
