/*
 * Times matching on the templates one engine made, in milliseconds. MeasureEngineSpeed first runs
 * 1:1 comparisons through the engine. If any template carries samples, it then runs
 * identifications both in an engine cache and in a vector of prepared templates, each filled in
 * turn from the same template list. Every timed call lands in TSamples as a wall and a processor
 * figure, and each set of samples is summarised at its own percentile.
 */
#include "EngineSpeed.h"

#include <optional>

#include "MinutiaeMatcher.h"
#include "PreparedTemplate.h"
#include "Stopwatch.h"

namespace {

// Probes timed per identification method; Probe spreads this many evenly over the template list.
constexpr int kIdentifications = 20;

struct TSamples {
  std::vector<double> Wall;
  std::vector<double> Processor;

  void Add(const TElapsed& AElapsed) {
    Wall.push_back(AElapsed.WallMicroseconds / 1000);
    Processor.push_back(AElapsed.ProcessorMicroseconds / 1000);
  }
  // Wall time gets a full summary; processor time keeps only its mean.
  TWorkTimings Summary(double APercentile) const {
    return {SummariseTimings(Wall, APercentile), SummariseTimings(Processor, APercentile).Mean};
  }
};

// Each enrolment with text is compared with its own probes and with the next finger's, wrapping so
// the last finger meets the first; with a single finger both passes use finger 0's own probes.
TSamples TimeComparisons(TNqFPEngX& AEngine, const TTessivaTemplates& ATemplates) {
  TSamples samples;
  const std::size_t fingers = ATemplates.Enrolled.size();
  for (std::size_t finger = 0; finger < fingers; ++finger) {
    if (ATemplates.Enrolled[finger].Text.empty()) continue;
    for (const std::size_t probed : {finger, (finger + 1) % fingers}) {
      for (const auto& probe : ATemplates.Probes[probed]) {
        if (probe.Text.empty()) continue;
        // A fresh copy is made per comparison, outside the timed work, so each call starts from
        // the same enrolled text even if the engine rewrites its argument and reports it through
        // changed.
        std::u16string enrolled = ATemplates.Enrolled[finger].Text;
        bool changed = false;
        samples.Add(TimeWork([&] { AEngine.VerFingerFromStr(enrolled, probe.Text, false, changed); }));
      }
    }
  }
  return samples;
}

// Only templates with samples are kept, enrolments first and then probes finger by finger, because
// the prepared path reads Samples while the engine path reads Text.
std::vector<const TTessivaTemplate*> AllTemplates(const TTessivaTemplates& ATemplates) {
  std::vector<const TTessivaTemplate*> all;
  for (const auto& enrolled : ATemplates.Enrolled) {
    if (enrolled.Samples) all.push_back(&enrolled);
  }
  for (const auto& finger : ATemplates.Probes) {
    for (const auto& probe : finger) {
      if (probe.Samples) all.push_back(&probe);
    }
  }
  return all;
}

// Probes spread over all the templates, each one the cache holds once or more.
const TTessivaTemplate& Probe(const std::vector<const TTessivaTemplate*>& AAll, int AIndex) {
  // Index i·size/20 is always below size, since i < 20. With 50 templates, i = 3 picks 150/20 = 7.
  // With fewer than 20 templates, some are probed more than once.
  return *AAll[static_cast<std::size_t>(AIndex) * AAll.size() / kIdentifications];
}

TSamples TimeIdentifications(TNqFPEngX& AEngine, const std::vector<const TTessivaTemplate*>& AAll, int ACacheSize) {
  // Cache id n holds template n % size. With 30 templates and a cache of 100, template 5 sits at
  // ids 5, 35, 65 and 95, so a cache at least as large as the list holds every probe.
  const int32_t cache = AEngine.CreateFPCacheDBEx();
  for (int id = 0; id < ACacheSize; ++id) {
    const std::u16string& text = AAll[static_cast<std::size_t>(id) % AAll.size()]->Text;
    AEngine.AddRegTemplateStrToFPCacheDBEx(cache, id, text, text);
  }
  TSamples samples;
  for (int i = 0; i < kIdentifications; ++i) {
    int32_t score = 0, compared = 0;
    samples.Add(TimeWork([&] { AEngine.IdentificationInFPCacheDB(cache, Probe(AAll, i).Text, score, compared); }));
  }
  AEngine.FreeFPCacheDB(cache);
  return samples;
}

// The matcher alone, one comparison per template: an enrolment by its first press.
TSamples TimePreparedIdentifications(const std::vector<const TTessivaTemplate*>& AAll, int ACacheSize) {
  std::vector<TPreparedTemplate> cache;
  // Every cached template is prepared from its first sample before timing starts; only the probe's
  // preparation is inside the timed work.
  for (int id = 0; id < ACacheSize; ++id) cache.emplace_back(AAll[static_cast<std::size_t>(id) % AAll.size()]->Samples->front());
  TSamples samples;
  for (int i = 0; i < kIdentifications; ++i) {
    samples.Add(TimeWork([&] {
      const TPreparedTemplate probe(Probe(AAll, i).Samples->front());
      // Starting at -1 makes an empty cache yield -1.
      int32_t best = -1;
      for (const auto& enrolled : cache) best = std::max(best, CompareMinutiae(enrolled, probe));
      return best;
    }));
  }
  return samples;
}

}  // namespace

TEngineSpeed MeasureEngineSpeed(TNqFPEngX& AEngine, const TTessivaTemplates& ATemplates, int ACacheSize) {
  TEngineSpeed speed;
  speed.CacheSize = ACacheSize;
  // Comparisons are timed even when no template has samples; they are summarised at p99,
  // identifications at p95.
  speed.Comparison = TimeComparisons(AEngine, ATemplates).Summary(99);
  const std::vector<const TTessivaTemplate*> all = AllTemplates(ATemplates);
  // Both identification methods index the list modulo its size, so an empty list leaves their
  // timings at their defaults.
  if (all.empty()) return speed;
  speed.Identification = TimeIdentifications(AEngine, all, ACacheSize).Summary(95);
  speed.PreparedIdentification = TimePreparedIdentifications(all, ACacheSize).Summary(95);
  return speed;
}
