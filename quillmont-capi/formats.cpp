#include "quillmont-capi/formats.hpp"

#include <memory>

#include "quillmont-brep-file/brep_scene.hpp"
#include "quillmont-capi/document.hpp"
#include "quillmont-capi/frame.hpp"

namespace quillmont::capi {

ReaderRegistry open_registry() {
    ReaderRegistry registry = reader_registry_new();
    reader_registry_register(registry, {"brep", "brp"}, std::make_unique<brep_file::BrepTextReader>());
    return registry;
}

const std::set<std::string>& known_format_keys() {
    static const std::set<std::string> keys = [] {
        std::set<std::string> out;
        for (const FormatInfo& info : reader_formats(open_registry())) {
            out.insert(info.extensions.begin(), info.extensions.end());
        }
        return out;
    }();
    return keys;
}

namespace formats_detail {

struct FormatTableEntry {
    std::string name;
    std::string extensions;
};

const std::vector<FormatTableEntry>& format_table() {
    static const std::vector<FormatTableEntry> table = [] {
        std::vector<FormatTableEntry> out;
        for (const FormatInfo& info : reader_formats(open_registry())) {
            FormatTableEntry entry{c_text(info.name), {}};
            for (const std::string& ext : info.extensions) {
                if (!entry.extensions.empty()) entry.extensions += ';';
                entry.extensions += ext;
            }
            entry.extensions = c_text(entry.extensions);
            out.push_back(std::move(entry));
        }
        return out;
    }();
    return table;
}

}  // namespace formats_detail

}  // namespace quillmont::capi

extern "C" {

QUILLMONT_API uint32_t quillmont_format_count(void) {
    return qc::guarded<uint32_t>(0, [] { return static_cast<uint32_t>(qc::formats_detail::format_table().size()); });
}

QUILLMONT_API const char* quillmont_format_name(uint32_t index) {
    return qc::guarded<const char*>(nullptr, [&]() -> const char* {
        const auto& table = qc::formats_detail::format_table();
        return index < table.size() ? table[index].name.c_str() : nullptr;
    });
}

QUILLMONT_API const char* quillmont_format_extensions(uint32_t index) {
    return qc::guarded<const char*>(nullptr, [&]() -> const char* {
        const auto& table = qc::formats_detail::format_table();
        return index < table.size() ? table[index].extensions.c_str() : nullptr;
    });
}

}  // extern "C"
