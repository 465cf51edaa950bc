#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "FprintMatcherRun.h"
#include "GoalCounts.h"
#include "ImpostorPairs.h"
#include "TessivaIdentification.h"

// The stranger experiments over every real set: one gallery of their first 70 % of fingers, and
// the same grown to 1,000 with generated fingers (the engine alone: libfprint would need every
// generated finger pressed and a press per 1,000 comparisons); and the engine's false matches at
// the 1:1 threshold over every real impostor pair, across sets too.
struct TStrangerExperiments {
  TImpostorMatrix Impostors;
  TStrangerCheck Tessiva;
  TFprintStrangers Libfprint;
  std::optional<TStrangerCheck> Large;
  int GeneratedFingers = 0;  // pressed for the large gallery
  int GeneratedEnrolled = 0;
  uint32_t GeneratedFirstSeed = 0;
};

// After every set's table: one row per set (the generated one, then the real ones) and one over
// the real sets' pairs pooled, each goal beside its verdict, then the stranger experiments; one
// JSON line of the same.
void PrintAccuracySummary(const std::optional<TGoalCounts>& AGenerated,
                          std::span<const TGoalCounts> AReal, int AThreshold,
                          const std::optional<TStrangerExperiments>& AStrangers);
