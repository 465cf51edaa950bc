// synthetic_dataset: writes N generated fingers x M impressions as PGM (or PNG) files and a
// manifest into a folder, the same files for the same arguments, and prints how long the
// generator took and a rough minutiae count of the masters.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <numbers>
#include <string>
#include <string_view>

#include "ImageFile.h"
#include "SkeletonMinutiae.h"
#include "SyntheticFinger.h"

namespace {

// Defaults are 10 fingers of 8 impressions each, seeds from 1, PGM files and no masters. Folder
// has no default and must come from --out.
struct TArguments {
  std::string Folder;
  int Fingers = 10;
  int Impressions = 8;
  uint32_t FirstFinger = 1;
  bool Masters = false;
  std::string Extension = ".pgm";
};

int Usage() {
  std::cerr << "usage: synthetic_dataset --out FOLDER [--fingers N] [--impressions M] [--first-finger SEED]\n"
               "                         [--masters] [--png]\n"
               "writes fFINGER_iIMPRESSION.pgm for fingers SEED..SEED+N-1 and impressions 1..M,\n"
               "with --masters also fFINGER_master.pgm, and dataset.csv describing every file\n";
  return 2;
}

// Accepts only a whole decimal text within [0, AMax]. "12x" and "" fail the end check, and "-3"
// fails the range check.
bool ParseCount(const char* AText, long AMax, long& AValue) {
  char* end = nullptr;
  AValue = std::strtol(AText, &end, 10);
  return end != AText && *end == '\0' && AValue >= 0 && AValue <= AMax;
}

// Flags without values are checked first. After that, any option in last place fails at the argc
// check, whether known or not.
bool Parse(int argc, char** argv, TArguments& AArguments) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    long value = 0;
    if (option == "--masters") {
      AArguments.Masters = true;
    } else if (option == "--png") {
      AArguments.Extension = ".png";
    } else if (i + 1 >= argc) {
      return false;
    } else if (option == "--out") {
      AArguments.Folder = argv[++i];
    } else if (option == "--fingers" && ParseCount(argv[++i], 100000, value)) {
      AArguments.Fingers = static_cast<int>(value);
    } else if (option == "--impressions" && ParseCount(argv[++i], 1000, value)) {
      AArguments.Impressions = static_cast<int>(value);
    } else if (option == "--first-finger" && ParseCount(argv[++i], 0xFFFFFFFFl, value)) {
      AArguments.FirstFinger = static_cast<uint32_t>(value);
    } else {
      return false;
    }
  }
  // --out is the only required option.
  return !AArguments.Folder.empty();
}

const char* PatternName(TFingerPattern APattern) {
  switch (APattern) {
    case TFingerPattern::Arch: return "arch";
    case TFingerPattern::TentedArch: return "tented_arch";
    case TFingerPattern::LeftLoop: return "left_loop";
    case TFingerPattern::RightLoop: return "right_loop";
    case TFingerPattern::Whorl: return "whorl";
  }
  // Reached only by values outside the listed patterns.
  return "?";
}

std::string FileName(uint32_t AFinger, const std::string& AWhat, const std::string& AExtension) {
  char name[64];
  // The finger is zero-padded to five digits: finger 42 with "i03" and ".pgm" gives
  // "f00042_i03.pgm".
  std::snprintf(name, sizeof name, "f%05u_%s", AFinger, AWhat.c_str());
  return name + AExtension;
}

// Wall time and processor time: on a shared machine the second shows the generator's own cost.
struct TStopwatch {
  std::chrono::steady_clock::duration Wall{};
  std::clock_t Processor = 0;

  template <class TWork>
  auto Time(TWork AWork) {
    const auto wallStart = std::chrono::steady_clock::now();
    const std::clock_t processorStart = std::clock();
    auto result = AWork();
    // std::clock measures the whole process's processor time, so this counts only time spent
    // inside AWork.
    Processor += std::clock() - processorStart;
    Wall += std::chrono::steady_clock::now() - wallStart;
    return result;
  }

