#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "EnrolmentShortlist.h"
#include "MatchDecision.h"
#include "MinutiaeTemplate.h"
#include "PreparedTemplate.h"
#include "ReaderScore.h"

// A finger as the reader engine compares it: the samples of an enrolment, or the one press of a
// probe or of an earlier single-press template.
using TPreparedSamples = std::vector<TPreparedTemplate>;

// How the engine reads and compares its templates, in verification and in the 1:N caches:
// prepared once when decoded, so that identifying compares cheaply.
struct TMinutiaeTemplateCodec {
  static std::optional<TPreparedSamples> Decode(std::u16string_view AText,
                                                TPreparedSide ASide = TPreparedSide::Both) {
    auto decoded = DecodeTemplateSamples(AText);
    if (!decoded) return std::nullopt;
    return Prepare(std::move(*decoded), ASide);
  }

  static TPreparedSamples Prepare(std::vector<TMinutiaeTemplate> ASamples, TPreparedSide ASide) {
    TPreparedSamples samples;
    samples.reserve(ASamples.size());
    for (TMinutiaeTemplate& sample : ASamples) samples.emplace_back(std::move(sample), ASide);
    return samples;
  }

  // The probe against an enrolment: every probe sample against every enrolled sample, fused
  // into one finger score that pays for all those chances (MatchDecision.h).
  static int32_t Score(const TPreparedSamples& AEnrolled, const TPreparedSamples& AProbe) {
    std::vector<int32_t> scores;
    scores.reserve(AEnrolled.size() * AProbe.size());
    for (const TPreparedTemplate& probe : AProbe) {
      for (const TPreparedTemplate& sample : AEnrolled)
        scores.push_back(ReaderScore(sample, probe));
    }
    return FuseSampleScores(scores);
  }

  // An enrolled text against a probe text, as 1:1 verification compares them: nothing when
  // either is not a template.
  static std::optional<int32_t> ScoreTexts(std::u16string_view AEnrolled,
                                           std::u16string_view AProbe) {
    const auto enrolled = Decode(AEnrolled, TPreparedSide::Enrolled);
    const auto probe = Decode(AProbe, TPreparedSide::Probe);
    if (!enrolled || !probe) return std::nullopt;
    return Score(*enrolled, *probe);
  }

  // Whether a probe text matches an enrolled text from AThreshold up, as Score would decide it;
  // nothing when either is not a template. Stops at the first enrolled sample that settles it
  // and prepares only those it compares, so that a finger that matches costs one comparison.
  static std::optional<bool> MatchTexts(std::u16string_view AEnrolled, std::u16string_view AProbe,
                                        int32_t AThreshold) {
    // Both are read before anything is prepared: a text that is not a template costs nothing more.
    auto enrolled = DecodeTemplateSamples(AEnrolled);
    if (!enrolled) return std::nullopt;
    auto probePresses = DecodeTemplateSamples(AProbe);
    if (!probePresses) return std::nullopt;
    if (AThreshold <= 0) return true;
    const TPreparedSamples probe = Prepare(std::move(*probePresses), TPreparedSide::Probe);
    const int32_t chances = ChancesCost(enrolled->size() * probe.size());
    for (TMinutiaeTemplate& sample : *enrolled) {
      const TPreparedTemplate prepared(std::move(sample), TPreparedSide::Enrolled);
      for (const TPreparedTemplate& press : probe) {
        if (ReaderScore(prepared, press) - chances >= AThreshold) return true;
      }
    }
    return false;
  }

  // The enrolments a probe is scored against in identification; every other one is taken for a
  // stranger. A finger that matches firmly ranks first at the first look, so the best match is
  // that of a full search but for a few near the threshold (bench/matcher/gallery_identification).
  static std::vector<std::size_t> Shortlist(std::span<const TPreparedSamples* const> AEnrolled,
                                            const TPreparedSamples& AProbe) {
    std::vector<TEnrolmentSamples> enrolments;
    enrolments.reserve(AEnrolled.size());
    for (const TPreparedSamples* samples : AEnrolled) enrolments.emplace_back(*samples);
    return ShortlistEnrolments(enrolments, AProbe, kIdentificationShortlist);
  }
};
