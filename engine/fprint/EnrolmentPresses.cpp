#include "EnrolmentPresses.h"

#include <algorithm>

#include "MatchDecision.h"
#include "ReaderScore.h"

namespace {

constexpr int32_t kQualityClassGood = 0;
constexpr int32_t kQualityClassPoor = 1;

}  // namespace

TEnrolmentPresses::TStep TEnrolmentPresses::Add(const TAnalysedPress& APress) {
  if (APress.QualityClass == kQualityClassPoor || !APress.Template || FFinished || Remaining() <= 0)
    return TStep::NotCounted;
  const std::size_t added = FPresses.size();
  const bool good = APress.QualityClass == kQualityClassGood;
  const bool firstGood = good && (FPresses.empty() || !FPresses[FAnchor].Good);
  // Agreement is measured around the anchor this press will have: a first good press is its own
  // anchor, and what the suspicious presses before it agreed on is no mix-up of its finger.
  const bool agreed = !firstGood && CountedIndices().size() >= 2;
  FPresses.push_back({*APress.Template, good, added});
  bool linked = false;
  for (std::size_t earlier = 0; earlier < added; ++earlier) {
    if (SameFingerPresses(ReaderScore(FPresses[earlier].Template, FPresses[added].Template))) {
      Join(earlier, added);
      linked = true;
    }
  }
  if (firstGood) FAnchor = added;
  // Until a good press anchors the enrolment, a press that matches nothing proves no mix-up.
  const bool anchored = FPresses[FAnchor].Good;
  if (anchored && ((!linked && added > 0 && agreed) || Strays())) {
    FFinished = true;
    return TStep::Failed;
  }
  if (Remaining() <= 0) {
    FFinished = true;
    return TStep::Finished;
  }
  return FPresses[added].Group == FPresses[FAnchor].Group ? TStep::Counted : TStep::NotCounted;
}

std::vector<TMinutiaeTemplate> TEnrolmentPresses::Counted() const {
  std::vector<TMinutiaeTemplate> counted;
  for (std::size_t index : CountedIndices()) {
    if (counted.size() == static_cast<std::size_t>(std::max(FCount, 0))) break;
    counted.push_back(FPresses[index].Template);
  }
  return counted;
}

std::vector<std::size_t> TEnrolmentPresses::CountedIndices() const {
  std::vector<std::size_t> counted;
  if (FPresses.empty()) return counted;
  for (std::size_t i = 0; i < FPresses.size(); ++i) {
    if (FPresses[i].Group == FPresses[FAnchor].Group) counted.push_back(i);
  }
  return counted;
}

void TEnrolmentPresses::Join(std::size_t AFrom, std::size_t ATo) {
  const std::size_t from = FPresses[AFrom].Group, to = FPresses[ATo].Group;
  for (TPress& press : FPresses) {
    if (press.Group == to) press.Group = from;
  }
}

// More than one usable press since the anchor that no chain joins to it.
bool TEnrolmentPresses::Strays() const {
  std::size_t strays = 0;
  for (std::size_t i = FAnchor + 1; i < FPresses.size(); ++i)
    strays += FPresses[i].Group != FPresses[FAnchor].Group;
  return strays > 1;
}
