/*
 * Prints the accuracy summary as a Markdown report, then one JSON line holding the same figures.
 * Each set's counts are judged against the goals into a row. The real sets are also summed into a
 * pooled row, judged with the pooled FNMR factor. The stranger experiments and the impostor matrix
 * follow when they are given. The Markdown and JSON writers read the same rows, so both list the
 * sets in one order: generated, then real, then pooled.
 */
#include "SummaryReport.h"

#include <cstdio>
#include <span>
#include <string>

#include "StrangerGallery.h"

namespace {

// Formats into a fixed 256-byte buffer. snprintf cuts longer text, so a long name or message keeps
// only its first 255 characters.
std::string Format(const char* AFormat, auto... AValues) {
  char text[256];
  std::snprintf(text, sizeof text, AFormat, AValues...);
  return text;
}

std::string Verdict(bool AMet) {
  return AMet ? "met" : "not met";
}

const char* Json(bool AValue) {
  return AValue ? "true" : "false";
}

// Percent with two decimals beside the raw counts, printed as "<percent> % (<part> of <whole>)".
std::string Rate(long APart, long AWhole) {
  return Format("%.2f %% (%ld of %ld)", 100 * TMatcherCounts::Share(APart, AWhole), APart, AWhole);
}

// FNMR over the genuine pairs, then FMR over the impostor pairs, matching the table's FNMR / FMR
// column.
std::string Rates(const TMatcherCounts& ACounts) {
  return Rate(ACounts.FalseNonMatches, ACounts.Genuine) + " / " +
         Rate(ACounts.FalseMatches, ACounts.Impostor);
}

struct TRow {
  TGoalCounts Counts;
  TGoalVerdicts Verdicts;
  bool Pooled = false;
};

// Per set the engine's FNMR at most libfprint's; pooled at most half of it.
TRow Judged(const TGoalCounts& ACounts, bool APooled) {
  // The pooled flag also bolds the row's name in the table and sets "pooled" in its JSON.
  return {ACounts, JudgeGoals(ACounts, 1, APooled ? 2 : 1), APooled};
}

void PrintRow(const TRow& ARow) {
  const TGoalCounts& counts = ARow.Counts;
  // Ten cells in the order of the header that PrintAccuracySummary prints. The bolded name is a
  // temporary string that lives until the printf call ends, so its c_str stays valid.
  std::printf("| %s | %s | %s | %s | %.2f %% / %.2f %% | %s | %d of %d | %s | %s | %s |\n",
              ARow.Pooled ? ("**" + counts.Name + "**").c_str() : counts.Name.c_str(),
              Rates(counts.Tessiva).c_str(), Rates(counts.Libfprint).c_str(),
              Verdict(ARow.Verdicts.Accuracy).c_str(), 100 * counts.Tessiva.IdentificationRate(),
              100 * counts.Libfprint.IdentificationRate(),
              Verdict(ARow.Verdicts.Identification).c_str(), counts.Enrolled, counts.Fingers,
              Verdict(ARow.Verdicts.Enrolment).c_str(),
              Rate(counts.PoorPresses, counts.Presses).c_str(),
              Verdict(ARow.Verdicts.PressQuality).c_str());
}

void PrintStrangerRow(const std::string& AGallery, const TStrangerCheck& AOurs,
                      const TFprintStrangers* ATheirs) {
  // Met needs the engine to identify no stranger press and, when libfprint was measured, libfprint
  // to identify none either. A gallery with no stranger probes prints "not measured" instead of a
  // verdict.
  const bool met =
      AOurs.ProbesIdentified == 0 && (ATheirs == nullptr || ATheirs->ProbesIdentified == 0);
  std::printf(
      "| %s | %d (score >= %d) | %d of %d (%d of %d fingers) | %d | %d of %d | %s | %s | %s |\n",
      AGallery.c_str(), AOurs.GallerySize, AOurs.Threshold, AOurs.ProbesIdentified, AOurs.Probes,
      AOurs.StrangersIdentified, AOurs.StrangerFingers, AOurs.HighestScore, AOurs.OwnIdentified,
      AOurs.OwnProbes,
      ATheirs ? Format("%d of %d (%d of %d fingers); own presses %d of %d; gallery %d",
                       ATheirs->ProbesIdentified, ATheirs->Probes, ATheirs->StrangersIdentified,
                       ATheirs->StrangerFingers, ATheirs->OwnIdentified, ATheirs->OwnProbes,
                       ATheirs->EnrolledFingers)
                    .c_str()
              : "- (not measured)",
      Format("%.1f / %.1f ms", AOurs.Milliseconds.Mean, AOurs.Milliseconds.Percentile).c_str(),
      (AOurs.Probes > 0 ? Verdict(met) : std::string("not measured")).c_str());
}

void PrintCountsJson(const TMatcherCounts& ACounts) {
  // FNMR, FMR and the identification rate have five, six and five decimals. The object ends
  // without a comma or newline, so the caller places the separators.
  std::printf(
      "{\"genuine\":%ld,\"false_non_matches\":%ld,\"fnmr\":%.5f,\"impostor\":%ld,"
      "\"false_matches\":%ld,\"fmr\":%.6f,\"probes\":%ld,\"identified\":%ld,"
      "\"identification\":%.5f}",
      ACounts.Genuine, ACounts.FalseNonMatches, ACounts.FalseNonMatchRate(), ACounts.Impostor,
      ACounts.FalseMatches, ACounts.FalseMatchRate(), ACounts.Probes, ACounts.Identified,
      ACounts.IdentificationRate());
}

void PrintRowJson(const TRow& ARow) {
  const TGoalCounts& counts = ARow.Counts;
  // Opens the row object; the last printf closes it after the goals object.
  std::printf("{\"set\":\"%s\",\"pooled\":%s,\"tessiva\":", counts.Name.c_str(), Json(ARow.Pooled));
  PrintCountsJson(counts.Tessiva);
  std::printf(",\"libfprint\":");
  PrintCountsJson(counts.Libfprint);
  std::printf(
      ",\"fingers\":%d,\"enrolled_within_5\":%d,\"presses\":%d,\"poor_presses\":%d,"
      "\"goals\":{\"accuracy\":%s,\"identification\":%s,\"every_finger_enrols\":%s,"
      "\"poor_presses_at_most_10\":%s}}",
      counts.Fingers, counts.Enrolled, counts.Presses, counts.PoorPresses,
      Json(ARow.Verdicts.Accuracy), Json(ARow.Verdicts.Identification),
      Json(ARow.Verdicts.Enrolment), Json(ARow.Verdicts.PressQuality));
}

void PrintStrangerJson(const char* AName, const TStrangerCheck& AOurs,
                       const TFprintStrangers* ATheirs) {
  std::printf(
      "{\"gallery\":\"%s\",\"size\":%d,\"threshold\":%d,\"tessiva\":{\"presses\":%d,"
      "\"identified\":%d,\"fingers\":%d,\"fingers_identified\":%d,\"highest_score\":%d,"
      "\"own_presses\":%d,\"own_identified\":%d,\"ms_mean\":%.2f,\"ms_p95\":%.2f}",
      AName, AOurs.GallerySize, AOurs.Threshold, AOurs.Probes, AOurs.ProbesIdentified,
      AOurs.StrangerFingers, AOurs.StrangersIdentified, AOurs.HighestScore, AOurs.OwnProbes,
      AOurs.OwnIdentified, AOurs.Milliseconds.Mean, AOurs.Milliseconds.Percentile);
  // The libfprint object is written only when libfprint was measured. The closing brace comes last
  // either way, so the object is complete with or without it.
  if (ATheirs) {
    std::printf(
        ",\"libfprint\":{\"size\":%d,\"presses\":%d,\"identified\":%d,\"fingers\":%d,"
        "\"fingers_identified\":%d,\"own_presses\":%d,\"own_identified\":%d}",
        ATheirs->EnrolledFingers, ATheirs->Probes, ATheirs->ProbesIdentified,
        ATheirs->StrangerFingers, ATheirs->StrangersIdentified, ATheirs->OwnProbes,
        ATheirs->OwnIdentified);
  }
  std::printf("}");
}

// 0.1 %, the goal for all impostor pairs that the matrix summary judges.
constexpr double kFalseMatchTarget = 0.001;

// Sums every cell, including those of sets used for calibration; the printed note asks the reader
// to leave those out.
TImpostorCell Total(const TImpostorMatrix& AMatrix) {
  TImpostorCell total;
  for (const auto& row : AMatrix) {
    for (const TImpostorCell& cell : row) {
      total.Pairs += cell.Pairs;
      total.FalseMatches += cell.FalseMatches;
    }
  }
  return total;
}

// Rows and columns are both labelled from ASets, so the matrix is expected to be square, with one
// entry per real set in the same order.
void PrintImpostorMatrix(const TImpostorMatrix& AMatrix, std::span<const TGoalCounts> ASets,
                         int AThreshold) {
  std::printf(
      "\nFalse matches at %d over every real impostor pair: each enrolment (within 5 presses) "
      "against every press of every other finger, of its set and of the others; by the "
      "enrolment's set (rows) and the probe's (columns), false matches / pairs.\n\n| enrolled "
      "\\ probe |",
      AThreshold);
  for (const TGoalCounts& set : ASets) std::printf(" %s |", set.Name.c_str());
  std::printf("\n| --- |");
  // One divider cell per set after the label column, as a Markdown table needs.
  for (std::size_t i = 0; i < ASets.size(); ++i) std::printf(" --- |");
  std::printf("\n");
  for (std::size_t row = 0; row < AMatrix.size(); ++row) {
    std::printf("| %s |", ASets[row].Name.c_str());
    for (const TImpostorCell& cell : AMatrix[row])
      std::printf(" %ld / %ld |", cell.FalseMatches, cell.Pairs);
    std::printf("\n");
  }
  const TImpostorCell total = Total(AMatrix);
  const double rate = TMatcherCounts::Share(total.FalseMatches, total.Pairs);
  // With no pairs the verdict reads "not measured" instead of judging a share of zero.
  std::printf(
      "\nAll of them: %s; at most 0.1 %%: %s (the cells of sets used to calibrate the score "
      "do not count for this goal: leave them out).\n",
      Rate(total.FalseMatches, total.Pairs).c_str(),
      total.Pairs > 0 ? Verdict(rate <= kFalseMatchTarget).c_str() : "not measured");
}

void PrintImpostorJson(const TImpostorMatrix& AMatrix) {
  // Writes a nested array holding one field per cell, row by row, with commas only between items.
  // It is called once for pair counts and once for false matches.
  const auto cells = [&](auto AField) {
    std::printf("[");
    for (std::size_t row = 0; row < AMatrix.size(); ++row) {
      std::printf("%s[", row > 0 ? "," : "");
      for (std::size_t column = 0; column < AMatrix[row].size(); ++column)
        std::printf("%s%ld", column > 0 ? "," : "", AField(AMatrix[row][column]));
      std::printf("]");
    }
    std::printf("]");
  };
  const TImpostorCell total = Total(AMatrix);
  // Starts with a comma because it is appended inside the summary object, after the strangers
  // array.
  std::printf(",\"impostor_pairs\":{\"pairs\":%ld,\"false_matches\":%ld,\"by_set_pairs\":",
              total.Pairs, total.FalseMatches);
  cells([](const TImpostorCell& ACell) { return ACell.Pairs; });
  std::printf(",\"by_set_false_matches\":");
  cells([](const TImpostorCell& ACell) { return ACell.FalseMatches; });
  std::printf("}");
}

}  // namespace

