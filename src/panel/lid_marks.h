// Where the Eyelids tab's four number badges stand over their marks: on the marks, or, where
// marks lie closer than a badge is wide, moved apart so that every badge shows whole.
#pragma once

#include <array>

// The badges' centres for marks at xs (in any order; a mark's badge keeps its place in the
// row), at least kLidBadgeSpacing apart and within left..right.
inline constexpr double kLidBadgeSpacing = 22;
std::array<double, 4> lidBadgeCentres(const std::array<double, 4>& xs, double left, double right);
