#pragma once
// The shared corpus of .brep files, for tests that run over all of them.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/text_check.hpp"

namespace quillmont::brep_file::testing {

inline std::filesystem::path brep_corpus_dir() {
    return std::filesystem::path(QUILLMONT_CORPUS_DIR) / "brep";
}

// Paths relative to the corpus folder, sorted bytewise; empty when the corpus is absent.
inline std::vector<std::string> brep_corpus_files() {
    std::vector<std::string> files;
    const auto root = brep_corpus_dir();
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files.push_back(std::filesystem::relative(entry.path(), root).generic_string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

inline std::string read_file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bodies of a BRep text, each in its shape's own frame; none when the text is refused.
inline std::vector<SharedBrep> brep_text_bodies(const std::string& bytes) {
    std::vector<SharedBrep> out;
    auto text = check_brep_text(bytes);
    if (!text) return out;
    auto document = parse_brep_document(*text);
    if (!document) return out;
    auto nodes = convert_body_nodes(*document);
    if (!nodes) return out;
    for (BodyNode& node : nodes->bodies) out.push_back(std::move(node.body));
    return out;
}

}  // namespace quillmont::brep_file::testing