void PrintAccuracySummary(const std::optional<TGoalCounts>& AGenerated,
                          std::span<const TGoalCounts> AReal, int AThreshold,
                          const std::optional<TStrangerExperiments>& AStrangers) {
  std::vector<TRow> rows;
  // Generated row first, then each real set, then the pooled row; the table and the JSON both
  // print in this order.
  if (AGenerated) rows.push_back(Judged(*AGenerated, false));
  TGoalCounts pooled;
  for (const TGoalCounts& set : AReal) {
    rows.push_back(Judged(set, false));
    // The pooled row sums the real sets' counts; its name is given only after the summing.
    pooled += set;
  }
  if (!AReal.empty()) {
    // Plural only for more than one set: a single set gives "pooled: 1 real set".
    pooled.Name = Format("pooled: %zu real set%s", AReal.size(), AReal.size() == 1 ? "" : "s");
    // Even a single real set gets a pooled row, judged by the pooled rule.
    rows.push_back(Judged(pooled, true));
  }
  std::printf(
      "### Summary\n\nlibfprint's own pairs: enrolled within presses 1-5 (Tessiva as it ends the "
      "enrolment, libfprint with all 5), probes 6-8; impostor pairs within each set. The pooled "
      "row adds the real sets' pairs, probes and presses.\n\n");
  std::printf(
      "| set | Tessiva FNMR / FMR (score >= %d) | libfprint FNMR / FMR (bozorth3) | FNMR at most "
      "libfprint's (pooled: half), FMR at most libfprint's + 1 impostor pair | identification, "
      "Tessiva (engine's 1:N rule) / libfprint (first match) | at least libfprint's | fingers "
      "enrolled within 5 presses | every finger | presses not good | at most 10 %% |\n",
      AThreshold);
  std::printf("| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |\n");
  for (const TRow& row : rows) PrintRow(row);
  if (AStrangers) {
    const TStrangerExperiments& strangers = *AStrangers;
    std::printf(
        "\nStrangers: the first %d %% of every real set's fingers enrolled together in one gallery "
        "(Tessiva: one 1:N cache of the engine, its own identification rule; libfprint: one "
        "gallery, first match); every press of the other fingers identified in it. The enrolled "
        "fingers' presses 6-8 are identified too (as themselves).\n\n",
        10 * kEnrolledTenths);
    std::printf(
        "| gallery | Tessiva: enrolments (threshold) | strangers' presses identified | highest "
        "stranger score | own presses identified | libfprint: strangers' presses identified | "
        "Tessiva, one identification mean / p95 | no stranger identified |\n");
    std::printf("| --- | --- | --- | --- | --- | --- | --- | --- |\n");
    PrintStrangerRow("the real sets' enrolments", strangers.Tessiva, &strangers.Libfprint);
    if (strangers.Large) {
      PrintStrangerRow(
          Format(
              "the same and %d enrolments of generated fingers (seeds %u-%u, %d enrolled; each "
              "as pressed, mirrored, turned half a turn, and both)",
              strangers.Large->GallerySize - strangers.Large->EnrolledFingers,
              strangers.GeneratedFirstSeed,
              strangers.GeneratedFirstSeed + static_cast<uint32_t>(strangers.GeneratedFingers) - 1,
              strangers.GeneratedEnrolled),
          *strangers.Large, nullptr);
    }
    // The impostor matrix is held in the stranger experiments, so it is printed only when they are
    // given.
    PrintImpostorMatrix(strangers.Impostors, AReal, AThreshold);
  }
  // The JSON line holds the rows, the strangers (an empty array when there are none) and, with
  // strangers, impostor_pairs. It is flushed so the line is complete on stdout when the function
  // returns.
  std::printf("\n{\"bench\":\"fingerprint_accuracy\",\"summary\":{\"threshold\":%d,\"rows\":[",
              AThreshold);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) std::printf(",");
    PrintRowJson(rows[i]);
  }
  std::printf("],\"strangers\":[");
  if (AStrangers) {
    PrintStrangerJson("real", AStrangers->Tessiva, &AStrangers->Libfprint);
    if (AStrangers->Large) {
      std::printf(",");
      PrintStrangerJson("large", *AStrangers->Large, nullptr);
    }
  }
  std::printf("]");
  if (AStrangers) PrintImpostorJson(AStrangers->Impostors);
  std::printf("}}\n");
  std::fflush(stdout);
}
