// Accuracy of the minutiae matcher on made-up fingers, at threshold 10:
//  - press against press: every pair of presses of one finger (genuine) and the first presses of
//    every two fingers (impostor);
//  - enrolment against press: the first three presses merged, against each later press of the
//    same finger and the first later press of every other finger.
//
//   minutiae_accuracy [name=value ...]
//     fingers=100 presses=8 seed=1          the data set
//     fewest=30 most=60                     minutiae per finger
//     rotation=30 shift=30                  spread of turns (degrees) and shifts (pixels)
//     distortion=0.03 noise=2 direction=8   skin stretch, extractor noise (pixels, degrees)
//     drop=0.2 spurious=0.1                 shares of minutiae missed and spuriously added
//     window=0.6                            presses see a random 60..100 % of the frame

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "AccuracyTable.h"
#include "EnrollmentMerge.h"
#include "MinutiaeMatcher.h"
#include "SyntheticMinutiae.h"

namespace {

// The fixed threshold at which Report prints both error rates, beside the thresholds it derives
// from each table.
constexpr int kThreshold = 10;
// Presses 0 to 2 of a finger form its enrolment; enrolment comparisons probe only with presses
// from index 3 on, so no merged press is compared with itself.
constexpr std::size_t kEnrolPresses = 3;

struct TSettings {
  // Defaults for every name the command line may set; Parse rejects any name not in this map, so a
  // new setting must be added here.
  std::map<std::string, double> Values = {
      {"fingers", 100},     {"presses", 8}, {"seed", 1},      {"rotation", 30}, {"shift", 30},
      {"distortion", 0.03}, {"noise", 2},   {"direction", 8}, {"drop", 0.2},    {"spurious", 0.1},
      {"window", 0.6},      {"fewest", 30}, {"most", 60}};

  bool Parse(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
      const std::string argument = argv[i];
      const auto equals = argument.find('=');
      if (equals == std::string::npos || !Values.contains(argument.substr(0, equals))) return false;
      // std::atof gives 0 for text it cannot read, and that 0 is stored as the value.
      Values[argument.substr(0, equals)] = std::atof(argument.c_str() + equals + 1);
    }
    return true;
  }
  // Truncates toward zero, so presses=7.9 gives 7; at throws for a name missing from Values.
  int Count(const char* AName) const { return static_cast<int>(Values.at(AName)); }
  float Value(const char* AName) const { return static_cast<float>(Values.at(AName)); }
};

// Only the window is random, drawn again for each press from window to 1: with window=0.6 a press
// sees 60 to 100 % of the frame. The draw advances ARandom, so it shifts every later draw.
TPressConditions PressConditions(const TSettings& ASettings, std::mt19937& ARandom) {
  TPressConditions conditions;
  conditions.RotationSpreadDegrees = ASettings.Value("rotation");
  conditions.MaxShift = ASettings.Value("shift");
  conditions.Distortion = ASettings.Value("distortion");
  conditions.PositionNoise = ASettings.Value("noise");
  conditions.DirectionNoiseDegrees = ASettings.Value("direction");
  conditions.DropRate = ASettings.Value("drop");
  conditions.SpuriousRate = ASettings.Value("spurious");
  conditions.WindowArea =
      std::uniform_real_distribution<float>(ASettings.Value("window"), 1.0f)(ARandom);
  return conditions;
}

void Report(const char* ATitle, const TAccuracyTable& ATable) {
  const auto eer = ATable.EqualErrorRate();
  // Printed as the threshold from which the false match rate stays at or below 0.1 %, together
  // with the false non-match rate there.
  const int strictThreshold = ATable.ThresholdForFalseMatchRate(0.001);
  std::printf("%s: %zu genuine, %zu impostor comparisons\n", ATitle, ATable.GenuineCount(),
              ATable.ImpostorCount());
  std::printf("  threshold %d: FNMR %.2f %%, FMR %.3f %%; EER %.2f %% at threshold %d\n",
              kThreshold, 100 * ATable.FalseNonMatchRate(kThreshold),
              100 * ATable.FalseMatchRate(kThreshold), 100 * eer.Rate, eer.Threshold);
  std::printf("  FMR <= 0.1 %% from threshold %d, FNMR there %.2f %%\n", strictThreshold,
              100 * ATable.FalseNonMatchRate(strictThreshold));
  std::printf(
      "  genuine scores: 1%% %d, 5%% %d, 50%% %d; impostor scores: 99%% %d, 99.9%% %d, max %d\n",
      ATable.GenuineQuantile(0.01), ATable.GenuineQuantile(0.05), ATable.GenuineQuantile(0.5),
      ATable.ImpostorQuantile(0.99), ATable.ImpostorQuantile(0.999), ATable.ImpostorQuantile(1.0));
}

