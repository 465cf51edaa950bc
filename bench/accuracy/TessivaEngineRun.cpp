/*
 * Feeds a set's impressions to the engine one press at a time and collects what it returns.
 * TEngineDriver hooks the engine's events, lays each image through the caller's press function,
 * then runs the main-thread queue until OnFeatureInfo reports the press rated. OnEnroll or
 * OnCapture leaves the template in the driver. RunTessivaEngine drives one driver through each
 * finger's enrolment, its timed probe captures and an untimed second capture of its enrolment
 * presses, keeping ATemplates' per-finger vectors aligned by index.
 */
#include "TessivaEngineRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>
#include <stdexcept>

namespace {

using TClock = std::chrono::steady_clock;
// Far beyond one press (a few hundred ms); only a lost press takes this long.
constexpr std::chrono::seconds kPressLimit{60};

class TEngineDriver {
 public:
  TEngineDriver(TNqFPEngX& AEngine, TLoopMainThreadQueue& AQueue,
                const std::function<void(const TGreyImage&)>& APress)
      : FEngine(AEngine), FQueue(AQueue), FPress(APress) {
    // Every rated press counts, whatever its class; PressAndWait waits on this count because most
    // enrolment presses raise no OnEnroll.
    FEngine.OnFeatureInfo = [this](TNqFPEngX*, int32_t AQuality) {
      ++FPresses;
      if (AQuality != kGoodPress) ++FPoorPresses;
    };
    FEngine.OnEnroll = [this](TNqFPEngX*, bool AResult, const OleVariant& ATemplate) {
      Finish(AResult, ATemplate);
    };
    FEngine.OnCapture = [this](TNqFPEngX*, bool AResult, const OleVariant& ATemplate) {
      Finish(AResult, ATemplate);
    };
  }
  // The handlers capture this, so they must be cleared before the driver goes, or a later event
  // would reach a destroyed object.
  ~TEngineDriver() {
    FEngine.OnFeatureInfo = nullptr;
    FEngine.OnEnroll = nullptr;
    FEngine.OnCapture = nullptr;
  }
  TEngineDriver(const TEngineDriver&) = delete;
  TEngineDriver& operator=(const TEngineDriver&) = delete;

  // Presses are offered in order until OnEnroll arrives, and Presses counts those made, the ending
  // one included: if the engine skips a poor second press with ACountedPresses 3, it ends at press
  // 4 and Presses is 4.
  TTessivaEnrolment Enrol(int ACountedPresses, std::span<const TGreyImage* const> APresses) {
    FEngine.SetEnrollCount(ACountedPresses);
    FEngine.BeginEnroll();
    FDone = false;
    TTessivaEnrolment enrolment;
    for (const TGreyImage* image : APresses) {
      if (FDone) break;
      PressAndWait(*image);
      ++enrolment.Presses;
    }
    // Poor presses are not counted: the enrolment then waits for presses we do not make.
    if (!FDone) FEngine.CancelEnroll();
    // Finish empties the template when AResult is false, so a failed enrolment also gives none.
    if (FDone) enrolment.Template = FTemplate;
    return enrolment;
  }

  TTessivaTemplate Capture(const TGreyImage& AImage, std::vector<double>& AMilliseconds) {
    FEngine.BeginCapture();
    FDone = false;
    const TClock::time_point start = PressAndWait(AImage);
    // A rated capture press must end in OnCapture, even with AResult false, or the whole run
    // stops.
    if (!FDone)
      throw std::runtime_error("the engine rated a capture press without raising OnCapture");
    AMilliseconds.push_back(std::chrono::duration<double, std::milli>(FEventTime - start).count());
    return FTemplate;
  }

  int Presses() const { return FPresses; }
  int PoorPresses() const { return FPoorPresses; }

 private:
  void Finish(bool AResult, const OleVariant& ATemplate) {
    FEventTime = TClock::now();
    FDone = true;
    FTemplate = {};
    // Reset first, so a failed event never leaves the previous press's template behind.
    if (AResult) FTemplate = {ATemplate, DecodeTemplateSamples(ATemplate)};
  }

  // Waits until the engine has rated the press.
  TClock::time_point PressAndWait(const TGreyImage& AImage) {
    const int before = FPresses;
    const TClock::time_point start = TClock::now();
    FPress(AImage);
    if (!FQueue.RunUntil([&] { return FPresses > before; }, kPressLimit)) {
      throw std::runtime_error("the engine did not report a press in time");
    }
    return start;
  }

  static constexpr int32_t kGoodPress = 0;

  TNqFPEngX& FEngine;
  TLoopMainThreadQueue& FQueue;
  // Held by reference, so the caller's function must outlive the driver.
  const std::function<void(const TGreyImage&)>& FPress;
  int FPresses = 0;
  int FPoorPresses = 0;
  bool FDone = false;
  TClock::time_point FEventTime;
  TTessivaTemplate FTemplate;
};

}  // namespace

void RunTessivaEngine(TNqFPEngX& AEngine, TLoopMainThreadQueue& AQueue,
                      const TImpressionSet& AImpressions, int AFirstFinger, int AEndFinger,
                      const TTessivaProtocol& AProtocol,
                      const std::function<void(const TGreyImage&)>& APress,
                      TTessivaTemplates& ATemplates) {
  TEngineDriver driver(AEngine, AQueue, APress);
  int uncounted = 0, uncountedPoor = 0;
  for (int finger = AFirstFinger; finger < AEndFinger; ++finger) {
    std::vector<const TGreyImage*> presses;
    const int offered = std::min(AProtocol.MostEnrolPresses, AImpressions.Impressions());
    for (int i = 0; i < offered; ++i) presses.push_back(&AImpressions.Image(finger, i));
    const TTessivaEnrolment& enrolment =
        ATemplates.Enrolments.emplace_back(driver.Enrol(AProtocol.EnrolPresses, presses));
    // Enrolments keeps the template however many presses it took, while Enrolled keeps it only
    // within EnrolPresses: with 3, an enrolment ended at press 4 is stored empty here.
    ATemplates.Enrolled.push_back(enrolment.Presses <= AProtocol.EnrolPresses ? enrolment.Template
                                                                              : TTessivaTemplate{});
    // Added even without captures, so Probes and FirstPresses stay indexed like Enrolments.
    auto& probes = ATemplates.Probes.emplace_back();
    auto& firstPresses = ATemplates.FirstPresses.emplace_back();
    if (!AProtocol.Captures) continue;
    for (int i = AProtocol.EnrolPresses; i < AImpressions.Impressions(); ++i) {
      probes.push_back(
          driver.Capture(AImpressions.Image(finger, i), ATemplates.CaptureToEventMilliseconds));
    }
    // These presses were rated once already, as the enrolment took them.
    const int rated = driver.Presses(), ratedPoor = driver.PoorPresses();
    std::vector<double> untimed;
    for (int i = 0; i < std::min(AProtocol.EnrolPresses, AImpressions.Impressions()); ++i)
      firstPresses.push_back(driver.Capture(AImpressions.Image(finger, i), untimed));
    uncounted += driver.Presses() - rated;
    uncountedPoor += driver.PoorPresses() - ratedPoor;
  }
  // Added, not assigned, since ATemplates may already hold earlier engines' counts.
  ATemplates.Presses += driver.Presses() - uncounted;
  ATemplates.PoorPresses += driver.PoorPresses() - uncountedPoor;
  std::fprintf(stderr, "tessiva: %d fingers enrolled and probed\n", AEndFinger);
}
