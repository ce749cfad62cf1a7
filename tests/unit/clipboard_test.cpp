/*
 * Checks the clipboard history: its order, its limits and its stored form. Texts are added with a
 * time and a maximum count, and the result is read back through items(), newest first. Pins and
 * ids belong to an entry rather than to its place, so they have to survive moves, trimming and a
 * round trip through encode and decode.
 */
#include <gtest/gtest.h>

#include <string>

#include "tray/clipboard.h"

namespace {

std::vector<std::string> texts(const clip::History& h) {
  std::vector<std::string> out;
  for (const clip::Item& i : h.items()) out.push_back(i.text);
  return out;
}

}  // namespace

TEST(ClipHistory, NewestFirstRepeatMovesUpWithItsIdAndPin) {
  clip::History h;
  ASSERT_TRUE(h.add("a", 1, 500));
  ASSERT_TRUE(h.add("b", 2, 500));
  // The id is copied now because the repeat below changes the position of "a" from 1 to 0.
  uint64_t idA = h.items()[1].id;
  ASSERT_TRUE(h.pin(idA, true));
  ASSERT_TRUE(h.add("a", 3, 500));
  EXPECT_EQ(texts(h), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(h.items()[0].id, idA);
  EXPECT_TRUE(h.items()[0].pinned);
  EXPECT_EQ(h.items()[0].time, 3);
}

TEST(ClipHistory, RefusesEmptyAndOversizedText) {
  clip::History h;
  EXPECT_FALSE(h.add("", 1, 500));
  // The limit is inclusive and counts bytes: exactly kMaxItemBytes is accepted, one more is
  // refused.
  EXPECT_FALSE(h.add(std::string(clip::kMaxItemBytes + 1, 'x'), 1, 500));
  EXPECT_TRUE(h.add(std::string(clip::kMaxItemBytes, 'x'), 1, 500));
  EXPECT_EQ(h.items().size(), 1u);
}

TEST(ClipHistory, DropsTheOldestUnpinnedPastTheLimit) {
  clip::History h;
  h.add("old pinned", 1, 3);
  h.pin(h.items()[0].id, true);
  for (const char* t : {"1", "2", "3", "4"}) h.add(t, 2, 3);
  // The pinned entry counts toward the limit of 3 but is passed over when trimming, so adding "3"
  // drops "1" and adding "4" drops "2".
  EXPECT_EQ(texts(h), (std::vector<std::string>{"4", "3", "old pinned"}));
}

TEST(ClipHistory, RoundTripsAndKeepsIdsGoingUp) {
  clip::History h;
  h.add("甲", 1, 500);
  h.add("line\nwith \"quotes\"", 2, 500);
  h.pin(h.items()[1].id, true);
  h.remove(h.items()[0].id);  // the highest id gone: the next must still be new
  clip::History back;
  ASSERT_TRUE(back.decode(h.encode()));
  EXPECT_EQ(texts(back), (std::vector<std::string>{"甲"}));
  EXPECT_TRUE(back.items()[0].pinned);
  back.add("new", 3, 500);
  // Ids 1 and 2 were given out and only 1 is left in the stored items, so the encoded form must
  // carry the counter too.
  EXPECT_EQ(back.items()[0].id, 3u);
}

TEST(ClipHistory, DecodeRefusesWhatIsNotAHistory) {
  for (const char* bad : {"", "[]", "{}", "{\"clipHistory\":2,\"items\":[]}", "not json"}) {
    clip::History h;
    h.add("kept", 1, 500);
    EXPECT_FALSE(h.decode(bad)) << bad;
    // A refused text leaves the existing history as it was.
    EXPECT_EQ(h.items().size(), 1u) << bad;
  }
  clip::History h;
  // Entries of the wrong shape are skipped, the rest kept.
  ASSERT_TRUE(h.decode(R"({"clipHistory":1,"items":[{"id":"x","text":"a"},{"id":4,"text":""},{"id":5,"text":"ok"}]})"));
  EXPECT_EQ(texts(h), (std::vector<std::string>{"ok"}));
}

TEST(ClipHistory, MaxOutsideItsRangeCountsAs500) {
  for (auto [in, want] : {std::pair{0, 500}, {-1, 500}, {1, 1}, {5000, 5000}, {5001, 500}}) EXPECT_EQ(clip::clampMax(in), want);
}
