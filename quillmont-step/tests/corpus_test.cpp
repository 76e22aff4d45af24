// Every public STEP and IFC file of the corpus, against the figures of an independent reader
// (tests/data/occt_reference.tsv says how they were made and why a few files differ).

#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "quillmont-step/model.hpp"
#include "quillmont-step/parser.hpp"

namespace {

using namespace quillmont::step;
namespace fs = std::filesystem;

const fs::path kCorpus = QUILLMONT_CORPUS_DIR;

// Binary mode keeps the bytes as they are on disk, which the byte offsets in the expected error
// messages and the detection of code pages depend on. A file that cannot be opened gives an empty
// string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Empty fields are kept: "a;;b" gives three parts, and an empty text gives one empty part, so the
// result is never an empty vector.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        // For the last part end is npos, and substr cuts the oversized length down to what is
        // left.
        parts.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// One row of the reference table, holding what the other reader reported for one file.
struct Reference {
    std::string path;
    long entities = -1;  // -1: the reader gave nothing
    // Type name and number of instances, counting simple instances only.
    std::vector<std::pair<std::string, std::size_t>> top_types;
    std::vector<std::string> samples;
};

std::vector<Reference> load_reference() {
    std::vector<Reference> rows;
    std::ifstream in(fs::path(QUILLMONT_TEST_DATA_DIR) / "occt_reference.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // The columns are path, entity count, types as TYPE=count joined by ';', and samples
        // joined by '|'. The last two may be missing. A row without a second column makes at()
        // throw, which fails the test instead of passing over the row.
        const std::vector<std::string> f = split(line, '\t');
        Reference r;
        r.path = f.at(0);
        if (f.at(1) != "-") r.entities = std::stol(f[1]);
        // The check for empty text matters because split would return one empty entry, and stoul
        // would throw on it.
        if (f.size() > 2 && !f[2].empty()) {
            for (const std::string& t : split(f[2], ';')) {
                const std::size_t eq = t.find('=');
                r.top_types.emplace_back(t.substr(0, eq), std::stoul(t.substr(eq + 1)));
            }
        }
        if (f.size() > 3 && !f[3].empty()) r.samples = split(f[3], '|');
        rows.push_back(std::move(r));
    }
    return rows;
}

// Files this parser rejects on purpose, with the message it gives.
const std::map<std::string, std::string> kRejected = {
    {"ifc/ifcopenshell-files/invalid.ifc",
     "STEP syntax error at byte 4: expected ISO-10303-21 header, found Ident(\"DATA\")"},
    {"step/occt-data/bug28454_directives.stp",
     "STEP syntax error at byte 202292: expected ',' or ')', found Ident(\"h\")"},
    {"step/occt-data/bug32314_corrupted.stp",
     "STEP syntax error at byte 431: expected LParen, found Ident(\"automotive\")"},
};

// A coordinate may be written as 0 or as 0. in the file, so integers are widened to double before
// the comparison.
double number(const StepValue& v) {
    if (v.is(StepValue::Integer)) return static_cast<double>(v.integer_value());
    EXPECT_TRUE(v.is(StepValue::Real));
    return v.real_value();
}

// One "P#n=x,y,z", "N#n=name" or "U#n=TYPE/k" sample of the independent reader.
void check_sample(const EntityArena& arena, const std::string& sample) {
    // The first '=' ends the id, so a name may itself contain one. "U#12=TYPE/3" has it at index
    // 4, which gives the id 12 and the expected text "TYPE/3".
    const std::size_t eq = sample.find('=');
    const std::uint64_t id = std::stoull(sample.substr(2, eq - 2));
    const std::string expected = sample.substr(eq + 1);
    const auto entity = arena_resolve_id(arena, id);
    ASSERT_TRUE(entity) << sample;
    // No schema is bound in these tests, so values are taken by position: in CARTESIAN_POINT index
    // 1 holds the coordinates, in PRODUCT the name.
    const auto values = instance_values(*entity);
    const std::string_view type = arena.type_names[entity->record().type_id];
    switch (sample[0]) {
        case 'P': {
            ASSERT_EQ(type, "CARTESIAN_POINT") << sample;
            ASSERT_GE(values.size(), 2u);
            ASSERT_TRUE(values[1].is(StepValue::List)) << sample;
            const auto coordinates = arena_values(arena, values[1].range());
            const std::vector<std::string> texts = split(expected, ',');
            ASSERT_EQ(coordinates.size(), texts.size()) << sample;
            for (std::size_t k = 0; k < texts.size(); ++k) {
                double x = 0;
                // from_chars ignores the locale and rounds to the nearest double. The parser's
                // number can therefore be compared for exact equality, without a tolerance.
                std::from_chars(texts[k].data(), texts[k].data() + texts[k].size(), x);
                EXPECT_EQ(number(coordinates[k]), x) << sample;
            }
            break;
        }
        case 'N':
            ASSERT_EQ(type, "PRODUCT") << sample;
            EXPECT_EQ(value_text(arena, values[1]), expected) << sample;
            break;
        case 'U': {
            const std::size_t slash = expected.find('/');
            EXPECT_EQ(type, expected.substr(0, slash)) << sample;
            EXPECT_EQ(values.size(), std::stoul(expected.substr(slash + 1))) << sample;
            break;
        }
        default:
            // A sample with an unknown letter fails, so a new kind in the table cannot go
            // unchecked.
            ADD_FAILURE() << "unknown sample " << sample;
    }
}

TEST(Corpus, EveryFileAgreesWithTheIndependentReader) {
    if (!fs::exists(kCorpus / "step")) GTEST_SKIP() << "corpus not found at " << kCorpus;
    const std::vector<Reference> rows = load_reference();
    ASSERT_GT(rows.size(), 700u);
    std::size_t parsed = 0, compared = 0;
    for (const Reference& row : rows) {
        // Adds the path of the row to any failure below, including those raised inside
        // check_sample.
        SCOPED_TRACE(row.path);
        const std::string bytes = read_file(kCorpus / row.path);
        ASSERT_FALSE(bytes.empty());
        auto arena = parse_step_bytes(bytes);
        // Looked up before success is demanded: these files must fail, and with exactly the
        // recorded message.
        if (const auto rejected = kRejected.find(row.path); rejected != kRejected.end()) {
            ASSERT_FALSE(arena);
            EXPECT_EQ(to_string(arena.error()), rejected->second);
            continue;
        }
        ASSERT_TRUE(arena) << to_string(arena.error());
        ++parsed;
        // The other reader gave no figures for this file, so it counts as parsed but not as
        // compared.
        if (row.entities < 0) continue;
        ++compared;
        EXPECT_EQ(arena->instances.size(), static_cast<std::size_t>(row.entities));
        for (const auto& [type, count] : row.top_types) {
            std::size_t simple = 0;
            // The lookup by type also returns complex instances, which the reference figures leave
            // out. Each comparison adds 0 or 1.
            for (EntityRef e : arena_instances_of_type(*arena, type)) simple += !e.record().complex;
            EXPECT_EQ(simple, count) << type;
        }
        for (const std::string& sample : row.samples) check_sample(*arena, sample);
    }
    // Every row must be parsed or rejected as listed. An entry of kRejected whose path is not in
    // the table makes the sum too large.
    EXPECT_EQ(parsed + kRejected.size(), rows.size());
    EXPECT_GT(compared, 700u);
}

TEST(Corpus, LegacyAndUtf8Names) {
    const fs::path russian = kCorpus / "step/occt-data/bug31670_russian.stp";
    const fs::path utf8 = kCorpus / "step/occt-data/bug33398.step";
    if (!fs::exists(russian) || !fs::exists(utf8)) GTEST_SKIP() << "corpus not found at " << kCorpus;

    auto legacy = parse_step_bytes(read_file(russian));
    ASSERT_TRUE(legacy) << to_string(legacy.error());
    // The warning names the code page that was picked, so this checks the detection as well as the
    // fact that text was converted.
    EXPECT_EQ(legacy->decode_warning,
              "the file's text is not UTF-8; names and other text were decoded as windows-1251");
    const auto file_name = arena_header_values(*legacy, "FILE_NAME");
    ASSERT_TRUE(file_name);
    EXPECT_EQ(value_text(*legacy, (*file_name)[0]), "\u0421\u0431\u043e\u0440\u043a\u0430" "1.STEP");

    auto plain = parse_step_bytes(read_file(utf8));
    ASSERT_TRUE(plain) << to_string(plain.error());
    // Non-ASCII text alone must not raise a warning; this file is already UTF-8.
    EXPECT_FALSE(plain->decode_warning);
    bool found = false;
    for (EntityRef product : arena_instances_of_type(*plain, "PRODUCT")) {
        found |= value_text(*plain, instance_values(product)[0]) ==
                 "\u0412\u0435\u043d\u0442\u0438\u043b\u044c 3_4 \u041c-\u041c";  // Вентиль 3_4 М-М
    }
    EXPECT_TRUE(found);

    auto mixed_case = parse_step_bytes(read_file(kCorpus / "step/occt-data/bug31000_InSensitive.stp"));
    ASSERT_TRUE(mixed_case) << to_string(mixed_case.error());
    // One name here shows that the FILE_SCHEMA record was found, not merely that the file parsed.
    EXPECT_EQ(file_schema_names(*mixed_case).size(), 1u);
}

}  // namespace
