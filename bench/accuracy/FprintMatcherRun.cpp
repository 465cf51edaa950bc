/*
 * Runs libfprint's matcher through a virtual reader over sets of presses. TFprintRun enrols every
 * finger first, then takes each later press as a probe: it verifies the probe against its own
 * print, then identifies it in its gallery, pressing again on the rest after each match.
 * RunFprintStrangers pools the fingers before FirstStranger from all sets into one gallery. It
 * identifies every stranger press there, and each own probe in a shuffled order. FprintRates turns
 * recorded pairs into counts and shares over a finger range. Both runs fetch their reader through
 * TRenewedReader, which swaps in a new one once the old has been busy longer than
 * kSecondsPerReader.
 */
#include "FprintMatcherRun.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <span>

#include "FprintVirtualReader.h"
#include "GoalCounts.h"
#include "IdentificationGallery.h"
#include "StrangerGallery.h"

namespace {

// Well within the few minutes after which libfprint's heat model stops a reader.
constexpr double kSecondsPerReader = 45;

// A reader used for a while is replaced by a new one (a new context, the same socket): the heat
// libfprint models for real sensors would otherwise stop a benchmark of its matcher. Prints stay
// valid, being of the same driver and device.
class TRenewedReader {
 public:
  explicit TRenewedReader(const std::string& ASocketPath) : FSocketPath(ASocketPath) {
    // Held in an optional so the old reader can be destroyed before its successor is built on the
    // same path.
    FReader.emplace(FSocketPath);
  }
  // Whether it was replaced.
  bool Renew() {
    // Checked before each operation, so a reader may end up busy past the limit by the length of
    // one operation.
    if (FReader->SecondsInUse() <= kSecondsPerReader) return false;
    FReader.reset();
    std::error_code ignored;
    // Whatever is left at the socket path is removed before the new reader is made there; a
    // failure, such as no file, is ignored.
    std::filesystem::remove(FSocketPath, ignored);
    FReader.emplace(FSocketPath);
    return true;
  }
  TFprintVirtualReader& Get() { return *FReader; }

 private:
  const std::string FSocketPath;
  std::optional<TFprintVirtualReader> FReader;
};

class TFprintRun {
 public:
  TFprintRun(const TImpressionSet& AImpressions, int AEnrolPresses, int AGallerySize,
             uint32_t AGallerySeed, const std::string& ASocketPath)
      : FImpressions(AImpressions), FGallerySeed(AGallerySeed), FReader(ASocketPath) {
    FResult.Fingers = AImpressions.Fingers();
    // A gallery cannot hold more fingers than the set has.
    FResult.GallerySize = std::min(AGallerySize, FResult.Fingers);
    FResult.EnrolPresses = AEnrolPresses > 0 ? AEnrolPresses : FReader.Get().EnrolPresses();
    // At least one probe per finger must remain: with 5 enrolment presses, 6 impressions are
    // needed.
    if (FResult.EnrolPresses >= AImpressions.Impressions()) {
      throw EFprintReader("libfprint enrols with " + std::to_string(FResult.EnrolPresses) +
                          " presses: more impressions per finger are needed");
    }
  }

  TFprintAccuracy Run() {
    // Every finger is enrolled before any probing, so galleries can hold fingers that come later
    // in the set.
    for (int finger = 0; finger < FResult.Fingers; ++finger) Enrol(finger);
    for (int finger = 0; finger < FResult.Fingers; ++finger) {
      for (int probe = FResult.EnrolPresses; probe < FImpressions.Impressions(); ++probe)
        Probe(finger, probe);
      if ((finger + 1) % 10 == 0) {
        std::fprintf(stderr, "libfprint (%d presses): %d fingers probed\n", FResult.EnrolPresses,
                     finger + 1);
      }
    }
    return FResult;
  }

 private:
  // The first EnrolPresses presses, in turn until the reader has had as many as it asks for.
  void Enrol(int AFinger) {
    std::vector<const TGreyImage*> presses;
    for (int i = 0; i < Reader().EnrolPresses(); ++i) {
      // The reader's count of presses is filled by cycling through the chosen presses. With the
      // reader asking for 5 and EnrolPresses = 2, presses 0, 1, 0, 1, 0 are sent.
      presses.push_back(&FImpressions.Image(AFinger, i % FResult.EnrolPresses));
    }
    FResult.Presses += static_cast<int>(presses.size());
    std::string error;
    // A failed enrolment still pushes a null print, keeping FEnrolled and Enrolled indexed by
    // finger.
    FEnrolled.push_back(Reader().Enrol(presses, error));
    FResult.Enrolled.push_back(FEnrolled.back() != nullptr);
    if (!FEnrolled.back()) {
      std::fprintf(stderr, "libfprint: finger %u not enrolled: %s\n",
                   FImpressions.FingerNumber(AFinger), error.c_str());
    }
  }

