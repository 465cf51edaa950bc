/*
 * Computes the matcher's evidence weight for every ordered pair of two different presses across
 * all sets, using up to eight threads. Presses are first flattened into one list that records each
 * press's set and finger. Each thread takes every threads-th row, where a row is one press
 * enrolled against all the others. The output order therefore depends only on the press order.
 */
#include "PressPairWeights.h"

#include <algorithm>
#include <thread>

#include "MatchEvidence.h"
#include "MinutiaeAlignment.h"

namespace {

struct TPressRef {
  int Set;
  int Finger;
  const TPreparedTemplate* Press;
};

// What CompareMinutiae scores, before the score mapping.
double WeighPair(const TPreparedTemplate& AEnrolled, const TPreparedTemplate& AProbe) {
  return WeighMatchEvidence(
      MeasureMatchEvidence(AEnrolled, AProbe, AlignMinutiae(AEnrolled, AProbe)));
}

}  // namespace

std::vector<TPressPairWeight> WeighPressPairs(const std::vector<TCalibrationSet>& ASets) {
  std::vector<TPressRef> presses;
  for (std::size_t set = 0; set < ASets.size(); ++set) {
    for (std::size_t press = 0; press < ASets[set].Presses.size(); ++press) {
      presses.push_back(
          {static_cast<int>(set), ASets[set].Fingers[press], &ASets[set].Presses[press]});
    }
  }
  const std::size_t count = presses.size();
  // A single press or none makes no pair, and count - 1 below would then be zero.
  if (count < 2) return {};
  // Row r (enrolled press r against every other) fills its own slots: threads share nothing
  // they write.
  std::vector<TPressPairWeight> pairs(count * (count - 1));
  const auto weighRows = [&](std::size_t AFirst, std::size_t AStride) {
    for (std::size_t row = AFirst; row < count; row += AStride) {
      // Row r starts at slot r * (count - 1): with 4 presses, row 2 fills slots 6 to 8, one for
      // each column but 2.
      std::size_t slot = row * (count - 1);
      for (std::size_t column = 0; column < count; ++column) {
        if (column == row) continue;
        const TPressRef& enrolled = presses[row];
        const TPressRef& probe = presses[column];
        pairs[slot++] = {enrolled.Set, probe.Set,
                         enrolled.Set == probe.Set && enrolled.Finger == probe.Finger,
                         WeighPair(*enrolled.Press, *probe.Press)};
      }
    }
  };
  // hardware_concurrency may report 0; the clamp keeps at least one thread, the caller's own.
  const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  {
    // The jthreads join when this block ends, so every row is written before pairs is returned.
    std::vector<std::jthread> workers;
    for (std::size_t first = 1; first < threads; ++first)
      workers.emplace_back(weighRows, first, threads);
    weighRows(0, threads);
  }
  return pairs;
}
