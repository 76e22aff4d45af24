// EXPRESS and schema binding: parsing the largest published schema text (grammar alone and
// through to declarations), decoding the largest built-in blob, and binding a large exchange
// file to its schema.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "quillmont-express/blob.hpp"
#include "quillmont-express/builtins.hpp"
#include "quillmont-express/grammar.hpp"
#include "quillmont-express/parser.hpp"
#include "quillmont-step/binding.hpp"
#include "quillmont-step/parser.hpp"

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The schema texts sit beside the corpus; QUILLMONT_SCHEMA_DIR in the environment overrides.
std::string schema_dir() {
    if (const char* dir = std::getenv("QUILLMONT_SCHEMA_DIR")) return dir;
    return std::string(QUILLMONT_CORPUS_DIR) + "/../schemas";
}

const std::string& largest_schema() {
    static const std::string text = read_file(schema_dir() + "/ap209_N8334_mim_lf.exp");
    return text;
}

void BM_GrammarLargestSchema(benchmark::State& state) {
    const std::string& text = largest_schema();
    if (text.empty()) return state.SkipWithError("no schema texts");
    for (auto _ : state) {
        auto tree =
            quillmont::express::parse_express_rule(quillmont::express::ExpressRule::file, text);
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_GrammarLargestSchema)->Unit(benchmark::kMillisecond);

void BM_ModelFromLargestSchema(benchmark::State& state) {
    const std::string& text = largest_schema();
    if (text.empty()) return state.SkipWithError("no schema texts");
    for (auto _ : state) {
        auto model = quillmont::express::schema_from_express(text);
        benchmark::DoNotOptimize(model);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ModelFromLargestSchema)->Unit(benchmark::kMillisecond);

void BM_DecodeLargestBlob(benchmark::State& state) {
    const auto& rows = quillmont::express::BUILTIN_SCHEMAS;
    if (rows.size() <= 12) return state.SkipWithError("no built-in schemas");
    for (auto _ : state) {
        auto model = quillmont::express::schema_from_blob(rows[12].blob);
        benchmark::DoNotOptimize(model);
    }
}
BENCHMARK(BM_DecodeLargestBlob)->Unit(benchmark::kMillisecond);

// Binding with the registry's schemas already decoded: the choice, short names and the
// attribute-name lists of every type.
void bind_file(benchmark::State& state, const char* path) {
    const std::string bytes = read_file(std::string(QUILLMONT_CORPUS_DIR) + "/" + path);
    auto arena = quillmont::step::parse_step_bytes(bytes);
    if (!arena) return state.SkipWithError("file missing or unreadable");
    const auto registry = quillmont::step::SchemaRegistry::with_builtins();
    if (!quillmont::step::bind_schema(*arena, registry))
        return state.SkipWithError("does not bind");
    for (auto _ : state) {
        auto r = quillmont::step::bind_schema(*arena, registry);
        benchmark::DoNotOptimize(r);
    }
    state.counters["instances"] = static_cast<double>(arena->instances.size());
}

// 3.7 MB of IFC2X3, chosen by its FILE_SCHEMA.
void BM_BindLargeIfc(benchmark::State& state) {
    bind_file(state, "ifc/ifcopenshell-files/337--nestedLoop.ifc_");
}
BENCHMARK(BM_BindLargeIfc)->Unit(benchmark::kMicrosecond);

// 3.1 MB of AP214.
void BM_BindLargeStep(benchmark::State& state) {
    bind_file(state, "step/occt-data/bug31670_russian.stp");
}
BENCHMARK(BM_BindLargeStep)->Unit(benchmark::kMicrosecond);

// An old AP203 draft name that no schema carries: chosen by coverage over all 18 schemas.
void BM_BindByCoverage(benchmark::State& state) {
    bind_file(state, "step/occt-data/trj3_as1-pe-203.stp");
}
BENCHMARK(BM_BindByCoverage)->Unit(benchmark::kMicrosecond);

// Parsing plus binding from cold cells: the first open of a file in a process.
void BM_ParseAndBindLargeStepCold(benchmark::State& state) {
    const std::string bytes =
        read_file(std::string(QUILLMONT_CORPUS_DIR) + "/step/occt-data/bug31670_russian.stp");
    if (bytes.empty()) return state.SkipWithError("file missing");
    const auto blob = quillmont::express::BUILTIN_SCHEMAS;
    for (auto _ : state) {
        quillmont::step::SchemaRegistry registry;  // fresh cells: the blob is decoded each time
        for (const auto& row : blob)
            registry.insert(row.name, quillmont::step::LazySchema::builtin(row.blob));
        auto arena = quillmont::step::parse_step_bytes(bytes);
        auto r = quillmont::step::bind_schema(*arena, registry);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ParseAndBindLargeStepCold)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
