#pragma once
// The readers of an open and the process-wide tables drawn from them: the format table and
// the set of known format keys.

#include <set>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont/scene/reader.hpp"

namespace quillmont::capi {

// One extra EXPRESS schema of an open: a text, or a path to a file or a folder of .exp files.
struct SchemaSource {
    bool is_text = false;
    std::string value;
};

// A fresh registry of every reader that can read; each open builds its own. The readers that
// bind exchange files get the built-in schemas plus the given ones, loaded in order; a schema
// that cannot be read or parsed gives its message instead.
tl::expected<ReaderRegistry, std::string> open_registry(std::span<const SchemaSource> sources);
// Without extra schemas; cannot fail.
ReaderRegistry open_registry();

// Every extension of the readers, ascending; made once per process.
const std::set<std::string>& known_format_keys();

}  // namespace quillmont::capi
