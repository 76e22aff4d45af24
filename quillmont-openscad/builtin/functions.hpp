#pragma once
// The builtin functions: mathematics in degrees, list and string functions, type tests,
// search, lookup, the version and random numbers. None of them fails: unusable arguments
// give undef. All but rands read positional arguments only.

#include <cstdint>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "quillmont-openscad/value/value.hpp"

namespace quillmont::openscad {

// Whether a call of this name goes to call_scad_builtin_function ("rands" included).
bool is_scad_builtin_function(std::string_view name);

ScadValue call_scad_builtin_function(std::string_view name, const ScadArgValues& args);

// The numbers of rands(min, max, count[, seed]) drawn from the run's generator; a seed
// reseeds it for the rest of the run.
std::vector<double> scad_rands(std::mt19937& generator, double min, double max, double count,
                               std::optional<double> seed);

std::uint32_t scad_seed_from_number(double x);

}  // namespace quillmont::openscad
