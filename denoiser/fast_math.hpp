#pragma once
// Exponential and natural logarithm in float, branch-free so that the compiler can run a whole
// loop of them in vector registers: the remover evaluates several per frequency bin and frame,
// and the C library's scalar calls were most of its running time. Relative error below 1e-6 over
// the ranges the remover uses.
#include <bit>
#include <cmath>
#include <cstdint>

namespace velq::denoise {

inline float db_to_power(float db) { return std::pow(10.0f, db / 10.0f); }

// e^x for x in [-87, 88]; arguments outside are clamped.
inline float fast_exp(float x) {
  x = x < -87.0f ? -87.0f : (x > 88.0f ? 88.0f : x);
  // x = n ln2 + r with |r| <= ln2 / 2; adding and taking away 1.5 * 2^23 rounds to the nearest
  // integer in the current (nearest) rounding mode.
  const float t = x * 1.44269504f;
  const float n = (t + 12582912.0f) - 12582912.0f;
  float r = x - n * 0.693145752f;
  r -= n * 1.42860677e-6f;
  // Taylor series to r^7 / 7!: below 1e-7 relative on |r| <= 0.35.
  float p = 1.98412698e-4f;
  p = p * r + 1.38888889e-3f;
  p = p * r + 8.33333333e-3f;
  p = p * r + 4.16666667e-2f;
  p = p * r + 1.66666667e-1f;
  p = p * r + 0.5f;
  p = p * r + 1.0f;
  p = p * r + 1.0f;
  const std::int32_t bits = (std::int32_t(n) + 127) << 23;
  return p * std::bit_cast<float>(bits);
}

// ln x for finite x > 0 (normal numbers).
inline float fast_log(float x) {
  const std::int32_t bits = std::bit_cast<std::int32_t>(x);
  // Split into 2^e * m with m in [sqrt(1/2), sqrt(2)).
  std::int32_t e = ((bits >> 23) & 0xff) - 127;
  std::int32_t mant = bits & 0x7fffff;
  const bool high = mant > 0x3504f3;  // m >= sqrt(2)
  e += high ? 1 : 0;
  const float m = std::bit_cast<float>(mant | (high ? 0x3f000000 : 0x3f800000));
  // ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| <= 0.172.
  const float s = (m - 1.0f) / (m + 1.0f);
  const float s2 = s * s;
  float p = 1.0f / 9.0f;
  p = p * s2 + 1.0f / 7.0f;
  p = p * s2 + 1.0f / 5.0f;
  p = p * s2 + 1.0f / 3.0f;
  p = p * s2 + 1.0f;
  return 2.0f * s * p + float(e) * 0.693147181f;
}

// Exponential integral E1(x) for x > 0 (rational approximations, relative error below 1e-4).
inline float expint_e1(float x) {
  // Both of Abramowitz & Stegun's approximations are evaluated and one is picked, with no branch,
  // so that a loop over bins stays in vector registers.
  const float small = -fast_log(x) - 0.57721566f +
                      x * (0.99999193f + x * (-0.24991055f + x * (0.05519968f + x * (-0.00976004f + x * 0.00107857f))));  // 5.1.53
  const float num = x * x + 2.334733f * x + 0.250621f;
  const float den = x * x + 3.330657f * x + 1.681534f;
  const float large = fast_exp(-x) / x * (num / den);  // 5.1.56
  return x <= 1.0f ? small : large;
}

}  // namespace velq::denoise
