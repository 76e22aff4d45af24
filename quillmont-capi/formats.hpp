#pragma once
// The readers of an open and the process-wide tables drawn from them: the format table and
// the set of known format keys.

#include <set>
#include <string>
#include <vector>

#include "quillmont/scene/reader.hpp"

namespace quillmont::capi {

// A fresh registry of every reader that can read; each open builds its own.
ReaderRegistry open_registry();

// Every extension of the readers, ascending; made once per process.
const std::set<std::string>& known_format_keys();

}  // namespace quillmont::capi
