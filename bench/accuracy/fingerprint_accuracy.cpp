// fingerprint_accuracy: accuracy and speed of the image-reader engine against libfprint's own
// matcher, on generated fingers and on folders of real presses, all pressed on libfprint's
// virtual image reader. Our side runs the real engine through its control interface (its
// minutiae come from libfprint's NBIS) and scores every enrolment-probe pair offline;
// libfprint's side enrols, verifies and identifies through libfprint's public API, once as it
// enrols and once with our enrolment presses. Prints one table and one JSON line per set, then
// a summary of every set and of the real ones pooled, with the stranger experiments over all
// real sets (a gallery of their enrolments, and one grown to --stranger-gallery with generated
// fingers); progress goes to stderr.
//   fingerprint_accuracy [--fingers N] [--impressions M] [--first-finger SEED] [--images DIR]
//                        [--cache-size K] [--set DIR]... [--report-fingers FIRST-LAST]
//                        [--gallery-seed S] [--stranger-gallery G]
// --fingers 0 leaves the generated set out; --set takes a folder of F_K.pgm presses;
// --stranger-gallery 0 leaves the large stranger gallery out.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AccuracyReport.h"
#include "FprintFPEngX.h"
#include "ImpressionFolder.h"
#include "ImpressionSet.h"
#include "MinutiaeTemplate.h"
#include "SocketFolder.h"
#include "StrangerGallery.h"
#include "SummaryReport.h"
#include "TessivaEngineRun.h"
#include "VirtualImageDevice.h"

namespace {

constexpr int kThreshold = 10;
constexpr TTessivaProtocol kProtocol{.EnrolPresses = 3, .MostEnrolPresses = 5};
constexpr int kFingersPerEngine = 20;
// 35 impostors a probe: with 3 probes a finger, over 10,000 impostor pairs for libfprint.
constexpr int kGallerySize = 36;
// Where the score scale was set: generated seeds 101..253 and real fingers 1..5 of each set.
constexpr uint32_t kCalibrationFirstSeed = 101;
constexpr uint32_t kCalibrationLastSeed = 253;
constexpr int kCalibrationRealFingers = 5;
// The enrolled fingers' probes that no enrolment within MostEnrolPresses took: presses 6-8.
constexpr int kOwnFirstProbe = kProtocol.MostEnrolPresses - kProtocol.EnrolPresses;
// The large stranger gallery's generated fingers: seeds far from the bench's generated set and
// from the calibration's. A few spare fingers stand in for enrolments that fail.
constexpr uint32_t kStrangerGalleryFirstSeed = 5001;
constexpr int kSpareFingersPerHundred = 5;
constexpr int kTemplateFormat = 10;

struct TArguments {
  int Fingers = 100;
  int Impressions = 8;
  uint32_t FirstFinger = 1;
  int CacheSize = 1000;
  std::string Images;  // a folder keeping the generated images between runs
  std::vector<std::string> Sets;
  std::optional<TFingerRange>
      ReportFingers;  // of the real sets; else those after the calibration's
  uint32_t GallerySeed = 1;
  int StrangerGallery = 1000;
};

bool ParseCount(const char* AText, long AMin, long AMax, long& AValue) {
  char* end = nullptr;
  AValue = std::strtol(AText, &end, 10);
  return end != AText && *end == '\0' && AValue >= AMin && AValue <= AMax;
}

bool ParseRange(const char* AText, TFingerRange& ARange) {
  int first = 0, last = 0;
  char rest = 0;
  if (std::sscanf(AText, "%d-%d%c", &first, &last, &rest) != 2 || first < 1 || last < first)
    return false;
  ARange = {first - 1, last};
  return true;
}

bool Parse(int argc, char** argv, TArguments& AArguments) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    long value = 0;
    TFingerRange range;
    if (option == "--images") {
      AArguments.Images = argv[i + 1];
    } else if (option == "--set") {
      AArguments.Sets.emplace_back(argv[i + 1]);
    } else if (option == "--report-fingers" && ParseRange(argv[i + 1], range)) {
      AArguments.ReportFingers = range;
    } else if (option == "--fingers" && ParseCount(argv[i + 1], 0, 10000, value) && value != 1) {
      AArguments.Fingers = static_cast<int>(value);
    } else if (option == "--impressions" &&
               ParseCount(argv[i + 1], kProtocol.EnrolPresses + 1, 100, value)) {
      AArguments.Impressions = static_cast<int>(value);
    } else if (option == "--first-finger" && ParseCount(argv[i + 1], 0, 0xFFFF0000l, value)) {
      AArguments.FirstFinger = static_cast<uint32_t>(value);
    } else if (option == "--cache-size" && ParseCount(argv[i + 1], 1, 1000000, value)) {
      AArguments.CacheSize = static_cast<int>(value);
    } else if (option == "--gallery-seed" && ParseCount(argv[i + 1], 0, 0xFFFFFFFFl, value)) {
      AArguments.GallerySeed = static_cast<uint32_t>(value);
    } else if (option == "--stranger-gallery" && ParseCount(argv[i + 1], 0, 100000, value)) {
      AArguments.StrangerGallery = static_cast<int>(value);
    } else {
      return false;
    }
  }
  return argc % 2 == 1;
}

