// Frames the editor has put on screen, counted where every frame of an
// OpenGL editor ends: the buffer swap. The test program defines the swap
// function itself and exports it, so the module, which imports it from
// libGL, calls this one; it counts and hands over to libGL's.
#pragma once

#include <cstdint>

namespace kelvane_test {

uint64_t framesSwapped();

} // namespace kelvane_test
