#pragma once
// A corpus .brep file of one body, read into the kernel's form; empty when the file is absent or
// holds other than one body.

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/brep_document.hpp"

namespace quillmont::anvilcrest::boolean::test {

inline std::optional<TrimmedBrep> corpus_body(const std::string& name) {
    const std::string path = std::string(QUILLMONT_CORPUS_DIR) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto doc = brep_file::parse_brep_document(text);
    if (!doc) return std::nullopt;
    auto bodies = brep_file::convert_body_nodes(*doc);
    if (!bodies || bodies->bodies.size() != 1) return std::nullopt;
    return trimmed_brep_clone(*bodies->bodies[0].body);
}

}  // namespace quillmont::anvilcrest::boolean::test