const auto kStart = std::chrono::steady_clock::now();

double Elapsed() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - kStart).count();
}

void Progress(const std::string& AWhat) {
  std::fprintf(stderr, "%4.0f s  %s\n", Elapsed(), AWhat.c_str());
}

double LoadAverage() {
  std::ifstream file("/proc/loadavg");
  double load = 0;
  file >> load;
  return load;
}

// One set to measure, with what to say about the threshold's calibration.
struct TSetToRun {
  std::string Name;
  std::string Description;
  std::string Calibration;
  std::optional<TFingerRange> ReportedApart;
  TImpressionSet Images;
};

TSetToRun GeneratedSet(const TArguments& AArguments) {
  const uint32_t last = AArguments.FirstFinger + static_cast<uint32_t>(AArguments.Fingers) - 1;
  const bool apart = last < kCalibrationFirstSeed || AArguments.FirstFinger > kCalibrationLastSeed;
  char text[320];
  std::snprintf(
      text, sizeof text,
      "Generated fingers, seeds %u..%u, impressions with seeds 1..%d. The score's steps were "
      "chosen on real impostor pairs only (make calibrate); the matcher's other constants were "
      "developed on generated seeds %u..%u: %s.",
      AArguments.FirstFinger, last, AArguments.Impressions, kCalibrationFirstSeed,
      kCalibrationLastSeed,
      apart ? "none of these fingers" : "SOME OF THESE FINGERS, the figures flatter the engine");
  return {"generated", "generated presses, pressed as made", text, std::nullopt,
          TImpressionSet(AArguments.Fingers, AArguments.Impressions, AArguments.FirstFinger,
                         AArguments.Images)};
}

TSetToRun FolderSet(const std::string& AFolder, const TArguments& AArguments) {
  TImpressionSet images = ReadImpressionFolder(AFolder);
  TFingerRange apart =
      AArguments.ReportFingers.value_or(TFingerRange{kCalibrationRealFingers, images.Fingers()});
  apart.End = std::min(apart.End, images.Fingers());
  const bool shown = apart.Count() > 0 && apart.Count() < images.Fingers();
  char text[320];
  std::snprintf(text, sizeof text,
                "Real presses. The score's steps were chosen on impostor pairs of FVC2000 DB1 B "
                "and FVC2002 DB3 B (make calibrate), whose fingers 1-%d also set the earlier "
                "scale%s.",
                kCalibrationRealFingers,
                shown ? (": fingers " + apart.Text() + " are also shown alone").c_str() : "");
  const std::string name = std::filesystem::path(AFolder).lexically_normal().filename().string();
  return {name.empty() ? AFolder : name, "real presses read from " + AFolder, text,
          shown ? std::optional(apart) : std::nullopt, std::move(images)};
}

// The engine's reader is libfprint's virtual one at ASocket, created with the engine. A new
// engine, with a new cold reader, every few fingers: libfprint's heat model stops a reader kept
// armed for minutes, whatever the engine does.
TTessivaTemplates CaptureWithEngines(const TImpressionSet& AImages, const std::string& ASocket,
                                     TLoopMainThreadQueue& AQueue,
                                     const TTessivaProtocol& AProtocol) {
  setenv("FP_VIRTUAL_IMAGE", ASocket.c_str(), 1);
  TTessivaTemplates templates;
  for (int first = 0; first < AImages.Fingers(); first += kFingersPerEngine) {
    std::error_code ignored;
    std::filesystem::remove(ASocket, ignored);
    TFprintFPEngX engine(AQueue);
    engine.SetFPEngineVersion(u"10");
    if (engine.InitEngine() != 0) throw std::runtime_error("the engine found no virtual reader");
    TVirtualImageDevice reader(ASocket);
    RunTessivaEngine(
        engine, AQueue, AImages, first, std::min(first + kFingersPerEngine, AImages.Fingers()),
        AProtocol, [&](const TGreyImage& AImage) { reader.Press(AImage); }, templates);
    engine.EndEngine();
  }
  return templates;
}

