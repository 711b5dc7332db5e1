// The ten factory presets compiled into the editor. Each holds a full
// parameter value set in ParamIndex order: the seven global controls, then
// nine values per band (attack, sustain, speed, length, shape, level, solo,
// mute, bypass) for low, mid and high. "Init" is the default of every
// parameter.
#pragma once

#include "ParameterModel.hpp"

namespace kelvane {

// Builds a constant table at compile time that pairs a display name with one number per input
// parameter, so a preset can be read without parsing or allocation. A value has no label of its
// own: its position in the row is the parameter index, the same index the editor uses for
// paramValues. Reordering or inserting a parameter therefore shifts the meaning of the numbers
// behind it in all ten rows. The names are string literals that live as long as the module and are
// not to be freed.
struct FactoryPreset {
    const char* name;
    // A band value sits at 7 + 9 * band + offset. Mid sustain is 7 + 9 * 1 + 1 = 17, which holds
    // -10 in "Drum Bus Punch". Each row writes 7 + 3 * 9 = 34 numbers; a row longer than the array
    // fails to compile, while a shorter one compiles and has its tail filled with zeros.
    float values[kInputParamCount];
};

// Change this together with the table. An extra entry stops the build, but a count that is too
// high goes unnoticed and leaves trailing entries with a null name and zero values.
constexpr int kFactoryPresetCount = 10;

// clang-format off
inline constexpr FactoryPreset kFactoryPresets[kFactoryPresetCount] = {
    { "Init",
      {     0,     0,   100,   150,  4000,     1,     0,
           30,     0,    20,   300,     1,     0,     0,     0,     0,
           30,     0,    12,   250,     1,     0,     0,     0,     0,
           20,     0,     6,   200,     1,     0,     0,     0,     0 } },
    { "Drum Bus Punch",
      {     0,     0,   100,   140,  4500,     1,     1,
           45,   -10,    18,   250,     1,     0,     0,     0,     0,
           55,   -10,    10,   200,     1,     0,     0,     0,     0,
           30,     0,     5,   150,     0,     0,     0,     0,     0 } },
    { "Tight & Dry Drums",
      {     0,     0,   100,   150,  4000,     1,     0,
           20,   -60,    15,   200,     1,     0,     0,     0,     0,
           25,   -70,    10,   160,     1,     0,     0,     0,     0,
           10,   -50,     5,   120,     1,     0,     0,     0,     0 } },
    { "Big Room Sustain",
      {     0,    -1,   100,   160,  3500,     1,     0,
          -10,    60,    25,   600,     2,     0,     0,     0,     0,
          -10,    70,    15,   700,     2,     0,     0,     0,     0,
            0,    50,    10,   500,     2,     0,     0,     0,     0 } },
    { "Snare Crack",
      {     0,     0,   100,   180,  5000,     1,     1,
            0,     0,    20,   300,     1,     0,     0,     0,     0,
           75,   -15,     8,   180,     0,     0,     0,     0,     0,
           40,     0,     4,   150,     0,     0,     0,     0,     0 } },
    { "Kick Focus",
      {     0,     0,   100,   120,  4000,     1,     1,
           60,   -30,    25,   220,     1,     0,     0,     0,     0,
           40,     0,    12,   250,     0,     0,     0,     0,     0,
            0,     0,     6,   200,     1,     0,     0,     0,     0 } },
    { "Soften Transients",
      {     0,     0,   100,   150,  4000,     1,     0,
          -60,    10,    20,   300,     1,     0,     0,     0,     0,
          -60,    10,    15,   300,     1,     0,     0,     0,     0,
          -50,     0,     8,   250,     1,     0,     0,     0,     0 } },
    { "Acoustic Pluck",
      {     0,     0,   100,   200,  5000,     1,     0,
            0,   -20,    20,   300,     1,     0,     0,     0,     0,
           40,    20,     8,   400,     0,     0,     0,     0,     0,
           30,    10,     4,   300,     0,     0,     0,     0,     0 } },
    { "Mix Bus Punch",
      {   -40,     0,   100,   140,  4000,     1,     1,
           35,     0,    22,   300,     1,     0,     0,     0,     0,
           30,     0,    15,   300,     1,     0,     0,     0,     0,
           20,     0,     8,   250,     2,     0,     0,     0,     0 } },
    { "Bass Definition",
      {     0,     0,   100,   120,  3000,     1,     0,
           15,   -20,    25,   300,     2,     0,     0,     0,     0,
           55,     0,    10,   250,     1,     0,     0,     0,     0,
            0,     0,     6,   200,     1,     0,     0,     0,     0 } },
};
// clang-format on

} // namespace kelvane
