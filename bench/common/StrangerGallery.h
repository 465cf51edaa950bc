#pragma once

#include <algorithm>
#include <numbers>
#include <utility>

#include "Angles.h"
#include "MinutiaeTemplate.h"

// Who is a stranger in the accuracy bench's stranger experiments, and what fills a gallery of
// 1,000 beside the real enrolments.

// The first 70 % of a set's fingers (rounded down) are enrolled; the rest never are.
inline constexpr int kEnrolledTenths = 7;
inline int FirstStranger(int AFingers) {
  return AFingers * kEnrolledTenths / 10;
}

// The matcher searches turns up to 60 degrees and no mirror images, so one generated finger
// stands for four in a gallery: as pressed, mirrored, and both turned by half a turn (a quarter
// turn would not do: two presses turned 20 degrees apart then fall within the search).
inline constexpr int kGalleryVariants = 4;

// Generated fingers whose variants bring AReal enrolments up to a gallery of ASize.
inline int GeneratedFingersFor(int ASize, int AReal) {
  return (std::max(0, ASize - AReal) + kGalleryVariants - 1) / kGalleryVariants;
}

// Variant 0 is the press as it is, 1 its mirror image; 2 and 3 turn those by half a turn. Every
// minutia stays inside the press's frame.
inline TMinutiaeTemplate GalleryVariant(const TMinutiaeTemplate& APress, int AVariant) {
  constexpr float kPi = std::numbers::pi_v<float>;
  TMinutiaeTemplate result = APress;
  const auto right = static_cast<float>(result.Width) - 1;
  const auto bottom = static_cast<float>(result.Height) - 1;
  for (TMinutia& minutia : result.Minutiae) {
    if (AVariant % 2 == 1) {
      minutia.X = std::max(0.0f, right - minutia.X);
      minutia.Direction = NormalizeAngle(kPi - minutia.Direction);
    }
    if (AVariant / 2 == 1) {
      minutia.X = std::max(0.0f, right - minutia.X);
      minutia.Y = std::max(0.0f, bottom - minutia.Y);
      minutia.Direction = NormalizeAngle(minutia.Direction + kPi);
    }
  }
  return result;
}
