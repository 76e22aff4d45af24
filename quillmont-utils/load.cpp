/*
 * Opens a ZIP archive held in memory, picks one member and feeds its bytes to a scene reader.
 * Opening lists the entries through libzip, indexes the files by normalised path and then walks
 * the raw directory a second time; loading filters the entries by known extension, picks one,
 * inflates it and runs the reader. That reader fetches neighbours through a callback that resolves
 * names against the member's folder and returns to the same open archive. Both ways of reading an
 * entry share one lock and one inflation budget, and the callback's weak reference does not keep
 * the archive alive.
 */
#include "quillmont-utils/load.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>

#include <fmt/format.h>
#include <zip.h>

#include "quillmont/utf8.hpp"

namespace quillmont::utils {

namespace zip_detail {

// libzip's error codes in the reader's three forms.
ZipError zip_error_of(int code) {
    switch (code) {
        case ZIP_ER_NOZIP: return {"invalid Zip archive: Could not find EOCD"};
        case ZIP_ER_INCONS: return {"invalid Zip archive: Invalid Central Directory header"};
        case ZIP_ER_MULTIDISK: return {"unsupported Zip archive: Support for multi-disk files is not implemented"};
        case ZIP_ER_COMPNOTSUPP: return {"unsupported Zip archive: Compression method not supported"};
        case ZIP_ER_ENCRNOTSUPP:
        case ZIP_ER_NOPASSWD:
        case ZIP_ER_WRONGPASSWD:
            return {"unsupported Zip archive: Encryption method not supported"};
        case ZIP_ER_CRC:
            return {"invalid Zip archive: CRC-32 mismatch: the member's content is damaged"};
        case ZIP_ER_ZLIB:
        case ZIP_ER_COMPRESSED_DATA:
            return {"invalid Zip archive: the member's compressed data are damaged"};
        // Codes without a case, such as read or memory failures, take this form.
        default:
            return {"i/o error"};
    }
}

// Goes from the highest byte down, so the first byte ends up least significant: 34 12 gives
// 0x1234. The caller must already have shown that all the bytes lie inside the span.
std::uint64_t le(std::span<const std::uint8_t> b, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int k = width - 1; k >= 0; --k) v = (v << 8) | b[at + static_cast<std::size_t>(k)];
    return v;
}

// The offset is compared with the size before the subtraction, so a 64-bit offset read from the
// file cannot wrap it. A true result also proves that at lies inside the span, which the callers'
// own b.size() - at relies on.
bool has_signature(std::span<const std::uint8_t> b, std::uint64_t at, std::uint8_t third, std::uint8_t fourth) {
    return at <= b.size() && b.size() - at >= 4 && b[at] == 'P' && b[at + 1] == 'K' && b[at + 2] == third &&
           b[at + 3] == fourth;
}

struct DirectoryFault {
    std::size_t entry = 0;
    bool nul_in_name = false;  // else: its local header is missing
};

// libzip trusts a local header's offset without checking the header itself, and ends a name at
// its first NUL byte, so the central directory is walked once more for each entry's raw name
// and local header. Returns the first entry whose name holds a NUL or whose local header is
// missing; nothing when all are sound, or when the walk cannot follow the directory that
// libzip has already accepted (then libzip's reading stands).
std::optional<DirectoryFault> first_directory_fault(std::span<const std::uint8_t> b,
                                                    std::size_t expected) {
    // An end record takes at least 22 bytes; with fewer, the subtractions below would wrap.
    if (b.size() < 22) return std::nullopt;
    std::optional<std::size_t> eocd;
    const std::size_t lowest = b.size() >= 22 + 65535 ? b.size() - 22 - 65535 : 0;
    // Searches backwards, since the end record may be followed by a comment of up to 65535 bytes.
    // The test comes before the decrement takes effect, so lowest itself is visited: a 22-byte
    // buffer gets one pass, at 0.
    for (std::size_t at = b.size() - 22 + 1; at-- > lowest;) {
        // A match counts only if its comment length stays inside the buffer; otherwise the search
        // goes on to earlier bytes.
        if (has_signature(b, at, 5, 6) && at + 22 + le(b, at + 20, 2) <= b.size()) {
            eocd = at;
            break;
        }
    }
    if (!eocd) return std::nullopt;
    std::uint64_t count = le(b, *eocd + 10, 2);
    std::uint64_t offset = le(b, *eocd + 16, 4);
    // A count or offset with all bits set refers to the zip64 record, found through the 20-byte
    // locator just before the end record. Without a locator the values are taken literally, so
    // exactly 65535 entries can still be walked.
    if ((count == 0xFFFF || offset == 0xFFFFFFFF) && *eocd >= 20 && has_signature(b, *eocd - 20, 6, 7)) {
        const std::uint64_t at = le(b, *eocd - 20 + 8, 8);
        // Fifty-six bytes reach the end of the last field read here, the offset at 48 to 55.
        if (!has_signature(b, at, 6, 6) || b.size() - at < 56) return std::nullopt;
        count = le(b, at + 32, 8);
        offset = le(b, at + 48, 8);
    }
    // With another count, positions in this walk could not be matched to libzip's entry indices.
    if (count != expected) return std::nullopt;
    std::uint64_t at = offset;
    for (std::size_t i = 0; i < count; ++i) {
        // The 46 fixed bytes must be present before the lengths are read, and then the name, extra
        // field and comment must fit too. That keeps the NUL scan and the step to the next header
        // inside the buffer.
        if (!has_signature(b, at, 1, 2) || b.size() - at < 46) return std::nullopt;
        const std::uint64_t name_len = le(b, at + 28, 2), extra_len = le(b, at + 30, 2), comment_len = le(b, at + 32, 2);
        if (b.size() - at - 46 < name_len + extra_len + comment_len) return std::nullopt;
        if (name_len != 0 && std::memchr(b.data() + at + 46, 0, name_len) != nullptr)
            return DirectoryFault{i, true};
        std::uint64_t local = le(b, at + 42, 4);
        if (local == 0xFFFFFFFF) {
            // The 64-bit value sits in the zip64 extra field, after the sizes that overflowed.
            std::size_t skip = (le(b, at + 24, 4) == 0xFFFFFFFF ? 8 : 0) + (le(b, at + 20, 4) == 0xFFFFFFFF ? 8 : 0);
            std::uint64_t e = at + 46 + name_len;
            const std::uint64_t end = e + extra_len;
            bool found = false;
            while (e + 4 <= end) {
                const std::uint64_t id = le(b, e, 2), len = le(b, e + 2, 2);
                // A field that claims to run past the extra area ends the walk, leaving found
                // false.
                if (e + 4 + len > end) break;
                // With both sizes overflowed skip is 16, so the field needs at least 24 bytes and
                // the offset is its third 8-byte value; with neither, 8 bytes are enough and the
                // offset comes first.
                if (id == 1 && len >= skip + 8) {
                    local = le(b, e + 4 + skip, 8);
                    found = true;
                    break;
                }
                e += 4 + len;
            }
            if (!found) return std::nullopt;
        }
        // A local header has 30 fixed bytes, so a signature with less than that left from its
        // start counts as missing too.
        if (!has_signature(b, local, 3, 4) || b.size() - local < 30)
            return DirectoryFault{i, false};
        at += 46 + name_len + extra_len + comment_len;
    }
    return std::nullopt;
}

// Nothing inflates by more than this from one compressed byte.
constexpr std::uint64_t kDeflateMaxRatio = 1032;

ZipError over_budget() {
    return {fmt::format(
        "unsupported Zip archive: the members read from it would inflate to more than {} bytes",
        kMaxArchiveInflated)};
}

}  // namespace zip_detail

