/*
 * Builds a ZIP archive with libzip in a growable memory buffer, then reads the finished bytes back
 * into a vector.
 */
#pragma once
// ZIP archives made in memory for tests: (name, content, deflated) members in order.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <zip.h>

namespace quillmont::test_zip {

using Member = std::tuple<std::string, std::string, bool>;

inline std::vector<std::uint8_t> make_zip(const std::vector<Member>& members) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    // zip_close drops the archive's reference to the buffer; this extra one keeps it readable
    // until zip_source_free.
    zip_source_keep(buffer);
    zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    std::vector<std::string> contents;
    // libzip reads these strings in place when zip_close writes the archive. Without the reserve,
    // growth could move them and leave earlier sources dangling.
    contents.reserve(members.size());
    for (const auto& [name, content, deflated] : members) {
        contents.push_back(content);
        zip_source_t* data = zip_source_buffer(za, contents.back().data(), contents.back().size(), 0);
        const zip_int64_t index = zip_file_add(za, name.c_str(), data, ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(za, static_cast<zip_uint64_t>(index), deflated ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 9);
    }
    // Must precede the stat and read, as the archive is written here.
    zip_close(za);
    zip_stat_t st;
    zip_source_stat(buffer, &st);
    std::vector<std::uint8_t> out(st.size);
    zip_source_open(buffer);
    zip_source_read(buffer, out.data(), out.size());
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return out;
}

}  // namespace quillmont::test_zip
