// Every file of the corpus parses or is refused with a clear message (run under the sanitizers,
// this also shows that none crashes, hangs or exhausts memory).

#include <gtest/gtest.h>

#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/tests/corpus_files.hpp"
#include "quillmont-brep-file/text_check.hpp"

namespace quillmont::brep_file {
namespace {

TEST(CorpusParse, EveryFileReadsOrIsRefused) {
    const auto files = testing::brep_corpus_files();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << testing::brep_corpus_dir();
    std::size_t parsed = 0;
    std::size_t binary = 0;
    for (const std::string& file : files) {
        const std::string bytes = testing::read_file_bytes(testing::brep_corpus_dir() / file);
        auto text = check_brep_text(bytes);
        if (!text) {
            EXPECT_EQ(text.error().rfind("not text, so not a .brep file: ", 0), 0u) << file;
            ++binary;
            continue;
        }
        auto document = parse_brep_document(*text);
        if (!document) {
            // The only text files refused are those that are no shape documents.
            EXPECT_NE(document.error().find("does not begin a .brep file"), std::string::npos)
                << file << ": " << document.error();
            continue;
        }
        ++parsed;
        EXPECT_FALSE(document->shapes.empty()) << file;
        EXPECT_TRUE(document->root) << file;
    }
    EXPECT_GE(parsed, 450u);
    EXPECT_GE(binary, 10u);
}

}  // namespace
}  // namespace quillmont::brep_file