// Owns the libzip handle. The archive is only read, so it is discarded rather than closed and
// nothing is written back. length is the size of the caller's buffer, which inflate uses as the
// ceiling for an entry's compressed size.
struct OpenedArchive::Impl {
    zip_t* archive = nullptr;
    std::size_t length = 0;
    ~Impl() {
        if (archive != nullptr) zip_discard(archive);
    }
};

OpenedArchive::OpenedArchive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete, because the unique_ptr needs the full type to delete it.
OpenedArchive::~OpenedArchive() = default;

tl::expected<std::shared_ptr<OpenedArchive>, ZipError> OpenedArchive::open(std::span<const std::uint8_t> bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer, which stays the caller's.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        const int code = zip_error_code_zip(&error);
        zip_error_fini(&error);
        return tl::unexpected(zip_detail::zip_error_of(code));
    }
    zip_t* za = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (za == nullptr) {
        // A failed open leaves the source with the caller, so it is freed here; after a successful
        // one the archive owns it.
        zip_source_free(source);
        const int code = zip_error_code_zip(&error);
        zip_error_fini(&error);
        return tl::unexpected(zip_detail::zip_error_of(code));
    }
    zip_error_fini(&error);
    auto impl = std::make_unique<Impl>();
    impl->archive = za;
    impl->length = bytes.size();
    // From here each failed return drops the last owner, which discards the libzip handle.
    // make_shared could not reach the private constructor.
    std::shared_ptr<OpenedArchive> opened(new OpenedArchive(std::move(impl)));

    const zip_int64_t count = zip_get_num_entries(za, 0);
    if (count < 0) return tl::unexpected(ZipError{"i/o error"});
    opened->entries_.reserve(static_cast<std::size_t>(count));
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // One entry that cannot be described fails the whole archive, so entries_ keeps the same
        // indices as libzip.
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0) {
            return tl::unexpected(zip_detail::zip_error_of(zip_error_code_zip(zip_get_error(za))));
        }
        const std::string_view raw(st.name);
        ArchiveEntry entry;
        entry.path = normalize_member_path(raw);
        // Decided on the raw name, because normalising drops the trailing slash.
        entry.is_folder = !raw.empty() && (raw.back() == '/' || raw.back() == '\\');
        entry.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE;
        // emplace leaves an existing key alone. "a/../b.stl" and "b.stl" share the key "b.stl",
        // and the earlier entry keeps it.
        if (!entry.is_folder) opened->by_path_.emplace(entry.path, static_cast<std::size_t>(i));
        opened->entries_.push_back(std::move(entry));
    }
    // Needs the finished list for its count. A fault in one entry refuses the whole archive, even
    // if that entry would not be read.
    if (const auto fault = zip_detail::first_directory_fault(bytes, opened->entries_.size())) {
        if (fault->nul_in_name) {
            return tl::unexpected(ZipError{fmt::format(
                "invalid Zip archive: the name of entry {} holds a NUL byte", fault->entry)});
        }
        return tl::unexpected(ZipError{"invalid Zip archive: Invalid local file header"});
    }
    return opened;
}

