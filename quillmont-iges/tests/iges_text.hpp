#pragma once
// Small IGES texts for tests: cards padded to 72 columns of data with their section letter
// and sequence number.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quillmont-iges/entity/iges_file.hpp"

namespace quillmont::iges::testing {

// Data is ASCII here; longer data is cut at 72 columns.
inline std::string card(std::string_view data, char section, std::uint64_t sequence) {
    std::string line(data.substr(0, 72));
    line.resize(72, ' ');
    return fmt::format("{}{}{:7d}", line, section, sequence);
}

// Two directory cards from their nine fields each (right-aligned in eight columns).
inline std::string directory_entry(const std::vector<std::string>& one,
                                   const std::vector<std::string>& two, std::uint64_t sequence) {
    std::string a, b;
    for (const std::string& f : one) a += fmt::format("{:>8}", f);
    for (const std::string& f : two) b += fmt::format("{:>8}", f);
    return card(a, 'D', sequence) + "\n" + card(b, 'D', sequence + 1) + "\n";
}

inline std::string parameter_card(std::string_view data, std::uint64_t directory,
                                  std::uint64_t sequence);

// A whole file: one start card, the global text (one card per 72 characters), directory
// entries and parameter cards as given (already cards), and the terminate card.
inline std::string iges_file(std::string_view global, std::string_view directory,
                             std::string_view parameters) {
    std::string out = card("test", 'S', 1) + "\n";
    for (std::size_t i = 0, k = 1; i < global.size(); i += 72, ++k)
        out += card(global.substr(i, 72), 'G', k) + "\n";
    out += directory;
    out += parameters;
    out += card("S      1G      1D      2P      1", 'T', 1) + "\n";
    return out;
}

// A parameter card: data in columns 1-64, the directory pointer in 65-72.
inline std::string parameter_card(std::string_view data, std::uint64_t directory,
                                  std::uint64_t sequence) {
    std::string line(data.substr(0, 64));
    line.resize(64, ' ');
    return card(fmt::format("{}{:8d}", line, directory), 'P', sequence) + "\n";
}

// A file of entities given by their parameter text: entity k (from 0) has the directory
// pointer 2k + 1, its record starts on the parameter card it is given.
class IgesBuilder {
public:
    // Returns the entity's directory pointer. `status` is the eight-digit status field.
    std::uint64_t add(std::uint32_t type, std::string_view parameters,
                      std::string_view status = "00000000", std::uint64_t transform = 0,
                      std::uint32_t form = 0) {
        const std::uint64_t pointer = 2 * count_ + 1;
        const std::uint64_t first = next_card_;
        const std::string record = fmt::format("{},{}", type, parameters);
        for (std::size_t at = 0; at < record.size(); at += 64)
            parameters_ += parameter_card(record.substr(at, 64), pointer, next_card_++);
        directory_ += directory_entry(
            {std::to_string(type), std::to_string(first), "0", "0", "0", "0",
             std::to_string(transform), "0", std::string(status)},
            {std::to_string(type), "0", "0", "1", std::to_string(form), "", "", "", "0"}, pointer);
        ++count_;
        return pointer;
    }

    // `global` without its two leading delimiters' defaults, e.g. ",,..." as in a file.
    std::string text(std::string_view global = ";") const {
        return iges_file(global, directory_, parameters_);
    }

private:
    std::string directory_;
    std::string parameters_;
    std::uint64_t count_ = 0;
    std::uint64_t next_card_ = 1;
};

// The parsed text; an empty file (and a test failure) when it does not parse.
inline IgesFile parse(const std::string& text) {
    auto file = parse_iges_file(text);
    EXPECT_TRUE(file.has_value()) << file.error();
    return file ? std::move(*file) : IgesFile{};
}

// The parameters of a flat square of side `side` in z = 0 (type 128, degree 1 both ways).
inline std::string square_surface(double side) {
    return fmt::format(
        "1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.,0.,0.,0.,{0},0.,0.,"
        "0.,{0},0.,{0},{0},0.,0.,1.,0.,1.;",
        side);
}

// A whole file's bytes; empty when it cannot be read.
inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace quillmont::iges::testing
