#pragma once
// Reading one member of a ZIP archive as a scene: the member is chosen by the host's pick or
// by depth and directory order, decompressed, and handed to the reader of its extension;
// files that reader asks for are looked up inside the same archive, never on this machine.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont/scene/reader.hpp"

namespace quillmont::utils {

struct ArchiveEntry {
    std::string path;  // normalised
    bool is_folder = false;
    bool encrypted = false;
};

struct MemberCandidate {
    std::size_t entry = 0;  // position in the central directory
    std::string path;
    std::string extension;  // ASCII lower case, the format key
    std::size_t depth = 0;  // "/" in the path
};

// The ZIP reader's failure, in one of three forms: "i/o error", "invalid Zip archive: ..."
// or "unsupported Zip archive: ...".
struct ZipError {
    std::string text;
};

// What one open may inflate in all (the chosen member and every sibling handed to its
// reader, a sibling asked for again counting again): a few megabytes of deflate data can
// name gigabytes, and a reader may ask for one sibling many times.
inline constexpr std::uint64_t kMaxArchiveInflated = std::uint64_t{1} << 30;

// An archive read in place over the caller's bytes (they are not copied and must outlive
// it). Reads of entries are serialised: a reader may reach the archive again from inside
// its own read through the member loader.
class OpenedArchive {
public:
    static tl::expected<std::shared_ptr<OpenedArchive>, ZipError> open(std::span<const std::uint8_t> bytes);
    ~OpenedArchive();
    OpenedArchive(const OpenedArchive&) = delete;
    OpenedArchive& operator=(const OpenedArchive&) = delete;

    const std::vector<ArchiveEntry>& entries() const { return entries_; }
    // Every entry that is not a folder by path, the first entry of a path winning.
    std::optional<std::size_t> find(std::string_view path) const;
    // The entry's whole uncompressed content, CRC-checked; it counts against
    // kMaxArchiveInflated.
    tl::expected<std::vector<std::uint8_t>, ZipError> read(std::size_t entry);
    // The same for a sibling a reader asks for: inflated once and kept while the archive lives.
    tl::expected<std::vector<std::uint8_t>, ZipError> read_sibling(std::size_t entry);

private:
    struct Impl;
    explicit OpenedArchive(std::unique_ptr<Impl> impl);
    tl::expected<std::vector<std::uint8_t>, ZipError> inflate(std::size_t entry);  // lock held
    std::uint64_t inflated_ = 0;
    std::unordered_map<std::size_t, std::vector<std::uint8_t>> siblings_;
    std::unique_ptr<Impl> impl_;
    std::vector<ArchiveEntry> entries_;
    std::unordered_map<std::string, std::size_t> by_path_;
    std::mutex lock_;
};

struct LoadError {
    struct NotAnArchive { ZipError error; };
    struct NoCandidates { std::vector<std::string> unknown_extensions; };  // ascending
    struct Declined {};
    struct Encrypted { std::string path; };
    struct MemberUnreadable { std::string path; ZipError error; };
    struct ReaderFailed { CoreError error; };
    std::variant<NotAnArchive, NoCandidates, Declined, Encrypted, MemberUnreadable, ReaderFailed> kind;
};

// The text a host sees for a failed load.
std::string load_error_text(const LoadError& error);

struct LoadedMember {
    Scene scene;
    std::string path;
};

// Receives the candidates in directory order; an index chooses one, nothing declines.
using MemberPick = std::function<std::optional<std::size_t>(const std::vector<MemberCandidate>&)>;

tl::expected<LoadedMember, LoadError> load_archive(const ReaderRegistry& registry,
                                                   std::span<const std::uint8_t> bytes,
                                                   const Convention& convention, const ReadOptions& options,
                                                   const ReadContext* context, const MemberPick& pick);

tl::expected<std::vector<std::uint8_t>, ZipError> read_archive_member(OpenedArchive& archive, std::size_t entry);

// Backslashes become "/", empty and "." segments go, ".." removes the segment before it and
// never climbs above the root.
std::string normalize_member_path(std::string_view raw);

// The text after the last "." of the last segment, ASCII-lowered; empty for none.
std::string member_extension(std::string_view path);

// A file name relative to a member's folder as a path inside the archive, or nothing for
// rooted, drive and escaping names and for names that are not UTF-8.
std::optional<std::string> resolve_sibling_path(std::string_view prefix, std::string_view relative);

// The loader handed to the reader of a member: siblings from the same archive, exact case.
// It finds nothing once the archive is gone.
FileLoader archive_member_loader(std::string prefix, std::weak_ptr<OpenedArchive> archive);

}  // namespace quillmont::utils