// Takes no lock, since by_path_ does not change after open. The path must be in normalised form,
// with the same case.
std::optional<std::size_t> OpenedArchive::find(std::string_view path) const {
    const auto it = by_path_.find(std::string(path));
    if (it == by_path_.end()) return std::nullopt;
    return it->second;
}

// Nothing is kept: reading an entry twice inflates it twice and charges the budget twice.
tl::expected<std::vector<std::uint8_t>, ZipError> OpenedArchive::read(std::size_t entry) {
    const std::lock_guard<std::mutex> guard(lock_);
    return inflate(entry);
}

tl::expected<std::vector<std::uint8_t>, ZipError> OpenedArchive::read_sibling(std::size_t entry) {
    // The mutex is not recursive, so this calls inflate directly; going through read would lock it
    // again.
    const std::lock_guard<std::mutex> guard(lock_);
    auto known = siblings_.find(entry);
    if (known == siblings_.end()) {
        auto bytes = inflate(entry);
        // A failure is not remembered, so the next request for this entry tries again.
        if (!bytes) return tl::unexpected(std::move(bytes.error()));
        known = siblings_.emplace(entry, std::move(*bytes)).first;
    } else {
        // Every copy handed out counts: a reader asking for one large sibling over and over
        // would otherwise copy it without end.
        if (known->second.size() > kMaxArchiveInflated - inflated_)
            return tl::unexpected(zip_detail::over_budget());
        // inflate charged the first delivery, so only repeats are added here: a 10 MB sibling
        // asked for three times costs 30 MB.
        inflated_ += known->second.size();
    }
    return known->second;
}

