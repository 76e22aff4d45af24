// Readers, the registry, the format list, read_scene with fake readers, the file loaders and
// the error texts.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "quillmont/scene/reader.hpp"
#include "scene_fixtures.hpp"

namespace quillmont {
namespace {

// Reads one node whose mesh is a triangle scaled by the first byte; records what it was given.
class FakeReader final : public FormatReader {
public:
    explicit FakeReader(std::string name, double metres_per_unit = 1.0)
        : name_(std::move(name)), metres_per_unit_(metres_per_unit) {}

    // The shorter read operations of the base class end up here, so the metadata shows which
    // options, context and loader they passed on.
    ReadResult read_with_options_and_context(std::span<const std::uint8_t> bytes, const ReadOptions& options,
                                             const ReadContext* context,
                                             const FileLoader& loader) const override {
        // Must come before bytes[0], which is undefined on an empty span. It also gives the tests
        // an error that starts inside a reader.
        if (bytes.empty()) return tl::unexpected(CoreError{CoreError::ParsingError{"empty file"}});
        const double k = bytes[0];
        Mesh m = testing::scene_triangle();
        for (Vec3& p : m.positions) p = p * k;
        // The lambda holds its own copy of the mesh, because it is called after this function has
        // returned and the local m is gone.
        Scene s = testing::scene_of_table(geometry_table_new({[m] { return m; }}, "fake"), 1);
        s.metres_per_unit = metres_per_unit_;
        s.metadata.push_back({"uvs", AttributeValue{AttributeValue::Integer{options.uvs}}});
        // A null context is recorded as -1, which keeps it apart from a context whose first word
        // is 0.
        s.metadata.push_back(
            {"context", AttributeValue{AttributeValue::Integer{
                            context ? static_cast<std::int64_t>(context->words[0]) : -1}}});
        const auto included = loader("part.inc");
        s.metadata.push_back({"loaded", AttributeValue{AttributeValue::Boolean{included.has_value()}}});
        return s;
    }
    std::string name() const override { return name_; }

private:
    std::string name_;
    double metres_per_unit_;
};

std::unique_ptr<const FormatReader> fake(std::string name, double metres_per_unit = 1.0) {
    return std::make_unique<FakeReader>(std::move(name), metres_per_unit);
}

// A single byte, so FakeReader scales its triangle by 2.
const std::uint8_t kTwo[] = {2};

// Gives "?" for a missing key, so an entry that was never recorded shows up as a failed
// comparison. Values come back as display text, which is why the tests compare with "1" and
// "false".
std::string metadata_text(const Scene& s, const std::string& key) {
    for (const auto& [k, v] : s.metadata) {
        if (k == key) return attribute_value_display(v);
    }
    return "?";
}

// Six keys give three formats, since keys registered together share one reader. A reader with an
// empty name is listed under its sorted extensions, and that name is filled in before the sort:
// "brep, brp, zz" comes last because capitals order before small letters, whereas an empty name
// would have come first.
TEST(ReaderRegistry, FormatsGroupByReaderAndSortByName) {
    ReaderRegistry r = reader_registry_new();
    reader_registry_register(r, {"stp", "step"}, fake("STEP"));
    reader_registry_register(r, {"ifc"}, fake("IFC"));
    reader_registry_register(r, {"zz", "brp", "brep"}, fake(""));
    const auto formats = reader_formats(r);
    ASSERT_EQ(formats.size(), 3u);
    EXPECT_EQ(formats[0].name, "IFC");
    EXPECT_EQ(formats[1].name, "STEP");
    EXPECT_EQ(formats[1].extensions, (std::vector<std::string>{"step", "stp"}));
    EXPECT_EQ(formats[2].name, "brep, brp, zz");
    EXPECT_TRUE(reader_formats(reader_registry_new()).empty());
}

// Only the key "stp" changes hands. The first reader stays listed with the one key it has left.
TEST(ReaderRegistry, LaterRegistrationTakesOverAKey) {
    ReaderRegistry r = reader_registry_new();
    reader_registry_register(r, {"step", "stp"}, fake("first"));
    reader_registry_register(r, {"stp"}, fake("second"));
    const auto formats = reader_formats(r);
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[0].name, "first");
    EXPECT_EQ(formats[0].extensions, std::vector<std::string>{"step"});
    EXPECT_EQ(formats[1].extensions, std::vector<std::string>{"stp"});
    EXPECT_EQ(r.readers.at("stp")->name(), "second");
}

TEST(ReadScene, PicksByExactKeyAndConverts) {
    ReaderRegistry r = reader_registry_new();
    reader_registry_register(r, {"step"}, fake("STEP", 0.001));
    const ReadContext context{{42, 0}};
    ReadOptions options;
    options.uvs = 1;
    auto s = read_scene(r, kTwo, "step", *convention_preset(1), options, &context, empty_file_loader());
    ASSERT_TRUE(s);
    // 2 file units of a millimetre file, in centimetres along a negated y.
    EXPECT_NEAR(s->source->mesh(0)->positions[2].y, -0.2, 1e-15);
    EXPECT_EQ(metadata_text(*s, "uvs"), "1");
    EXPECT_EQ(metadata_text(*s, "context"), "42");
    EXPECT_EQ(metadata_text(*s, "loaded"), "false");

    // Keys match exactly, case included, so "STEP" is not found although "step" is registered. The
    // caller has to pass the key as it was registered.
    auto upper = read_scene(r, kTwo, "STEP", *convention_preset(0), {}, nullptr, empty_file_loader());
    ASSERT_FALSE(upper);
    EXPECT_TRUE(std::holds_alternative<CoreError::UnknownFormat>(upper.error().kind));
    auto none = read_scene(reader_registry_new(), kTwo, "step", *convention_preset(0), {}, nullptr,
                           empty_file_loader());
    EXPECT_TRUE(std::holds_alternative<CoreError::UnknownFormat>(none.error().kind));
}

TEST(ReadScene, ConventionIsCheckedFirstAndReaderErrorsPassThrough) {
    ReaderRegistry r = reader_registry_new();
    reader_registry_register(r, {"step"}, fake("STEP", 0.0));
    const Convention bad{1.0, 0, 0, 2, 0, 0};
    // Both the convention and the key are wrong here. Getting InvalidConvention and not
    // UnknownFormat shows that the convention is checked before the lookup.
    auto e = read_scene(r, kTwo, "unknown", bad, {}, nullptr, empty_file_loader());
    ASSERT_FALSE(e);
    EXPECT_TRUE(std::holds_alternative<CoreError::InvalidConvention>(e.error().kind));
    auto parse = read_scene(r, {}, "step", *convention_preset(0), {}, nullptr, empty_file_loader());
    EXPECT_EQ(core_error_display(parse.error()), "parsing error: empty file");
    // The file's declared unit of 0 cannot go into metres.
    auto unit = read_scene(r, kTwo, "step", *convention_preset(4), {}, nullptr, empty_file_loader());
    // The unit is known only once the reader has returned its scene, so this failure follows a
    // successful read, although it has the same kind as a bad convention.
    ASSERT_FALSE(unit);
    EXPECT_TRUE(std::holds_alternative<CoreError::InvalidConvention>(unit.error().kind));
}

TEST(ReadScene, ShorterOperationsUseTheDefaults) {
    // The reader is called directly, without a registry or a convention, so the metadata shows the
    // defaults: -1 for no context and 0 for uvs.
    const FakeReader reader("STEP");
    auto s = reader.read(kTwo);
    EXPECT_EQ(metadata_text(*s, "context"), "-1");
    EXPECT_EQ(metadata_text(*s, "uvs"), "0");
    const ReadContext context{{7, 0}};
    EXPECT_EQ(metadata_text(*reader.read_with_context(kTwo, &context), "context"), "7");
    ReadOptions options;
    options.uvs = 1;
    EXPECT_EQ(metadata_text(*reader.read_with_options(kTwo, options, nullptr), "uvs"), "1");
}

TEST(FileLoaders, SiblingLoaderReadsNamesRelativeToItsFolder) {
    // The process id keeps test runs that overlap from sharing a folder and deleting each other's
    // files.
    const auto root = std::filesystem::temp_directory_path() /
                      ("quillmont-scene-loader-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "model" / "sub");
    // Each stream is a temporary that is destroyed at the end of its statement, so the text is
    // flushed and the file closed before the loader opens it.
    std::ofstream(root / "model" / "part.inc") << "abc";
    std::ofstream(root / "model" / "sub" / "deep.inc") << "d";
    std::ofstream(root / "beside.txt") << "s";
    const FileLoader load = sibling_file_loader((root / "model").string());
    ASSERT_TRUE(load("part.inc"));
    EXPECT_EQ(*load("part.inc"), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    EXPECT_TRUE(load("sub/deep.inc"));
    EXPECT_TRUE(load("sub/../part.inc"));
    EXPECT_FALSE(load("missing.inc"));
    EXPECT_TRUE(load("../beside.txt"));
    EXPECT_TRUE(load("sub/../../beside.txt"));
    // The file exists, so the empty result comes from the rooted form of the name and not from a
    // missing file.
    EXPECT_FALSE(load((root / "beside.txt").string()));  // rooted
    EXPECT_FALSE(load(""));
    EXPECT_FALSE(load("sub"));  // a folder is no file
    // The empty loader finds nothing, even for a name that the sibling loader has just read.
    EXPECT_FALSE(empty_file_loader()("part.inc"));
    std::filesystem::remove_all(root);
}

TEST(CoreError, DisplayAndDebugForms) {
    const std::error_code enoent(ENOENT, std::generic_category());
    // The message is fetched at run time because its wording depends on the platform's C library.
    const std::string os = enoent.message();
    const struct {
        CoreError error;
        std::string display;
        std::string debug;
    } cases[] = {
        {{CoreError::IoError{enoent, "a.step"}},
         "I/O error (" + os + ") occurred while reading a.step",
         "IoError(Os { code: " + std::to_string(ENOENT) + ", message: \"" + os + "\" }, \"a.step\")"},
        {{CoreError::UnknownFormat{}}, "unknown CAD file format", "UnknownFormat"},
        {{CoreError::ParsingError{"bad \"x\"\n"}}, "parsing error: bad \"x\"\n", "ParsingError(\"bad \\\"x\\\"\\n\")"},
        {{CoreError::WriteError{enoent, "out.stl"}},
         "I/O error (" + os + ") occurred while writing out.stl",
         "WriteError(Os { code: " + std::to_string(ENOENT) + ", message: \"" + os + "\" }, \"out.stl\")"},
        {{CoreError::WriteError{enoent, ""}}, "I/O error (" + os + ") occurred while writing",
         "WriteError(Os { code: " + std::to_string(ENOENT) + ", message: \"" + os + "\" }, \"\")"},
        {{CoreError::InvalidConvention{"m"}}, "invalid convention: m", "InvalidConvention(\"m\")"},
    };
    // The display form leaves the text as it is, while the debug form quotes it and escapes quotes
    // and newlines. An empty path drops out of the display text together with the space before it,
    // but the debug form still shows it as a pair of quotes.
    for (const auto& c : cases) {
        EXPECT_EQ(core_error_display(c.error), c.display);
        EXPECT_EQ(core_error_debug(c.error), c.debug);
    }
}

}  // namespace
}  // namespace quillmont
