// score_calibration: sets the steps of the matcher's score (MatchEvidence.cpp) from real presses
// and writes them as engine/minutiae/EvidenceCalibration.h. `make calibrate` runs it as
//   score_calibration ../shared/fingerprints engine/minutiae/EvidenceCalibration.h
// and calibration_header_test checks that the header in the tree is what it computes.
//
// Every press of every folder of F_K presses is read through libfprint's virtual image reader
// as the reader engine reads it; every ordered pair of presses of different fingers, within a set
// and between sets, is weighed (the evidence weight of the matcher's best alignment, before the
// score mapping). The steps, the weights impostor pairs reach at false match rates 1e-2..1e-5,
// are chosen on the pairs among fvc2000-db1b and fvc2002-db3b only, and reported on the others:
// among fvc2004-db2b and fvc2004-db4b, and across the two parts. The split is by set, so that
// the reported pairs share no finger or sensor with the chosen ones; the two 2004 sets are the
// ones no other constant of the matcher was tuned on. fvc2004-db4b is generated (SFinGe), by a
// generator other than the bench's own, with its own noise and distortion: its impostor pairs
// count as real ones, but it stays on the reported side, so that only sensor presses choose.
// Rates too rare for the chosen pairs to measure (1e-4, 1e-5 on some 24,000 pairs) follow a fit
// of the tail and never fall below what was measured (EvidenceSteps.h).
//
//   score_calibration SETS_FOLDER [HEADER]
// Prints the steps and the false match rates per part and per set; writes HEADER when given.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ScoreCalibration.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: score_calibration SETS_FOLDER [HEADER]\n");
    return 2;
  }
  try {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<TCalibrationSet> sets = ReadCalibrationSets(argv[1]);
    const auto read = std::chrono::steady_clock::now();
    const TScoreCalibration calibration = CalibrateScore(sets);
    const auto done = std::chrono::steady_clock::now();
    std::fputs(calibration.Report.c_str(), stdout);
    std::fprintf(stderr, "presses read in %.1f s, pairs weighed and steps chosen in %.1f s\n",
                 std::chrono::duration<double>(read - start).count(),
                 std::chrono::duration<double>(done - read).count());
    if (argc == 3) {
      // Left untouched when it holds the same: the engine is not rebuilt for nothing.
      std::ostringstream held;
      held << std::ifstream(argv[2], std::ios::binary).rdbuf();
      if (held.str() == calibration.Header) {
        std::printf("\n%s already holds these steps\n", argv[2]);
      } else {
        std::ofstream header(argv[2], std::ios::binary | std::ios::trunc);
        header << calibration.Header;
        if (!header.flush()) throw std::runtime_error(std::string("cannot write ") + argv[2]);
        std::printf("\nwrote %s\n", argv[2]);
      }
    }
  } catch (const std::exception& AError) {
    std::fprintf(stderr, "score_calibration: %s\n", AError.what());
    return 1;
  }
  return 0;
}
