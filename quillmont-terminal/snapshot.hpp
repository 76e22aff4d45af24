#pragma once
// Writing a file so that it is replaced whole or not at all: the bytes go to a new file in
// the same folder, which is then renamed over the target. A failed write leaves the old
// file (or none) and no partial one.

#include <cstdint>
#include <span>
#include <string>

#include <tl/expected.hpp>

namespace quillmont::viewer {

// The snapshot of the interactive loop, in the current directory.
inline constexpr const char* kSnapshotFileName = "quillmont-view.png";

// The system's error text on failure.
tl::expected<void, std::string> replace_file(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace quillmont::viewer
