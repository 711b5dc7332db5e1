// The text of a user preset file: a header, a name line and one line per
// input parameter, "symbol=value × 10000" as a decimal integer. Pure
// functions on strings and values; files are the store's business.
#pragma once

#include "ParameterModel.hpp"
#include "PresetName.hpp"

#include <cstddef>
#include <string>

namespace kelvane {

// A file keeps each value to four decimal places: value × 10000, rounded.
constexpr double kPresetValueScale = 10000.0;

// The store reads at most this many bytes of a preset file.
constexpr std::size_t kPresetFileReadLimit = 65536;

// The complete file text (36 lines, each ended by a line feed) for a name,
// which is sanitised here, and `values`, the kInputParamCount input values in
// ParamIndex order. Values are written as given, without clamping.
std::string serializePreset(const std::string& name, const float* values);

// Reads a file text. Always writes nameOut (the sanitised name of the last
// name line, or empty) and all kInputParamCount entries of valuesOut (the
// defaults, overwritten by every accepted line, clamped to the parameter's
// range). Returns true when at least one parameter line was accepted.
bool parsePreset(const std::string& text, std::string& nameOut, float* valuesOut);

} // namespace kelvane
