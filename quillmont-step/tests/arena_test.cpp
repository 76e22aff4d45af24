/*
 * Tests the storage that a parsed exchange file ends up in: the id index, the interned type names,
 * the block lists, the compact value and instance tables, and the arena that joins them. The
 * storage tests fill a container, note the index each append returned, and later read everything
 * back through those indices. The arena tests parse short files instead and check the lists and
 * lookups that parsing leaves behind. Random input uses fixed seeds, so each run sees the same
 * data.
 */
#include "quillmont-step/arena.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <numeric>
#include <random>

#include "quillmont-step/parser.hpp"
#include "quillmont/fault.hpp"

namespace {

using namespace quillmont::step;

// Only the ids matter to the index; the other fields are zero. The position in `ids` is the
// instance index that find() must return.
InstanceTable instances_named(const std::vector<std::uint64_t>& ids) {
    InstanceTable table;
    for (std::uint64_t id : ids) table.push_back(InstanceRecord{id, 0, 0, 0, false});
    return table;
}

// The dense form is chosen while the highest id is at most four times the number of instances.
// Here 1000 shuffled ids reach up to 1000, and the table has 1001 slots because slot 0 exists
// although no instance uses it.
TEST(IdIndex, DenseOrSparseByFill) {
    std::vector<std::uint64_t> ids(1000);
    std::iota(ids.begin(), ids.end(), 1);
    std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
    const IdIndex shuffled = IdIndex::build(instances_named(ids));
    EXPECT_TRUE(shuffled.dense());
    EXPECT_EQ(shuffled.dense_size(), 1001u);
    EXPECT_FALSE(shuffled.find(0));
    EXPECT_FALSE(shuffled.find(1001));
    for (std::uint32_t i = 0; i < ids.size(); ++i) EXPECT_EQ(shuffled.find(ids[i]), i);

    EXPECT_TRUE(IdIndex::build(instances_named({4})).dense());  // 4 <= 4 x 1
    // One step past the limit: 5 > 4 x 1, so the same single instance now gives the sparse form.
    const IdIndex five = IdIndex::build(instances_named({5}));
    EXPECT_FALSE(five.dense());
    EXPECT_EQ(five.find(5), 0u);
    EXPECT_FALSE(five.find(4));

    // An index built from no instances and a default-constructed one must both answer lookups,
    // with nothing found.
    const IdIndex none = IdIndex::build(instances_named({}));
    EXPECT_FALSE(none.dense());
    EXPECT_FALSE(none.find(0));
    EXPECT_FALSE(none.find(1));
    EXPECT_FALSE(IdIndex().find(3));
}

TEST(IdIndex, LaterInstanceWinsInBothForms) {
    // Id 7 stands at positions 0 and 2, and the later one is expected.
    EXPECT_EQ(IdIndex::build(instances_named({7, 3, 7})).find(7), 2u);
    // The ids are far too large for four instances to be dense. The greatest 64-bit value is among
    // them to show that it is an ordinary id and not mistaken for an empty slot.
    const IdIndex sparse = IdIndex::build(instances_named({1ull << 40, 9, 1ull << 40, ~0ull}));
    EXPECT_FALSE(sparse.dense());
    EXPECT_EQ(sparse.find(1ull << 40), 2u);
    EXPECT_EQ(sparse.find(~0ull), 3u);
    EXPECT_EQ(sparse.find(9), 1u);
    EXPECT_FALSE(sparse.find(10));
}

TEST(IdIndex, SparseFormHoldsManyScatteredNames) {
    std::vector<std::uint64_t> ids;
    std::mt19937_64 random(3);
    // Setting bit 62 puts every id at 2^62 or above, which forces the sparse form and guarantees
    // that 12345, looked up at the end, is absent.
    for (int i = 0; i < 50'000; ++i) ids.push_back(random() | (1ull << 62));
    const IdIndex index = IdIndex::build(instances_named(ids));
    ASSERT_FALSE(index.dense());
    // A step of 97 samples about 500 of the 50,000 ids across the whole range.
    for (std::uint32_t i = 0; i < ids.size(); i += 97) EXPECT_EQ(index.find(ids[i]), i);
    EXPECT_FALSE(index.find(12345));
}

// Names are told apart by case, so IFCWALL and IfcWall get two ids. A rename keeps the id and
// drops the old name, and is refused if another id already holds the new name.
TEST(NameInterner, InternFindAndRename) {
    NameInterner names;
    const std::uint32_t wall = names.intern("IFCWALL");
    EXPECT_EQ(names.intern("IFCWALL"), wall);
    const std::uint32_t mixed = names.intern("IfcWall");
    EXPECT_NE(mixed, wall);
    EXPECT_EQ(names.find("IfcWall"), mixed);
    EXPECT_FALSE(names.find("IFCSLAB"));

    EXPECT_FALSE(names.rename(mixed, "IFCWALL"));  // already a name: nothing changes
    EXPECT_EQ(names[mixed], "IfcWall");
    EXPECT_EQ(names.find("IFCWALL"), wall);

    EXPECT_TRUE(names.rename(mixed, "IFCSLAB"));
    EXPECT_EQ(names[mixed], "IFCSLAB");
    EXPECT_EQ(names.find("IFCSLAB"), mixed);
    EXPECT_FALSE(names.find("IfcWall"));
    // An id that was never handed out is a programming fault and throws, unlike a name clash,
    // which returns false.
    EXPECT_THROW(names.rename(99, "X"), quillmont::InternalFault);
}

TEST(NameInterner, IndexAgreesWithListThroughGrowthAndRenames) {
    NameInterner names;
    for (int i = 0; i < 5000; ++i) names.intern("T" + std::to_string(i));
    // Renames remove entries from the middle of probe runs; every name must stay reachable.
    for (std::uint32_t id = 0; id < 5000; id += 3) ASSERT_TRUE(names.rename(id, "R" + std::to_string(id)));
    // Looks up each id's current name, which is the "R" form for every third id and the "T" form
    // for the rest. The old "T" names must be gone, and the size must still be 5000 because a
    // rename adds nothing.
    for (std::uint32_t id = 0; id < 5000; ++id) {
        ASSERT_EQ(names.find(names[id]), id) << names[id];
        if (id % 3 == 0) {
            EXPECT_FALSE(names.find("T" + std::to_string(id)));
        }
    }
    EXPECT_EQ(names.size(), 5000u);
}

TEST(BlockList, RunsStayContiguousAndStoredValuesNeverMove) {
    BlockList<int, 4> list;  // blocks of 16
    std::vector<std::pair<std::size_t, std::vector<int>>> runs;
    std::mt19937 random(5);
    int next = 0;
    const int* first = nullptr;
    for (int r = 0; r < 300; ++r) {
        // Most runs have 0 to 6 values and every fiftieth has up to 39, so runs longer than a
        // block of 16 may occur among many short ones.
        std::vector<int> run(random() % (r % 50 == 0 ? 40 : 7));
        for (int& v : run) v = next++;
        const std::size_t start = list.append(run);
        // Empty runs are left out, since `runs.front()` below must name an index that holds a
        // value.
        if (!run.empty()) runs.emplace_back(start, run);
        // The address is taken once, when the list has outgrown its first block, and compared
        // after all the remaining appends: later growth must not move the value.
        if (list.size() > 16 && first == nullptr) first = &list[runs.front().first];
    }
    for (const auto& [start, run] : runs) {
        const auto stored = list.run(start, run.size());
        EXPECT_TRUE(std::equal(stored.begin(), stored.end(), run.begin(), run.end()));
    }
    EXPECT_EQ(first, &list[runs.front().first]);
}

// The first ten values take 0 to 9, leaving six slots. A run is never split over that gap, so the
// second starts at 16 and indices 10 to 15 are skipped, yet still counted in the size of 26.
TEST(BlockList, SkippedIndicesAndForeignRangesAreFaults) {
    BlockList<int, 4> list;
    const std::vector<int> ten(10, 1);
    EXPECT_EQ(list.append(ten), 0u);
    EXPECT_EQ(list.append(ten), 16u);  // does not fit the first block's tail
    EXPECT_EQ(list.size(), 26u);
    EXPECT_THROW(list[12], quillmont::InternalFault);
    // Starts in the first run and would cross the skipped slots, so it is no contiguous range.
    EXPECT_THROW(list.run(8, 10), quillmont::InternalFault);
    // Would end at 27, one past the size of 26.
    EXPECT_THROW(list.run(20, 7), quillmont::InternalFault);
    EXPECT_THROW(list[26], quillmont::InternalFault);
    EXPECT_EQ(list.run(16, 10).size(), 10u);
    // An empty range is accepted even at an index past the end.
    EXPECT_TRUE(list.run(99, 0).empty());
    const std::vector<int> big(40, 2);
    // Six slots remain after index 25, too few for 40 values, so the run starts at the next block,
    // 32. It fills 32 to 71 of the three blocks that end at 79, which leaves 72 for the next
    // single value.
    EXPECT_EQ(list.append(big), 32u);
    EXPECT_EQ(list.run(32, 40).back(), 2);
    EXPECT_EQ(list.push_back(3), 72u);  // continues in the big run's last block
}

TEST(BlockList, AWalkVisitsEveryStoredIndexInOrderAndNoSkippedOne) {
    // A first block still growing, a run that skips the first block's tail, a run of three
    // blocks, single appends in its last block, and appends after shrinking.
    BlockList<int, 4> list;  // blocks of 16
    std::vector<std::pair<std::size_t, int>> stored;
    int next = 0;
    // Records each value with the index append() reported, so `stored` holds the expected walk
    // without repeating the placement rules.
    const auto add = [&](std::size_t n) {
        std::vector<int> run(n);
        for (int& v : run) v = next++;
        const std::size_t start = list.append(run);
        for (std::size_t k = 0; k < n; ++k) stored.emplace_back(start + k, run[k]);
    };
    // 5 and 10 fill 0 to 14, the 40 do not fit in the one slot left and start at 16, and the two
    // singles follow at 56 and 57. Index 15 is the one the walk must leave out.
    for (const std::size_t n : {5, 10, 40, 1, 1}) add(n);
    list.shrink_to_fit();
    for (const std::size_t n : {1, 20}) add(n);
    std::vector<std::pair<std::size_t, int>> seen;
    list.for_each([&](std::size_t i, int v) { seen.emplace_back(i, v); });
    EXPECT_EQ(seen, stored);
    BlockList<int, 4> empty;
    // The callback fails the test if it is called at all.
    empty.for_each([](std::size_t, int) { ADD_FAILURE(); });
}

// The expected bytes show that only the end of the list is trimmed: with runs of 10 and 40 the
// first block keeps its 16 slots, six of them skipped, and the last segment shrinks from 48 to 40.
TEST(BlockList, ShrinkingKeepsEveryRunAndLaterAppendsWork) {
    // Run lengths, then the bytes held after shrinking: the first block still growing, a last
    // block with a tail, and a last segment of three blocks with a tail.
    const std::vector<std::pair<std::vector<std::size_t>, std::size_t>> cases = {
        {{5}, 5 * sizeof(int)},
        {{10, 10}, (16 + 10) * sizeof(int)},
        {{10, 40}, (16 + 40) * sizeof(int)},
    };
    for (const auto& [lengths, bytes] : cases) {
        BlockList<int, 4> list;  // blocks of 16
        std::vector<std::pair<std::size_t, std::vector<int>>> runs;
        int next = 0;
        const auto add = [&](std::size_t n) {
            std::vector<int> run(n);
            for (int& v : run) v = next++;
            runs.emplace_back(list.append(run), run);
        };
        for (const std::size_t n : lengths) add(n);
        list.shrink_to_fit();
        EXPECT_EQ(list.allocated_bytes(), bytes);
        list.shrink_to_fit();  // nothing left to give back
        EXPECT_EQ(list.allocated_bytes(), bytes);
        // Appending to a trimmed list is the risky step, so a short run, one longer than a block
        // and a single value are added before all runs, old and new, are compared.
        for (const std::size_t n : {3, 30, 1}) add(n);
        for (const auto& [start, run] : runs) {
            const auto stored = list.run(start, run.size());
            EXPECT_TRUE(std::equal(stored.begin(), stored.end(), run.begin(), run.end()));
        }
    }
}

// Integers are tried on both sides of 2^46 and -2^46, references around 2^47, and string and list
// lengths at 32767 and 32768, so that a value just too large for the short form is read back
// through the other one.
TEST(ValueList, EveryValueComesBackAsStored) {
    // Each kind at the edges of what fits in eight bytes, and past them.
    constexpr std::int64_t kEdge = std::int64_t{1} << 46;
    constexpr std::uint64_t kName = std::uint64_t{1} << 47;
    const double inf = std::numeric_limits<double>::infinity();
    // Both zeros, both infinities and three NaN bit patterns are included. A NaN never equals
    // itself as a double, so the comparisons below rely on the equality of StepValue itself.
    const std::vector<StepValue> values = {
        StepValue::unset(), StepValue::derived(), StepValue::absent(),
        StepValue::real(0.0), StepValue::real(-0.0), StepValue::real(-1.5e300),
        StepValue::real(inf), StepValue::real(-inf),
        StepValue::real(std::numeric_limits<double>::denorm_min()),
        StepValue::real(std::bit_cast<double>(0xFFF8'0000'0000'0000)),
        StepValue::real(std::bit_cast<double>(0xFFFF'FFFF'FFFF'FFFF)),
        StepValue::real(std::bit_cast<double>(0x7FF8'0000'0000'0001)),
        StepValue::integer(0), StepValue::integer(-1), StepValue::integer(kEdge - 1),
        StepValue::integer(kEdge), StepValue::integer(-kEdge), StepValue::integer(-kEdge - 1),
        StepValue::integer(std::numeric_limits<std::int64_t>::min()),
        StepValue::integer(std::numeric_limits<std::int64_t>::max()),
        StepValue::reference(1), StepValue::reference(kName - 1), StepValue::reference(kName),
        StepValue::reference(std::numeric_limits<std::uint64_t>::max()),
        StepValue::string({0, 0}), StepValue::string({0xFFFF'FFFF, 32767}),
        StepValue::string({7, 32768}),
        StepValue::binary({3, 4}), StepValue::binary({1, 0xFFFF'FFFF}),
        StepValue::enumeration(0), StepValue::enumeration(0xFFFF'FFFF),
        StepValue::logical(LogicalValue::True), StepValue::logical(LogicalValue::False),
        StepValue::logical(LogicalValue::Unknown),
        StepValue::list({0, 0}), StepValue::list({0xFFFF'FFFF, 32767}),
        StepValue::list({5, 32768}),
        StepValue::typed(0, {0, 0}), StepValue::typed(0xFFFF'FFFF, {0xFFFF'FFFF, 0xFFFF'FFFF}),
    };
    ValueList list;
    std::vector<std::size_t> starts;
    for (const StepValue& v : values) starts.push_back(list.push_back(v));
    // The same values go in a second time as one run, so both ways of storing are covered: singly
    // through `starts` and together from `whole`.
    const std::size_t whole = list.append(values);
    list.shrink_to_fit();
    for (std::size_t k = 0; k < values.size(); ++k) {
        EXPECT_EQ(list[starts[k]], values[k]) << k;
        EXPECT_EQ(list.run(whole, values.size())[k], values[k]) << k;
    }
    const ValueSpan run = list.run(whole, values.size());
    EXPECT_TRUE(std::equal(run.begin(), run.end(), values.begin(), values.end()));
    // A subspan must count from its own start: element 3 is 0.0, and the last of the two elements
    // from 3 is element 4, -0.0.
    EXPECT_EQ(run.subspan(3).front(), values[3]);
    EXPECT_EQ(run.subspan(3, 2).back(), values[4]);
    EXPECT_EQ(run.end() - run.begin(), static_cast<std::ptrdiff_t>(values.size()));
}

// The type ids 0x7FFF'FFFF, 0x8000'0000 and 0xFFFF'FFFF appear with the complex flag both set and
// clear, to show that neither disturbs the other.
TEST(InstanceTable, EveryRecordComesBackAsStored) {
    // Names and types at the edge of 32 bits and past it, simple and complex.
    const std::vector<InstanceRecord> records = {
        {1, 0, 3, 0, false},
        {0xFFFF'FFFE, 7, 0, 0x7FFF'FFFF, true},
        {0xFFFF'FFFF, 9, 2, 4, false},
        {std::uint64_t{1} << 40, 0xFFFF'FFFF, 0xFFFF'FFFF, 5, true},
        {12, 1, 1, 0x8000'0000, false},
        {13, 2, 2, 0xFFFF'FFFF, true},
    };
    InstanceTable table;
    for (const InstanceRecord& r : records) table.push_back(r);
    table.shrink_to_fit();
    ASSERT_EQ(table.size(), records.size());
    for (std::size_t k = 0; k < records.size(); ++k) {
        const InstanceRecord r = table[k];
        EXPECT_EQ(r.id, records[k].id) << k;
        EXPECT_EQ(r.value_start, records[k].value_start) << k;
        EXPECT_EQ(r.value_count, records[k].value_count) << k;
        EXPECT_EQ(r.type_id, records[k].type_id) << k;
        EXPECT_EQ(r.complex, records[k].complex) << k;
    }
}

// The lists hold positions in the file, not ids: #3 is 0, #1 is 1, #2 is 2 and #9 is 3. A complex
// instance is listed under each of its parts.
TEST(EntityArena, FinalisationListsInstancesPerType) {
    auto a = parse_exchange_file(
        "ISO-10303-21;HEADER;FILE_SCHEMA(('S'));ENDSEC;DATA;"
        "#3=B();#1=A(X(1));#2=(A()B());#9=(B()B());ENDSEC;");
    ASSERT_TRUE(a);
    auto list = [&](std::string_view name) {
        // Dereferences the result of find(), so it may only be called with names the parser has
        // interned.
        const auto span = a->instances_by_type.of(*a->type_names.find(name));
        return std::vector<std::uint32_t>(span.begin(), span.end());
    };
    EXPECT_EQ(list("A"), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(list("B"), (std::vector<std::uint32_t>{0, 2, 3, 3}));  // two B parts: listed twice
    // X occurs only as a typed value and FILE_SCHEMA only in the header. Both have a type name,
    // but no instance belongs to them.
    EXPECT_TRUE(list("X").empty());
    EXPECT_TRUE(list("FILE_SCHEMA").empty());
    // These tables run parallel to the type names, one slot per name, so a type id can index any
    // of them.
    EXPECT_EQ(a->instances_by_type.size(), a->type_names.size());
    EXPECT_EQ(a->attribute_names.size(), a->type_names.size());
    EXPECT_EQ(a->part_attribute_names.size(), a->type_names.size());
    // Parsing alone binds no schema, so the attribute name slots and the schema fields are still
    // unset.
    EXPECT_TRUE(std::none_of(a->attribute_names.begin(), a->attribute_names.end(), [](auto& n) { return n.has_value(); }));
    EXPECT_FALSE(a->schema_name || a->schema_fallback || a->schema || a->decode_warning);
    EXPECT_THROW(a->instances_by_type.of(99), quillmont::InternalFault);
}

// Ids resolve to positions: #20 is the second instance, hence index 1. Both instances share one
// type id, so a single rename changes the type name seen through either.
TEST(EntityArena, ResolveAndRename) {
    auto a = parse_exchange_file("ISO-10303-21;DATA;#10=FBSR();#20=FBSR();ENDSEC;");
    ASSERT_TRUE(a);
    EXPECT_EQ(arena_resolve_id(*a, 20)->index, 1u);
    EXPECT_FALSE(arena_resolve_id(*a, 15));
    EXPECT_FALSE(arena_resolve_id(*a, 0));
    const std::uint32_t fbsr = a->instances[0].type_id;
    EXPECT_EQ(intern_type_name(*a, "FBSR"), fbsr);
    EXPECT_TRUE(rename_type_name(*a, fbsr, "FACETED_BREP_SHAPE_REPRESENTATION"));
    EXPECT_EQ(a->type_names[a->instances[1].type_id], "FACETED_BREP_SHAPE_REPRESENTATION");
    EXPECT_FALSE(a->type_names.find("FBSR"));

    // A file with an empty data section still parses, and resolving any id in it finds nothing.
    auto empty = parse_exchange_file("ISO-10303-21;DATA;ENDSEC;");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(arena_resolve_id(*empty, 0));
    EXPECT_FALSE(arena_resolve_id(*empty, 1));
}

}  // namespace
