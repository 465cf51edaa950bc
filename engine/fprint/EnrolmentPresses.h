#pragma once

#include <cstdint>
#include <vector>

#include "MinutiaeTemplate.h"
#include "PressAnalysis.h"

// The presses of one enrolment and the rule that counts them. Presses of one real finger do not
// all match each other (it lands shifted, turned, pressed harder), so the presses that match are
// linked, and a press counts when a chain of links joins it to the first good press (the
// anchor): a press that matches none of the earlier ones may still be joined by a later press
// that matches both.
//
// A usable press (good or suspicious) that nothing joins to the anchor is the other finger's, or
// an odd press of the right one. One such press is passed over; a second one fails the
// enrolment, as does one that arrives once two presses agree on the finger, or two presses that
// agree on a finger other than the anchor's. Suspicious presses before the first good one are no
// firm ground for any of that: a smudged or sliver-like press often matches nothing, not even
// its own finger. Until a good press comes, the first press stands in for the anchor, and
// nothing fails the enrolment; the first good press then starts afresh as the anchor, whatever
// the presses before it agreed on, so that the outcome does not depend on their order. Poor
// presses never count.
class TEnrolmentPresses {
 public:
  enum class TStep { NotCounted, Counted, Finished, Failed };

  // ACount presses to count; two presses are linked when the later one, scored against the
  // earlier one, passes the same-finger check (SameFingerPresses).
  explicit TEnrolmentPresses(int32_t ACount) : FCount(ACount) {}

  TStep Add(const TAnalysedPress& APress);
  // Presses still to count.
  int32_t Remaining() const { return FCount - static_cast<int32_t>(CountedIndices().size()); }
  // The counted presses in the order they were made; once finished, ACount of them.
  std::vector<TMinutiaeTemplate> Counted() const;

 private:
  struct TPress {
    TMinutiaeTemplate Template;
    bool Good = false;
    std::size_t Group = 0;  // presses joined by links share one
  };

  std::vector<std::size_t> CountedIndices() const;
  void Join(std::size_t AFrom, std::size_t ATo);
  bool Strays() const;

  int32_t FCount;
  std::vector<TPress> FPresses;
  std::size_t FAnchor = 0;
  bool FFinished = false;  // or failed
};
