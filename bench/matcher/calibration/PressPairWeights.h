#pragma once

#include <vector>

#include "CalibrationPresses.h"

// The evidence weight (WeighMatchEvidence of the matcher's best alignment, before the score
// mapping) of one ordered pair of presses: the first enrolled, the second the probe.
struct TPressPairWeight {
  int EnrolledSet = 0;
  int ProbeSet = 0;
  bool SameFinger = false;  // same set and finger
  double Weight = 0;
};

// Every ordered pair of two different presses of all sets, in a fixed order whatever the
// number of threads that weigh them.
std::vector<TPressPairWeight> WeighPressPairs(const std::vector<TCalibrationSet>& ASets);
