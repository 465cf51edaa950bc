/*
 * Runs the match command through RunMatch and checks exit status, standard output and standard
 * error together for bad usage and input, one-to-one comparison, gallery search, JSON ids and ISO
 * record output. Each test gets its own temporary directory for the files it writes, and four
 * synthetic fingers whose Probes[i] and Enrolled[i] are presses of finger i. The statuses checked
 * are 0 for a match, help or version, 1 for no match, and 2 for any refused call, which always
 * leaves standard output empty. The threshold in an answer grows with the number of templates
 * compared: 10 for one, 14 for two, 17 for four.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "IdTextEncoding.h"
#include "JsonObject.h"
#include "JsonParser.h"
#include "MatchTestSupport.h"

namespace {

// Every refused --ppcm value gives this one message, whether it is zero, above 65535, negative,
// fractional or empty.
const std::string kBadResolution =
    "tessiva-match: --ppcm: not a whole number of pixels per centimetre from 1 to 65535\n";

// Only the start of the help text is fixed, so the wording after the two arguments can change
// without failing the tests.
const std::string kUsageStart = "usage: tessiva-match PROBE ENROLLED ";

// Usage errors are expected to print exactly what --help prints on standard output, so the two
// texts cannot drift apart.
std::string HelpText() {
  return RunMatch({"--help"}).Out;
}

// Sets the last character to '1' if it was '0' and to '0' otherwise, so the text always differs in
// that one place and keeps its length; on a template this gives the checksum mismatch expected
// below.
std::string WithLastDigitChanged(std::string AText) {
  AText.back() = AText.back() == '0' ? '1' : '0';
  return AText;
}

// Both members are fresh for each test: Dir holds that test's files, and Fingers gives four
// fingers, of which Probes[3] is the one no gallery below enrols.
class MatchCommandTest : public ::testing::Test {
 protected:
  TTempDir Dir;
  const TSyntheticFingers Fingers{4};
};

TEST_F(MatchCommandTest, BadUsageAndInputNameTheInputAndTheReason) {
  const std::string probe = Fingers.Probes[0], enrolled = Fingers.Enrolled[0];
  const std::string gallery = Dir.File("gallery.txt");
  WriteText(gallery, enrolled + "\n" + WithLastDigitChanged(enrolled) + "\n");
  const std::string empty = Dir.File("empty.txt");
  // Only blanks and line ends: the file has lines but no template, which gives the no-template
  // error rather than an error on a line.
  WriteText(empty, "\n \t\r\n");
  const std::string extra = Dir.File("extra.txt");
  WriteText(extra, "alice " + enrolled + "\nbob " + enrolled + " # the left hand\n");
  const std::string spaced = Dir.File("spaced.txt");
  WriteText(spaced, "Bob Smith " + enrolled + "\n");
  const std::string latin1 = Dir.File("latin1.txt");
  WriteText(latin1, "alice " + enrolled + "\n\nren\xe9 " + enrolled + "\n");
  const std::string surrogate = Dir.File("surrogate.txt");  // UTF-16's halves are no UTF-8
  WriteText(surrogate, "\xed\xa0\x80 " + enrolled + "\n");
  const std::string idOnly = Dir.File("id-only.txt");
  WriteText(idOnly, "alice\n");
  const std::string missing = Dir.File("missing.txt");
  // Its folder is never created, so writing the ISO record there fails with the system's reason.
  const std::string unwritable = Dir.File("no-such-folder/alice.fmr");
  const std::string folder = Dir.File("folder");
  std::filesystem::create_directory(folder);
  const std::string usage = HelpText();
  // Each case must fail with status 2, print nothing on standard output and print exactly Err on
  // standard error.
  const struct {
    std::vector<std::string> Args;
    std::string Err;  // the whole of standard error
  } cases[] = {
      {{}, usage},
      {{probe}, usage},
      {{"--gallery", gallery}, usage},
      {{probe, "--gallery"}, usage},
      {{"--iso", enrolled}, usage},
      {{"--iso", "--ppcm", "197", enrolled}, usage},
      {{"--iso", "--dpi", "500", enrolled, "-"}, usage},
      {{"--bogus", enrolled}, usage},
      {{"-h", enrolled}, usage},
      {{"--help", "--version"}, usage},
      {{probe, enrolled, enrolled}, usage},
      {{"hello", enrolled}, "tessiva-match: probe: not a fingerprint reader template\n"},
      {{"NQ9:01102030", enrolled}, "tessiva-match: probe: not a fingerprint reader template\n"},
      {{"\n", enrolled}, "tessiva-match: probe: not a fingerprint reader template\n"},
      {{probe, WithLastDigitChanged(enrolled)},
       "tessiva-match: enrolled: damaged template: checksum mismatch\n"},
      {{probe, "TSF10S:" + enrolled.substr(8, 11)},
       "tessiva-match: enrolled: damaged template: not lowercase hexadecimal\n"},
      // Blanks around a template are a file's line end; inside it they are damage.
      {{probe, enrolled.substr(0, 20) + "\n" + enrolled.substr(20)},
       "tessiva-match: enrolled: damaged template: not lowercase hexadecimal\n"},
      {{probe, "--gallery", missing},
       "tessiva-match: cannot open " + missing + ": No such file or directory\n"},
      {{probe, "--gallery", folder}, "tessiva-match: cannot read " + folder + ": Is a directory\n"},
      {{probe, "--gallery", gallery},
       "tessiva-match: " + gallery + ":2: damaged template: checksum mismatch\n"},
      {{probe, "--gallery", empty}, "tessiva-match: " + empty + ": no template in the gallery\n"},
      {{probe, "--gallery", extra},
       "tessiva-match: " + extra + ":2: more than an id and a template\n"},
      {{probe, "--gallery", spaced},
       "tessiva-match: " + spaced + ":1: more than an id and a template\n"},
      {{probe, "--gallery", latin1}, "tessiva-match: " + latin1 + ":3: the id is not UTF-8\n"},
      {{probe, "--gallery", surrogate},
       "tessiva-match: " + surrogate + ":1: the id is not UTF-8\n"},
      {{probe, "--gallery", idOnly},
       "tessiva-match: " + idOnly + ":1: not a fingerprint reader template\n"},
      {{"--iso", "TSF10:", Dir.File("a.fmr")},
       "tessiva-match: template: damaged template: wrong length\n"},
      {{"--iso", enrolled, unwritable},
       "tessiva-match: cannot write " + unwritable + ": No such file or directory\n"},
      {{"--iso", "--ppcm", "0", enrolled, "-"}, kBadResolution},
      {{"--iso", "--ppcm", "65536", enrolled, "-"}, kBadResolution},
      {{"--iso", "--ppcm", "-197", enrolled, "-"}, kBadResolution},
      {{"--iso", "--ppcm", "19.7", enrolled, "-"}, kBadResolution},
      {{"--iso", "--ppcm", "", enrolled, "-"}, kBadResolution},
  };
  for (const auto& c : cases) {
    // The last argument names the case in failure output; the empty argument list is checked first
    // because back() on an empty vector is undefined.
    SCOPED_TRACE(c.Args.empty() ? "" : c.Args.back());
    const TRun run = RunMatch(c.Args);
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, c.Err);
  }
}

TEST_F(MatchCommandTest, HelpAndVersionGoToStandardOutput) {
  // Both spellings of help succeed, print on standard output and leave standard error empty,
  // unlike the same text printed for bad usage.
  for (const std::string option : {"-h", "--help"}) {
    const TRun help = RunMatch({option});
    EXPECT_EQ(help.Status, 0);
    EXPECT_TRUE(help.Out.starts_with(kUsageStart)) << help.Out;
    EXPECT_EQ(help.Err, "");
  }
  const TRun version = RunMatch({"--version"});
  EXPECT_EQ(version.Status, 0);
  // TESSIVA_VERSION is a string literal joined to the expected text at compile time.
  EXPECT_EQ(version.Out, "tessiva-match " TESSIVA_VERSION "\n");
}

TEST_F(MatchCommandTest, OneToOneSaysWhetherTheScoreReachesTheThreshold) {
  const TRun same = RunMatch({Fingers.Probes[1], Fingers.Enrolled[1]});
  EXPECT_EQ(same.Status, 0) << same.Err;
  // The same finger must score at least the one-to-one threshold of 10 and exit 0; another
  // finger's score must be a single digit, so below 10, and exit 1.
  EXPECT_TRUE(
      std::regex_match(same.Out, std::regex(R"(\{"match":true,"score":\d+,"threshold":10\}\n)")))
      << same.Out;
  const TRun other = RunMatch({Fingers.Probes[1], Fingers.Enrolled[2]});
  EXPECT_EQ(other.Status, 1) << other.Err;
  EXPECT_TRUE(
      std::regex_match(other.Out, std::regex(R"(\{"match":false,"score":\d,"threshold":10\}\n)")))
      << other.Out;
}

// Ids, blank lines, blanks around the fields and CR LF line ends; the line counts every line.
TEST_F(MatchCommandTest, GalleryLinesMayCarryAnIdAndTiesGoToTheEarliestLine) {
  const std::string gallery = Dir.File("gallery.txt");
  // Lines: 1 blank, 2 alice with finger 0 and CR LF, 3 blank, 4 finger 2 without id, 5 bob with
  // finger 1 after a tab, 6 carol with finger 1 again. Four templates are compared and blank lines
  // are not, yet line numbers count every line.
  WriteText(gallery, "\n  alice " + Fingers.Enrolled[0] + "\r\n\n" + Fingers.Enrolled[2] +
                         "\nbob\t" + Fingers.Enrolled[1] + "\r\ncarol " + Fingers.Enrolled[1] +
                         "\n");
  const TRun bob = RunMatch({Fingers.Probes[1], "--gallery", gallery});
  EXPECT_EQ(bob.Status, 0) << bob.Err;
  EXPECT_TRUE(std::regex_match(
      bob.Out,
      std::regex(
          R"(\{"match":true,"line":5,"id":"bob","score":\d+,"threshold":17,"compared":4\}\n)")))
      << bob.Out;
  const TRun withoutId = RunMatch({Fingers.Probes[2], "--gallery", gallery});
  EXPECT_EQ(withoutId.Status, 0) << withoutId.Err;
  // A line without an id gives no id field, so the line number is followed directly by the score.
  EXPECT_NE(withoutId.Out.find(R"("line":4,"score":)"), std::string::npos) << withoutId.Out;
}

// Templates are often read from files that end in a line end.
TEST_F(MatchCommandTest, BlanksAndLineEndsAroundATemplateAreIgnored) {
  const std::string probe = Fingers.Probes[1], enrolled = Fingers.Enrolled[1];
  const std::string gallery = Dir.File("gallery.txt");
  WriteText(gallery, enrolled + "\n");
  // Each Padded call differs from Plain only by blanks and line ends around a template argument,
  // and must give the same status and output.
  const struct {
    std::vector<std::string> Plain, Padded;
  } cases[] = {
      {{probe, enrolled}, {probe + "\n", " " + enrolled + "\r\n"}},
      {{probe, enrolled}, {"\t" + probe, enrolled + " \n\n"}},
      {{probe, "--gallery", gallery}, {probe + "\r\n", "--gallery", gallery}},
      {{"--iso", enrolled, "-"}, {"--iso", enrolled + "\n", "-"}},
  };
  for (const auto& c : cases) {
    const TRun plain = RunMatch(c.Plain), padded = RunMatch(c.Padded);
    EXPECT_EQ(plain.Status, 0) << plain.Err;
    EXPECT_EQ(padded.Status, plain.Status) << padded.Err;
    EXPECT_EQ(padded.Out, plain.Out);
  }
}

// Whatever UTF-8 an id holds, the answer is JSON that gives the id back.
TEST_F(MatchCommandTest, IdsComeOutAsValidJson) {
  // Bytes is what the gallery line holds as its id and Id is what the JSON answer must decode it
  // to: quotes, backslashes and control characters need escapes, while other characters must come
  // back unchanged.
  const struct {
    std::string Bytes;
    std::u16string Id;
  } cases[] = {
      {R"("quoted")", uR"("quoted")"},
      {R"(back\slash)", uR"(back\slash)"},
      {"bell\x07"
       "and\x1f",
       u"bell\u0007and\u001f"},
      {"zo\xc3\xab", u"zo\u00eb"},
      {"\xe2\x80\xa8line-separator", u"\u2028line-separator"},
      {"clef\xf0\x9d\x84\x9e", u"clef\U0001D11E"},
  };
  const std::string gallery = Dir.File("gallery.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Bytes);
    WriteText(gallery, c.Bytes + " " + Fingers.Enrolled[1] + "\n");
    const TRun run = RunMatch({Fingers.Probes[1], "--gallery", gallery});
    ASSERT_EQ(run.Status, 0) << run.Err;
    // Decoding the output as UTF-8 and encoding it back must give the same bytes, which fails if
    // the answer holds any byte sequence that is not valid UTF-8.
    const auto* bytes = reinterpret_cast<const uint8_t*>(run.Out.data());
    const std::u16string text = IdTextEncodingUTF8().GetString(bytes, run.Out.size());
    ASSERT_EQ(IdTextEncodingUTF8().GetBytes(text), TIdBytes(bytes, bytes + run.Out.size()))
        << "not UTF-8: " << run.Out;
    TJsonObject answer;
    // Parsing proves the escapes are valid JSON, and the id read back must equal the expected
    // UTF-16 text.
    ASSERT_NO_THROW(TJsonParser(text).ParseDocument(answer)) << run.Out;
    EXPECT_EQ(answer.GetString(u"id"), c.Id) << run.Out;
  }
}

// Only the two resolution fields depend on --ppcm.
TEST_F(MatchCommandTest, TheRecordCarriesTheResolutionItIsGiven) {
  const TRun standard = RunMatch({"--iso", Fingers.Enrolled[0], "-"});
  const TRun given = RunMatch({"--iso", "--ppcm", "394", Fingers.Enrolled[0], "-"});
  ASSERT_EQ(standard.Status, 0) << standard.Err;
  ASSERT_EQ(given.Status, 0) << given.Err;
  // Same size first: the slices below compare by byte position, which only means something if
  // --ppcm changes no length.
  ASSERT_EQ(given.Out.size(), standard.Out.size());
  EXPECT_EQ(standard.Out.substr(18, 4), std::string("\x00\xc5\x00\xc5", 4));  // 197
  EXPECT_EQ(given.Out.substr(18, 4), std::string("\x01\x8a\x01\x8a", 4));     // 394
  // Everything before and after the four resolution bytes must be identical.
  EXPECT_EQ(given.Out.substr(0, 18), standard.Out.substr(0, 18));
  EXPECT_EQ(given.Out.substr(22), standard.Out.substr(22));
}

TEST_F(MatchCommandTest, AProbeOfNoGalleryFingerMatchesNothing) {
  const std::string gallery = Dir.File("gallery.txt");
  WriteText(gallery, Fingers.Enrolled[0] + "\n" + Fingers.Enrolled[1] + "\n");
  // Probe 3's finger is on neither gallery line, so the answer has line -1, no id, a one-digit
  // score and status 1, against the threshold for two templates.
  const TRun stranger = RunMatch({Fingers.Probes[3], "--gallery", gallery});
  EXPECT_EQ(stranger.Status, 1) << stranger.Err;
  EXPECT_TRUE(std::regex_match(
      stranger.Out,
      std::regex(R"(\{"match":false,"line":-1,"score":\d,"threshold":14,"compared":2\}\n)")))
      << stranger.Out;
}

}  // namespace
