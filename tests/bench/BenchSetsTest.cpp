// What the accuracy bench measures on and how it judges: the presses it reads from a folder, the
// order of each probe's identification gallery, who is a stranger and what fills a gallery of
// 1,000, and the summary's goals on counts that pool across sets.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "GoalCounts.h"
#include "IdentificationGallery.h"
#include "ImageFile.h"
#include "ImpressionFolder.h"
#include "StrangerGallery.h"

namespace {

// A folder of presses, each a small image whose width tells finger and impression apart.
class TPressFolder {
 public:
  void AddPress(const std::string& AName, int AWidth) {
    WriteImageFile(
        FFolder.File(AName),
        TGreyImage{AWidth, 2, std::vector<uint8_t>(static_cast<size_t>(AWidth) * 2, 200)});
  }
  void AddText(const std::string& AName) { std::ofstream(FFolder.File(AName)) << "not a press\n"; }
  std::string Path() const {
    return std::filesystem::path(FFolder.File("")).parent_path().string();
  }

 private:
  TTempDir FFolder;
};

struct TFolderCase {
  const char* Name;
  std::vector<std::pair<int, int>> Presses;  // finger, impression
  std::vector<std::string> Others;           // files that are not presses
  int Fingers;                               // 0: the folder is refused
  int Impressions;
};

class ImpressionFolderTest : public ::testing::TestWithParam<TFolderCase> {};

TEST_P(ImpressionFolderTest, ReadsEveryFingerWithTheImpressionsAllHave) {
  const TFolderCase& example = GetParam();
  TPressFolder folder;
  for (const auto& [finger, impression] : example.Presses) {
    folder.AddPress(std::to_string(finger) + "_" + std::to_string(impression) + ".pgm",
                    10 * finger + impression);
  }
  for (const std::string& other : example.Others) folder.AddText(other);
  if (example.Fingers == 0) {
    EXPECT_THROW(ReadImpressionFolder(folder.Path()), std::runtime_error);
    return;
  }
  ASSERT_TRUE(HoldsImpressions(folder.Path()));
  const TImpressionSet set = ReadImpressionFolder(folder.Path());
  ASSERT_EQ(set.Fingers(), example.Fingers);
  ASSERT_EQ(set.Impressions(), example.Impressions);
  for (int finger = 0; finger < set.Fingers(); ++finger) {
    EXPECT_EQ(set.FingerNumber(finger), static_cast<uint32_t>(finger + 1));
    for (int impression = 0; impression < set.Impressions(); ++impression) {
      EXPECT_EQ(set.Image(finger, impression).Width, 10 * (finger + 1) + impression + 1)
          << "finger " << finger + 1 << " impression " << impression + 1;
    }
  }
}

const TFolderCase kFolderCases[] = {
    {"TwoFullFingers", {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}}, {}, 2, 3},
    // Numbers sort as numbers: finger 10 after 9, not after 1.
    {"TenFingers",
     {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1},
      {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}, {8, 2}, {9, 2}, {10, 2}},
     {},
     10,
     2},
    {"ImpressionsAllFingersHave", {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}}, {}, 2, 2},
    {"GapInImpressionsEndsThem",
     {{1, 1}, {1, 2}, {1, 4}, {2, 1}, {2, 2}, {2, 3}, {2, 4}},
     {},
     2,
     2},
    {"OtherFilesIgnored",
     {{1, 1}, {1, 2}},
     {"README.md", "1_1_mask.pgm", "x_1.pgm", "1_1x.pgm"},
     1,
     2},
    {"MissingFingerRefused", {{1, 1}, {3, 1}}, {}, 0, 0},
    {"NoPressesRefused", {}, {"README.md"}, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Folders, ImpressionFolderTest, ::testing::ValuesIn(kFolderCases),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(IdentificationGalleryTest, HoldsTheOwnFingerAndTheNextOnesInACircle) {
  struct TCase {
    int Finger, Fingers, Size;
    std::set<int> Members;
  };
  const TCase cases[] = {
      {0, 10, 3, {0, 1, 2}},
      {8, 10, 4, {8, 9, 0, 1}},
      {3, 5, 36, {0, 1, 2, 3, 4}},  // a small set: every finger once
      {2, 3, 1, {2}},
  };
  for (const TCase& example : cases) {
    const std::vector<int> gallery =
        IdentificationGallery(example.Finger, 4, example.Fingers, example.Size, 1);
    EXPECT_EQ(gallery.size(), example.Members.size()) << "finger " << example.Finger;
    EXPECT_EQ(std::set<int>(gallery.begin(), gallery.end()), example.Members)
        << "finger " << example.Finger;
  }
}

TEST(IdentificationGalleryTest, OrderIsTheSameForTheSameProbeAndSeed) {
  EXPECT_EQ(IdentificationGallery(5, 6, 100, 36, 7), IdentificationGallery(5, 6, 100, 36, 7));
  EXPECT_NE(IdentificationGallery(5, 6, 100, 36, 7), IdentificationGallery(5, 6, 100, 36, 8));
  EXPECT_NE(IdentificationGallery(5, 6, 100, 36, 7), IdentificationGallery(5, 7, 100, 36, 7));
}

// A first-match rule must not be helped or hurt by where the own finger sits: over many probes it
// sits anywhere, first and last included.
TEST(IdentificationGalleryTest, OwnFingerSitsAnywhere) {
  std::set<long> positions;
  for (int finger = 0; finger < 100; ++finger) {
    for (int probe = 3; probe < 8; ++probe) {
      const std::vector<int> gallery = IdentificationGallery(finger, probe, 100, 36, 1);
      positions.insert(std::find(gallery.begin(), gallery.end(), finger) - gallery.begin());
    }
  }
  EXPECT_EQ(positions.size(), 36u);
}

TEST(StrangerGalleryTest, EnrolsTheFirstSeventyPercentOfASet) {
  struct TCase {
    int Fingers, FirstStranger;
  };
  // Rounded down: a set of 4 keeps 2 strangers; a single finger is never enrolled.
  const TCase cases[] = {{10, 7}, {100, 70}, {4, 2}, {3, 2}, {1, 0}, {0, 0}};
  for (const TCase& example : cases)
    EXPECT_EQ(FirstStranger(example.Fingers), example.FirstStranger) << example.Fingers;
}

TEST(StrangerGalleryTest, GeneratedFingersFillTheGalleryFourVariantsEach) {
  struct TCase {
    int Size, Real, Generated;
  };
  const TCase cases[] = {
      {1000, 28, 243},                   // 972 variants exactly
      {1000, 27, 244},                   // 973: one finger gives a single variant
      {1000, 1000, 0}, {1000, 1200, 0},  // more real enrolments than the gallery: none generated
      {5, 0, 2},
  };
  for (const TCase& example : cases) {
    EXPECT_EQ(GeneratedFingersFor(example.Size, example.Real), example.Generated)
        << example.Size << " with " << example.Real << " real";
  }
}

// Each variant moves a minutia where the frame's mirror or half turn puts it, and turns its
// direction to match: a wrong sign leaves the variant the same finger to the matcher, or no
// finger at all.
TEST(StrangerGalleryTest, VariantsMirrorAndTurnWithinTheFrame) {
  constexpr float kPi = std::numbers::pi_v<float>;
  const TMinutiaeTemplate press{100, 60, 80, {{10, 20, 0.5f}, {99, 0, 0}, {0, 59, 3.0f}}};
  struct TExpected {
    float X, Y, Direction;
  };
  const std::vector<std::vector<TExpected>> expected = {
      {{10, 20, 0.5f}, {99, 0, 0}, {0, 59, 3.0f}},
      {{89, 20, kPi - 0.5f}, {0, 0, kPi}, {99, 59, kPi - 3.0f}},
      {{89, 39, kPi + 0.5f}, {0, 59, kPi}, {99, 0, kPi + 3.0f - 2 * kPi}},
      {{10, 39, 2 * kPi - 0.5f}, {99, 59, 0}, {0, 0, 2 * kPi - 3.0f}},
  };
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(kGalleryVariants));
  for (int variant = 0; variant < kGalleryVariants; ++variant) {
    const TMinutiaeTemplate made = GalleryVariant(press, variant);
    EXPECT_EQ(made.Width, press.Width);
    EXPECT_EQ(made.Height, press.Height);
    ASSERT_EQ(made.Minutiae.size(), press.Minutiae.size());
    for (std::size_t i = 0; i < made.Minutiae.size(); ++i) {
      const TMinutia& minutia = made.Minutiae[i];
      const TExpected& want = expected[static_cast<std::size_t>(variant)][i];
      EXPECT_FLOAT_EQ(minutia.X, want.X) << "variant " << variant << " minutia " << i;
      EXPECT_FLOAT_EQ(minutia.Y, want.Y) << "variant " << variant << " minutia " << i;
      EXPECT_NEAR(std::remainder(minutia.Direction - want.Direction, 2 * kPi), 0, 1e-5)
          << "variant " << variant << " minutia " << i;
    }
  }
}

