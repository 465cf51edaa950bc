#include <gtest/gtest.h>

#include <cmath>

#include "Angles.h"

// Edge directions are compared with tolerances of degrees and hashed into cells: the fast
// approximation must agree with the library everywhere to about a float's own precision,
// including on the axes, in every quadrant and at the origin.
TEST(AnglesTest, FastAtan2AgreesWithTheLibraryAllRound) {
  float worst = 0;
  for (int y = -300; y <= 300; ++y) {
    for (int x = -300; x <= 300; ++x) {
      const float expected =
          NormalizeAngle(std::atan2(static_cast<float>(y), static_cast<float>(x)));
      const float fast = NormalizeAngle(FastAtan2(static_cast<float>(y), static_cast<float>(x)));
      worst = std::max(worst, NormalizedAngleDistance(expected, fast));
    }
  }
  EXPECT_LT(worst, 1.5e-6f);  // three steps of a float near 2pi, where both are normalised
  EXPECT_EQ(FastAtan2(0, 0), 0);
  EXPECT_FLOAT_EQ(FastAtan2(0, -5), std::numbers::pi_v<float>);
  EXPECT_FLOAT_EQ(FastAtan2(-3, 0), -std::numbers::pi_v<float> / 2);
  EXPECT_NEAR(FastAtan2(0.25f, 1e6f), std::atan2(0.25f, 1e6f), 1e-9f);
}
