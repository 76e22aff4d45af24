#pragma once
// A file of the corpus's step folder, for tests that open one by name.

#include <cstdlib>
#include <filesystem>

namespace quillmont::test {

// Empty where the corpus is not at hand.
inline std::filesystem::path corpus_step_file(const char* name) {
    const char* root = std::getenv("QUILLMONT_CORPUS_DIR");
    if (root == nullptr) return {};
    const std::filesystem::path file = std::filesystem::path(root) / "step" / name;
    return std::filesystem::exists(file) ? file : std::filesystem::path();
}

}  // namespace quillmont::test
