// Angles are kept in degrees (Conventions of the whole program); the
// trigonometric functions take radians.
#pragma once

#include <numbers>

inline constexpr double RAD_PER_DEG = std::numbers::pi / 180.0;
inline constexpr double DEG_PER_RAD = 180.0 / std::numbers::pi;
