// Every file of the corpus parses or is refused with a clear message (run under the sanitizers,
// this also shows that none crashes, hangs or exhausts memory).

#include <bit>
#include <charconv>
#include <cstdint>

#include <gtest/gtest.h>

#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/scanner.hpp"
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

// Every token of the corpus that reads as a real reads as the library reads it, bit for bit.
TEST(CorpusParse, RealsAsTheLibraryReadsThem) {
    const auto files = testing::brep_corpus_files();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << testing::brep_corpus_dir();
    std::size_t compared = 0;
    for (const std::string& file : files) {
        const std::string bytes = testing::read_file_bytes(testing::brep_corpus_dir() / file);
        if (!check_brep_text(bytes)) continue;
        TokenCursor cursor = tokenize_brep_text(bytes);
        while (!cursor.at_end()) {
            const std::string_view text = read_token(cursor, "a token")->text;
            const auto got = parse_real(text);
            if (!got || text.find_first_of("0123456789") == std::string_view::npos) continue;
            const char* first = text.data() + (text[0] == '+' ? 1 : 0);
            const char* end = text.data() + text.size();
            double want = 0.0;
            const auto [ptr, ec] = std::from_chars(first, end, want, std::chars_format::general);
            if (ec == std::errc::result_out_of_range) continue;
            ASSERT_TRUE(ec == std::errc() && ptr == end) << file << ": " << text;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(*got), std::bit_cast<std::uint64_t>(want))
                << file << ": " << text;
            ++compared;
        }
    }
    EXPECT_GE(compared, 500000u);
}

}  // namespace
}  // namespace quillmont::brep_file
