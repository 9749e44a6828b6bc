// Saved-offset holds: a row's offset stops at its oldest held line until that line's event was
// saved, dropped, or sent in a round that has since been followed by another.
#include <gtest/gtest.h>

#include "labors/logmon/LogOffsetHold.h"

namespace {

TEST(LogOffsetHold, OffsetStopsAtTheOldestHeldLine) {
  CLogOffsetHold hold;
  EXPECT_EQ(500u, hold.fLimit(1, 500));  // nothing held
  hold.fHold(1, 100, 150);
  hold.fHold(1, 300, 340);
  hold.fHold(2, 10, 20);
  EXPECT_EQ(100u, hold.fLimit(1, 500));
  EXPECT_EQ(80u, hold.fLimit(1, 80));  // an offset before the line stays
  EXPECT_EQ(10u, hold.fLimit(2, 500));
  EXPECT_EQ(700u, hold.fLimit(3, 700));

  // Sent in this round: still held until the next round starts.
  hold.fStage(1, 150);
  EXPECT_EQ(100u, hold.fLimit(1, 500));
  hold.fNextRound();
  EXPECT_EQ(300u, hold.fLimit(1, 500));
  // A line appended to a save file or dropped holds nothing.
  hold.fDrop(1, 340);
  EXPECT_EQ(500u, hold.fLimit(1, 500));
  EXPECT_EQ(0, hold.fHeldCount(1));
  // A deleted row takes its holds with it.
  hold.fForget(2);
  EXPECT_EQ(500u, hold.fLimit(2, 500));
}

TEST(LogOffsetHold, KeptEventsStayHeldAcrossRounds) {
  CLogOffsetHold hold;
  hold.fHold(4, 0, 10);
  hold.fHold(4, 10, 20);
  hold.fHold(4, 10, 20);  // the same line read again after a restart
  hold.fNextRound();      // nothing staged: nothing released
  EXPECT_EQ(3, hold.fHeldCount(4));
  hold.fStage(4, 10);
  hold.fStage(4, 20);  // one of the two events of that line
  hold.fNextRound();
  EXPECT_EQ(1, hold.fHeldCount(4));
  EXPECT_EQ(10u, hold.fLimit(4, 20));
  hold.fStage(4, 99);  // unknown lines change nothing
  hold.fDrop(5, 1);
  hold.fStage(4, 20);
  hold.fNextRound();
  EXPECT_EQ(0, hold.fHeldCount(4));
  EXPECT_EQ(20u, hold.fLimit(4, 20));
}

}  // namespace
