#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "CalibrationPresses.h"
#include "EvidenceSteps.h"

// The matcher's score calibration over folders of real presses: the steps are chosen on the
// impostor pairs among kChoosingSets (all of them, and again those within each set; the higher
// step of the two) and reported on every other impostor pair: among the other sets, and across
// (one press of each part). Split by set, so that no finger or sensor of the pairs among the
// other sets took part in the choice.
inline constexpr std::array<std::string_view, 2> kChoosingSets{"fvc2000-db1b", "fvc2002-db3b"};

struct TScoreCalibration {
  std::array<int, kStepRates.size()> StepTenths{};
  std::string Header;  // EvidenceCalibration.h, which MatchEvidence.cpp reads the steps from
  std::string Report;  // the steps and their false match rates per part and per set, for people
};

// Throws when a choosing set is missing or gives too few pairs.
TScoreCalibration CalibrateScore(const std::vector<TCalibrationSet>& ASets);
