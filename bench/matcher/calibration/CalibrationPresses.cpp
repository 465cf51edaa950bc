/*
 * Finds the impression folders under the root, sorts them by path, and runs every image through
 * one virtual analyser. The analyser's socket lives in a temporary folder that is removed on
 * return. Each folder yields one set.
 */
#include "CalibrationPresses.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "ImpressionFolder.h"
#include "SocketFolder.h"
#include "VirtualImageAnalyser.h"

std::vector<TCalibrationSet> ReadCalibrationSets(const std::string& ARoot) {
  std::vector<std::filesystem::path> folders;
  for (const auto& entry : std::filesystem::directory_iterator(ARoot)) {
    if (entry.is_directory() && HoldsImpressions(entry.path().string()))
      folders.push_back(entry.path());
  }
  if (folders.empty()) throw std::runtime_error(ARoot + " holds no folder of F_K presses");
  std::sort(folders.begin(), folders.end());
  // Declared before the analyser, so the analyser is destroyed first and the folder with its
  // socket is removed afterwards.
  const TSocketFolder socketFolder("tessiva-calibration");
  TVirtualImageAnalyser analyser(socketFolder.Socket("reader.sock"));
  std::vector<TCalibrationSet> sets;
  for (const std::filesystem::path& folder : folders) {
    const TImpressionSet impressions = ReadImpressionFolder(folder.string());
    TCalibrationSet& set = sets.emplace_back();
    set.Name = folder.filename().string();
    for (int finger = 0; finger < impressions.Fingers(); ++finger) {
      for (int impression = 0; impression < impressions.Impressions(); ++impression) {
        TAnalysedPress press = analyser.Analyse(impressions.Image(finger, impression));
        // A press without a template adds nothing to Fingers or Presses, so Fingers[i] stays the
        // finger of Presses[i].
        if (!press.Template) {
          ++set.Unusable;
          continue;
        }
        set.Fingers.push_back(finger);
        set.Presses.emplace_back(std::move(*press.Template));
      }
    }
  }
  return sets;
}
