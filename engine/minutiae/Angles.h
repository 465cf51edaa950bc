#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

inline constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;

// The same direction in [0, 2pi). Angles in matching are sums and differences of directions
// already in range, so one step usually suffices; fmod is the rare fallback.
inline float NormalizeAngle(float AAngle) {
  if (AAngle < 0)
    AAngle += kTwoPi;
  else if (AAngle >= kTwoPi)
    AAngle -= kTwoPi;
  if (AAngle >= 0 && AAngle < kTwoPi) return AAngle;
  const float angle = std::fmod(AAngle, kTwoPi);
  const float wrapped = angle < 0 ? angle + kTwoPi : angle;
  return wrapped < kTwoPi ? wrapped : 0;
}

// Signed turn from AFrom to ATo, in [-pi, pi).
inline float AngleDifference(float AFrom, float ATo) {
  return NormalizeAngle(ATo - AFrom + std::numbers::pi_v<float>) - std::numbers::pi_v<float>;
}

// Unsigned gap between two directions, in [0, pi].
inline float AngleDistance(float AFirst, float ASecond) {
  return std::fabs(AngleDifference(AFirst, ASecond));
}

// The same for two directions already in [0, 2pi): the hot path of matching.
inline float NormalizedAngleDistance(float AFirst, float ASecond) {
  const float gap = std::fabs(AFirst - ASecond);
  return gap > std::numbers::pi_v<float> ? kTwoPi - gap : gap;
}

inline constexpr float DegreesToRadians(float ADegrees) {
  return ADegrees * std::numbers::pi_v<float> / 180;
}

// std::atan2 to within 1e-6 radians (a few steps of a float near 2pi), a few times faster:
// preparing a template measures the direction of every edge to a neighbour. An odd polynomial in
// the smaller over the larger coordinate, fitted to atan on [0, 1].
inline float FastAtan2(float AY, float AX) {
  constexpr std::array<float, 7> kCoefficients{0.99999612f,   -0.333173975f, 0.198080832f,
                                               -0.132343619f, 0.0796422415f, -0.0336202439f,
                                               0.00681705886f};
  const float ax = std::fabs(AX), ay = std::fabs(AY);
  const float larger = std::max(ax, ay);
  if (larger == 0) return 0;
  const float a = std::min(ax, ay) / larger, s = a * a;
  float sum = 0;
  for (auto k = kCoefficients.size(); k-- > 0;) sum = kCoefficients[k] + s * sum;
  float angle = a * sum;
  if (ay > ax) angle = std::numbers::pi_v<float> / 2 - angle;
  if (AX < 0) angle = std::numbers::pi_v<float> - angle;
  return AY < 0 ? -angle : angle;
}
