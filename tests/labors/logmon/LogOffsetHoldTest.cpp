// Saved-offset holds: a row's offset stops at its oldest held line until that line's event was
// saved, dropped, or sent in a round that has since been followed by another.
#include <gtest/gtest.h>

#include "labors/logmon/LogOffsetHold.h"

namespace {

TEST(LogOffsetHold, OffsetStopsAtTheOldestHeldLine) {
  CLogOffsetHold hold;
  EXPECT_EQ(500u, hold.fLimit(1, 0, 500));  // nothing held
  hold.fHold(1, 0, 100, 150);
  hold.fHold(1, 0, 300, 340);
  hold.fHold(2, 0, 10, 20);
  EXPECT_EQ(100u, hold.fLimit(1, 0, 500));
  EXPECT_EQ(80u, hold.fLimit(1, 0, 80));  // an offset before the line stays
  EXPECT_EQ(10u, hold.fLimit(2, 0, 500));
  EXPECT_EQ(700u, hold.fLimit(3, 0, 700));

  // Sent in this round: still held until the next round starts.
  hold.fStage(1, 0, 150);
  EXPECT_EQ(100u, hold.fLimit(1, 0, 500));
  hold.fNextRound();
  EXPECT_EQ(300u, hold.fLimit(1, 0, 500));
  // A line appended to a save file or dropped holds nothing.
  hold.fDrop(1, 0, 340);
  EXPECT_EQ(500u, hold.fLimit(1, 0, 500));
  EXPECT_EQ(0, hold.fHeldCount(1));
  // A deleted row takes its holds with it.
  hold.fForget(2);
  EXPECT_EQ(500u, hold.fLimit(2, 0, 500));
}

TEST(LogOffsetHold, KeptEventsStayHeldAcrossRounds) {
  CLogOffsetHold hold;
  hold.fHold(4, 0, 0, 10);
  hold.fHold(4, 0, 10, 20);
  hold.fHold(4, 0, 10, 20);  // the same line read again after a restart
  hold.fNextRound();      // nothing staged: nothing released
  EXPECT_EQ(3, hold.fHeldCount(4));
  hold.fStage(4, 0, 10);
  hold.fStage(4, 0, 20);  // one of the two events of that line
  hold.fNextRound();
  EXPECT_EQ(1, hold.fHeldCount(4));
  EXPECT_EQ(10u, hold.fLimit(4, 0, 20));
  hold.fStage(4, 0, 99);  // unknown lines change nothing
  hold.fDrop(5, 0, 1);
  hold.fStage(4, 0, 20);
  hold.fNextRound();
  EXPECT_EQ(0, hold.fHeldCount(4));
  EXPECT_EQ(20u, hold.fLimit(4, 0, 20));
}

TEST(LogOffsetHold, LinesOfARotatedFileHoldOnlyThatFile) {
  CLogOffsetHold hold;
  unsigned long other = 0;
  unsigned long long start = 0;
  hold.fHold(1, 11, 5000, 5040);  // the previous file, read to its end
  hold.fHold(1, 11, 5040, 5080);
  hold.fHold(1, 22, 100, 140);    // the new file under the name
  // Each file's limit counts only its own lines.
  EXPECT_EQ(100u, hold.fLimit(1, 22, 6000));
  EXPECT_EQ(30u, hold.fLimit(1, 22, 30));
  EXPECT_EQ(5000u, hold.fLimit(1, 11, 9000));
  ASSERT_EQ(1, hold.fOtherFile(1, 22, &other, &start));
  EXPECT_EQ(11u, other);
  EXPECT_EQ(5000u, start);
  // Staging and dropping find the line by its file: the same end in another file stays.
  hold.fHold(1, 22, 5000, 5040);
  hold.fStage(1, 11, 5040);
  hold.fDrop(1, 11, 5080);
  hold.fNextRound();
  EXPECT_EQ(0, hold.fOtherFile(1, 22, &other, &start));
  EXPECT_EQ(2, hold.fHeldCount(1));
  EXPECT_EQ(100u, hold.fLimit(1, 22, 6000));
  // Seen from yet another file, the new one is the other.
  ASSERT_EQ(1, hold.fOtherFile(1, 99, &other, &start));
  EXPECT_EQ(22u, other);
  EXPECT_EQ(100u, start);
}

TEST(LogOffsetHold, TwoRotationsNameTheOldestFileNotTheLowestInode) {
  // The log was rotated twice between rounds: file 90 first, then file 40, now file 7 is read.
  // Inode numbers say nothing of age; the file whose lines were held first is the one a restart
  // must read again.
  CLogOffsetHold hold;
  unsigned long other = 0;
  unsigned long long start = 0;
  hold.fHold(1, 90, 300, 340);
  hold.fHold(1, 90, 340, 380);
  hold.fHold(1, 40, 0, 50);
  hold.fHold(1, 7, 0, 10);
  ASSERT_EQ(1, hold.fOtherFile(1, 7, &other, &start));
  EXPECT_EQ(90u, other);
  EXPECT_EQ(300u, start);
  // The oldest file's first line out, its next one still names it.
  hold.fStage(1, 90, 340);
  hold.fNextRound();
  ASSERT_EQ(1, hold.fOtherFile(1, 7, &other, &start));
  EXPECT_EQ(90u, other);
  EXPECT_EQ(340u, start);
  // Once all of it is out, the next oldest.
  hold.fDrop(1, 90, 380);
  ASSERT_EQ(1, hold.fOtherFile(1, 7, &other, &start));
  EXPECT_EQ(40u, other);
  EXPECT_EQ(0u, start);
}

}  // namespace
