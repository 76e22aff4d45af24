/*
 * Builds the list of font folders from environment variables, walks a folder for font files and
 * reads one such file under a size cap. The three steps share no state: a caller passes each
 * folder from the first to the second, and each path from the second to the third. Missing folders
 * are not filtered out of the list; the walk simply yields nothing for them.
 */
#include "quillmont-platform/font_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "quillmont-platform/env.hpp"
#include "quillmont-platform/utf8_step.hpp"

namespace quillmont::platform {

namespace {

// Unset and not valid UTF-8 look the same to the callers, so both lead to the same fallback.
std::optional<std::string> usable_var(const char* name) {
    auto value = env_var(name);
    if (!value || !is_valid_utf8(*value)) return std::nullopt;
    return value;
}

// Appends the non-empty parts of text to out, each joined with suffix unless that is null. With
// "a::b" and ':' the ends found are 1, 2 and 4: "a" is added, the empty part at 2 is skipped, "b"
// is added, and begin becomes 5, past the size, which ends the loop.
void split_into(const std::string& text, const std::string& separators,
                std::vector<std::string>& out, const char* suffix) {
    std::size_t begin = 0;
    while (begin <= text.size()) {
        const std::size_t end = std::min(text.find_first_of(separators, begin), text.size());
        if (end > begin) {
            std::string part = text.substr(begin, end - begin);
            if (suffix != nullptr) part = (std::filesystem::path(part) / suffix).string();
            out.push_back(std::move(part));
        }
        begin = end + 1;
    }
}

bool font_extension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    // Lowers ASCII letters only, so the result does not depend on the locale: ".TTF" becomes
    // ".ttf".
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return ext == ".ttf" || ext == ".otf" || ext == ".ttc";
}

// Appends to out in visiting order. The starting folder has depth 0. Since links to folders are
// followed, the depth limit is also what ends a walk through a link that points back to a parent.
void walk(const std::filesystem::path& folder, unsigned depth, std::vector<std::string>& out) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    if (ec) return;
    std::vector<std::filesystem::directory_entry> entries;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        entries.push_back(*it);
    }
    // The system lists entries in no fixed order; sorting makes the result repeatable. Files and
    // subfolders are sorted together, so a subfolder's fonts come between its neighbours.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().native() < b.path().native(); });
    for (const auto& entry : entries) {
        std::error_code kind;
        // status() follows links: a linked font counts, a link to a FIFO does not.
        const auto status = entry.status(kind);
        // A link whose target is gone ends up here and is passed over.
        if (kind) continue;
        if (std::filesystem::is_directory(status)) {
            if (depth < kMaxFontFolderDepth) walk(entry.path(), depth + 1, out);
        } else if (std::filesystem::is_regular_file(status) && font_extension(entry.path())) {
            out.push_back(entry.path().string());
        }
    }
}

}  // namespace

std::vector<std::string> font_folders() {
    std::vector<std::string> out;
    if (auto path = usable_var("QUILLMONT_FONT_PATH")) split_into(*path, ":;", out, nullptr);
#ifdef _WIN32
    if (auto root = usable_var("SystemRoot"))
        out.push_back((std::filesystem::path(*root) / "Fonts").string());
    if (auto local = usable_var("LOCALAPPDATA"))
        out.push_back((std::filesystem::path(*local) / "Microsoft/Windows/Fonts").string());
#else
    const auto dirs = usable_var("XDG_DATA_DIRS");
    // Unset, unusable and empty all select the default, which gives /usr/local/share/fonts and
    // /usr/share/fonts.
    split_into(dirs && !dirs->empty() ? *dirs : std::string("/usr/local/share:/usr/share"), ":",
               out, "fonts");
    if (auto home = usable_var("XDG_DATA_HOME"); home && !home->empty())
        out.push_back((std::filesystem::path(*home) / "fonts").string());
    else if (auto user = usable_var("HOME"); user && !user->empty())
        out.push_back((std::filesystem::path(*user) / ".local/share/fonts").string());
#endif
    return out;
}

std::vector<std::string> font_files_in(const std::string& folder) {
    std::vector<std::string> out;
    walk(folder, 0, out);
    return out;
}

tl::expected<std::vector<std::uint8_t>, std::error_code> read_font_file(const std::string& path,
                                                                        std::uint64_t max_bytes) {
    const auto fail = [](int code) {
        return tl::unexpected(std::error_code(code, std::generic_category()));
    };
    // Non-blocking, so that opening a FIFO returns at once; its kind is then refused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Asks about the open descriptor, not the path, so the file checked is the file read even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) return fail(errno);
    if (!S_ISREG(st.st_mode)) return fail(EINVAL);
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_bytes) return fail(EFBIG);
    // Allocated only after the cap check, so the size is bounded by max_bytes. Bytes added to the
    // file after fstat are not read.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) break;  // the file shrank while it was read
        got += static_cast<std::size_t>(n);
    }
    // Cuts off the zero-filled tail left when the file ended early.
    bytes.resize(got);
    return bytes;
}

}  // namespace quillmont::platform
