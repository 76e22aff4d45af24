// libFuzzer target: arbitrary bytes through the exchange-file parser, then a walk over
// everything the arena hands out, so a bad index or span in a finished arena shows too.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quillmont-step/model.hpp"
#include "quillmont-step/parser.hpp"

using namespace quillmont::step;

namespace {

// Adds up value counts, text lengths and reference indices, so that each span, text and target has
// to be read to produce the result.
std::size_t walk_values(const EntityArena& arena, EntityRef context, ValueSpan values, int depth) {
    std::size_t seen = 0;
    for (const StepValue& v : values) {
        ++seen;
        if (auto text = value_text(arena, v)) seen += text->size();
        if (auto target = value_ref(context, v)) seen += target->index;
        // Nested lists and typed values recurse, and the depth limit bounds the stack: a list met
        // at depth 299 is still entered, one at depth 300 is counted but not opened.
        if ((v.is(StepValue::List) || v.is(StepValue::Typed)) && depth < 300) {
            // The type id indexes type_names directly, so a typed value must carry an id inside
            // that table.
            if (v.is(StepValue::Typed)) seen += arena.type_names[v.type_id()].size();
            seen += walk_values(arena, context, arena_values(arena, v.range()), depth + 1);
        }
    }
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto arena = parse_step_bytes(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!arena) {
        (void)to_string(arena.error());
        return 0;
    }
    volatile std::size_t sink = 0;
    for (std::uint32_t i = 0; i < arena->instances.size(); ++i) {
        // The reference holds a pointer to the arena, which therefore has to outlive it.
        const EntityRef e{&*arena, i};
        sink = sink + walk_values(*arena, e, instance_values(e), 0);
        for (const InstancePart& part : instance_parts(e)) sink = sink + part.type_name.size() + part.values.size();
        sink = sink + instance_attr(e, "name").tag();
    }
    for (const HeaderRow& row : arena->header) {
        // Header rows belong to no instance, so their values are walked with an empty context.
        sink = sink + walk_values(*arena, {}, arena_values(*arena, row.value_start, row.value_count), 0);
    }
    for (const std::string& name : arena->type_names) {
        sink = sink + arena_count_of_type(*arena, name) + arena_instances_of_kind(*arena, name).size();
    }
    sink = sink + file_schema_names(*arena).size();
    return 0;
}
