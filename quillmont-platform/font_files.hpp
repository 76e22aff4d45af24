#pragma once
// Where the system's fonts are and how a font file is read. Font paths come from the
// environment and from callers, so a read takes only a regular file under a size cap: a FIFO
// would block the call, a device could stream without end.

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include <tl/expected.hpp>

namespace quillmont::platform {

// Larger than any real font file (the biggest CJK collections are a few tens of MB).
inline constexpr std::uint64_t kMaxFontFileBytes = std::uint64_t{128} << 20;
// How deep below a font folder the walk descends.
inline constexpr unsigned kMaxFontFolderDepth = 8;

// The folders, in search order: each part of QUILLMONT_FONT_PATH (split at ':' and ';', empty
// parts skipped), then each of $XDG_DATA_DIRS joined with "fonts" (default /usr/local/share
// and /usr/share), then $XDG_DATA_HOME joined with "fonts" (default ~/.local/share); on
// Windows %SystemRoot%\Fonts and %LOCALAPPDATA%\Microsoft\Windows\Fonts in place of the XDG
// folders. A variable that is not valid UTF-8 is not used.
std::vector<std::string> font_folders();

// The regular files under the folder whose extension is ttf, otf or ttc in any case, walked
// depth first with each folder's entries sorted by name (bytewise), at most kMaxFontFolderDepth
// levels down. Folders that cannot be listed are skipped.
std::vector<std::string> font_files_in(const std::string& folder);

// The whole file when it is a regular file of at most max_bytes; otherwise an error
// (errc::invalid_argument for a file of another kind, errc::file_too_large over the cap).
tl::expected<std::vector<std::uint8_t>, std::error_code> read_font_file(
    const std::string& path, std::uint64_t max_bytes = kMaxFontFileBytes);

}  // namespace quillmont::platform
