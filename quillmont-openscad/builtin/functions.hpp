#pragma once
// The builtin functions: mathematics in degrees, list and string functions, type tests,
// search, lookup, the version and random numbers. None of them fails on its arguments:
// unusable ones give undef; only a result past the caller's limits is refused. All but rands
// read positional arguments only.

#include <cstdint>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-openscad/value/value.hpp"

namespace quillmont::openscad {

// Whether a call of this name goes to call_scad_builtin_function ("rands" included).
bool is_scad_builtin_function(std::string_view name);

// What one result may hold, and what a result past it would have held.
struct ScadResultLimits {
    std::uint64_t list_length = UINT64_MAX;
    std::uint64_t string_bytes = UINT64_MAX;
};
struct ScadResultTooLarge {
    bool string = false;     // else a list
    std::uint64_t size = 0;  // bytes or elements, more than the limit
};

// Fails only when the result would pass a limit; it is then not made.
tl::expected<ScadValue, ScadResultTooLarge> call_scad_builtin_function(
    std::string_view name, const ScadArgValues& args, const ScadResultLimits& limits);

// How many numbers rands(min, max, count) draws: the count's whole part (one for a count
// that is no finite number), to be checked against the caller's list budget first.
std::uint64_t scad_rands_count(double count);

// The numbers of rands(min, max, count[, seed]) drawn from the run's generator; a seed
// reseeds it for the rest of the run.
std::vector<double> scad_rands(std::mt19937& generator, double min, double max, double count,
                               std::optional<double> seed);

std::uint32_t scad_seed_from_number(double x);

}  // namespace quillmont::openscad
