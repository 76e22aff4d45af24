#pragma once
// The three number forms of the text writers, one formatter each so that every writer spells a
// value the same way:
// - shortest decimal: the shortest digits that read back to the same value, positional, never
//   an exponent, no trailing ".0"; non-finite values become "0" (OBJ, MTL, glTF JSON);
// - shortest exponent: the same digits as a mantissa, "e" and a decimal exponent (0.25 is
//   2.5e-1); NaN is "NaN", the infinities "inf" and "-inf" (ASCII STL, MSH);
// - three decimals: rounded to three places, trailing zeros and point removed, minus zero
//   written as 0; non-finite values as in the exponent form (SVG; its writer drops non-finite
//   pieces before they reach the text).

#include <string>

namespace quillmont {

void append_shortest_decimal(std::string& out, double value);
void append_shortest_decimal(std::string& out, float value);
void append_shortest_exponent(std::string& out, double value);
void append_three_decimals(std::string& out, double value);

std::string shortest_decimal(double value);
std::string shortest_decimal(float value);
std::string shortest_exponent(double value);
std::string three_decimals(double value);

}  // namespace quillmont
