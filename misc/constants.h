// Mathematical constants shared by the library, its tests and its programs.
#pragma once

namespace quorv {

inline constexpr double kPi = 3.14159265358979323846;

}  // namespace quorv
