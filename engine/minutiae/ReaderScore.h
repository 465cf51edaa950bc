#pragma once

#include <cstdint>

#include "MinutiaeMatcher.h"

// The reader engine's similarity 0..100 of two single presses: the matcher's score, which counts
// ten per decade of false match rate (10 at 0.1 %). What a decision makes of it: MatchDecision.h.
template <class TTemplate>
int32_t ReaderScore(const TTemplate& AEnrolled, const TTemplate& AProbe) {
  return CompareMinutiae(AEnrolled, AProbe);
}
