#include "fast_math.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace velq::denoise;

TEST(FastMath, ExpAndLogFollowTheLibraryOverTheirRanges) {
  // A dense sweep catches a wrong polynomial coefficient, range reduction or exponent split, which
  // would show as errors near the edges of the reduced interval or at one exponent only.
  double worst_exp = 0, worst_log = 0;
  for (double x = -87.0; x <= 88.0; x += 0.0137) {
    float xf = float(x);
    worst_exp = std::max(worst_exp, std::abs(double(fast_exp(xf)) / std::exp(double(xf)) - 1.0));
  }
  for (double e = -120; e <= 120; e += 0.0173) {
    float x = float(std::exp2(e));
    double want = std::log(double(x));
    worst_log = std::max(worst_log, std::abs(double(fast_log(x)) - want) / std::max(1.0, std::abs(want)));
  }
  EXPECT_LT(worst_exp, 1e-6);
  EXPECT_LT(worst_log, 1e-6);
  // Out of range, exp saturates rather than wrapping around to garbage.
  EXPECT_GT(fast_exp(200.0f), 1e37f);
  EXPECT_LT(fast_exp(-200.0f), 1e-37f);
  EXPECT_GE(fast_exp(-200.0f), 0.0f);
}

TEST(FastMath, ExponentialIntegralMatchesKnownValues) {
  // E1 on both sides of the switch between its two approximations (reference values to 7 digits).
  for (auto [x, e1] : {std::pair{0.01, 4.0379296}, {0.5, 0.5597736}, {1.0, 0.2193839},
                       {1.001, 0.2190164}, {2.0, 0.04890051}, {10.0, 4.156969e-06}}) {
    EXPECT_NEAR(expint_e1(float(x)) / e1, 1.0, 1e-4) << x;
  }
}