  void Probe(int AFinger, int AProbe) {
    const TGreyImage& image = FImpressions.Image(AFinger, AProbe);
    FpPrint* own = FEnrolled[static_cast<std::size_t>(AFinger)].get();
    bool matched = false;
    if (own != nullptr) {
      const TFprintMatch verified = Press([&] { return Reader().Verify(own, image); });
      if (!verified.Scanned) {
        ++FResult.FailedScans;
        std::fprintf(stderr, "libfprint: a press of finger %u made no print: %s\n",
                     FImpressions.FingerNumber(AFinger), verified.Error.c_str());
      }
      // Verify reports 0 for a match; a press with no print counts as a non-match, and its time is
      // still recorded.
      matched = verified.Matched == 0;
      FResult.VerifyMilliseconds.push_back(verified.Milliseconds);
    }
    // A genuine pair is recorded even for a finger without a print, as a non-match.
    FResult.Genuine.push_back({AFinger, AFinger, matched});
    Identify(AFinger, AProbe, image);
  }

  // The enrolled prints of the probe's gallery, in its order, with their fingers.
  std::vector<std::pair<int, FpPrint*>> GalleryFor(int AFinger, int AProbe) const {
    std::vector<std::pair<int, FpPrint*>> gallery;
    for (const int finger : IdentificationGallery(AFinger, AProbe, FResult.Fingers,
                                                  FResult.GallerySize, FGallerySeed)) {
      // Fingers whose enrolment failed are left out, so positions in this gallery can differ from
      // those IdentificationGallery gave.
      if (const auto& print = FEnrolled[static_cast<std::size_t>(finger)])
        gallery.emplace_back(finger, print.get());
    }
    return gallery;
  }

  void Identify(int AFinger, int AProbe, const TGreyImage& AImage) {
    const auto gallery = GalleryFor(AFinger, AProbe);
    std::vector<FpPrint*> prints;
    for (const auto& entry : gallery) prints.push_back(entry.second);
    TFprintIdentification& identification =
        FResult.Identifications.emplace_back(TFprintIdentification{AFinger, false});
    // Each press searches the gallery from start onward, and Matched is relative to that tail.
    // Take probe finger 5 with gallery fingers 3, 7, 5, 9, 2. The first press matches 7: 3 is
    // recorded as a non-match and 7 as a false match, and start becomes 2. The second press
    // matches 5 itself, but Correct stays false because start is not 0. The third press finds
    // nothing in 9 and 2, and both are recorded as non-matches.
    for (std::size_t start = 0; start < prints.size();) {
      const TFprintMatch found =
          Press([&] { return Reader().Identify(std::span(prints).subspan(start), AImage); });
      // Only the first press is timed, since it alone covers the whole gallery.
      if (start == 0) FResult.IdentifyMilliseconds.push_back(found.Milliseconds);
      // A press that made no print ends the identification, leaving the remaining pairs unrecorded
      // and Correct false.
      if (!found.Scanned) return;
      const std::size_t matched =
          found.Matched < 0 ? prints.size() : start + static_cast<std::size_t>(found.Matched);
      // Every print before the first match did not match; the probe's own finger is skipped by
      // AddImpostor.
      for (std::size_t i = start; i < matched; ++i) AddImpostor(AFinger, gallery[i].first, false);
      if (matched == prints.size()) return;
      if (gallery[matched].first == AFinger) {
        identification.Correct = start == 0;
      } else {
        AddImpostor(AFinger, gallery[matched].first, true);
      }
      // Pressed again on the prints after it, so that every impostor pair of the gallery counts
      // wherever the own print lies.
      start = matched + 1;
    }
  }

  void AddImpostor(int AProbeFinger, int AEnrolledFinger, bool AMatched) {
    if (AEnrolledFinger != AProbeFinger)
      FResult.Impostor.push_back({AProbeFinger, AEnrolledFinger, AMatched});
  }

  TFprintVirtualReader& Reader() {
    // Each access may renew the reader, and every renewal is counted.
    if (FReader.Renew()) ++FResult.ReaderRenewals;
    return FReader.Get();
  }

  template <class TMatch>
  TFprintMatch Press(TMatch AMatch) {
    // Counts every verification and identification press; enrolment presses are added separately
    // in Enrol.
    ++FResult.Presses;
    return AMatch();
  }

  const TImpressionSet& FImpressions;
  const uint32_t FGallerySeed;
  TRenewedReader FReader;
  std::vector<TGObjectPtr<FpPrint>> FEnrolled;
  TFprintAccuracy FResult;
};

}  // namespace

TFprintAccuracy RunFprintMatcher(const TImpressionSet& AImpressions, int AEnrolPresses,
                                 int AGallerySize, uint32_t AGallerySeed,
                                 const std::string& ASocketPath) {
  return TFprintRun(AImpressions, AEnrolPresses, AGallerySize, AGallerySeed, ASocketPath).Run();
}