  void Print(const char* AWhat, int ACount) const {
    std::printf("%-10s %8.1f ms each, %8.1f ms processor time\n", AWhat,
                std::chrono::duration<double, std::milli>(Wall).count() / ACount,
                1000.0 * static_cast<double>(Processor) / CLOCKS_PER_SEC / ACount);
  }
};

}  // namespace

int main(int argc, char** argv) {
  TArguments arguments;
  if (!Parse(argc, argv, arguments)) return Usage();
  const std::filesystem::path folder = arguments.Folder;
  std::filesystem::create_directories(folder);
  std::ofstream manifest(folder / "dataset.csv");
  manifest << "file,finger_seed,impression_seed,pattern,rotation_degrees,scale,shift_x,shift_y\n";
  TStopwatch masterTime;
  TStopwatch impressionTime;
  std::map<std::string, int> patterns;
  std::vector<int> minutiaeCounts;
  try {
    for (int f = 0; f < arguments.Fingers; ++f) {
      // The seed for finger f is FirstFinger + f, wrapping in uint32_t past its maximum.
      const uint32_t finger = arguments.FirstFinger + static_cast<uint32_t>(f);
      const TSyntheticMaster master = masterTime.Time([&] { return TSyntheticMaster(finger); });
      const char* pattern = PatternName(master.Pattern());
      ++patterns[pattern];
      // Counted for every master, whether or not --masters writes its image.
      const TSkeletonMinutiae minutiae = CountSkeletonMinutiae(master);
      minutiaeCounts.push_back(minutiae.Endings + minutiae.Bifurcations);
      if (arguments.Masters) {
        const std::string name = FileName(finger, "master", arguments.Extension);
        WriteImageFile((folder / name).string(), master.Image());
        // Master rows leave the impression seed empty and give the identity pose: rotation 0,
        // scale 1, shift 0.
        manifest << name << ',' << finger << ",," << pattern << ",0,1,0,0\n";
      }
      for (int i = 1; i <= arguments.Impressions; ++i) {
        const uint32_t impression = static_cast<uint32_t>(i);
        // Only generating the image is timed; Geometry and file writing are not.
        const TGreyImage image = impressionTime.Time([&] { return master.Impression(impression); });
        const TImpressionPose pose = master.Geometry(impression).Pose();
        char number[16];
        // Impression 7 becomes "i07"; from 100 on the number takes three digits.
        std::snprintf(number, sizeof number, "i%02d", i);
        const std::string name = FileName(finger, number, arguments.Extension);
        WriteImageFile((folder / name).string(), image);
        // The rotation is stored in radians and written in degrees.
        manifest << name << ',' << finger << ',' << impression << ',' << pattern << ','
                 << pose.Rotation * 180.0 / std::numbers::pi << ',' << pose.Scale << ',' << pose.Shift.X << ','
                 << pose.Shift.Y << '\n';
      }
    }
  } catch (const EImageFile& error) {
    std::cerr << "synthetic_dataset: " << error.what() << '\n';
    return 1;
  }
  // The floor of 1 avoids dividing by zero when --fingers or --impressions is 0. Times then print
  // as 0.
  const int fingers = std::max(arguments.Fingers, 1);
  const int impressions = std::max(arguments.Fingers * arguments.Impressions, 1);
  std::printf("fingers %d, impressions %d per finger, in %s\n", arguments.Fingers, arguments.Impressions, arguments.Folder.c_str());
  masterTime.Print("master", fingers);
  impressionTime.Print("impression", impressions);
  // std::map lists the patterns in name order.
  for (const auto& [name, count] : patterns) std::printf("pattern %-12s %d\n", name.c_str(), count);
  if (!minutiaeCounts.empty()) {
    std::sort(minutiaeCounts.begin(), minutiaeCounts.end());
    double sum = 0;
    for (const int count : minutiaeCounts) sum += count;
    // For an even count the median is the upper middle: with 10 counts it is index 5, the sixth
    // smallest.
    std::printf("skeleton minutiae per master: mean %.1f, min %d, median %d, max %d\n", sum / minutiaeCounts.size(),
                minutiaeCounts.front(), minutiaeCounts[minutiaeCounts.size() / 2], minutiaeCounts.back());
  }
  return 0;
}