// Refusals that need only the entry's metadata come before the entry is opened or its buffer
// reserved. inflated_ grows only after the last size check, so a failed read costs no budget.
tl::expected<std::vector<std::uint8_t>, ZipError> OpenedArchive::inflate(std::size_t entry) {
    zip_t* za = impl_->archive;
    zip_stat_t st;
    zip_stat_init(&st);
    if (entry >= entries_.size() || zip_stat_index(za, entry, 0, &st) != 0) return tl::unexpected(ZipError{"i/o error"});
    if (entries_[entry].encrypted) {
        return tl::unexpected(ZipError{"unsupported Zip archive: Encryption method not supported"});
    }
    if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE) {
        return tl::unexpected(ZipError{"unsupported Zip archive: Compression method not supported"});
    }
    // A declared size is the file's word only: the content may not outgrow what its compressed
    // bytes, at most the whole archive, can hold, which bounds the memory a zip bomb can take.
    const std::uint64_t compressed = std::min<std::uint64_t>(st.comp_size, impl_->length);
    // A stored member cannot exceed its own bytes. For deflate, 100 compressed bytes allow 100 x
    // 1032 + 64 = 103264.
    const std::uint64_t bound =
        st.comp_method == ZIP_CM_STORE ? compressed : compressed * zip_detail::kDeflateMaxRatio + 64;
    if (st.size > bound) {
        return tl::unexpected(ZipError{fmt::format(
            "unsupported Zip archive: declared size of {} bytes is more than {} compressed bytes can hold",
            st.size, compressed)});
    }
    // inflated_ never exceeds the limit, because each addition follows a test like this one, so
    // the subtraction cannot wrap. The declared size may be used because the steps below accept no
    // other length.
    if (st.size > kMaxArchiveInflated - inflated_) return tl::unexpected(zip_detail::over_budget());
    zip_file_t* file = zip_fopen_index(za, entry, 0);
    if (file == nullptr) {
        const int code = zip_error_code_zip(zip_get_error(za));
        // The error sits on the archive handle, which later reads share, so it is cleared once its
        // code is taken.
        zip_error_clear(za);
        return tl::unexpected(zip_detail::zip_error_of(code));
    }
    std::vector<std::uint8_t> out;
    // Reserves at most 64 MiB up front; a larger member grows the vector as its data arrive, so a
    // declared size alone does not claim the memory.
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(st.size, std::uint64_t{1} << 26)));
    std::vector<std::uint8_t> chunk(std::size_t{1} << 16);
    for (;;) {
        const zip_int64_t got = zip_fread(file, chunk.data(), chunk.size());
        if (got < 0) {
            // The code has to be taken before zip_fclose, which frees the handle that holds it.
            const int code = zip_error_code_zip(zip_file_get_error(file));
            zip_fclose(file);
            return tl::unexpected(zip_detail::zip_error_of(code));
        }
        // libzip compares the CRC when it reaches the end of the data, so the loop must run until
        // 0 comes back and not stop once st.size bytes have arrived.
        if (got == 0) break;
        // Tested before the append, so out never grows past the size that was checked against the
        // budget.
        if (out.size() + static_cast<std::uint64_t>(got) > st.size) {
            zip_fclose(file);
            return tl::unexpected(
                ZipError{fmt::format("invalid Zip archive: the member inflates to more than its "
                                     "declared size of {} bytes",
                                     st.size)});
        }
        out.insert(out.end(), chunk.begin(), chunk.begin() + got);
    }
    // zip_fclose returns the libzip code itself, so it can be mapped directly.
    const int closed = zip_fclose(file);
    if (closed != 0) return tl::unexpected(zip_detail::zip_error_of(closed));
    // Excess was refused in the loop, so this catches a member that ends early.
    if (out.size() != st.size) {
        return tl::unexpected(ZipError{fmt::format(
            "invalid Zip archive: the member inflates to {} bytes, not its declared size of {}",
            out.size(), st.size)});
    }
    inflated_ += out.size();
    return out;
}

// Uses read and not read_sibling, so the archive keeps no second copy of the member.
tl::expected<std::vector<std::uint8_t>, ZipError> read_archive_member(OpenedArchive& archive, std::size_t entry) {
    return archive.read(entry);
}

namespace zip_detail {

// Segments of a "/"-separated path after backslashes became "/", empty and "." ones dropped.
std::vector<std::string_view> path_segments(std::string_view path) {
    // The views point into path, so the text behind it must outlive the result.
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // start equals path.size() for an empty path or one ending in a slash; substr accepts that and
    // gives an empty piece, which is dropped.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        if (!segment.empty() && segment != ".") out.push_back(segment);
        start = end + 1;
    }
    return out;
}

