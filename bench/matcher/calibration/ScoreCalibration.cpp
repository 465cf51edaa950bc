#include "ScoreCalibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "MatchEvidence.h"
#include "PressPairWeights.h"

namespace {

constexpr int kStepsReported = 3;  // scores 0, 10, 20

using TStepWeights = std::array<double, kStepRates.size()>;

TStepWeights StepWeights(const std::array<int, kStepRates.size()>& ATenths) {
  TStepWeights weights;
  for (std::size_t i = 0; i < ATenths.size(); ++i) weights[i] = ATenths[i] / 10.0;
  return weights;
}

std::string Format(const char* AFormat, auto... AValues) {
  std::string text(static_cast<std::size_t>(std::snprintf(nullptr, 0, AFormat, AValues...)), '\0');
  std::snprintf(text.data(), text.size() + 1, AFormat, AValues...);
  return text;
}

// 24000 as "24,000".
std::string Thousands(std::size_t AValue) {
  const std::string digits = std::to_string(AValue);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string JoinNames(const std::vector<TCalibrationSet>& ASets, const std::vector<bool>& AChoosing,
                      bool AWanted) {
  std::string names;
  for (std::size_t set = 0; set < ASets.size(); ++set) {
    if (AChoosing[set] != AWanted) continue;
    names += (names.empty() ? "" : ", ") + ASets[set].Name;
  }
  return names.empty() ? "none" : names;
}

// The weights of the pairs of some part.
class TPairParts {
 public:
  TPairParts(std::vector<TPressPairWeight> APairs, std::vector<bool> AChoosing)
      : FPairs(std::move(APairs)), FChoosing(std::move(AChoosing)) {}

  // Impostor pairs whose sets' parts (choosing or not) and sameness match.
  std::vector<double> Impostors(auto AWanted) const {
    std::vector<double> weights;
    for (const TPressPairWeight& pair : FPairs) {
      const auto enrolled = static_cast<std::size_t>(pair.EnrolledSet);
      const auto probe = static_cast<std::size_t>(pair.ProbeSet);
      if (!pair.SameFinger && AWanted(FChoosing[enrolled], FChoosing[probe], enrolled == probe)) {
        weights.push_back(pair.Weight);
      }
    }
    return weights;
  }
  std::vector<double> ImpostorsWithin(std::size_t ASet) const { return Within(ASet, false); }
  std::vector<double> GenuinesWithin(std::size_t ASet) const { return Within(ASet, true); }

 private:
  std::vector<double> Within(std::size_t ASet, bool ASameFinger) const {
    std::vector<double> weights;
    for (const TPressPairWeight& pair : FPairs) {
      if (pair.SameFinger == ASameFinger && static_cast<std::size_t>(pair.EnrolledSet) == ASet &&
          pair.ProbeSet == pair.EnrolledSet) {
        weights.push_back(pair.Weight);
      }
    }
    return weights;
  }

  std::vector<TPressPairWeight> FPairs;
  std::vector<bool> FChoosing;
};

std::vector<double> ChosenOn(const TPairParts& AParts) {
  return AParts.Impostors([](bool AEnrolled, bool AProbe, bool) { return AEnrolled && AProbe; });
}
std::vector<double> ChosenOnWithinSets(const TPairParts& AParts) {
  return AParts.Impostors(
      [](bool AEnrolled, bool AProbe, bool ASameSet) { return AEnrolled && AProbe && ASameSet; });
}
std::vector<double> NotChosenOn(const TPairParts& AParts) {
  return AParts.Impostors([](bool AEnrolled, bool AProbe, bool) { return !AEnrolled || !AProbe; });
}

std::string ShareText(const std::vector<double>& AWeights, double AStep) {
  const double share = ShareReaching(AWeights, AStep);
  return Format(
      "%.3f %% (%s)", 100 * share,
      Thousands(static_cast<std::size_t>(std::lround(share * static_cast<double>(AWeights.size()))))
          .c_str());
}

// Impostor rows: the share reaching each step, and score 10 with the steps this build has.
std::string ImpostorRow(const std::string& AName, const std::vector<double>& AWeights,
                        const TStepWeights& ASteps) {
  std::string row = Format("  %-44s %7s", AName.c_str(), Thousands(AWeights.size()).c_str());
  for (int step = 0; step < kStepsReported; ++step) {
    row += Format(" %16s", ShareText(AWeights, ASteps[static_cast<std::size_t>(step)]).c_str());
  }
  const auto built = std::count_if(AWeights.begin(), AWeights.end(), [](double AWeight) {
    return ScoreOfEvidenceWeight(AWeight) >= 10;
  });
  row += Format(" %8.3f %%\n", AWeights.empty() ? 0.0
                                                : 100.0 * static_cast<double>(built) /
                                                      static_cast<double>(AWeights.size()));
  return row;
}

std::string ChoiceText(const std::string& AName, const TEvidenceSteps& AChoice) {
  std::string text = Format("%s: %s pairs, tail weight = %.2f %+.2f log10 rate\n", AName.c_str(),
                            Thousands(AChoice.Pairs).c_str(), AChoice.Intercept, AChoice.Slope);
  for (const TEvidenceStep& step : AChoice.Steps) {
    text += Format("  rate %.0e: measured above %.2f, fitted %.2f, step %.1f\n", step.Rate,
                   step.Measured, step.Fitted, step.Weight());
  }
  return text;
}

std::string FormatReport(const std::vector<TCalibrationSet>& ASets,
                         const std::vector<bool>& AChoosing, const TPairParts& AParts,
                         const std::vector<TEvidenceSteps>& AChoices, const TStepWeights& ASteps) {
  const std::string chosen = JoinNames(ASets, AChoosing, true);
  const std::string apart = JoinNames(ASets, AChoosing, false);
  std::string report = ChoiceText("chosen on all impostor pairs among " + chosen, AChoices[0]) +
                       ChoiceText("chosen on those within each set", AChoices[1]) + "steps:";
  for (double step : ASteps) report += Format(" %.1f", step);
  report += Format(
      "\n\nimpostor pairs reaching each step (score 0, 10, 20: nominal 1 %%, 0.1 %%, "
      "0.01 %%), and score 10 with this build's steps:\n  %-44s %7s %16s %16s %16s %10s\n",
      "", "pairs", "step 0", "step 10", "step 20", "built 10");
  report += ImpostorRow("chosen on", ChosenOn(AParts), ASteps);
  report += ImpostorRow("not chosen on", NotChosenOn(AParts), ASteps);
  report += ImpostorRow("  among " + apart, AParts.Impostors([](bool AEnrolled, bool AProbe, bool) {
    return !AEnrolled && !AProbe;
  }),
                        ASteps);
  report += ImpostorRow("  within each of " + apart,
                        AParts.Impostors([](bool AEnrolled, bool AProbe, bool ASameSet) {
                          return !AEnrolled && !AProbe && ASameSet;
                        }),
                        ASteps);
  report += ImpostorRow(
      "  across the two parts",
      AParts.Impostors([](bool AEnrolled, bool AProbe, bool) { return AEnrolled != AProbe; }),
      ASteps);
  report += ImpostorRow("all", AParts.Impostors([](bool, bool, bool) { return true; }), ASteps);
  report +=
      ImpostorRow("all within sets",
                  AParts.Impostors([](bool, bool, bool ASameSet) { return ASameSet; }), ASteps);
  for (std::size_t set = 0; set < ASets.size(); ++set) {
    report += ImpostorRow("  within " + ASets[set].Name, AParts.ImpostorsWithin(set), ASteps);
  }
  report +=
      "\ngenuine press pairs below score 10 (FNMR at 10, press against press), these steps "
      "and this build's:\n";
  for (std::size_t set = 0; set < ASets.size(); ++set) {
    const std::vector<double> genuine = AParts.GenuinesWithin(set);
    const auto builtMissed = std::count_if(genuine.begin(), genuine.end(), [](double AWeight) {
      return ScoreOfEvidenceWeight(AWeight) < 10;
    });
    report += Format(
        "  %-44s %7s %7.2f %% %7.2f %%  (%d presses without a template)\n", ASets[set].Name.c_str(),
        Thousands(genuine.size()).c_str(), 100 * (1 - ShareReaching(genuine, ASteps[1])),
        genuine.empty()
            ? 0.0
            : 100.0 * static_cast<double>(builtMissed) / static_cast<double>(genuine.size()),
        ASets[set].Unusable);
  }
  return report;
}

// Paragraphs as "// " lines of at most 100 columns, the width clang-format keeps: `make format`
// leaves the header as the program wrote it.
std::string CommentLines(const std::vector<std::string>& AParagraphs) {
  constexpr std::size_t kWidth = 100;
  std::string lines;
  for (const std::string& paragraph : AParagraphs) {
    if (!lines.empty()) lines += "//\n";
    std::string line = "//";
    std::size_t at = 0;
    while (at < paragraph.size()) {
      const std::size_t end = std::min(paragraph.find(' ', at), paragraph.size());
      const std::string word = paragraph.substr(at, end - at);
      if (line.size() > 2 && line.size() + 1 + word.size() > kWidth) {
        lines += line + "\n";
        line = "//";
      }
      line += " " + word;
      at = end + 1;
    }
    lines += line + "\n";
  }
  return lines;
}

std::string FormatHeader(const std::vector<TCalibrationSet>& ASets,
                         const std::vector<bool>& AChoosing, const TPairParts& AParts,
                         const std::array<int, kStepRates.size()>& ATenths) {
  std::string steps;
  for (int tenths : ATenths)
    steps += Format("%s%d.%d", steps.empty() ? "" : ", ", tenths / 10, tenths % 10);
  const std::vector<double> notChosenOn = NotChosenOn(AParts);
  const TStepWeights weights = StepWeights(ATenths);
  const std::string comment = CommentLines({
      "Generated by `make calibrate` (bench/matcher/score_calibration over "
      "../shared/fingerprints): "
      "do not edit. calibration_header_test fails when it differs from what the program computes.",
      "The evidence weights that press pairs of different fingers reach in one comparison in 100, "
      "1,000, 10,000 and 100,000: scores count ten per decade of false match rate from 1 %. Chosen "
      "on the " +
          Thousands(ChosenOn(AParts).size()) + " ordered impostor pairs among " +
          JoinNames(ASets, AChoosing, true) +
          " (within each set and between them), and again on those within each set: each step the "
          "highest of the weights measured at its rate and of fits of the tail, rounded up. Kept "
          "apart: " +
          JoinNames(ASets, AChoosing, false) + "; on the " + Thousands(notChosenOn.size()) +
          " impostor pairs not chosen on, " + ShareText(notChosenOn, weights[1]) +
          " reach score 10 and " + ShareText(notChosenOn, weights[2]) + " score 20.",
  });
  return "#pragma once\n\n" + comment + "\n#include <array>\n\n" +
         Format("inline constexpr std::array<double, %zu> kEvidenceByFalseMatchDecade{",
                kStepRates.size()) +
         steps + "};\n";
}

}  // namespace

TScoreCalibration CalibrateScore(const std::vector<TCalibrationSet>& ASets) {
  std::vector<bool> choosing;
  for (const TCalibrationSet& set : ASets) {
    choosing.push_back(std::find(kChoosingSets.begin(), kChoosingSets.end(), set.Name) !=
                       kChoosingSets.end());
  }
  if (std::count(choosing.begin(), choosing.end(), true) != std::ssize(kChoosingSets)) {
    throw std::runtime_error("the sets the steps are chosen on are not all there");
  }
  const TPairParts parts(WeighPressPairs(ASets), choosing);
  // Pairs between sets pair presses of two sensors, which agree by chance less often than two
  // presses of one sensor, the only kind a reader compares: those alone choose too.
  const std::vector<TEvidenceSteps> choices{ChooseEvidenceSteps(ChosenOn(parts)),
                                            ChooseEvidenceSteps(ChosenOnWithinSets(parts))};
  TScoreCalibration calibration;
  calibration.StepTenths = HighestStepTenths(choices);
  calibration.Header = FormatHeader(ASets, choosing, parts, calibration.StepTenths);
  calibration.Report =
      FormatReport(ASets, choosing, parts, choices, StepWeights(calibration.StepTenths));
  return calibration;
}
