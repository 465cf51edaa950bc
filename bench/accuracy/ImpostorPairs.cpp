/*
 * Counts the engine's false matches over impostor pairs. Each set's presses are decoded once into
 * prepared templates, grouped by finger. Every enrolment that decodes is then scored against every
 * prepared press of every other finger, in its own set and in all the others. Results add up in a
 * square matrix indexed by the enrolment's set and the probe's set. Presses or enrolments whose
 * text does not decode are left out, not counted.
 */
#include "ImpostorPairs.h"

#include <optional>

#include "MinutiaeTemplateCodec.h"

namespace {

using TPrepared = std::optional<TPreparedSamples>;

// Every press of each finger that gave a template, prepared once.
std::vector<std::vector<TPreparedSamples>> PreparedPresses(const TTessivaTemplates& ASet) {
  std::vector<std::vector<TPreparedSamples>> fingers(ASet.Probes.size());
  for (std::size_t finger = 0; finger < fingers.size(); ++finger) {
    // A finger's FirstPresses and Probes are merged into one list, first presses first. The loop
    // runs over the Probes' finger count and indexes FirstPresses with it, so FirstPresses needs
    // at least as many fingers.
    for (const auto* presses : {&ASet.FirstPresses[finger], &ASet.Probes[finger]}) {
      for (const TTessivaTemplate& press : *presses) {
        if (TPrepared prepared = TMinutiaeTemplateCodec::Decode(press.Text))
          fingers[finger].push_back(std::move(*prepared));
      }
    }
  }
  return fingers;
}

}  // namespace

TImpostorMatrix ScoreImpostorPairs(std::span<const TTessivaTemplates* const> ASets,
                                   int AThreshold) {
  std::vector<std::vector<std::vector<TPreparedSamples>>> presses;
  for (const TTessivaTemplates* set : ASets) presses.push_back(PreparedPresses(*set));
  TImpostorMatrix matrix(ASets.size(), std::vector<TImpostorCell>(ASets.size()));
  for (std::size_t enrolledSet = 0; enrolledSet < ASets.size(); ++enrolledSet) {
    const auto& enrolments = ASets[enrolledSet]->Enrolments;
    for (std::size_t enrolledFinger = 0; enrolledFinger < enrolments.size(); ++enrolledFinger) {
      const TPrepared enrolled =
          TMinutiaeTemplateCodec::Decode(enrolments[enrolledFinger].Template.Text);
      if (!enrolled) continue;
      for (std::size_t probeSet = 0; probeSet < ASets.size(); ++probeSet) {
        TImpostorCell& cell = matrix[enrolledSet][probeSet];
        for (std::size_t finger = 0; finger < presses[probeSet].size(); ++finger) {
          // The only genuine pair is the enrolment's own finger in its own set. The same finger
          // index in another set is a different finger, so it counts as an impostor.
          if (probeSet == enrolledSet && finger == enrolledFinger) continue;
          for (const TPreparedSamples& probe : presses[probeSet][finger]) {
            ++cell.Pairs;
            cell.FalseMatches +=
                TMinutiaeTemplateCodec::Score(*enrolled, probe) >= AThreshold ? 1 : 0;
          }
        }
      }
    }
  }
  return matrix;
}