void RunTessiva(const TImpressionSet& AImages, const std::string& ASocket, int ACacheSize,
                TAccuracyRun& ARun) {
  TLoopMainThreadQueue queue;
  ARun.Templates = CaptureWithEngines(AImages, ASocket, queue, kProtocol);
  Progress("tessiva: matching speed");
  TFprintFPEngX engine(queue);
  ARun.Speed = MeasureEngineSpeed(engine, ARun.Templates, ACacheSize);
  Progress("tessiva: scoring every enrolment against every probe");
  const TTessivaTemplates within =
      EnrolledWithin(ARun.Templates, kProtocol.EnrolPresses, kProtocol.MostEnrolPresses);
  ARun.TessivaSame.Scores = ScoreTessivaTemplates(ARun.Templates, kProtocol.EnrolPresses);
  ARun.TessivaUsual.Scores = ScoreTessivaTemplates(within, kProtocol.MostEnrolPresses);
  Progress("tessiva: identification in the engine's 1:N cache");
  ARun.TessivaSame.Identifications =
      IdentifyInGalleries(engine, ARun.Templates, ARun.GallerySize, ARun.GallerySeed);
  ARun.TessivaUsual.Identifications =
      IdentifyInGalleries(engine, within, ARun.GallerySize, ARun.GallerySeed);
  ARun.Strangers =
      IdentifyStrangers(engine, std::array{&std::as_const(ARun.Templates)}, kOwnFirstProbe);
}

TAccuracyRun RunSet(const TSetToRun& ASet, const TArguments& AArguments) {
  const double start = Elapsed();
  const TImpressionSet& images = ASet.Images;
  const TSocketFolder sockets("fpacc");
  TAccuracyRun run;
  run.Name = ASet.Name;
  run.Description = ASet.Description;
  run.Calibration = ASet.Calibration;
  run.Groups.push_back({0, images.Fingers()});
  if (ASet.ReportedApart) run.Groups.push_back(*ASet.ReportedApart);
  run.Fingers = images.Fingers();
  run.Impressions = images.Impressions();
  run.Threshold = kThreshold;
  run.Protocol = kProtocol;
  run.GallerySize = std::min(kGallerySize, images.Fingers());
  run.GallerySeed = AArguments.GallerySeed;
  run.TessivaEngines = (images.Fingers() + kFingersPerEngine - 1) / kFingersPerEngine;
  Progress(ASet.Name + ": tessiva, the engine over the virtual reader");
  RunTessiva(images, sockets.Socket("tessiva.sock"), AArguments.CacheSize, run);
  // After the engines are gone: their loop thread owns GLib's default context while one lives.
  Progress(ASet.Name + ": libfprint, its own matcher over the virtual reader, as it enrols");
  run.FprintUsual =
      RunFprintMatcher(images, 0, kGallerySize, run.GallerySeed, sockets.Socket("libfprint.sock"));
  Progress(ASet.Name + ": libfprint, enrolled with our enrolment presses");
  run.FprintSame = RunFprintMatcher(images, kProtocol.EnrolPresses, kGallerySize, run.GallerySeed,
                                    sockets.Socket("libfprint.sock"));
  Progress(ASet.Name + ": done");
  run.Seconds = Elapsed() - start;
  run.LoadAverage = LoadAverage();
  PrintAccuracyReport(run);
  return run;
}

