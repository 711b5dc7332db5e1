// The "preset" state value names the chosen preset: "Init" or a factory
// preset's name, or this prefix followed by a user preset's name. The editor
// sends it, the processor keeps it, the host saves it with the project.
#pragma once

#include <cstddef>

namespace kelvane {

constexpr char kUserPresetPrefix[] = "user:";
constexpr std::size_t kUserPresetPrefixLength = sizeof kUserPresetPrefix - 1;

} // namespace kelvane
