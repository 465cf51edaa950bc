#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ScoreCalibration.h"

namespace {

std::string ReadText(const std::string& APath) {
  std::ifstream file(APath, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The score's steps in the tree are what the calibration computes on the real presses: a change
// to the matcher that moves the weights, or to the presses, needs `make calibrate` and its header.
TEST(CalibrationHeader, IsWhatTheCalibrationComputesOnTheRealPresses) {
  if (!std::filesystem::is_directory(TESSIVA_REAL_SETS)) {
    GTEST_SKIP() << TESSIVA_REAL_SETS << " is absent: nothing to calibrate on";
  }
  const TScoreCalibration calibration = CalibrateScore(ReadCalibrationSets(TESSIVA_REAL_SETS));
  EXPECT_EQ(ReadText(TESSIVA_CALIBRATION_HEADER), calibration.Header)
      << "the header differs from what the calibration computes: run `make calibrate` and commit "
         "engine/minutiae/EvidenceCalibration.h\n"
      << calibration.Report;
}

}  // namespace
