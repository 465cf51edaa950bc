/*
 * Drives TFingerprintCacheSet with codecs whose templates are plain text, so every score can be
 * worked out by hand: identification with and without a codec shortlist, and bounded, all-or-none
 * adding of prepared templates. A codec gives the set static Decode and Score, plus Shortlist when
 * it narrows the search; each identification case builds a fresh cache holding the same four
 * entries.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "FingerprintCacheSet.h"

namespace {

// A template is its text; two score the number of places where they have the same character.
struct TPrefixCodec {
  // The empty text is the only one rejected, which makes the empty probe and Prepare(u"") the
  // invalid cases below.
  static std::optional<std::u16string> Decode(std::u16string_view AText) {
    if (AText.empty()) return std::nullopt;
    return std::u16string(AText);
  }
  // Counts equal characters over the shorter length: abcz against abcd gives 3, abcdef against
  // xbcdef gives 5.
  static int32_t Score(const std::u16string& AEnrolled, const std::u16string& AProbe) {
    int32_t same = 0;
    for (std::size_t i = 0; i < AEnrolled.size() && i < AProbe.size(); ++i)
      same += AEnrolled[i] == AProbe[i];
    return same;
  }
};

// The same, with a shortlist of the templates whose first character is the probe's.
struct TShortlistCodec : TPrefixCodec {
  // Keeps the indices, in ascending order, of templates starting with the probe's first character;
  // for probe abcdef that drops only xbcdef.
  static std::vector<std::size_t> Shortlist(std::span<const std::u16string* const> AEnrolled,
                                            const std::u16string& AProbe) {
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < AEnrolled.size(); ++i)
      if (AEnrolled[i]->front() == AProbe.front()) kept.push_back(i);
    return kept;
  }
};

struct TIdentifyCase {
  std::string Name;
  std::u16string Probe;
  int32_t Threshold;
  int32_t ExhaustiveId, ExhaustiveScore;
  int32_t ShortlistId, ShortlistScore;
};

template <class TCodec>
typename TFingerprintCacheSet<std::u16string, TCodec>::TIdentification Identify(
    const TIdentifyCase& ACase) {
  TFingerprintCacheSet<std::u16string, TCodec> caches;
  const int32_t cache = caches.Create();
  // Ids are not in the order they are added, so the tie rule is tested on ids and not on
  // positions.
  const std::vector<std::pair<int32_t, std::u16string>> entries = {
      {7, u"abcd"}, {3, u"abxy"}, {5, u"xbcdef"}, {9, u"abcz"}};
  for (const auto& [id, text] : entries) caches.Add(cache, id, text, text);
  return caches.Identify(cache, ACase.Probe, ACase.Threshold);
}

// Templates off the codec's shortlist are never scored, and are still counted as compared; the
// best of the others wins, ties to the lowest id, as without a shortlist.
TEST(FingerprintCacheSetTest, IdentifiesAmongTheShortlistOnly) {
  // After the probe come the threshold, then id and score without and with the shortlist. For abq,
  // ids 7, 3 and 9 each score 2 and id 3 wins; for abcdef, xbcdef scores 5 but is off the list,
  // leaving abcd with 4; for zzz at threshold 0, every score of 0 passes so id 3 wins
  // exhaustively, while nothing is listed with the shortlist.
  const std::vector<TIdentifyCase> cases = {
      {"best match on the list", u"abcz", 1, 9, 4, 9, 4},
      {"tie goes to the lowest id", u"abq", 1, 3, 2, 3, 2},
      {"best match off the list", u"abcdef", 1, 5, 5, 7, 4},
      {"below the threshold keeps the score", u"abcz", 5, -1, 4, -1, 4},
      {"nothing on the list", u"zzz", 0, 3, 0, -1, 0},
      {"an invalid probe compares nothing", u"", 1, -1, 0, -1, 0},
  };
  for (const TIdentifyCase& c : cases) {
    const auto exhaustive = Identify<TPrefixCodec>(c);
    const auto shortlisted = Identify<TShortlistCodec>(c);
    EXPECT_EQ(exhaustive.Id, c.ExhaustiveId) << c.Name;
    EXPECT_EQ(exhaustive.Score, c.ExhaustiveScore) << c.Name;
    EXPECT_EQ(shortlisted.Id, c.ShortlistId) << c.Name;
    EXPECT_EQ(shortlisted.Score, c.ShortlistScore) << c.Name;
    EXPECT_EQ(shortlisted.Compared, exhaustive.Compared) << c.Name;
    EXPECT_EQ(exhaustive.Compared, c.Probe.empty() ? 0 : 4) << c.Name;
  }
}

// The same texts, read by another engine.
struct TOtherCodec : TPrefixCodec {};

TPreparedCacheTemplates Prepared(std::initializer_list<std::u16string_view> ATexts) {
  TPreparedCacheTemplates prepared;
  for (const auto text : ATexts)
    prepared.push_back(TFingerprintCacheSet<std::u16string, TPrefixCodec>::Prepare(text));
  return prepared;
}

// Prepared templates go in all together under consecutive ids, or none of them does.
TEST(FingerprintCacheSetTest, AddsPreparedTemplatesAllOrNone) {
  TFingerprintCacheSet<std::u16string, TPrefixCodec> caches;
  // Prepare rejects what Decode rejects and gives a null pointer.
  EXPECT_EQ(caches.Prepare(u""), nullptr);
  const int32_t cache = caches.Create();
  caches.Add(cache, 1, u"abcd", u"abcd");

  auto over = Prepared({u"bbbb", u"cccc", u"dddd"});
  // The last argument bounds the cache: one held plus three would make four, above the bound of 3,
  // so none go in and Held stays 1.
  const TCacheAddResult full = caches.AddPrepared(cache, 2, over, 3);
  EXPECT_EQ(full.Outcome, TCacheAddResult::CacheFull);
  EXPECT_EQ(full.Held, 1);
  EXPECT_EQ(caches.Identify(cache, u"bbbb", 4).Compared, 1);

  auto upToTheBound = Prepared({u"bbbb", u"cccc"});
  // Two more reach the bound exactly; consecutive ids from 2 put cccc under id 3.
  const TCacheAddResult added = caches.AddPrepared(cache, 2, upToTheBound, 3);
  EXPECT_EQ(added.Outcome, TCacheAddResult::Added);
  EXPECT_EQ(added.Held, 3);
  EXPECT_EQ(caches.Identify(cache, u"cccc", 4).Id, 3);

  TFingerprintCacheSet<std::u16string, TOtherCodec> others;
  const int32_t other = others.Create();
  auto mixed = Prepared({u"eeee"});
  mixed.push_back(others.Prepare(u"ffff"));
  // A batch mixing another engine's template is refused by either set, and the valid eeee is not
  // added either, so the count stays 3.
  EXPECT_EQ(caches.AddPrepared(cache, 4, mixed, 10).Outcome, TCacheAddResult::OtherEngine);
  EXPECT_EQ(others.AddPrepared(other, 4, mixed, 10).Outcome, TCacheAddResult::OtherEngine);
  EXPECT_EQ(caches.Identify(cache, u"eeee", 4).Compared, 3);

  caches.Free(cache);
  auto late = Prepared({u"gggg"});
  // Adding to a freed cache is refused as unknown.
  EXPECT_EQ(caches.AddPrepared(cache, 5, late, 10).Outcome, TCacheAddResult::UnknownCache);
}

}  // namespace
