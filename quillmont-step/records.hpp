#pragma once
// The records of an entity arena and the block lists that hold them.

#include <cstdint>
#include <span>
#include <string_view>

#include "quillmont-step/block_list.hpp"
#include "quillmont-step/value.hpp"

namespace quillmont::step {

struct InstanceRecord {
    std::uint64_t id = 0;  // the instance name n of #n
    std::uint32_t value_start = 0;
    std::uint32_t value_count = 0;
    std::uint32_t type_id = 0;  // for a complex instance: the type of its first part
    bool complex = false;       // then the range holds one Typed value per partial entity
};

struct HeaderRow {
    std::uint32_t value_start = 0;
    std::uint32_t value_count = 0;
    std::uint32_t type_id = 0;
};

// Blocks of 64 KiB of values, 96 KiB of instance records and 64 KiB of text: small enough
// that the first block's doubling and the last block's slack stay small next to a file.
using ValueList = BlockList<StepValue, 12>;
using InstanceTable = BlockList<InstanceRecord, 12>;

class TextBuffer : public BlockList<char, 16> {
public:
    std::string_view view(TextSpan span) const {
        const std::span<const char> bytes = run(span.offset, span.length);
        return {bytes.data(), bytes.size()};
    }
};

}  // namespace quillmont::step
