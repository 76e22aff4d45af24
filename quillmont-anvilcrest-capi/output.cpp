// Output exports: solids as OCCT BRep text, returned or written to a file.

#include <cstdlib>
#include <cstring>

#include "quillmont-anvilcrest-abi/output.hpp"
#include "quillmont-anvilcrest-capi/frame.hpp"
#include "quillmont-stl/mesh_writer.hpp"
#include "quillmont/scene/core_error.hpp"

namespace qa = quillmont::anvilcrest;

namespace quillmont::anvilcrest::capi {

namespace output_detail {

AbiResult<std::vector<const AbiSolid*>> read_solid_array(
    const QuillmontAnvilcrestSolid* const* solids, std::size_t count, std::string_view op) {
    if (count == 0) return abi_error(std::string(op) + ": no solids");
    if (solids == nullptr) return abi_error(std::string(op) + ": null solid array");
    std::vector<const AbiSolid*> list;
    list.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (solids[i] == nullptr) return abi_error(std::string(op) + ": null solid");
        list.push_back(&solids[i]->solid);
    }
    return list;
}

// "brep:" in the operation's messages becomes the export's own name.
std::string renamed(std::string message, std::string_view name) {
    const std::string from = "brep:";
    const std::string to = std::string(name) + ":";
    for (std::size_t at = message.find(from); at != std::string::npos;
         at = message.find(from, at + to.size())) {
        message.replace(at, from.size(), to);
    }
    return message;
}

AbiResult<char*> owned_text(const std::string& text, std::string_view name) {
    if (text.find('\0') != std::string::npos)
        return abi_error(std::string(name) + ": the text contains a NUL");
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out == nullptr) throw std::bad_alloc();
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

}  // namespace output_detail

}  // namespace quillmont::anvilcrest::capi

using namespace quillmont::anvilcrest::capi::output_detail;

extern "C" {

QUILLMONT_ANVILCREST_API char* quillmont_anvilcrest_brep_text(
    const QuillmontAnvilcrestSolid* const* solids, size_t count) {
    return qac::run_export<char*>(nullptr, [&]() -> qa::AbiResult<char*> {
        auto list = read_solid_array(solids, count, "brep_text");
        if (!list) return tl::unexpected(list.error());
        auto text = qa::abi_brep(*list);
        if (!text) return qa::abi_error(renamed(text.error(), "brep_text"));
        return owned_text(*text, "brep_text");
    });
}

QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_brep(
    const QuillmontAnvilcrestSolid* const* solids, size_t count, const char* path) {
    return qac::run_export<bool>(false, [&]() -> qa::AbiResult<bool> {
        if (path == nullptr) return qa::abi_error("brep: null path");
        if (!qac::is_utf8(path)) return qa::abi_error("brep: path is not UTF-8");
        auto list = read_solid_array(solids, count, "brep");
        if (!list) return tl::unexpected(list.error());
        auto text = qa::abi_brep(*list);
        if (!text) return tl::unexpected(text.error());
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text->data());
        auto written = quillmont::write_bytes_replacing(
            path, std::span<const std::uint8_t>(bytes, text->size()));
        if (!written) {
            const quillmont::CoreError& error = written.error();
            std::string why = quillmont::core_error_display(error);
            if (const auto* io = std::get_if<quillmont::CoreError::IoError>(&error.kind))
                why = io->error.message();
            if (const auto* w = std::get_if<quillmont::CoreError::WriteError>(&error.kind))
                why = w->error.message();
            return qa::abi_error(std::string("brep: ") + path + ": " + why);
        }
        return true;
    });
}

}  // extern "C"
