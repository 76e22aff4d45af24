// Archives opened through the C interface: members of every corpus format in one archive,
// each picked in turn, and picks that decline or answer out of range.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont.h"
#include "tests/support/zip_maker.hpp"

namespace {

// Reads in binary mode, so the bytes packed into an archive are those on disk. An unset variable
// and a file that cannot be opened both give an empty string, which callers take as a sign to
// skip.
std::string corpus_text(const std::string& relative) {
    const char* dir = std::getenv("QUILLMONT_CORPUS_DIR");
    if (dir == nullptr) return {};
    std::ifstream in(std::filesystem::path(dir) / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Travels through the C interface as the pick's user pointer. The test sets answer before the open
// and the callback fills in the rest; names, extensions and depths run in parallel, so index i in
// each is the member that answer = i picks.
struct PickLog {
    std::size_t answer = 0;
    std::vector<std::string> names;
    std::vector<std::string> extensions;
    std::vector<std::size_t> depths;
    int calls = 0;
};

extern "C" std::size_t logging_pick(const QuillmontArchiveMember* members, std::size_t count, void* user) {
    auto* log = static_cast<PickLog*>(user);
    ++log->calls;
    // The lists hold the latest offer alone, while calls keeps adding up, so a second offer would
    // show in the count.
    log->names.clear();
    log->extensions.clear();
    log->depths.clear();
    for (std::size_t i = 0; i < count; ++i) {
        log->names.emplace_back(members[i].name);
        log->extensions.emplace_back(members[i].extension);
        log->depths.push_back(members[i].depth);
    }
    // Handed back without a range check, so a test can answer with an index that no member has.
    return log->answer;
}

QuillmontDocument* open_zip(const std::vector<std::uint8_t>& bytes, PickLog* log) {
    QuillmontOpenOptions options;
    // Has to come before the pick fields are set: the local record starts out indeterminate, and a
    // later init could overwrite them.
    quillmont_open_options_init(&options);
    if (log != nullptr) {
        options.member_pick = logging_pick;
        options.member_pick_data = log;
    }
    return quillmont_open_memory(bytes.data(), bytes.size(), "zip", &options);
}

std::set<std::string> readable_extensions() {
    std::set<std::string> out;
    for (uint32_t i = 0; i < quillmont_format_count(); ++i) {
        const std::string list = quillmont_format_extensions(i);
        std::size_t start = 0;
        // The bound is inclusive so that the piece after the last semicolon is taken too. For
        // "stp;step" (8 characters) the first pass takes 0 to 3 and moves start to 4; the second
        // finds no semicolon, takes 4 to 8, and start = 9 ends the loop.
        while (start <= list.size()) {
            const std::size_t end = std::min(list.find(';', start), list.size());
            out.insert(list.substr(start, end - start));
            start = end + 1;
        }
    }
    return out;
}

TEST(ArchiveOpen, EveryCorpusFormatInOneArchive) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"brep/occt-data/CR23429-Shape3.brep", "shapes/CR23429-Shape3.brep"},
        {"step/brlcad-libbrep/freecad_surface.stp", "step/freecad_surface.stp"},
        {"ifc/adapy/box_rotated.ifc", "box_rotated.ifc"},
        {"3dm/opennurbs-examples/V5/v5_my_mesh.3dm", "rhino/v5_my_mesh.3dm"},
        {"sat/adapy/plate_1_flat.sat", "acis/plate_1_flat.sat"},
        {"iges/brlcad/ge6.igs", "iges/ge6.igs"},
        {"scad/examples/Old/example001.scad", "scad/example001.scad"},
    };
    std::vector<quillmont::test_zip::Member> members;
    for (const auto& [corpus, name] : files) {
        const std::string text = corpus_text(corpus);
        if (text.empty()) GTEST_SKIP() << "corpus absent";
        members.emplace_back(name, text, true);
    }
    // Left out of files, and so out of the expected names: an offer that included it would fail
    // the comparison below.
    members.emplace_back("notes.txt", "not a model", false);
    const std::vector<std::uint8_t> bytes = quillmont::test_zip::make_zip(members);

    // The pick is offered exactly the members whose extension a registered reader reads.
    const std::set<std::string> readable = readable_extensions();
    std::vector<std::string> expected;
    for (const auto& [corpus, name] : files) {
        // The extension is what follows the last dot, "brep" for "shapes/CR23429-Shape3.brep". A
        // format this build does not register drops out of the expectation instead of failing the
        // test.
        if (readable.contains(name.substr(name.find_last_of('.') + 1))) expected.push_back(name);
    }
    ASSERT_FALSE(expected.empty());
    PickLog log;
    // No member can have this index, so it stands for declining them all.
    log.answer = SIZE_MAX;
    EXPECT_EQ(open_zip(bytes, &log), nullptr);
    EXPECT_STREQ(quillmont_last_error(), "the caller declined every member of the archive");
    EXPECT_EQ(log.calls, 1);
    // Compares vectors, so the order of the offer counts as well: members must come in the order
    // in which they were added to the archive.
    EXPECT_EQ(log.names, expected);

