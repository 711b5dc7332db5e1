// Detector timings of the three band shapes, shared by the engine and the
// editor's shape preview.
#pragma once

#include "ParameterModel.hpp"

namespace kelvane {

struct ShapeTiming {
    float fastMs;
    float releaseMs;
    float gainSmoothMs;
    float speedFactor;
    bool useRms;
};

constexpr ShapeTiming kShapeTimings[3] = {
    { 0.05f, 20.0f, 0.15f, 0.6f, false }, // kShapeSnap
    { 0.3f,  30.0f, 0.6f,  1.0f, false }, // kShapePunch
    { 1.5f,  50.0f, 2.5f,  1.8f, true },  // kShapeSmooth
};

} // namespace kelvane
