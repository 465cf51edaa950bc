/*
 * Finds presses named F_K in a folder and loads them into an impression set, finger F at index
 * F-1, impressions in order of K. Each call scans the folder afresh. Reading requires the fingers
 * to be numbered without gaps and keeps only the impressions every finger has, counting up from 1.
 */
#include "ImpressionFolder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>

#include "ImageFile.h"

namespace {

// finger -> impression -> file
using TFolderIndex = std::map<int, std::map<int, std::filesystem::path>>;

TFolderIndex IndexFolder(const std::string& AFolder) {
  TFolderIndex index;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(AFolder, error)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".pgm" && extension != ".png")) continue;
    int finger = 0, impression = 0;
    char rest = 0;
    // The trailing %c must fail to match, so a return of exactly 2 means the stem is digits_digits
    // and nothing more: "3_2b" gives 3 and "3" gives 1, and both are skipped, as are zero or
    // negative numbers.
    if (std::sscanf(entry.path().stem().string().c_str(), "%d_%d%c", &finger, &impression, &rest) ==
            2 &&
        finger > 0 && impression > 0) {
      index[finger][impression] = entry.path();
    }
  }
  return index;
}

// Impressions 1..M present for every finger.
int CommonImpressions(const TFolderIndex& AIndex) {
  int common = -1;
  for (const auto& [finger, impressions] : AIndex) {
    int count = 0;
    while (impressions.contains(count + 1)) ++count;
    common = common < 0 ? count : std::min(common, count);
  }
  return std::max(common, 0);
}

}  // namespace

bool HoldsImpressions(const std::string& AFolder) {
  return !IndexFolder(AFolder).empty();
}

TImpressionSet ReadImpressionFolder(const std::string& AFolder) {
  const TFolderIndex index = IndexFolder(AFolder);
  if (index.empty()) throw std::runtime_error(AFolder + " holds no F_K.pgm presses");
  const int fingers = index.rbegin()->first;
  // All keys are positive and unique, so they are exactly 1..N only when the map's size equals the
  // largest key. Fingers {1,3} give size 2 against 3, so this throws.
  if (static_cast<int>(index.size()) != fingers) {
    throw std::runtime_error(AFolder + ": fingers are not numbered 1.." + std::to_string(fingers));
  }
  const int impressions = CommonImpressions(index);
  std::vector<std::vector<TGreyImage>> images(static_cast<std::size_t>(fingers));
  for (const auto& [finger, files] : index) {
    for (int impression = 1; impression <= impressions; ++impression) {
      images[static_cast<std::size_t>(finger - 1)].push_back(
          ReadImageFile(files.at(impression).string()));
    }
  }
  return TImpressionSet(std::move(images), 1);
}
