// Members of ZIP archives through a registry of recording readers: which member is chosen,
// what the host sees when an archive cannot be read, and what siblings a reader may reach.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "quillmont-utils/load.hpp"
#include "tests/support/zip_maker.hpp"

namespace {

using quillmont::CoreError;
using quillmont::FileLoader;
using quillmont::ReadContext;
using quillmont::ReadOptions;
using quillmont::ReadResult;
using quillmont::Scene;
namespace qu = quillmont::utils;
using quillmont::test_zip::make_zip;

// Reads any bytes; a "scad" text asks its loader for every `include <...>` and `use <...>`,
// and the scene's diagnostics say what came back. A "step" text that is not STEP fails.
class RecordingReader final : public quillmont::FormatReader {
public:
    explicit RecordingReader(std::string name) : name_(std::move(name)) {}
    ReadResult read_with_options_and_context(std::span<const std::uint8_t> bytes, const ReadOptions&,
                                             const ReadContext*, const FileLoader& loader) const override {
        const std::string text(bytes.begin(), bytes.end());
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test. Only the reader named "step" makes it; the other two accept whatever they
        // are given, empty input included. Its error is what the bad-member.zip row in
        // FailureTexts expects.
        if (name_ == "step" && text.rfind("ISO-10303-21", 0) != 0) {
            return tl::unexpected(CoreError{CoreError::ParsingError{"not an exchange file"}});
        }
        Scene scene;
        // The byte count is pushed before any loader result, so the answers start at index 1. The
        // sibling tests below count on that position.
        scene.diagnostics.push_back("bytes " + std::to_string(bytes.size()));
        std::size_t at = 0;
        // Every '<' counts, whatever word stands before it and whichever reader is running. If no
        // '>' follows, the rest of the text becomes the name and `at` turns into npos, which makes
        // the next find fail and ends the loop. Bent archives can hand such text to a reader.
        while ((at = text.find('<', at)) != std::string::npos) {
            const std::size_t end = text.find('>', at);
            const std::string name = text.substr(at + 1, end - at - 1);
            const auto got = loader(name);
            scene.diagnostics.push_back(name + (got ? " found " + std::to_string(got->size()) : " refused"));
            at = end;
        }
        return scene;
    }
    std::string name() const override { return name_; }

private:
    std::string name_;
};

// Four extensions lead to three readers: "stp" shares the one named "step" and so gets its prefix
// check too. Endings such as .png and .txt are left out on purpose of the tests that expect "no
// reader for any of them"; registering one would change those texts.
quillmont::ReaderRegistry recording_registry() {
    quillmont::ReaderRegistry registry = quillmont::reader_registry_new();
    quillmont::reader_registry_register(registry, {"step", "stp"}, std::make_unique<RecordingReader>("step"));
    quillmont::reader_registry_register(registry, {"ifc"}, std::make_unique<RecordingReader>("ifc"));
    quillmont::reader_registry_register(registry, {"scad"}, std::make_unique<RecordingReader>("scad"));
    return registry;
}

// The archives these tests read are the corpus's own; without it they skip.
bool corpus_zips_present() {
    const char* dir = std::getenv("QUILLMONT_CORPUS_DIR");
    std::error_code error;
    // The null test has to come first, since a path cannot be built from a null pointer. Passing
    // an error_code makes a folder that cannot be examined count as absent instead of throwing.
    return dir != nullptr && std::filesystem::is_directory(std::filesystem::path(dir) / "zip", error);
}

// This is a macro because GTEST_SKIP returns from the function it is written in. Inside a helper
// it would leave only the helper, and the test would run on without its archives.
#define SKIP_WITHOUT_CORPUS_ZIPS() \
    if (!corpus_zips_present()) GTEST_SKIP() << "the corpus's zip folder is absent"

// A file that cannot be opened yields an empty vector, not an error, so callers check for
// emptiness before loading. Binary mode keeps the bytes exact on platforms that translate line
// ends.
std::vector<std::uint8_t> corpus_zip(const std::string& name) {
    const char* dir = std::getenv("QUILLMONT_CORPUS_DIR");
    if (dir == nullptr) return {};
    std::ifstream in(std::filesystem::path(dir) / "zip" / name, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

tl::expected<qu::LoadedMember, qu::LoadError> load(const std::vector<std::uint8_t>& bytes,
                                                   const qu::MemberPick& pick = {}) {
    // Built on the first call and shared by all later ones. That is harmless because a
    // RecordingReader holds nothing but its name, and its read method is const, so no test leaves
    // state behind for the next.
    static const quillmont::ReaderRegistry registry = recording_registry();
    return qu::load_archive(registry, bytes, *quillmont::convention_preset(0), ReadOptions{}, nullptr, pick);
}

// Folds both outcomes into one string, "opened " plus the chosen path or the error text, so that a
// table needs just one expected column. A missing or empty fixture gets its own text and cannot be
// mistaken for a refusal by the loader.
std::string failure(const std::string& name, const qu::MemberPick& pick = {}) {
    const auto bytes = corpus_zip(name);
    if (bytes.empty()) return "no fixture " + name;
    const auto result = load(bytes, pick);
    return result ? "opened " + result->path : qu::load_error_text(result.error());
}

// Besides the order of preference, the rows pin how the path is reported: PART.STEP is matched to
// the "step" reader in spite of its capitals, but comes back spelled as in the archive.
TEST(ArchiveLoad, MemberChoiceWithoutAPick) {
    SKIP_WITHOUT_CORPUS_ZIPS();
    const struct {
        const char* archive;
        const char* expected;
    } cases[] = {
        {"made-here/single-model.zip", "opened model.step"},
        {"made-here/depth-choice.zip", "opened top.ifc"},  // depth 0 beats a/b/deep.step
        {"made-here/directory-order.zip", "opened x.step"},
        {"made-here/upper-case.zip", "opened PART.STEP"},
        {"made-here/dot-segments.zip", "opened models/part.step"},
        {"made-here/duplicate-paths.zip", "opened dir/x.step"},
        {"made-here/zip64-forced.zip", "opened model.step"},
        {"made-here/data-descriptor.zip", "opened model.step"},
        {"made-here/comment.zip", "opened model.step"},
        {"made-here/stored-and-deflated.zip", "opened stored/model.step"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
    // archive name tells which row failed.
    for (const auto& c : cases) EXPECT_EQ(failure(c.archive), c.expected) << c.archive;
}

TEST(ArchiveLoad, FailureTexts) {
    SKIP_WITHOUT_CORPUS_ZIPS();
    const struct {
        const char* archive;
        const char* expected;
    } cases[] = {
        {"made-here/no-reader.zip", "the archive held only .png, .txt; no reader for any of them"},
        {"made-here/nested.zip", "the archive held only .txt, .zip; no reader for any of them"},
        {"made-here/only-folders.zip", "the archive holds no files"},
        {"made-here/empty.zip", "the archive holds no files"},
        {"made-here/encrypted.zip", "locked.step is encrypted"},
        {"made-here/not-a-zip.zip", "not a zip archive: invalid Zip archive: Could not find EOCD"},
        {"made-here/truncated.zip", "not a zip archive: invalid Zip archive: Could not find EOCD"},
        {"made-here/broken-local-header.zip", "not a zip archive: invalid Zip archive: Invalid local file header"},
        {"made-here/unsupported-method.zip",
         "models/part.step: unsupported Zip archive: Compression method not supported"},
        {"made-here/lzma-method.zip",
         "models/part.step: unsupported Zip archive: Compression method not supported"},
        {"made-here/crc-mismatch.zip",
         "models/part.step: invalid Zip archive: CRC-32 mismatch: the member's content is damaged"},
        {"made-here/damaged-deflate.zip",
         "models/part.step: invalid Zip archive: the member's compressed data are damaged"},
        {"made-here/bad-member.zip", "parsing error: not an exchange file"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.archive), c.expected) << c.archive;
}

TEST(ArchiveLoad, PickSeesCandidatesInDirectoryOrder) {
    SKIP_WITHOUT_CORPUS_ZIPS();
    std::vector<qu::MemberCandidate> seen;
    // Copies the candidates out for the checks below and always takes the first. In
    // depth-choice.zip this overrides the default, which opens top.ifc: the list follows the
    // directory, not the preference.
    const auto first = [&](const std::vector<qu::MemberCandidate>& c) -> std::optional<std::size_t> {
        seen = c;
        return 0;
    };
    EXPECT_EQ(failure("made-here/depth-choice.zip", first), "opened a/b/deep.step");
    // ASSERT, because the lines below index into the vector and must not run on a shorter one.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, "a/b/deep.step");
    // Depth counts the folders above the file: a and b make 2, and a file at the top has 0.
    EXPECT_EQ(seen[0].depth, 2u);
    EXPECT_EQ(seen[1].path, "top.ifc");
    EXPECT_EQ(seen[1].extension, "ifc");
    EXPECT_EQ(seen[1].depth, 0u);

    // Called for a single candidate too; the duplicate path is offered once.
    seen.clear();
    EXPECT_EQ(failure("made-here/duplicate-paths.zip", first), "opened dir/x.step");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].entry, 0u);

    // The size is one past the last valid index. Such an answer must be treated like an empty one,
    // as the same text for both shows, and must never be used to index the list.
    const auto out_of_range = [](const std::vector<qu::MemberCandidate>& c) -> std::optional<std::size_t> {
        return c.size();
    };
    const auto nothing = [](const std::vector<qu::MemberCandidate>&) -> std::optional<std::size_t> { return {}; };
    EXPECT_EQ(failure("made-here/single-model.zip", out_of_range), "the caller declined every member of the archive");
    EXPECT_EQ(failure("made-here/single-model.zip", nothing), "the caller declined every member of the archive");

    // An encrypted member that is not chosen does not stop another from opening.
    const auto second = [](const std::vector<qu::MemberCandidate>&) -> std::optional<std::size_t> { return 1; };
    // Index 1 is open.stp here. With no pick, the same archive fails with "locked.step is
    // encrypted".
    EXPECT_EQ(failure("made-here/encrypted.zip", second), "opened open.stp");
}

TEST(ArchiveLoad, SiblingsStayInsideTheArchive) {
    SKIP_WITHOUT_CORPUS_ZIPS();
    const auto bytes = corpus_zip("made-here/scad-siblings.zip");
    ASSERT_FALSE(bytes.empty());
    const auto result = load(bytes);
    ASSERT_TRUE(result) << qu::load_error_text(result.error());
    EXPECT_EQ(result->path, "models/main.scad");
    // Names resolve from the folder of main.scad, models/. One ".." reaches the archive's top, so
    // ../lib/util.scad is lib/util.scad; a second would climb out and is refused, as are a drive
    // letter and a leading slash. The order is that of the '<' marks in the text.
    const std::vector<std::string> expected = {
        "bytes 204",
        "parts/gear.scad found 52",
        "../lib/util.scad found 47",
        "../../outside.scad refused",
        "C:\\x.scad refused",
        "/x.scad refused",
    };
    EXPECT_EQ(result->scene.diagnostics, expected);
}

TEST(ArchiveLoad, PathRules) {
    // Backslashes count as separators, "." is dropped, and "old" is cancelled by the ".." after
    // it.
    EXPECT_EQ(qu::normalize_member_path("./models\\old/../part.step"), "models/part.step");
    EXPECT_EQ(qu::normalize_member_path("/"), "");
    // A ".." with nothing left to cancel is dropped here, whereas resolve_sibling_path below
    // answers nullopt for the same climb. The two must not be swapped: a member's name is tidied,
    // a reader's request is refused.
    EXPECT_EQ(qu::normalize_member_path("../../a//b/./c"), "a/b/c");
    const struct {
        const char* path;
        const char* ext;
    } exts[] = {{"a/PART.STEP", "step"}, {"a/.step", ""}, {"..", ""}, {"a/b.", ""}, {"x.tar.GZ", "gz"},
                {"dir.d/file", ""}, {"\xc3\x84.\xc3\x84", "\xc3\x84"}};
    // The extension is what follows the last dot of the last segment, so x.tar.GZ gives gz and the
    // dot in dir.d does not count. A name that merely begins with its dot has none. Lower-casing
    // touches ASCII letters only, which is why the two-byte capital comes back unchanged.
    for (const auto& e : exts) EXPECT_EQ(qu::member_extension(e.path), e.ext) << e.path;
    const struct {
        const char* prefix;
        const char* relative;
        std::optional<std::string> expected;
    } siblings[] = {
        {"models/", "../lib/x.scad", "lib/x.scad"},
        {"models/", "sub/./y.scad", "models/sub/y.scad"},
        {"models/", "../../x.scad", std::nullopt},
        {"models/", "sub\\..\\..\\z.scad", "z.scad"},
        {"", "..", std::nullopt},
        {"", "C:x.scad", std::nullopt},
        {"", "c:\\x.scad", std::nullopt},
        {"", "\\\\server\\share", std::nullopt},
        {"", "/etc/passwd", std::nullopt},
        {"", "ok\xff.scad", std::nullopt},
    };
    // With prefix models/, the backslash row walks models/sub, models, then the top, and ends at
    // z.scad, still inside. A drive letter is refused even without a slash after it, and so is a
    // name that is not valid UTF-8.
    for (const auto& s : siblings) EXPECT_EQ(qu::resolve_sibling_path(s.prefix, s.relative), s.expected) << s.relative;
}

// Sizes come from the file: a declared size that its compressed bytes cannot hold is refused
// before anything is allocated, and a stream that outgrows its declared size stops there.
TEST(ArchiveLoad, DeclaredSizesAreBounded) {
    const std::string content(100000, 'x');
    std::vector<std::uint8_t> bytes = make_zip({{"big.step", "ISO-10303-21;" + content, true}});
    // The untouched archive has to open first; otherwise the refusals below could have some other
    // cause than the edited size.
    ASSERT_TRUE(load(bytes));
    // The uncompressed size sits at offset 24 of the central directory header (and 22 of the
    // local one); raise the central one to nearly 4 GB (all ones would mean a zip64 field).
    std::size_t cd = bytes.size();
    // Looks for the signature that starts a central directory header. `cd` begins at the archive's
    // size, which no match can equal, so the ASSERT_LT after the loop catches a failed search
    // before the offset is used for writing.
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (bytes[i] == 'P' && bytes[i + 1] == 'K' && bytes[i + 2] == 1 && bytes[i + 3] == 2) cd = i;
    }
    ASSERT_LT(cd, bytes.size());
    std::vector<std::uint8_t> huge = bytes;
    // The field is little-endian: F0 FF FF FF reads as 0xFFFFFFF0, which is the 4294967280 in the
    // expected text.
    huge[cd + 24] = 0xF0;
    for (int k = 1; k < 4; ++k) huge[cd + 24 + static_cast<std::size_t>(k)] = 0xFF;
    const auto refused = load(huge);
    ASSERT_FALSE(refused);
    // Only the beginning of the message is pinned; what follows the byte count may change freely.
    EXPECT_EQ(qu::load_error_text(refused.error()).rfind("big.step: unsupported Zip archive: declared size of 4294967280 bytes", 0), 0u)
        << qu::load_error_text(refused.error());

    std::vector<std::uint8_t> small = bytes;
    // Now the field reads 10, while the content is 13 + 100000 = 100013 bytes. The local header
    // still holds the old size, so the message naming 10 shows that the central one is applied.
    small[cd + 24] = 10;
    for (int k = 1; k < 4; ++k) small[cd + 24 + static_cast<std::size_t>(k)] = 0;
    const auto cut = load(small);
    ASSERT_FALSE(cut);
    EXPECT_EQ(qu::load_error_text(cut.error()),
              "big.step: invalid Zip archive: the member inflates to more than its declared size "
              "of 10 bytes");

    // A declared size past what one open may inflate is refused before any inflating.
    std::string noise(1700000, '\0');
    std::uint64_t state = 88172645463325252ull;
    // The noise hardly compresses, so the member stays near 1.7 MB. Deflate can expand roughly
    // 1032 to 1, which lets that much input plausibly claim 1.5 GiB. A run of zeros would shrink
    // to a few kilobytes and be refused for its ratio instead. The fixed, nonzero start value
    // gives the same bytes on every run.
    for (char& c : noise) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = static_cast<char>(state);
    }
    std::vector<std::uint8_t> bomb = make_zip({{"bomb.step", "ISO-10303-21;" + noise, true}});
    std::size_t bomb_cd = bomb.size();
    for (std::size_t i = 0; i + 4 <= bomb.size(); ++i) {
        // The last match is kept. The central directory comes after the member data, so a chance
        // signature within the noise would be overwritten by the real one.
        if (bomb[i] == 'P' && bomb[i + 1] == 'K' && bomb[i + 2] == 1 && bomb[i + 3] == 2)
            bomb_cd = i;
    }
    ASSERT_LT(bomb_cd, bomb.size());
    const std::uint32_t declared = 0x60000000u;  // 1.5 GiB, within what 1.7 MB of deflate can name
    // Writes the value lowest byte first, as 00 00 00 60. That is 1610612736 bytes, above the
    // limit of 1073741824 that the message names.
    for (int k = 0; k < 4; ++k)
        bomb[bomb_cd + 24 + static_cast<std::size_t>(k)] =
            static_cast<std::uint8_t>(declared >> (8 * k));
    const auto over = load(bomb);
    ASSERT_FALSE(over);
    EXPECT_EQ(
        qu::load_error_text(over.error()),
        "bomb.step: unsupported Zip archive: the members read from it would inflate to more than "
        "1073741824 bytes");
}

TEST(ArchiveLoad, NamesHoldingANulAreRefused) {
    std::vector<std::uint8_t> bytes =
        make_zip({{"a.step", "ISO-10303-21;", false}, {"bxstep.ifc", "ifc", false}});
    ASSERT_TRUE(load(bytes));
    // The second central directory name's "x" becomes a NUL: libzip would read "b".
    std::size_t at = 0;
    // Each entry has its own header in the central directory; keeping the last match lands on the
    // second entry, the one to be edited.
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (bytes[i] == 'P' && bytes[i + 1] == 'K' && bytes[i + 2] == 1 && bytes[i + 3] == 2)
            at = i;
    }
    // The fixed part of the header is 46 bytes and the name follows it, so 46 + 1 is the second
    // letter of bxstep.ifc. The check guards the offset before a byte is overwritten.
    ASSERT_EQ(bytes[at + 46 + 1], 'x');
    bytes[at + 46 + 1] = 0;
    const auto refused = load(bytes);
    ASSERT_FALSE(refused);
    // Entries are numbered from 0, so entry 1 is the second. The whole archive is refused,
    // although a.step is untouched and opened a moment ago.
    EXPECT_EQ(qu::load_error_text(refused.error()),
              "not a zip archive: invalid Zip archive: the name of entry 1 holds a NUL byte");
}

