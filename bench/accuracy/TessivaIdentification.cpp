/*
 * Measures 1:N identification through the engine's own cache. TEngineCache owns one cache handle
 * for its lifetime, adds templates under integer ids and asks for a probe's best id and score.
 * IdentifyInGalleries builds a fresh cache per finger from that finger's gallery, keyed by finger
 * index, and checks that each probe returns its own index. IdentifyStrangers builds one cache from
 * every set's enrolments plus extra texts, then identifies stranger fingers' presses, none of
 * which has an enrolment in it, and the own fingers' later probes.
 */
#include "TessivaIdentification.h"

#include <algorithm>

#include "IdentificationGallery.h"
#include "MatchDecision.h"
#include "Stopwatch.h"
#include "StrangerGallery.h"

namespace {

// Compared with the engine's returned id as no answer, and stored as the id of a finger left out
// of the cache.
constexpr int32_t kNotFound = -1;

// A cache of the engine's, freed when it goes.
class TEngineCache {
 public:
  explicit TEngineCache(TNqFPEngX& AEngine)
      : FEngine(AEngine), FHandle(AEngine.CreateFPCacheDBEx()) {}
  // Freed with the object, so each finger's cache in IdentifyInGalleries lives one loop iteration.
  ~TEngineCache() { FEngine.FreeFPCacheDB(FHandle); }
  TEngineCache(const TEngineCache&) = delete;
  TEngineCache& operator=(const TEngineCache&) = delete;

  void Add(int AFinger, const TTessivaTemplate& ATemplate) {
    // An empty text is never added, so a finger the engine did not enrol cannot be answered.
    if (!ATemplate.Text.empty())
      FEngine.AddRegTemplateStrToFPCacheDBEx(FHandle, AFinger, ATemplate.Text, ATemplate.Text);
  }
  struct TFound {
    int32_t Id = kNotFound;
    int32_t Score = 0;  // the best, identified or not
  };
  TFound Identify(const TTessivaTemplate& AProbe) {
    TFound found;
    // Written by the call and never read.
    int32_t compared = 0;
    found.Id = FEngine.IdentificationInFPCacheDB(FHandle, AProbe.Text, found.Score, compared);
    return found;
  }

 private:
  TNqFPEngX& FEngine;
  const int32_t FHandle;
};

}  // namespace

std::vector<TTessivaIdentification> IdentifyInGalleries(TNqFPEngX& AEngine,
                                                        const TTessivaTemplates& ATemplates,
                                                        int AGallerySize, uint32_t AGallerySeed) {
  std::vector<TTessivaIdentification> result;
  const int fingers = static_cast<int>(ATemplates.Enrolled.size());
  for (int finger = 0; finger < fingers; ++finger) {
    TEngineCache cache(AEngine);
    // Ids are finger indices, so a correct answer equals finger.
    for (const int member : IdentificationGallery(finger, 0, fingers, AGallerySize, AGallerySeed)) {
      cache.Add(member, ATemplates.Enrolled[static_cast<std::size_t>(member)]);
    }
    for (const TTessivaTemplate& probe : ATemplates.Probes[static_cast<std::size_t>(finger)]) {
      TTessivaIdentification& identification =
          result.emplace_back(TTessivaIdentification{finger, false, false, 0});
      if (probe.Text.empty()) continue;
      identification.Tried = true;
      int32_t found = kNotFound;
      identification.Milliseconds =
          TimeWork([&] { found = cache.Identify(probe).Id; }).WallMicroseconds / 1000;
      // Another finger's id and kNotFound both leave Correct false.
      identification.Correct = found == finger;
    }
  }
  return result;
}

TStrangerCheck IdentifyStrangers(TNqFPEngX& AEngine,
                                 std::span<const TTessivaTemplates* const> ASets,
                                 int AOwnFirstProbe, std::span<const std::u16string> AMore) {
  TStrangerCheck result;
  TEngineCache cache(AEngine);
  // Ids in the cache's order of adding; each set's enrolled fingers, the own probes' answer.
  int32_t next = 0;
  std::vector<std::vector<int32_t>> ids(ASets.size());
  for (std::size_t set = 0; set < ASets.size(); ++set) {
    const auto& enrolments = ASets[set]->Enrolments;
    for (int finger = 0; finger < FirstStranger(static_cast<int>(enrolments.size())); ++finger) {
      const TTessivaTemplate& enrolled = enrolments[static_cast<std::size_t>(finger)].Template;
      ids[set].push_back(enrolled.Text.empty() ? kNotFound : next);
      if (enrolled.Text.empty()) continue;
      cache.Add(next++, enrolled);
      ++result.EnrolledFingers;
    }
  }
  // Extra texts take ids no own probe expects, so an own probe answered as one of them is not
  // counted identified.
  for (const std::u16string& text : AMore) cache.Add(next++, TTessivaTemplate{text, std::nullopt});
  result.GallerySize = next;
  // Recorded for the report only; Identify does not pass it to the engine.
  result.Threshold = IdentificationThreshold(static_cast<std::size_t>(next));
  std::vector<double> milliseconds;
  const auto identify = [&](const TTessivaTemplate& AProbe) {
    TEngineCache::TFound found;
    milliseconds.push_back(TimeWork([&] { found = cache.Identify(AProbe); }).WallMicroseconds /
                           1000);
    return found;
  };
  for (std::size_t set = 0; set < ASets.size(); ++set) {
    const TTessivaTemplates& templates = *ASets[set];
    for (std::size_t finger = 0; finger < templates.Probes.size(); ++finger) {
      const auto& probes = templates.Probes[finger];
      if (finger < ids[set].size()) {
        for (std::size_t i = static_cast<std::size_t>(AOwnFirstProbe); i < probes.size(); ++i) {
          ++result.OwnProbes;
          // Such probes still count in OwnProbes but can never be identified.
          if (probes[i].Text.empty() || ids[set][finger] == kNotFound) continue;
          result.OwnIdentified += identify(probes[i]).Id == ids[set][finger] ? 1 : 0;
        }
        continue;
      }
      ++result.StrangerFingers;
      bool identified = false;
      // Enrolment presses and probes alike, since no enrolment of a stranger is in the gallery.
      for (const auto* presses : {&templates.FirstPresses[finger], &probes}) {
        for (const TTessivaTemplate& probe : *presses) {
          if (probe.Text.empty()) continue;
          ++result.Probes;
          const TEngineCache::TFound found = identify(probe);
          // Score is the best whether or not an id came back, so this shows how near strangers
          // came to the threshold.
          result.HighestScore = std::max(result.HighestScore, found.Score);
          if (found.Id != kNotFound) {
            ++result.ProbesIdentified;
            identified = true;
          }
        }
      }
      // A finger counts once, however many of its presses were answered.
      result.StrangersIdentified += identified ? 1 : 0;
    }
  }
  result.Milliseconds = SummariseTimings(milliseconds, 95);
  return result;
}
