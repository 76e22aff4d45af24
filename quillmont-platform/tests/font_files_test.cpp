/*
 * Checks the reading of font files and the walk through font folders against real files, and the
 * list of font folders against environment variables. TempFolder builds the tree for the first two
 * tests, and its destructor clears it even when a failed ASSERT leaves the test early.
 */
#include "quillmont-platform/font_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using quillmont::platform::font_files_in;
using quillmont::platform::font_folders;
using quillmont::platform::read_font_file;

// A fresh folder under the system's temporary folder, removed afterwards.
struct TempFolder {
    fs::path path;
    TempFolder() {
        // mkdtemp overwrites the X characters in place, so the pattern has to be a writable string
        // that is still alive when path takes the name.
        std::string pattern = (fs::temp_directory_path() / "quillmont-fonts-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // With an error_code a failed removal is reported here instead of thrown; an exception
        // leaving a destructor would end the process.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    void write(const fs::path& relative, std::size_t size) const {
        // ofstream creates no folders, so the parents come first. For a bare name the parent is
        // the temporary folder itself, which create_directories accepts as already there.
        fs::create_directories((path / relative).parent_path());
        std::ofstream(path / relative, std::ios::binary) << std::string(size, 'x');
    }
};

TEST(FontFiles, ReadsOnlyRegularFilesUnderTheCap) {
    TempFolder dir;
    dir.write("a.ttf", 100);
    const auto ok = read_font_file((dir.path / "a.ttf").string());
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->size(), 100u);
    // 100 bytes against a cap of 99 is an error, not a result cut to 99 bytes.
    EXPECT_EQ(read_font_file((dir.path / "a.ttf").string(), 99).error(), std::errc::file_too_large);
    // A FIFO would block a plain open; a device could stream without end.
    const auto fifo = dir.path / "pipe.ttf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(read_font_file(fifo.string()).error(), std::errc::invalid_argument);
    EXPECT_EQ(read_font_file("/dev/zero").error(), std::errc::invalid_argument);
    EXPECT_EQ(read_font_file(dir.path.string()).error(), std::errc::invalid_argument);
    EXPECT_FALSE(read_font_file((dir.path / "missing.ttf").string()));
}

TEST(FontFiles, WalksSortedRegularFontFilesToADepthCap) {
    TempFolder dir;
    dir.write("b.TTF", 1);
    dir.write("a.otf", 1);
    dir.write("notes.txt", 1);
    dir.write("sub/c.ttc", 1);
    std::string deep;
    // The loop runs once more than the cap: a cap of 3 would give "d/d/d/d/". The file below that
    // must stay unfound, while shallow.ttf in the same branch is listed.
    for (unsigned i = 0; i <= quillmont::platform::kMaxFontFolderDepth; ++i) deep += "d/";
    dir.write(deep + "too_deep.ttf", 1);
    dir.write("d/d/shallow.ttf", 1);
    ASSERT_EQ(::mkfifo((dir.path / "fifo.ttf").c_str(), 0600), 0);
    fs::create_symlink(dir.path / "a.otf", dir.path / "link.ttf");
    const auto files = font_files_in(dir.path.string());
    std::vector<std::string> names;
    for (const auto& f : files) names.push_back(fs::path(f).lexically_relative(dir.path).string());
    // Comparing whole vectors checks the order too. The upper-case extension counts, and a link to
    // a regular file is listed under its own name.
    EXPECT_EQ(names, (std::vector<std::string>{"a.otf", "b.TTF", "d/d/shallow.ttf", "link.ttf",
                                               "sub/c.ttc"}));
    EXPECT_TRUE(font_files_in((dir.path / "none").string()).empty());
}

TEST(FontFiles, FolderListFromTheEnvironment) {
    ::setenv("QUILLMONT_FONT_PATH", "/one:/two;;/three", 1);
    ::setenv("XDG_DATA_DIRS", "/sys1:/sys2", 1);
    ::setenv("XDG_DATA_HOME", "/home/me/data", 1);
    // Both ':' and ';' separate entries and the empty one is dropped. Only the XDG entries gain
    // "/fonts".
    EXPECT_EQ(font_folders(), (std::vector<std::string>{"/one", "/two", "/three", "/sys1/fonts",
                                                        "/sys2/fonts", "/home/me/data/fonts"}));
    // Values that are not UTF-8 are not used; unset XDG variables take their defaults.
    ::setenv("QUILLMONT_FONT_PATH", "/bad\xFF", 1);
    ::unsetenv("XDG_DATA_DIRS");
    ::unsetenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // Copied because the setenv below may invalidate the pointer from getenv.
    const std::string saved_home = home != nullptr ? home : "";
    ::setenv("HOME", "/home/me", 1);
    EXPECT_EQ(font_folders(),
              (std::vector<std::string>{"/usr/local/share/fonts", "/usr/share/fonts",
                                        "/home/me/.local/share/fonts"}));
    ::unsetenv("QUILLMONT_FONT_PATH");
    if (home != nullptr) ::setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
