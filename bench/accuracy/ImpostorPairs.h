#pragma once

#include <span>
#include <vector>

#include "TessivaTemplates.h"

// The engine's false matches over every real impostor pair there is: each set's enrolments (as a
// person makes them, Enrolments) against every press of every other finger (FirstPresses and
// Probes), of its own set and of the others. Pairs between sets make thousands where one set has
// a few hundred. Counted by the enrolment's set and the probe's, so that the pairs of sets used
// to calibrate the score can be left out.
struct TImpostorCell {
  long Pairs = 0;
  long FalseMatches = 0;  // scoring at or above the 1:1 threshold
};
using TImpostorMatrix = std::vector<std::vector<TImpostorCell>>;  // [enrolled set][probe set]

TImpostorMatrix ScoreImpostorPairs(std::span<const TTessivaTemplates* const> ASets, int AThreshold);
