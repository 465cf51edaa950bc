// pair_diagnosis: why genuine press pairs score low. For every pair of presses of one finger, the
// matcher's alignment and evidence beside the best rigid alignment an exhaustive search finds
// (every minutia pair as anchor), and how many of that alignment's pairs the edge tolerances
// would link; the rank of the first root that lies on that alignment and what the growth makes of
// it. With EDGE_DETAIL set, every edge of that alignment that the tolerances reject, with its two
// lengths and angle differences in degrees.
//
// With IMPOSTORS set, presses 1 and 2 of different fingers instead: how far chance goes.
//
//   pair_diagnosis FILE[:FIRST-LAST] [MAX_SCORE]   (pairs scoring above MAX_SCORE are left out)

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AlignmentRoots.h"
#include "MatchEvidence.h"
#include "MinutiaeAlignment.h"
#include "PairingGrowth.h"
#include "RigidTransform.h"
#include "TemplateSet.h"

namespace {

// Tolerances of the exhaustive search only. A probe minutia maps onto an enrolled one when they
// are within 15 in position and 30 degrees in direction after the transform.
constexpr float kPositionTolerance = 15;
constexpr float kDirectionTolerance = DegreesToRadians(30);

// One-to-one pairs under a transform: each probe minutia to its nearest unpaired enrolled one.
std::vector<TMinutiaPair> PairsUnder(const TPreparedTemplate& AEnrolled,
                                     const TPreparedTemplate& AProbe,
                                     const TRigidTransform& ATransform) {
  // Pairing is greedy in probe order, so an earlier probe minutia can take an enrolled minutia
  // that would have been nearer to a later one.
  std::vector<TMinutiaPair> pairs;
  // Keeps the pairs one-to-one. An enrolled minutia taken once is skipped by every later probe
  // minutia.
  std::vector<bool> used(AEnrolled.Minutiae().size(), false);
  // The probe direction is turned by the transform's angle, so both directions in the test are in
  // the enrolled frame.
  const float turn = ATransform.Angle();
  for (std::size_t p = 0; p < AProbe.Minutiae().size(); ++p) {
    const TMinutia& m = AProbe.Minutiae()[p];
    const TPlanePoint at = ATransform.Apply({m.X, m.Y});
    // Starting at the tolerance means only candidates within 15 qualify, and each accepted one
    // narrows the bound. Because the test is `d > best`, a later candidate at an equal distance
    // replaces the earlier one.
    float best = kPositionTolerance;
    int bestIndex = -1;
    for (std::size_t e = 0; e < AEnrolled.Minutiae().size(); ++e) {
      const TMinutia& t = AEnrolled.Minutiae()[e];
      const float d = Distance(at.X - t.X, at.Y - t.Y);
      if (used[e] || d > best) continue;
      if (AngleDistance(NormalizeAngle(m.Direction + turn), t.Direction) > kDirectionTolerance)
        continue;
      best = d;
      bestIndex = static_cast<int>(e);
    }
    if (bestIndex >= 0) {
      used[static_cast<std::size_t>(bestIndex)] = true;
      pairs.push_back({static_cast<uint16_t>(bestIndex), static_cast<uint16_t>(p)});
    }
  }
  return pairs;
}

// Turns each pair into a probe-point to enrolled-point correspondence and fits one rigid transform
// to them. Minutia directions play no part in the fit.
TRigidTransform Fit(const TPreparedTemplate& AEnrolled, const TPreparedTemplate& AProbe,
                    const std::vector<TMinutiaPair>& APairs) {
  std::vector<TPointCorrespondence> points;
  for (const TMinutiaPair& pair : APairs) {
    const TMinutia& p = AProbe.Minutiae()[pair.Probe];
    const TMinutia& e = AEnrolled.Minutiae()[pair.Enrolled];
    points.push_back({{p.X, p.Y}, {e.X, e.Y}});
  }
  return FitRigidTransform(points);
}

// Tries every enrolled/probe minutia pair as an anchor, and each anchor runs PairsUnder over all
// minutiae. Templates of 40 and 40 minutiae therefore give 1,600 anchors of 1,600 distance checks
// each, or more with refits.
std::vector<TMinutiaPair> ExhaustiveAlignment(const TPreparedTemplate& AEnrolled,
                                              const TPreparedTemplate& AProbe) {
  std::vector<TMinutiaPair> best;
  for (std::size_t e = 0; e < AEnrolled.Minutiae().size(); ++e) {
    for (std::size_t p = 0; p < AProbe.Minutiae().size(); ++p) {
      const TMinutia& te = AEnrolled.Minutiae()[e];
      const TMinutia& tp = AProbe.Minutiae()[p];
      // The turn brings the probe minutia's direction onto the enrolled one's. The shift is set
      // after the turn, so Apply places the anchor probe point exactly on the anchor enrolled
      // point.
      const float turn = NormalizeAngle(te.Direction - tp.Direction);
      TRigidTransform transform{std::cos(turn), std::sin(turn), 0, 0};
      const TPlanePoint turned = transform.Apply({tp.X, tp.Y});
      transform.Dx = te.X - turned.X;
      transform.Dy = te.Y - turned.Y;
      std::vector<TMinutiaPair> pairs = PairsUnder(AEnrolled, AProbe, transform);
      // Up to two rounds refit the transform on the current pairs and pair again. A round needs at
      // least 3 pairs, and the loop stops as soon as a round leaves fewer.
      for (int round = 0; round < 2 && pairs.size() >= 3; ++round)
        pairs = PairsUnder(AEnrolled, AProbe, Fit(AEnrolled, AProbe, pairs));
      // Only a strictly larger set replaces the best, so among equal counts the first anchor in
      // enrolled-then-probe order wins.
      if (pairs.size() > best.size()) best = pairs;
    }
  }
  return best;
}

// Edges between pairs of the alignment (to the nearest neighbours) and how many match.
void CountLinkableEdges(const TPreparedTemplate& AEnrolled, const TPreparedTemplate& AProbe,
                        const std::vector<TMinutiaPair>& APairs, int& AEdges, int& AMatching) {
  // Maps each enrolled index to its probe partner in the alignment, with -1 for an unpaired
  // minutia.
  std::vector<int> partner(AEnrolled.Minutiae().size(), -1);
  for (const TMinutiaPair& pair : APairs) partner[pair.Enrolled] = pair.Probe;
  AEdges = AMatching = 0;
  for (const TMinutiaPair& pair : APairs) {
    for (const TNeighbourEdge& edge : AEnrolled.EdgesFrom(pair.Enrolled)) {
      // Only edges whose far end is also paired are counted. The probe edge is then measured
      // between the two partners.
      if (partner[edge.To] < 0) continue;
      ++AEdges;
      const TEdgeShape probeEdge =
          MeasureEdge(AProbe.Minutiae()[pair.Probe],
                      AProbe.Minutiae()[static_cast<std::size_t>(partner[edge.To])]);
      // The bool adds as 0 or 1.
      AMatching += EdgesMatch(edge.Shape, probeEdge);
      // The factor 57.3 turns radians into degrees for the printout.
      if (!EdgesMatch(edge.Shape, probeEdge) && std::getenv("EDGE_DETAIL"))
        std::printf("    len %.0f/%.0f from %.0f to %.0f\n", edge.Shape.Length, probeEdge.Length,
                    AngleDifference(edge.Shape.FromAngle, probeEdge.FromAngle) * 57.3f,
                    AngleDifference(edge.Shape.ToAngle, probeEdge.ToAngle) * 57.3f);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: pair_diagnosis FILE[:FIRST-LAST] [MAX_SCORE]\n");
    return 2;
  }
  std::string path = argv[1];
  // With no range given, 1 << 30 leaves the upper bound effectively open.
  int first = 0, last = 1 << 30;
  // The last colon separates the range. If the range has no '-', find gives npos and npos + 1 is
  // 0, so "FILE:5" sets both first and last to 5.
  if (const auto colon = path.rfind(':'); colon != std::string::npos) {
    const std::string range = path.substr(colon + 1);
    path.resize(colon);
    first = std::stoi(range);
    last = std::stoi(range.substr(range.find('-') + 1));
  }
  // The default of 100 keeps every pair scoring at most 100.
  const int maxScore = argc > 2 ? std::stoi(argv[2]) : 100;
  const std::vector<TTemplatePress> presses = ReadTemplatePresses(path, first, last);
  std::vector<TPreparedTemplate> prepared;
  for (const TTemplatePress& press : presses) prepared.emplace_back(press.Template);
  std::printf(
      "finger a b  nA nB roots votes | paired cons ovA ovB weight score | exh exhEdges "
      "exhMatching exhRot trueRootRank grownFromIt\n");
  for (std::size_t a = 0; a < presses.size(); ++a) {
    for (std::size_t b = 0; b < presses.size(); ++b) {
      const bool impostors = std::getenv("IMPOSTORS") != nullptr;
      // Ordered pairs, so both (a, b) and (b, a) are diagnosed. Without IMPOSTORS only pairs of
      // the same finger pass; with it, only pairs of different fingers.
      if (a == b || (presses[a].Finger != presses[b].Finger) != impostors) continue;
      // Impostor mode looks only at presses numbered 2 or below.
      if (impostors && (presses[a].Press > 2 || presses[b].Press > 2)) continue;
      const TMinutiaeAlignment alignment = AlignMinutiae(prepared[a], prepared[b]);
      const TMatchEvidence evidence = MeasureMatchEvidence(prepared[a], prepared[b], alignment);
      const int score = ScoreMatchEvidence(evidence);
      // Only pairs at or below the limit reach the costly root search and exhaustive alignment.
      if (score > maxScore) continue;
      const std::vector<TAlignmentRoot> roots = FindAlignmentRoots(prepared[a], prepared[b], 1000);
      const std::vector<TMinutiaPair> exhaustive = ExhaustiveAlignment(prepared[a], prepared[b]);
      TPairingGrowth growth(prepared[a], prepared[b]);
      // A rank of 999 marks that no root lies on the exhaustive alignment, and grownMax then stays
      // 0.
      std::size_t grownMax = 0, rootRank = 0, trueRootRank = 999;
      std::vector<int> exhPartner(prepared[a].Minutiae().size(), -1);
      for (const TMinutiaPair& pair : exhaustive) exhPartner[pair.Enrolled] = pair.Probe;
      for (const TAlignmentRoot& root : roots) {
        // A root is true when both of its minutia pairs belong to the exhaustive alignment. Only
        // the first such root, the lowest rank, is grown.
        if (trueRootRank == 999 && exhPartner[root.First.Enrolled] == root.First.Probe &&
            exhPartner[root.Second.Enrolled] == root.Second.Probe) {
          trueRootRank = rootRank;
          grownMax = growth.Grow(root).size();
        }
        ++rootRank;
      }
      int edges = 0, matching = 0;
      CountLinkableEdges(prepared[a], prepared[b], exhaustive, edges, matching);
      // The rotation is refitted on the exhaustive pairs and printed in degrees as its difference
      // from zero.
      const float rotation = Fit(prepared[a], prepared[b], exhaustive).Angle();
      std::printf(
          "%3d %3d %d %d %3zu %3zu %5zu %5d | %6d %4d %3d %3d %6.1f %5d | %3zu %8d %11d %6.0f %4zu "
          "%3zu\n",
          presses[a].Finger, presses[b].Finger, presses[a].Press, presses[b].Press,
          prepared[a].Minutiae().size(), prepared[b].Minutiae().size(), roots.size(),
          roots.empty() ? 0 : roots.front().Votes, evidence.Paired, evidence.ConsistentEdges,
          evidence.EnrolledInOverlap, evidence.ProbeInOverlap, WeighMatchEvidence(evidence), score,
          exhaustive.size(), edges, matching, AngleDifference(0, rotation) * 180 / 3.14159f,
          trueRootRank, grownMax);
    }
  }
  return 0;
}
