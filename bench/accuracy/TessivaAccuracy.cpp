/*
 * Scores the engine's templates for one set and reduces the scores to accuracy counts. Each
 * enrolment and probe is decoded once, and every probe's score against every enrolment is
 * recorded, -1 where either side has no template. EnrolledWithin takes the enrolments and drops
 * each finger's first AMostEnrolPresses - AEnrolPresses probes. SummariseTessivaScores then
 * counts, over a finger range, genuine and impostor scores, failures and first-match
 * identifications. ThresholdAtFalseMatchRate finds the lowest threshold that meets a false match
 * rate.
 */
#include "TessivaAccuracy.h"

#include <algorithm>
#include <optional>

#include "IdentificationGallery.h"
#include "MatchDecision.h"
#include "MinutiaeTemplateCodec.h"

namespace {

constexpr int kScoreLimit = 101;  // scores lie in 0..100
constexpr int kNoTemplate = -1;

std::optional<TPreparedSamples> Prepare(const TTessivaTemplate& ATemplate) {
  return TMinutiaeTemplateCodec::Decode(ATemplate.Text);
}

// Per sample: an enrolment holds its presses.
double MeanMinutiae(const std::vector<std::optional<TPreparedSamples>>& ATemplates) {
  double sum = 0;
  int count = 0;
  for (const auto& prepared : ATemplates) {
    if (!prepared) continue;
    for (const TPreparedTemplate& sample : *prepared) {
      sum += static_cast<double>(sample.Minutiae().size());
      ++count;
    }
  }
  // Zero when no template decoded, so an empty set gives 0 rather than a division by zero.
  return count > 0 ? sum / count : 0;
}

// At the engine's identification threshold for the enrolments the gallery holds.
bool FirstMatchIsOwn(const TTessivaScores& AScores, const TTessivaScores::TProbe& AProbe,
                     int AGallerySize, uint32_t AGallerySeed) {
  const std::vector<int> gallery =
      IdentificationGallery(AProbe.Finger, AProbe.Press, static_cast<int>(AScores.Enrolled.size()),
                            AGallerySize, AGallerySeed);
  // The 1:N rule gets the number of gallery fingers that enrolled, not the gallery's size.
  const auto enrolled = std::count_if(gallery.begin(), gallery.end(), [&](int AFinger) {
    return AScores.Enrolled[static_cast<std::size_t>(AFinger)];
  });
  // Gallery order decides. The first finger whose score passes ends the search, so a stranger
  // placed before the probe's own finger makes the probe a miss, even if its own finger scores
  // higher.
  for (const int finger : gallery) {
    if (Identifies(AProbe.Scores[static_cast<std::size_t>(finger)],
                   static_cast<std::size_t>(enrolled)))
      return finger == AProbe.Finger;
  }
  return false;
}

}  // namespace

TTessivaScores ScoreTessivaTemplates(const TTessivaTemplates& ATemplates, int AFirstProbePress) {
  TTessivaScores result;
  std::vector<std::optional<TPreparedSamples>> enrolled;
  for (const auto& finger : ATemplates.Enrolled) {
    enrolled.push_back(Prepare(finger));
    result.Enrolled.push_back(enrolled.back().has_value());
  }
  result.EnrolledMinutiae = MeanMinutiae(enrolled);
  std::vector<std::optional<TPreparedSamples>> probes;
  for (std::size_t finger = 0; finger < ATemplates.Probes.size(); ++finger) {
    int press = AFirstProbePress;
    for (const auto& captured : ATemplates.Probes[finger]) {
      // probes keeps every probe in the same order as result.Probes, only for the minutiae mean.
      const std::optional<TPreparedSamples>& probe = probes.emplace_back(Prepare(captured));
      TTessivaScores::TProbe& scored = result.Probes.emplace_back();
      scored.Finger = static_cast<int>(finger);
      scored.Press = press++;
      scored.Captured = probe.has_value();
      for (const auto& other : enrolled) {
        // Each probe gets one score per enrolment, in enrolment order, so Scores[f] is its score
        // against finger f.
        scored.Scores.push_back(probe && other ? TMinutiaeTemplateCodec::Score(*other, *probe)
                                               : kNoTemplate);
      }
    }
  }
  result.ProbeMinutiae = MeanMinutiae(probes);
  return result;
}

TTessivaTemplates EnrolledWithin(const TTessivaTemplates& ATemplates, int AEnrolPresses,
                                 int AMostEnrolPresses) {
  TTessivaTemplates result;
  // With 5 presses used and 8 at most, each finger's first 3 probes are dropped. The min stops a
  // short list from being skipped past its end.
  const auto skipped = static_cast<std::ptrdiff_t>(AMostEnrolPresses - AEnrolPresses);
  for (std::size_t finger = 0; finger < ATemplates.Enrolments.size(); ++finger) {
    result.Enrolled.push_back(ATemplates.Enrolments[finger].Template);
    const auto& probes = ATemplates.Probes[finger];
    result.Probes.emplace_back(probes.begin() + std::min(skipped, std::ssize(probes)),
                               probes.end());
  }
  return result;
}

TTessivaAccuracy SummariseTessivaScores(const TTessivaScores& AScores, const TFingerRange& ARange,
                                        int AGallerySize, uint32_t AGallerySeed) {
  TTessivaAccuracy result;
  for (int finger = ARange.First; finger < ARange.End; ++finger) {
    // Fingers outside the range are neither counted nor compared, so a range picks a subset of the
    // set's scores.
    result.FailedEnrolments += AScores.Enrolled[static_cast<std::size_t>(finger)] ? 0 : 1;
  }
  for (const TTessivaScores::TProbe& probe : AScores.Probes) {
    if (!ARange.Contains(probe.Finger)) continue;
    ++result.Probes;
    if (!probe.Captured) ++result.FailedCaptures;
    for (int finger = ARange.First; finger < ARange.End; ++finger) {
      const int score = probe.Scores[static_cast<std::size_t>(finger)];
      if (finger == probe.Finger) {
        // A genuine pair without a template counts as score 0, so a failed enrolment or capture is
        // a false non-match. EnrolledTable takes such pairs only for fingers that enrolled.
        result.Table.AddGenuine(std::max(score, 0));
        if (AScores.Enrolled[static_cast<std::size_t>(finger)])
          result.EnrolledTable.AddGenuine(std::max(score, 0));
      } else if (score != kNoTemplate) {
        result.Table.AddImpostor(score);
        result.EnrolledTable.AddImpostor(score);
      }
    }
    if (FirstMatchIsOwn(AScores, probe, AGallerySize, AGallerySeed)) ++result.FirstMatches;
  }
  return result;
}

int ThresholdAtFalseMatchRate(const TAccuracyTable& ATable, double AMaxRate) {
  // Threshold 0 accepts every pair, those without a template too.
  int threshold = 1;
  while (threshold < kScoreLimit && ATable.FalseMatchRate(threshold) > AMaxRate) ++threshold;
  return threshold;
}
