#include "quillmont-anvilcrest-abi/output.hpp"

#include "quillmont-brep-file/merge.hpp"

namespace quillmont::anvilcrest {

AbiResult<std::string> abi_brep(const std::vector<const AbiSolid*>& solids) {
    if (solids.empty()) return abi_error("brep: no solids");
    std::vector<brep_file::PlacedBody> placed;
    placed.reserve(solids.size());
    for (const AbiSolid* s : solids) placed.push_back({s->body.get(), Transform::identity()});
    auto text = brep_file::merge_brep_shapes(placed);
    if (!text) return abi_error("brep: " + brep_file::brep_write_error_message(text.error()));
    return std::move(*text);
}

}  // namespace quillmont::anvilcrest
