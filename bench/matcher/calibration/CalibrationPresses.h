#pragma once

#include <string>
#include <vector>

#include "PreparedTemplate.h"

// One folder of real presses as the reader engine reads them: every F_K image through
// libfprint's virtual image reader, the presses it gives a template kept with their finger.
struct TCalibrationSet {
  std::string Name;  // the folder's name
  std::vector<int> Fingers;
  std::vector<TPreparedTemplate> Presses;
  int Unusable = 0;  // presses the reader gave no template
};

// Every folder under ARoot holding F_K presses, in name order; throws when there is none or the
// virtual reader cannot be opened.
std::vector<TCalibrationSet> ReadCalibrationSets(const std::string& ARoot);