// A reader that asks for one large sibling over and over gets it inflated once, and only until
// the open's inflation budget is spent: 20 requests of 64 MiB are more than 1 GiB.
TEST(ArchiveLoad, SiblingsAskedForAgainAreInflatedOnceAndBounded) {
    std::string main_text;
    for (int k = 0; k < 20; ++k) main_text += "include <big.scad>\n";
    const std::vector<std::uint8_t> bytes =
        make_zip({{"main.scad", main_text, true},
                  {"big.scad", std::string(std::size_t{64} << 20, ' '), true}});
    const auto result = load(bytes);
    ASSERT_TRUE(result) << qu::load_error_text(result.error());
    const std::vector<std::string>& seen = result->scene.diagnostics;
    // One line for the byte count plus one for each of the 20 requests.
    ASSERT_EQ(seen.size(), 21u);
    std::size_t found = 0;
    for (std::size_t k = 1; k < seen.size(); ++k) {
        if (seen[k] == "big.scad found " + std::to_string(std::size_t{64} << 20)) {
            // `found` equals k - 1 only while all earlier requests were answered. Together with
            // the other branch this demands an unbroken run of answers followed by nothing but
            // refusals.
            EXPECT_EQ(found, k - 1) << "a refusal came before " << seen[k];
            ++found;
        } else {
            EXPECT_EQ(seen[k], "big.scad refused");
        }
    }
    // Sixteen times 64 MiB is exactly 1 GiB, but the 380 bytes of main.scad draw on the same
    // budget, so the sixteenth request no longer fits.
    EXPECT_EQ(found, 15u);
}