    // Each member picked in turn opens as a document named after it.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        PickLog pick;
        pick.answer = i;
        QuillmontDocument* d = open_zip(bytes, &pick);
        ASSERT_NE(d, nullptr) << expected[i] << ": " << quillmont_last_error();
        EXPECT_STREQ(quillmont_source_name(d), expected[i].c_str());
        // Depth is the number of slashes in the member's path: 1 for "step/freecad_surface.stp", 0
        // for "box_rotated.ifc".
        EXPECT_EQ(pick.depths[i], static_cast<std::size_t>(std::count(expected[i].begin(), expected[i].end(), '/')));
        EXPECT_GT(quillmont_node_count(d), 0u);
        quillmont_close(d);
    }
    PickLog beyond;
    // The first index past the end, the nearest wrong answer, gets the same refusal as SIZE_MAX.
    beyond.answer = expected.size();
    EXPECT_EQ(open_zip(bytes, &beyond), nullptr);
    EXPECT_STREQ(quillmont_last_error(), "the caller declined every member of the archive");
}

TEST(ArchiveOpen, WithoutAPickTheShallowestMemberOpens) {
    const std::string brep = corpus_text("brep/occt-data/CR23429-Shape3.brep");
    if (brep.empty()) GTEST_SKIP() << "corpus absent";
    // The depths are 2, 0 and 0. B.BREP beats a.brep on depth and is also taken ahead of c.brep,
    // which ties with it and whose content would not parse.
    const auto bytes = quillmont::test_zip::make_zip(
        {{"deep/down/a.brep", brep, true}, {"B.BREP", brep, false}, {"c.brep", "not a shape", true}});
    QuillmontDocument* d = open_zip(bytes, nullptr);
    ASSERT_NE(d, nullptr) << quillmont_last_error();
    EXPECT_STREQ(quillmont_source_name(d), "B.BREP");
    quillmont_close(d);

    // The member reader's failure comes in its display form.
    PickLog log;
    // Index 2 is c.brep, whose content is no shape, so the pick itself is valid and the failure
    // comes from reading the member.
    log.answer = 2;
    EXPECT_EQ(open_zip(bytes, &log), nullptr);
    EXPECT_EQ(std::string(quillmont_last_error()).rfind("parsing error: ", 0), 0u) << quillmont_last_error();
    // B.BREP is listed as "brep": the extension reaches the callback in lower case, while the
    // member's name keeps its own.
    EXPECT_EQ(log.extensions, (std::vector<std::string>{"brep", "brep", "brep"}));
}

TEST(ArchiveOpen, PathsAndPlainOpensOfArchives) {
    const std::string corpus = std::getenv("QUILLMONT_CORPUS_DIR") ? std::getenv("QUILLMONT_CORPUS_DIR") : "";
    std::error_code error;
    // The error_code overload gives false for a missing folder instead of throwing, so the test
    // skips.
    if (corpus.empty() || !std::filesystem::is_directory(corpus + "/zip/made-here", error))
        GTEST_SKIP() << "corpus absent";
    EXPECT_EQ(quillmont_open((corpus + "/zip/made-here/no-reader.zip").c_str(), nullptr), nullptr);
    EXPECT_STREQ(quillmont_last_error(), "the archive held only .png, .txt; no reader for any of them");
    // Five bytes are too few for a zip end record. The message comes from the zip reader, so the
    // hint ".ZIP" was understood with its dot and capitals.
    const std::uint8_t not_zip[] = {'P', 'K', 1, 2, 3};
    EXPECT_EQ(quillmont_open_memory(not_zip, sizeof not_zip, ".ZIP", nullptr), nullptr);
    EXPECT_STREQ(quillmont_last_error(), "not a zip archive: invalid Zip archive: Could not find EOCD");
    // A shorter options record carries no pick: the archive opens without one.
    const std::string brep = corpus_text("brep/occt-data/CR23429-Shape3.brep");
    const auto bytes = quillmont::test_zip::make_zip({{"x/a.brep", brep, true}, {"b.brp", brep, true}});
    QuillmontOpenOptions options;
    quillmont_open_options_init(&options);
    PickLog log;
    options.member_pick = logging_pick;
    options.member_pick_data = &log;
    // Set after the init call, which fills in the size. The pick fields hold real values but lie
    // beyond byte 88, so a call count of 0 shows that the library goes by the stated size.
    options.size = 88;
    QuillmontDocument* d = quillmont_open_memory(bytes.data(), bytes.size(), "zip", &options);
    ASSERT_NE(d, nullptr) << quillmont_last_error();
    EXPECT_EQ(log.calls, 0);
    EXPECT_STREQ(quillmont_source_name(d), "b.brp");
    quillmont_close(d);
}

}  // namespace