TMatcherCounts Counts(long AGenuine, long AFalseNonMatches, long AImpostor, long AFalseMatches,
                      long AProbes = 30, long AIdentified = 27) {
  return {AGenuine, AFalseNonMatches, AImpostor, AFalseMatches, AProbes, AIdentified};
}

TEST(GoalCountsTest, AccuracyGoalPerSetAndPooled) {
  struct TCase {
    const char* Name;
    TMatcherCounts Tessiva, Libfprint;
    long ShareDenominator;  // 1 per set, 2 pooled
    bool Met;
  };
  const TCase cases[] = {
      {"EqualRatesMeet", Counts(30, 3, 243, 0), Counts(30, 3, 270, 0), 1, true},
      // The same rate on different pair counts is equal, not a rounding away.
      {"EqualRateOnOtherCounts", Counts(60, 6, 486, 0), Counts(30, 3, 270, 0), 1, true},
      {"OneMoreMissMisses", Counts(30, 4, 243, 0), Counts(30, 3, 270, 0), 1, false},
      {"OneFalseMatchIsTheSlack", Counts(30, 2, 243, 1), Counts(30, 3, 270, 0), 1, true},
      {"TwoFalseMatchesMiss", Counts(30, 2, 243, 2), Counts(30, 3, 270, 0), 1, false},
      {"SlackOnTopOfTheirs", Counts(30, 2, 240, 3), Counts(30, 3, 240, 2), 1, true},
      {"PooledHalfMeets", Counts(120, 3, 972, 0), Counts(120, 6, 1080, 0), 2, true},
      {"PooledMoreThanHalfMisses", Counts(120, 4, 972, 0), Counts(120, 6, 1080, 0), 2, false},
      {"PooledAgainstNoMissesNeedsNone", Counts(120, 1, 972, 0), Counts(120, 0, 1080, 0), 2, false},
      {"NoImpostorPairsNoVerdict", Counts(30, 0, 0, 0), Counts(30, 3, 270, 0), 1, false},
  };
  for (const TCase& example : cases) {
    const TGoalCounts counts{"set", example.Tessiva, example.Libfprint, 10, 10, 80, 0};
    EXPECT_EQ(JudgeGoals(counts, 1, example.ShareDenominator).Accuracy, example.Met)
        << example.Name;
  }
}

