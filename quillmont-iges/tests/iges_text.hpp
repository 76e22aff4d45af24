#pragma once
// Small IGES texts for tests: cards padded to 72 columns of data with their section letter
// and sequence number.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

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

}  // namespace quillmont::iges::testing