// Copies the viewed text, so the result no longer depends on the strings behind the segments.
std::string joined(const std::vector<std::string_view>& segments) {
    std::string out;
    for (const std::string_view s : segments) {
        if (!out.empty()) out += '/';
        out += s;
    }
    return out;
}

std::string slashed(std::string_view raw) {
    std::string s(raw);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

}  // namespace zip_detail

std::string normalize_member_path(std::string_view raw) {
    // Held in a local because kept views into it until joined has copied the text.
    const std::string s = zip_detail::slashed(raw);
    std::vector<std::string_view> kept;
    for (const std::string_view segment : zip_detail::path_segments(s)) {
        if (segment == "..") {
            // With nothing left to remove, ".." is ignored: "../../a/b/../c.obj" becomes
            // "a/c.obj".
            if (!kept.empty()) kept.pop_back();
        } else {
            kept.push_back(segment);
        }
    }
    return zip_detail::joined(kept);
}

std::string member_extension(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    // A leading dot starts no extension, so ".obj" gives none, while "a.tar.GZ" gives "gz".
    if (name == ".." || dot == std::string_view::npos || dot == 0) return {};
    std::string ext(name.substr(dot + 1));
    // Lowered by hand, so the locale has no influence and bytes outside ASCII stay unchanged.
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

std::optional<std::string> resolve_sibling_path(std::string_view prefix, std::string_view relative) {
    if (!is_valid_utf8(relative)) return std::nullopt;
    // Has to come before the split, which would drop the empty first segment and turn "/t.png"
    // into a relative name.
    if (!relative.empty() && (relative.front() == '/' || relative.front() == '\\')) return std::nullopt;
    // Refuses "C:t.png" as well as "C:/t.png", since no slash is required after the colon.
    if (relative.size() >= 2 && relative[1] == ':' &&
        ((relative[0] >= 'A' && relative[0] <= 'Z') || (relative[0] >= 'a' && relative[0] <= 'z'))) {
        return std::nullopt;
    }
    std::vector<std::string_view> segments = zip_detail::path_segments(prefix);
    // segments ends up viewing both prefix and rel, so both must last until joined has run.
    const std::string rel = zip_detail::slashed(relative);
    for (const std::string_view segment : zip_detail::path_segments(rel)) {
        if (segment == "..") {
            // Climbing out is an error here, unlike in normalize_member_path. From "a/b/",
            // "../t.png" gives "a/t.png", but "../../../t.png" gives nothing.
            if (segments.empty()) return std::nullopt;
            segments.pop_back();
        } else {
            segments.push_back(segment);
        }
    }
    return zip_detail::joined(segments);
}

FileLoader archive_member_loader(std::string prefix, std::weak_ptr<OpenedArchive> archive) {
    return [prefix = std::move(prefix), archive = std::move(archive)](
               std::string_view name) -> std::optional<std::vector<std::uint8_t>> {
        // Keeps the archive alive for this one call. A bad name, an absent entry and a spent
        // budget all look the same to the reader: no file.
        const std::shared_ptr<OpenedArchive> opened = archive.lock();
        if (!opened) return std::nullopt;
        const std::optional<std::string> path = resolve_sibling_path(prefix, name);
        if (!path) return std::nullopt;
        const std::optional<std::size_t> entry = opened->find(*path);
        if (!entry) return std::nullopt;
        auto bytes = opened->read_sibling(*entry);
        if (!bytes) return std::nullopt;
        // read_sibling already returned a separate copy, so the move leaves the cached bytes
        // intact.
        return std::move(*bytes);
    };
}

std::string load_error_text(const LoadError& error) {
    struct Text {
        std::string operator()(const LoadError::NotAnArchive& e) const { return "not a zip archive: " + e.error.text; }
        std::string operator()(const LoadError::NoCandidates& e) const {
            if (e.unknown_extensions.empty()) return "the archive holds no files";
            std::string list;
            for (const std::string& ext : e.unknown_extensions) {
                if (!list.empty()) list += ", ";
                list += "." + ext;
            }
            return fmt::format("the archive held only {}; no reader for any of them", list);
        }
        std::string operator()(const LoadError::Declined&) const {
            return "the caller declined every member of the archive";
        }
        std::string operator()(const LoadError::Encrypted& e) const { return e.path + " is encrypted"; }
        std::string operator()(const LoadError::MemberUnreadable& e) const { return e.path + ": " + e.error.text; }
        std::string operator()(const LoadError::ReaderFailed& e) const { return core_error_display(e.error); }
    };
    // visit needs an overload for each alternative, so a new kind of LoadError must be given its
    // text above.
    return std::visit(Text{}, error.kind);
}

tl::expected<LoadedMember, LoadError> load_archive(const ReaderRegistry& registry,
                                                   std::span<const std::uint8_t> bytes,
                                                   const Convention& convention, const ReadOptions& options,
                                                   const ReadContext* context, const MemberPick& pick) {
    auto opened = OpenedArchive::open(bytes);
    if (!opened) return tl::unexpected(LoadError{LoadError::NotAnArchive{std::move(opened.error())}});
    // Held until the function returns, this pointer keeps the loader's weak reference usable while
    // the reader runs.
    const std::shared_ptr<OpenedArchive> archive = std::move(*opened);

    std::set<std::string> known;
    for (const FormatInfo& info : reader_formats(registry)) {
        for (std::string ext : info.extensions) {
            // member_extension gives lower case, so a format registered as "STL" would not match
            // without this.
            for (char& c : ext) {
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            }
            known.insert(std::move(ext));
        }
    }

    std::vector<MemberCandidate> candidates;
    std::set<std::string> seen;
    std::vector<std::string> unknown;
    const std::vector<ArchiveEntry>& entries = archive->entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ArchiveEntry& entry = entries[i];
        if (entry.is_folder || entry.path.empty()) continue;
        std::string ext = member_extension(entry.path);
        if (ext.empty()) continue;
        if (known.contains(ext)) {
            // A repeated path is offered once, through its first entry, the same one find would
            // return.
            if (!seen.insert(entry.path).second) continue;
            const auto depth = static_cast<std::size_t>(std::count(entry.path.begin(), entry.path.end(), '/'));
            candidates.push_back({i, entry.path, std::move(ext), depth});
        } else if (std::find(unknown.begin(), unknown.end(), ext) == unknown.end()) {
            unknown.push_back(std::move(ext));
        }
    }
    if (candidates.empty()) {
        std::sort(unknown.begin(), unknown.end());
        return tl::unexpected(LoadError{LoadError::NoCandidates{std::move(unknown)}});
    }

    std::size_t chosen = 0;
    if (pick) {
        const std::optional<std::size_t> index = pick(candidates);
        // The index counts candidates, not archive entries. One out of range is treated as
        // declining.
        if (!index || *index >= candidates.size()) return tl::unexpected(LoadError{LoadError::Declined{}});
        chosen = *index;
    } else {
        for (std::size_t c = 1; c < candidates.size(); ++c) {
            // The strict comparison keeps the earlier candidate on a tie: depths 1, 0, 0 choose
            // the second.
            if (candidates[c].depth < candidates[chosen].depth) chosen = c;
        }
    }
    const MemberCandidate& member = candidates[chosen];
    // Tested after the choice, so an encrypted member is still offered and gets its own error
    // instead of being passed over for another.
    if (entries[member.entry].encrypted) return tl::unexpected(LoadError{LoadError::Encrypted{member.path}});

    auto member_bytes = read_archive_member(*archive, member.entry);
    if (!member_bytes) {
        return tl::unexpected(LoadError{LoadError::MemberUnreadable{member.path, std::move(member_bytes.error())}});
    }
    const std::size_t slash = member.path.find_last_of('/');
    // "a/b.obj" gives the prefix "a/", and a member at the top level an empty one.
    std::string prefix = slash == std::string::npos ? std::string() : member.path.substr(0, slash + 1);
    auto scene = read_scene(registry, *member_bytes, member.extension, convention, options, context,
                            archive_member_loader(std::move(prefix), archive));
    member_bytes->clear();
    // clear alone keeps the capacity; this asks for the memory back once the reader is done with
    // the bytes.
    member_bytes->shrink_to_fit();
    if (!scene) return tl::unexpected(LoadError{LoadError::ReaderFailed{std::move(scene.error())}});
    return LoadedMember{std::move(*scene), member.path};
}

}  // namespace quillmont::utils