TEST(GoalCountsTest, IdentificationEnrolmentAndPressQuality) {
  const auto judge = [](long AOurIdentified, int AEnrolled, int APoorPresses) {
    const TGoalCounts counts{"set",
                             Counts(30, 3, 243, 0, 30, AOurIdentified),
                             Counts(30, 3, 270, 0, 30, 27),
                             10,
                             AEnrolled,
                             80,
                             APoorPresses};
    return JudgeGoals(counts, 1, 1);
  };
  EXPECT_TRUE(judge(27, 10, 8).Identification);
  EXPECT_FALSE(judge(26, 10, 8).Identification);
  EXPECT_TRUE(judge(27, 10, 8).Enrolment);
  EXPECT_FALSE(judge(27, 9, 8).Enrolment);
  EXPECT_TRUE(judge(27, 10, 8).PressQuality);  // 10 % exactly
  EXPECT_FALSE(judge(27, 10, 9).PressQuality);
}

// Pooled rates weigh every pair alike: one miss in 10 pairs and none in 90 is 1 %, not the 5 %
// the mean of the two rates would give.
TEST(GoalCountsTest, PoolingAddsCountsNotRates) {
  TGoalCounts pooled;
  pooled += {"a", Counts(10, 1, 100, 1, 10, 9), Counts(10, 0, 100, 0, 10, 10), 4, 3, 40, 4};
  pooled += {"b", Counts(90, 0, 900, 0, 90, 90), Counts(90, 2, 900, 0, 90, 88), 10, 10, 80, 0};
  EXPECT_DOUBLE_EQ(pooled.Tessiva.FalseNonMatchRate(), 0.01);
  EXPECT_DOUBLE_EQ(pooled.Tessiva.FalseMatchRate(), 0.001);
  EXPECT_DOUBLE_EQ(pooled.Libfprint.FalseNonMatchRate(), 0.02);
  EXPECT_DOUBLE_EQ(pooled.Tessiva.IdentificationRate(), 0.99);
  EXPECT_EQ(pooled.Fingers, 14);
  EXPECT_EQ(pooled.Enrolled, 13);
  EXPECT_EQ(pooled.Presses, 120);
  EXPECT_EQ(pooled.PoorPresses, 4);
}

}  // namespace
