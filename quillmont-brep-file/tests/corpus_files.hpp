#pragma once
// The shared corpus of .brep files, for tests that run over all of them.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

}  // namespace quillmont::brep_file::testing