TEST(ArchiveLoad, CorruptArchivesNeverCrash) {
    // Kept tiny because the loop opens two archives for every byte of this one.
    const std::vector<std::uint8_t> good = make_zip({{"a.step", "ISO-10303-21;", true}, {"b/c.ifc", "ifc", false}});
    ASSERT_TRUE(load(good));
    // Every single-byte change and every prefix gives a scene or a text, under the sanitizers.
    for (std::size_t i = 0; i < good.size(); ++i) {
        std::vector<std::uint8_t> bent = good;
        // The mask is not zero, so the byte really changes. Some changes still leave a readable
        // archive, which is why success is accepted and only the text of a failure is checked.
        bent[i] ^= 0xA5;
        const auto r = load(bent);
        if (!r) {
            EXPECT_FALSE(qu::load_error_text(r.error()).empty());
        }
        // Holds the first i bytes: the empty input is covered at i = 0, and the complete archive
        // is never reached.
        const std::vector<std::uint8_t> prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(i));
        const auto p = load(prefix);
        if (!p) {
            EXPECT_FALSE(qu::load_error_text(p.error()).empty());
        }
    }
}

}  // namespace

namespace {

// Every archive of the corpus, FreeCAD and 3MF packages included, gives a scene or a text.
TEST(ArchiveLoad, CorpusArchivesOpenOrSayWhy) {
    SKIP_WITHOUT_CORPUS_ZIPS();
    const char* dir = std::getenv("QUILLMONT_CORPUS_DIR");
    std::size_t seen = 0;
    // The walk is recursive, so it also takes in subfolders such as made-here, whose damaged
    // archives are expected to fail with a text.
    for (const auto& file : std::filesystem::recursive_directory_iterator(std::filesystem::path(dir) / "zip")) {
        if (!file.is_regular_file()) continue;
        std::ifstream in(file.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
        const auto result = load(bytes);
        if (!result) {
            EXPECT_FALSE(qu::load_error_text(result.error()).empty()) << file.path();
        }
        ++seen;
    }
    // Without a floor the test would pass on an empty or half-copied folder, as the loop would
    // have little or nothing to check. At least 61 files are needed.
    EXPECT_GT(seen, 60u);
}

}  // namespace
