/*
 * Runs the match tool's command line. RunMatchCommand picks a mode from the count and shape of the
 * arguments: Compare scores one probe against one enrolled template, Identify loads a gallery file
 * into a cache and searches it for the probe, and WriteIso turns a template into an ISO/IEC
 * 19794-2 record. Each mode passes its templates through CheckTemplate before it scores or decodes
 * them, and only then dereferences the optional results. Output goes to AOut as one JSON line or
 * as raw record bytes, complaints go to AErr, and the returned int is the exit status.
 */
#include "MatchCommand.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>

#include "FingerprintCacheSet.h"
#include "IdTextEncoding.h"
#include "IsoMinutiaeRecord.h"
#include "JsonObject.h"
#include "MatchDecision.h"
#include "MinutiaeTemplate.h"
#include "MinutiaeTemplateCodec.h"
#include "TemplateGallery.h"

namespace {

// Exit statuses. kMatch also stands for success when help or the version is printed or a record is
// written.
constexpr int kMatch = 0;
constexpr int kNoMatch = 1;
constexpr int kTrouble = 2;

using TCaches = TFingerprintCacheSet<TPreparedSamples, TMinutiaeTemplateCodec>;

void PrintUsage(std::ostream& AOut) {
  AOut
      << "usage: tessiva-match PROBE ENROLLED           compare a press with an enrolled finger "
         "(1:1)\n"
         "       tessiva-match PROBE --gallery GALLERY  find the press among GALLERY's fingers "
         "(1:N)\n"
         "       tessiva-match --iso [--ppcm N] TEMPLATE RECORD\n"
         "                                              write TEMPLATE as an ISO/IEC 19794-2:2005\n"
         "                                              finger minutiae record in the file RECORD\n"
         "                                              (- : standard output)\n"
         "       tessiva-match -h | --help | --version\n"
         "PROBE is the template of the press to check, ENROLLED that of the finger it is checked\n"
         "against, as the enrolment made it. The order counts: the score weighs the enrolled\n"
         "samples against the probe, and swapped arguments give another score.\n"
         "Templates are the fingerprint reader's texts (TSF10S:..., TSF10:..., TSF9S:..., "
         "TSF9:...);\n"
         "blanks and line ends around them are ignored.\n"
         "GALLERY is a text file of enrolled templates, one per line, each optionally after an "
         "id\n"
         "(UTF-8, no blanks) and blanks: ID ENROLLED.\n"
         "N is the reader's resolution in pixels per centimetre, written in the record "
         "(default 197,\n"
         "500 dpi): templates do not carry it.\n"
         "Prints one JSON object; the score and the threshold are the bridge's.\n"
         "exit status: 0 match (or record written, or help), 1 no match, 2 bad usage or input\n";
}

int Usage(std::ostream& AErr) {
  PrintUsage(AErr);
  return kTrouble;
}

// Templates are ASCII; any other byte is kept as a code unit of its own and makes the text no
// template.
std::u16string Widen(std::string_view AText) {
  std::u16string wide;
  // Each byte is widened through unsigned char, so a byte such as 0xE9 becomes code unit 233
  // instead of a sign-extended 0xFFE9.
  for (const char c : AText) wide.push_back(static_cast<unsigned char>(c));
  return wide;
}

std::string Narrow(std::u16string_view AText) {
  std::string narrow;
  // Keeps only the low byte of each code unit. It is used for fault texts and for Compare's JSON,
  // which hold no gallery ids; Identify's JSON goes through Utf8 instead.
  for (const char16_t c : AText) narrow.push_back(static_cast<char>(c));
  return narrow;
}

// JSON that may hold a gallery's ids.
std::string Utf8(std::u16string_view AText) {
  const TIdBytes bytes = IdTextEncodingUTF8().GetBytes(AText);
  return {bytes.begin(), bytes.end()};
}

// A template argument as a script passes it: often read from a file, with its line end.
std::string_view TemplateArgument(std::string_view AText) {
  constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";
  const std::size_t first = AText.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  // For example, "  TSF10:ab\n" gives first = 2 and a last non-blank index of 9, so the length is
  // 9 + 1 - 2 = 8 and the result is "TSF10:ab".
  return AText.substr(first, AText.find_last_not_of(kWhiteSpace) + 1 - first);
}

// The resolution a record is written with, from --ppcm's argument; nothing when it is none.
std::optional<uint16_t> PixelsPerCentimetre(const std::string& AText) {
  uint16_t value = 0;
  // from_chars into uint16_t fails with an error for values above 65535 and leaves end short on
  // trailing text such as "197x". Zero is refused as well, so only 1 to 65535 gets through.
  const auto [end, error] = std::from_chars(AText.data(), AText.data() + AText.size(), value);
  if (error != std::errc() || end != AText.data() + AText.size() || value == 0) return {};
  return value;
}

// Why AText is no template, with what it is for its caller ("probe: damaged template: ..."); the
// error goes to AErr. True when it is one.
bool CheckTemplate(const std::string& AWhat, std::string_view AText, std::ostream& AErr) {
  const std::u16string_view fault = TemplateSamplesFault(Widen(AText));
  if (fault.empty()) return true;
  AErr << "tessiva-match: " << AWhat << ": " << Narrow(fault) << '\n';
  return false;
}

int Compare(std::string_view AProbe, std::string_view ATemplate, std::ostream& AOut,
            std::ostream& AErr) {
  if (!CheckTemplate("probe", AProbe, AErr) || !CheckTemplate("enrolled", ATemplate, AErr)) {
    return kTrouble;
  }
  // ScoreTexts takes the enrolled template first and the probe second, which is why the usage text
  // warns that the argument order counts.
  const int32_t score = *TMinutiaeTemplateCodec::ScoreTexts(Widen(ATemplate), Widen(AProbe));
  const bool match = Verifies(score);
  TJsonObject json;
  json.AddItem(u"match").SetBool(match);
  json.SetInt(u"score", score);
  json.SetInt(u"threshold", kDecisionThreshold);
  AOut << Narrow(json.ToString()) << '\n';
  return match ? kMatch : kNoMatch;
}

// The gallery goes into a cache as the bridge's enrolments do, each under its line number, and
// the probe is identified there: ties go to the earliest line.
int Identify(std::string_view AProbe, const std::string& APath, std::ostream& AOut,
             std::ostream& AErr) {
  if (!CheckTemplate("probe", AProbe, AErr)) return kTrouble;
  const TGallery gallery = ReadGallery(APath);
  if (!gallery.Error.empty()) {
    AErr << "tessiva-match: " << gallery.Error << '\n';
    return kTrouble;
  }
  TCaches caches;
  const int32_t cache = caches.Create();
  for (const TGalleryEntry& entry : gallery.Entries) {
    if (!CheckTemplate(APath + ":" + std::to_string(entry.Line), entry.Template, AErr)) {
      return kTrouble;
    }
    const std::u16string text = Widen(entry.Template);
    // The line number serves as the cache id, which is why the JSON's "line" is that id. The same
    // text is passed for both template arguments.
    caches.Add(cache, entry.Line, text, text);
  }
  const TCaches::TIdentification found =
      caches.Identify(cache, Widen(AProbe), IdentificationThreshold);
  TJsonObject json;
  json.AddItem(u"match").SetBool(found.Id != -1);
  // -1 when no gallery entry matched, and then no "id" is set.
  json.SetInt(u"line", found.Id);
  for (const TGalleryEntry& entry : gallery.Entries) {
    // An id is written only for the matched line and only when that line carried one.
    if (entry.Line == found.Id && !entry.Id.empty()) json.SetString(u"id", entry.Id);
  }
  json.SetInt(u"score", found.Score);
  // The threshold depends on how many templates were compared, so it is computed from
  // found.Compared rather than taken as a constant.
  json.SetInt(u"threshold", IdentificationThreshold(static_cast<std::size_t>(found.Compared)));
  json.SetInt(u"compared", found.Compared);
  AOut << Utf8(json.ToString()) << '\n';
  return found.Id != -1 ? kMatch : kNoMatch;
}

int WriteIso(std::string_view ATemplate, const std::string& APath, uint16_t APixelsPerCentimetre,
             std::ostream& AOut, std::ostream& AErr) {
  if (!CheckTemplate("template", ATemplate, AErr)) return kTrouble;
  const std::vector<uint8_t> record =
      IsoMinutiaeRecord(*DecodeTemplateSamples(Widen(ATemplate)), APixelsPerCentimetre);
  const auto* bytes = reinterpret_cast<const char*>(record.data());
  const auto size = static_cast<std::streamsize>(record.size());
  if (APath == "-") {
    AOut.write(bytes, size);
    AOut.flush();
    // For standard output, success is the stream's state after both the write and the flush.
    return AOut ? kMatch : kTrouble;
  }
  std::ofstream out(APath, std::ios::binary);
  // Each step runs only while the stream is still good. Close is one of the checked steps, so a
  // failure while flushing on close is reported too.
  if (out) out.write(bytes, size);
  if (out) out.close();
  if (!out) {
    AErr << "tessiva-match: cannot write " << APath << ": " << std::strerror(errno) << '\n';
    return kTrouble;
  }
  return kMatch;
}

// --iso [--ppcm N] TEMPLATE RECORD, without the --iso.
int RunIso(std::span<const std::string> AArgs, std::ostream& AOut, std::ostream& AErr) {
  // Two arguments mean TEMPLATE RECORD at the default 197 pixels per centimetre. Four must begin
  // with --ppcm. Any other count is bad usage.
  if (AArgs.size() == 2) {
    return WriteIso(TemplateArgument(AArgs[0]), AArgs[1], kIsoPixelsPerCentimetre, AOut, AErr);
  }
  if (AArgs.size() != 4 || AArgs[0] != "--ppcm") return Usage(AErr);
  const std::optional<uint16_t> resolution = PixelsPerCentimetre(AArgs[1]);
  if (!resolution) {
    AErr << "tessiva-match: --ppcm: not a whole number of pixels per centimetre from 1 to 65535\n";
    return kTrouble;
  }
  return WriteIso(TemplateArgument(AArgs[2]), AArgs[3], *resolution, AOut, AErr);
}

}  // namespace

int RunMatchCommand(std::span<const std::string> AArgs, std::ostream& AOut, std::ostream& AErr) {
  if (AArgs.size() == 1 && (AArgs[0] == "-h" || AArgs[0] == "--help")) {
    PrintUsage(AOut);
    return kMatch;
  }
  if (AArgs.size() == 1 && AArgs[0] == "--version") {
    AOut << "tessiva-match " TESSIVA_VERSION "\n";
    return kMatch;
  }
  // --iso is recognised only as the first argument.
  if (!AArgs.empty() && AArgs[0] == "--iso") return RunIso(AArgs.subspan(1), AOut, AErr);
  // A first argument starting with "-" is refused as a probe, so a mistyped option ends in the
  // usage text instead of being read as a template.
  if (AArgs.size() == 3 && AArgs[1] == "--gallery" && !AArgs[0].starts_with("-")) {
    return Identify(TemplateArgument(AArgs[0]), AArgs[2], AOut, AErr);
  }
  if (AArgs.size() == 2 && !AArgs[0].starts_with("-") && !AArgs[1].starts_with("-")) {
    return Compare(TemplateArgument(AArgs[0]), TemplateArgument(AArgs[1]), AOut, AErr);
  }
  return Usage(AErr);
}