TFprintStrangers RunFprintStrangers(std::span<const TImpressionSet* const> ASets,
                                    uint32_t AGallerySeed, const std::string& ASocketPath) {
  TFprintStrangers result;
  TRenewedReader reader(ASocketPath);
  const auto use = [&]() -> TFprintVirtualReader& {
    if (reader.Renew()) ++result.ReaderRenewals;
    return reader.Get();
  };
  // The enrolment press count is read once, from the first reader, for every set.
  const int enrolPresses = reader.Get().EnrolPresses();
  std::vector<TGObjectPtr<FpPrint>> enrolled;
  std::vector<std::pair<std::size_t, int>> owners;  // set, finger
  for (std::size_t set = 0; set < ASets.size(); ++set) {
    const TImpressionSet& images = *ASets[set];
    if (enrolPresses >= images.Impressions())
      throw EFprintReader("libfprint enrols with more presses than a set has");
    // Failed enrolments are counted and skipped, so owners stays parallel to enrolled and to the
    // gallery.
    for (int finger = 0; finger < FirstStranger(images.Fingers()); ++finger) {
      std::vector<const TGreyImage*> presses;
      for (int i = 0; i < enrolPresses; ++i) presses.push_back(&images.Image(finger, i));
      std::string error;
      TGObjectPtr<FpPrint> print = use().Enrol(presses, error);
      if (!print) {
        ++result.FailedEnrolments;
        continue;
      }
      enrolled.push_back(std::move(print));
      owners.emplace_back(set, finger);
    }
  }
  result.EnrolledFingers = static_cast<int>(enrolled.size());
  // With no print enrolled, nothing can be identified, and only the enrolment counts are returned.
  if (enrolled.empty()) return result;
  std::vector<FpPrint*> gallery;
  for (const auto& print : enrolled) gallery.push_back(print.get());
  for (std::size_t set = 0; set < ASets.size(); ++set) {
    const TImpressionSet& images = *ASets[set];
    for (int finger = 0; finger < images.Fingers(); ++finger) {
      const bool stranger = finger >= FirstStranger(images.Fingers());
      result.StrangerFingers += stranger ? 1 : 0;
      bool identified = false;
      // Strangers use every press; enrolled fingers only use those after their enrolment presses.
      for (int press = stranger ? 0 : enrolPresses; press < images.Impressions(); ++press) {
        const TGreyImage& image = images.Image(finger, press);
        if (stranger) {
          const TFprintMatch found = use().Identify(gallery, image);
          // A stranger press the reader made no print of is not counted as a probe.
          if (!found.Scanned) continue;
          ++result.Probes;
          result.ProbesIdentified += found.Matched >= 0 ? 1 : 0;
          identified = identified || found.Matched >= 0;
          continue;
        }
        std::vector<std::size_t> order(gallery.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        // The order is drawn from the seed, set, finger and press, so each own probe gets its own
        // repeatable order.
        std::seed_seq seed{AGallerySeed, static_cast<uint32_t>(set), static_cast<uint32_t>(finger),
                           static_cast<uint32_t>(press)};
        std::mt19937 random(seed);
        std::shuffle(order.begin(), order.end(), random);
        std::vector<FpPrint*> shuffled;
        for (const std::size_t i : order) shuffled.push_back(gallery[i]);
        ++result.OwnProbes;
        const TFprintMatch found = use().Identify(shuffled, image);
        // Matched indexes the shuffled list; order maps it back to the gallery position, whose
        // owner must be this set and finger.
        if (found.Matched >= 0 &&
            owners[order[static_cast<std::size_t>(found.Matched)]] == std::pair(set, finger))
          ++result.OwnIdentified;
      }
      result.StrangersIdentified += identified ? 1 : 0;
    }
  }
  return result;
}

TFprintRates FprintRates(const TFprintAccuracy& AAccuracy, const TFingerRange& ARange) {
  TFprintRates rates;
  for (const TFprintPair& pair : AAccuracy.Genuine) {
    if (!ARange.Contains(pair.ProbeFinger)) continue;
    ++rates.Genuine;
    rates.FalseNonMatches += pair.Matched ? 0 : 1;
  }
  for (const TFprintPair& pair : AAccuracy.Impostor) {
    // An impostor pair counts only when both its fingers lie in the range; a genuine pair needs
    // only its probe finger there.
    if (!ARange.Contains(pair.ProbeFinger) || !ARange.Contains(pair.EnrolledFinger)) continue;
    ++rates.Impostor;
    rates.FalseMatches += pair.Matched ? 1 : 0;
  }
  for (const TFprintIdentification& identification : AAccuracy.Identifications) {
    if (!ARange.Contains(identification.Finger)) continue;
    ++rates.Identifications;
    rates.Identified += identification.Correct ? 1 : 0;
  }
  // Failed enrolments are counted per finger in [First, End), whether or not it has probes.
  for (int finger = ARange.First; finger < ARange.End; ++finger) {
    rates.FailedEnrolments += AAccuracy.Enrolled[static_cast<std::size_t>(finger)] ? 0 : 1;
  }
  rates.FalseNonMatchRate = TMatcherCounts::Share(rates.FalseNonMatches, rates.Genuine);
  rates.FalseMatchRate = TMatcherCounts::Share(rates.FalseMatches, rates.Impostor);
  rates.IdentificationRate = TMatcherCounts::Share(rates.Identified, rates.Identifications);
  return rates;
}
