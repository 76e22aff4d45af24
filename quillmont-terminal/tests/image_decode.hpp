/*
 * Gives encoder tests two ways to look at their output from outside: decoding PNG bytes in process
 * through functions looked up in libpng, and running command-line tools on files in a temporary
 * directory. The libpng route returns RGBA pixels in a DecodedImage; the tool routes write their
 * input to disk, judge the run by its exit status and remove the directory. What works depends on
 * the machine, so a test asks LibPng::get or have_program first and skips on a negative answer.
 */
#pragma once
// Independent decoders for the encoder tests: libpng (loaded at run time, so the library
// under test never links it), the sixel2png tool and pngcheck.

#include <dlfcn.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace quillmont::viewer::testing {

struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // 4 bytes per pixel

    // There is no bounds check: x must be below width and y below height. Widening y first keeps
    // the product from wrapping at 32 bits. In an image 100 wide, pixel (2, 1) starts at byte (100
    // + 2) * 4 = 408.
    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return rgba.data() + (std::size_t{y} * width + x) * 4; }
};

class LibPng {
public:
    // Loading is tried once, on the first call; later calls repeat that result, null if the
    // library or one of its three functions was not found.
    static const LibPng* get() {
        static const LibPng lib;
        return lib.ok() ? &lib : nullptr;
    }
    bool ok() const { return begin_ != nullptr && finish_ != nullptr && free_ != nullptr; }

    std::optional<DecodedImage> decode(const std::vector<std::uint8_t>& bytes) const {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (begin_(&image, bytes.data(), bytes.size()) == 0) return std::nullopt;
        // The header read above fills in the size and the file's own format, so the wanted format
        // is set after it and before PNG_IMAGE_SIZE, which depends on it.
        image.format = PNG_FORMAT_RGBA;
        DecodedImage out;
        out.width = image.width;
        out.height = image.height;
        out.rgba.resize(PNG_IMAGE_SIZE(image));
        // A row stride of 0 means rows packed without padding, which at() relies on.
        if (finish_(&image, nullptr, out.rgba.data(), 0, nullptr) == 0) {
            free_(&image);
            return std::nullopt;
        }
        return out;
    }

private:
    using Begin = int (*)(png_imagep, png_const_voidp, size_t);
    using Finish = int (*)(png_imagep, png_const_colorp, void*, png_int_32, void*);
    using Free = void (*)(png_imagep);

    LibPng() {
        handle_ = dlopen("libpng16.so.16", RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) return;
        begin_ = reinterpret_cast<Begin>(dlsym(handle_, "png_image_begin_read_from_memory"));
        finish_ = reinterpret_cast<Finish>(dlsym(handle_, "png_image_finish_read"));
        free_ = reinterpret_cast<Free>(dlsym(handle_, "png_image_free"));
    }

    void* handle_ = nullptr;
    Begin begin_ = nullptr;
    Finish finish_ = nullptr;
    Free free_ = nullptr;
};

inline std::filesystem::path scratch_dir() {
    std::string templ = (std::filesystem::temp_directory_path() / "qm-viewer-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so templ holds the real path
    // afterwards. An empty path reports failure.
    if (mkdtemp(templ.data()) == nullptr) return {};
    return templ;
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before a tool is started on it.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool have_program(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The PNG that sixel2png makes of the sixel bytes, or none when it fails.
inline std::optional<std::vector<std::uint8_t>> sixel_to_png(const std::string& sixel) {
    const std::filesystem::path dir = scratch_dir();
    if (dir.empty()) return std::nullopt;
    write_file(dir / "in.six", sixel);
    const std::string cmd = "sixel2png -i '" + (dir / "in.six").string() + "' -o '" + (dir / "out.png").string() + "' 2>/dev/null";
    const int rc = std::system(cmd.c_str());
    std::optional<std::vector<std::uint8_t>> png;
    if (rc == 0 && std::filesystem::exists(dir / "out.png")) png = read_file(dir / "out.png");
    // The PNG is already in memory here, so its file can go.
    std::filesystem::remove_all(dir);
    return png;
}

// True when pngcheck accepts the file without complaint.
inline bool pngcheck_accepts(const std::vector<std::uint8_t>& png) {
    const std::filesystem::path dir = scratch_dir();
    write_file(dir / "check.png", std::string(png.begin(), png.end()));
    const int rc = std::system(("pngcheck -q '" + (dir / "check.png").string() + "' >/dev/null 2>&1").c_str());
    std::filesystem::remove_all(dir);
    return rc == 0;
}

}  // namespace quillmont::viewer::testing
