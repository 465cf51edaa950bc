// Our ISO/IEC 19794-2:2005 records mean what another writer's records of the same image mean:
// the minutiae the reader engine finds in shared public images, written by IsoMinutiaeRecord,
// against an independent extractor's records of the same images (../shared/iso-reference).
// Positions tell which minutiae are the same; their directions must then agree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "ImageFile.h"
#include "IsoMinutiaeRecord.h"
#include "VirtualImageAnalyser.h"

namespace {

const std::filesystem::path kShared = TESSIVA_SHARED_DIR;

// A handful of presses of both shared collections: enough pairs to tell a convention, quick.
const char* const kImages[] = {"fvc2000-db1b/1_1", "fvc2000-db1b/2_1", "fvc2000-db1b/3_1",
                               "fvc2002-db3b/1_1", "fvc2002-db3b/2_1", "fvc2002-db3b/3_1"};

constexpr int kPairDistance = 6;   // pixels: the same minutia in both records
constexpr double kAgreement = 30;  // degrees
constexpr double kAgreeingShare = 0.7;

struct TIsoMinutia {
  int X, Y;
  double Degrees;  // counter-clockwise from the x axis
};

struct TIsoRecord {
  int Width = 0, Height = 0, XResolution = 0, YResolution = 0;
  std::vector<TIsoMinutia> Minutiae;  // of the first view
};

unsigned BigEndian(const std::vector<uint8_t>& ABytes, std::size_t AAt, int ACount) {
  unsigned value = 0;
  for (int i = 0; i < ACount; ++i) value = value << 8 | ABytes.at(AAt + i);
  return value;
}

// Read by the 2005 layout alone, so that the writer's own code takes no part in the check.
TIsoRecord ReadIsoRecord(const std::vector<uint8_t>& ABytes) {
  EXPECT_EQ(std::string(ABytes.begin(), ABytes.begin() + 8), std::string("FMR\0 20\0", 8));
  EXPECT_EQ(BigEndian(ABytes, 8, 4), ABytes.size());
  TIsoRecord record;
  record.Width = static_cast<int>(BigEndian(ABytes, 14, 2));
  record.Height = static_cast<int>(BigEndian(ABytes, 16, 2));
  record.XResolution = static_cast<int>(BigEndian(ABytes, 18, 2));
  record.YResolution = static_cast<int>(BigEndian(ABytes, 20, 2));
  const unsigned count = ABytes.at(27);
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t at = 28 + 6 * i;
    record.Minutiae.push_back({static_cast<int>(BigEndian(ABytes, at, 2) & 0x3fff),
                               static_cast<int>(BigEndian(ABytes, at + 2, 2) & 0x3fff),
                               ABytes.at(at + 4) * 360.0 / 256});
  }
  return record;
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& APath) {
  std::ifstream in(APath, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double DegreesApart(double AFirst, double ASecond) {
  const double gap = std::fmod(std::fabs(AFirst - ASecond), 360);
  return gap > 180 ? 360 - gap : gap;
}

struct TAgreement {
  int Pairs = 0;
  int Agreeing = 0;
};

// Each of our minutiae with the nearest reference minutia within kPairDistance not yet taken.
TAgreement CompareDirections(const TIsoRecord& AOurs, const TIsoRecord& AReference) {
  TAgreement agreement;
  std::vector<bool> taken(AReference.Minutiae.size());
  for (const TIsoMinutia& ours : AOurs.Minutiae) {
    int best = -1;
    int bestDistance = kPairDistance * kPairDistance + 1;
    for (std::size_t i = 0; i < AReference.Minutiae.size(); ++i) {
      const int dx = ours.X - AReference.Minutiae[i].X, dy = ours.Y - AReference.Minutiae[i].Y;
      if (!taken[i] && dx * dx + dy * dy < bestDistance) {
        best = static_cast<int>(i);
        bestDistance = dx * dx + dy * dy;
      }
    }
    if (best == -1) continue;
    taken[best] = true;
    ++agreement.Pairs;
    if (DegreesApart(ours.Degrees, AReference.Minutiae[best].Degrees) <= kAgreement) {
      ++agreement.Agreeing;
    }
  }
  return agreement;
}

TEST(IsoDirectionTest, DirectionsAgreeWithAnIndependentWritersRecordsOfTheSameImages) {
  if (!std::filesystem::is_directory(kShared / "iso-reference") ||
      !std::filesystem::is_directory(kShared / "fingerprints")) {
    GTEST_SKIP() << "no shared images and reference records at " << kShared;
  }
  TVirtualImageAnalyser analyser(std::getenv("FP_VIRTUAL_IMAGE"));
  TAgreement total;
  for (const char* image : kImages) {
    SCOPED_TRACE(image);
    const TAnalysedPress press =
        analyser.Analyse(ReadImageFile(kShared / "fingerprints" / (std::string(image) + ".pgm")));
    ASSERT_TRUE(press.Template);
    const TIsoRecord ours = ReadIsoRecord(IsoMinutiaeRecord({&*press.Template, 1}));
    const TIsoRecord reference =
        ReadIsoRecord(ReadBytes(kShared / "iso-reference" / (std::string(image) + ".ist")));
    // The same frame: positions are comparable as they stand.
    EXPECT_EQ(ours.Width, reference.Width);
    EXPECT_EQ(ours.Height, reference.Height);
    const TAgreement agreement = CompareDirections(ours, reference);
    std::cout << image << ": " << agreement.Agreeing << " of " << agreement.Pairs
              << " paired minutiae agree in direction\n";
    total.Pairs += agreement.Pairs;
    total.Agreeing += agreement.Agreeing;
  }
  ASSERT_GE(total.Pairs, 50) << "too few minutiae paired by position to judge directions";
  EXPECT_GE(total.Agreeing, kAgreeingShare * total.Pairs)
      << total.Agreeing << " of " << total.Pairs << " paired minutiae agree within " << kAgreement
      << " degrees";
}

}  // namespace