// Enrolment texts of generated fingers, each as pressed, mirrored and turned
// (StrangerGallery.h), until AWanted.
std::vector<std::u16string> GeneratedGallery(int AWanted, const TArguments& AArguments,
                                             const std::string& ASocket,
                                             TStrangerExperiments& AExperiments) {
  const int needed = GeneratedFingersFor(AWanted, 0);
  AExperiments.GeneratedFingers = needed + (needed * kSpareFingersPerHundred + 99) / 100;
  AExperiments.GeneratedFirstSeed = kStrangerGalleryFirstSeed;
  Progress("stranger gallery: generating the presses of " +
           std::to_string(AExperiments.GeneratedFingers) + " fingers");
  const TImpressionSet images(AExperiments.GeneratedFingers, kProtocol.MostEnrolPresses,
                              kStrangerGalleryFirstSeed, AArguments.Images);
  Progress("stranger gallery: enrolling them through the engine");
  TLoopMainThreadQueue queue;
  TTessivaProtocol enrolOnly = kProtocol;
  enrolOnly.Captures = false;
  const TTessivaTemplates templates = CaptureWithEngines(images, ASocket, queue, enrolOnly);
  std::vector<std::u16string> texts;
  for (const TTessivaEnrolment& enrolment : templates.Enrolments) {
    if (!enrolment.Template.Samples) continue;
    ++AExperiments.GeneratedEnrolled;
    for (int variant = 0; variant < kGalleryVariants && std::ssize(texts) < AWanted; ++variant) {
      std::vector<TMinutiaeTemplate> samples;
      for (const TMinutiaeTemplate& sample : *enrolment.Template.Samples)
        samples.push_back(GalleryVariant(sample, variant));
      texts.push_back(EncodeTemplateSamples(samples, kTemplateFormat));
    }
  }
  return texts;
}

// Every real set's first fingers enrolled together, every press of the others identified: by
// the engine in its 1:N cache, alone and among generated enrolments, and by libfprint.
TStrangerExperiments RunStrangers(const std::vector<TAccuracyRun>& ARuns,
                                  const std::vector<TSetToRun>& ASets,
                                  const TArguments& AArguments) {
  const TSocketFolder sockets("fpacc");
  TStrangerExperiments experiments;
  std::vector<const TTessivaTemplates*> templates;
  std::vector<const TImpressionSet*> images;
  for (std::size_t i = 0; i < ARuns.size(); ++i) {
    templates.push_back(&ARuns[i].Templates);
    images.push_back(&ASets[i].Images);
  }
  {
    Progress("strangers: tessiva, one gallery of every real set's enrolments");
    TLoopMainThreadQueue queue;
    TFprintFPEngX engine(queue);
    experiments.Tessiva = IdentifyStrangers(engine, templates, kOwnFirstProbe);
  }
  Progress("strangers: tessiva, every real impostor pair, across sets too");
  experiments.Impostors = ScoreImpostorPairs(templates, kThreshold);
  if (AArguments.StrangerGallery > experiments.Tessiva.EnrolledFingers) {
    const std::vector<std::u16string> generated =
        GeneratedGallery(AArguments.StrangerGallery - experiments.Tessiva.EnrolledFingers,
                         AArguments, sockets.Socket("tessiva.sock"), experiments);
    Progress("strangers: tessiva, the same gallery grown with generated fingers");
    TLoopMainThreadQueue queue;
    TFprintFPEngX engine(queue);
    experiments.Large = IdentifyStrangers(engine, templates, kOwnFirstProbe, generated);
  }
  // After the engines are gone, as for each set.
  Progress("strangers: libfprint, one gallery of every real set's enrolments");
  experiments.Libfprint =
      RunFprintStrangers(images, AArguments.GallerySeed, sockets.Socket("libfprint.sock"));
  Progress("strangers: done");
  return experiments;
}

}  // namespace

int main(int argc, char** argv) {
  TArguments arguments;
  if (!Parse(argc, argv, arguments) || (arguments.Fingers == 0 && arguments.Sets.empty())) {
    std::cerr
        << "usage: fingerprint_accuracy [--fingers N] [--impressions M] [--first-finger SEED]\n"
           "                            [--images DIR] [--cache-size K] [--set DIR]...\n"
           "                            [--report-fingers FIRST-LAST] [--gallery-seed S]\n"
           "                            [--stranger-gallery G]\n"
           "  --fingers 0 measures the --set folders (F_K.pgm presses) alone\n";
    return 2;
  }
  try {
    std::optional<TGoalCounts> generated;
    if (arguments.Fingers > 0) {
      Progress("generating the presses");
      generated = GoalCounts(RunSet(GeneratedSet(arguments), arguments));
    }
    std::vector<TSetToRun> sets;
    std::vector<TAccuracyRun> runs;
    std::vector<TGoalCounts> real;
    for (const std::string& folder : arguments.Sets) {
      runs.push_back(RunSet(sets.emplace_back(FolderSet(folder, arguments)), arguments));
      real.push_back(GoalCounts(runs.back()));
    }
    std::optional<TStrangerExperiments> strangers;
    if (!runs.empty()) strangers = RunStrangers(runs, sets, arguments);
    PrintAccuracySummary(generated, real, kThreshold, strangers);
  } catch (const std::exception& error) {
    std::cerr << "fingerprint_accuracy: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
