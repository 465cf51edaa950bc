/*
 * Turns a synthetic master's ridge field into a bit image of ridge pixels inside the finger's
 * shape, thins it to one-pixel lines, then counts endings and forks by crossing number at skeleton
 * points far enough inside the outline. Around gives both stages the eight neighbour values, their
 * sum and their 0-to-1 steps. The bit image keeps its border row and column at 0, and both stages
 * scan only interior pixels, so Around never reads outside the image.
 */
#include "SkeletonMinutiae.h"

#include <cstdint>

namespace {

using TBits = std::vector<uint8_t>;

// Neighbours clockwise from north, as the thinning and the crossing number want them.
constexpr int kDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kDy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

struct TNeighbours {
  int Value[8];
  int Count = 0;
  int Transitions = 0;  // 0 -> 1 steps going round once
};

TNeighbours Around(const TBits& ABits, int AWidth, int AX, int AY) {
  TNeighbours n;
  for (int i = 0; i < 8; ++i) {
    // AX and AY must not lie on the border, or a neighbour index leaves the image; every caller
    // loops from 1 to size - 2.
    n.Value[i] = ABits[static_cast<size_t>(AY + kDy[i]) * AWidth + AX + kDx[i]];
    n.Count += n.Value[i];
  }
  // The step from the last neighbour back to the first is counted too, so a full circle of ones or
  // zeros gives 0.
  for (int i = 0; i < 8; ++i) n.Transitions += n.Value[i] == 0 && n.Value[(i + 1) % 8] == 1;
  return n;
}

// Zhang-Suen thinning; the border row and column stay 0.
void Thin(TBits& ABits, int AWidth, int AHeight) {
  bool changed = true;
  std::vector<size_t> remove;
  while (changed) {
    changed = false;
    for (int pass = 0; pass < 2; ++pass) {
      remove.clear();
      for (int y = 1; y < AHeight - 1; ++y) {
        for (int x = 1; x < AWidth - 1; ++x) {
          if (!ABits[static_cast<size_t>(y) * AWidth + x]) continue;
          const TNeighbours n = Around(ABits, AWidth, x, y);
          const int* p = n.Value;  // p[0] north, p[2] east, p[4] south, p[6] west
          // A count of 1 keeps line ends and a count of 7 or 8 keeps inner points. Exactly one
          // 0-to-1 step means the set neighbours form one run, so removing the pixel cannot split
          // a line.
          if (n.Count < 2 || n.Count > 6 || n.Transitions != 1) continue;
          const bool first = p[0] * p[2] * p[4] == 0 && p[2] * p[4] * p[6] == 0;
          const bool second = p[0] * p[2] * p[6] == 0 && p[0] * p[4] * p[6] == 0;
          // Removals are gathered and applied after the scan, so every test in a pass sees the
          // image as it stood when the pass began.
          if (pass == 0 ? first : second) remove.push_back(static_cast<size_t>(y) * AWidth + x);
        }
      }
      for (const size_t i : remove) ABits[i] = 0;
      changed = changed || !remove.empty();
    }
  }
}

}  // namespace

TSkeletonMinutiae CountSkeletonMinutiae(const TSyntheticMaster& AMaster, double AMargin) {
  const TFloatField& ridges = AMaster.Ridges();
  const int width = ridges.Width;
  const int height = ridges.Height;
  TBits bits(static_cast<size_t>(width) * height, 0);
  for (int y = 1; y < height - 1; ++y) {
    for (int x = 1; x < width - 1; ++x) {
      // Only the interior is filled, which keeps the border at 0 as Thin and Around need.
      bits[static_cast<size_t>(y) * width + x] = AMaster.Shape().Inside(x, y) > 0 && ridges.At(x, y) > 0;
    }
  }
  Thin(bits, width, height);
  TSkeletonMinutiae minutiae;
  for (int y = 1; y < height - 1; ++y) {
    for (int x = 1; x < width - 1; ++x) {
      if (!bits[static_cast<size_t>(y) * width + x] || AMaster.Shape().Inside(x, y) < AMargin) continue;
      const TNeighbours n = Around(bits, width, x, y);
      int crossings = 0;
      // Counts every change going round, twice the number of separate branches. A lone neighbour
      // to the north changes at 0-1 and 7-0, giving 2, an ending. Three separated branches give 6,
      // a fork.
      for (int i = 0; i < 8; ++i) crossings += n.Value[i] != n.Value[(i + 1) % 8];
      if (crossings == 2) ++minutiae.Endings;
      if (crossings == 6) ++minutiae.Bifurcations;
    }
  }
  return minutiae;
}
