// Parameter values as the preset tests hand them to the store and the file
// text.
#pragma once

#include "ParameterModel.hpp"

#include <array>
#include <cstdint>

namespace kelvane {

using Values = std::array<float, kInputParamCount>;

// Every input parameter at its default.
inline Values defaults()
{
    Values v{};
    for (uint32_t i = 0; i < kInputParamCount; ++i)
        v[i] = kParamSpecs[i].defaultValue;
    return v;
}

} // namespace kelvane