using TFingerPresses = std::vector<std::vector<TMinutiaeTemplate>>;

// Genuine: each unordered pair of one finger's presses, n(n-1)/2 per finger, 28 with 8 presses.
// Impostor: press 0 of each finger against press 0 of every later finger, 4,950 for 100 fingers.
// Each finger needs at least one press.
TAccuracyTable PressAgainstPress(const std::vector<std::vector<TPreparedTemplate>>& APrepared) {
  TAccuracyTable table;
  for (const auto& finger : APrepared) {
    for (std::size_t a = 0; a < finger.size(); ++a) {
      for (std::size_t b = a + 1; b < finger.size(); ++b)
        table.AddGenuine(CompareMinutiae(finger[a], finger[b]));
    }
  }
  for (std::size_t a = 0; a < APrepared.size(); ++a) {
    for (std::size_t b = a + 1; b < APrepared.size(); ++b) {
      table.AddImpostor(CompareMinutiae(APrepared[a][0], APrepared[b][0]));
    }
  }
  return table;
}

// With 100 fingers of 8 presses: each finger's presses 3 to 7 against its own enrolment give 500
// genuine comparisons. Only press 3 of each other finger is used as an impostor, giving 100 × 99 =
// 9,900.
TAccuracyTable EnrolmentAgainstPress(const TFingerPresses& APresses,
                                     const std::vector<std::vector<TPreparedTemplate>>& APrepared) {
  std::vector<TPreparedTemplate> enrolled;
  for (const auto& finger : APresses) {
    // The count is clamped, so a finger with fewer than three presses merges all of them.
    enrolled.emplace_back(
        MergeEnrollment(std::span(finger).first(std::min(kEnrolPresses, finger.size()))));
  }
  TAccuracyTable table;
  for (std::size_t a = 0; a < enrolled.size(); ++a) {
    for (std::size_t b = 0; b < APrepared.size(); ++b) {
      for (std::size_t press = kEnrolPresses; press < APrepared[b].size(); ++press) {
        if (a == b) {
          table.AddGenuine(CompareMinutiae(enrolled[a], APrepared[b][press]));
        } else if (press == kEnrolPresses) {
          table.AddImpostor(CompareMinutiae(enrolled[a], APrepared[b][press]));
        }
      }
    }
  }
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  TSettings settings;
  if (!settings.Parse(argc, argv)) {
    std::fprintf(stderr, "usage: minutiae_accuracy [name=value ...], names as in the source\n");
    return 2;
  }
  // One generator drives fingers, press conditions and presses in a fixed order, so equal settings
  // and seed reproduce equal tables.
  std::mt19937 random(static_cast<unsigned>(settings.Count("seed")));
  TFingerPresses presses(static_cast<std::size_t>(settings.Count("fingers")));
  std::vector<std::vector<TPreparedTemplate>> prepared(presses.size());
  for (std::size_t i = 0; i < presses.size(); ++i) {
    const TMinutiaeTemplate finger =
        MakeSyntheticFinger(random, settings.Count("fewest"), settings.Count("most"));
    for (int press = 0; press < settings.Count("presses"); ++press) {
      presses[i].push_back(MakeSyntheticPress(finger, PressConditions(settings, random), random));
      // Each press is prepared once here; both tables use this copy, which has the same indices as
      // presses.
      prepared[i].emplace_back(presses[i].back());
    }
  }
  Report("press against press", PressAgainstPress(prepared));
  Report("enrolment of 3 presses against press", EnrolmentAgainstPress(presses, prepared));
  return 0;
}
