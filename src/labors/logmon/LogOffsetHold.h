// LogOffsetHold: how far each monitor row's saved offset may go: never past the start of a line
// whose event is still queued or in a round's message that may not be out yet, so that a kill
// loses no event and repeats at most the last round's.
#pragma once

#include <map>
#include <mutex>
#include <unordered_map>

// Shared by the monitor threads (hold, limit) and the labor's round (stage, next round, drop,
// forget); every operation takes the object's mutex.
class CLogOffsetHold {
 public:
  // An event of row for the line [start, end) is about to be queued.
  void fHold(int row, unsigned long long start, unsigned long long end);
  // The event of that line holds nothing any more: appended to a save file, or dropped.
  void fDrop(int row, unsigned long long end);
  // The event of that line went into the current round's message.
  void fStage(int row, unsigned long long end);
  // Start of a round: the events staged in the previous round are out and hold nothing.
  void fNextRound();
  // The offset row may save: offset, or the start of its oldest held line when smaller.
  unsigned long long fLimit(int row, unsigned long long offset) const;
  // The row is gone: its holds go with it.
  void fForget(int row);
  // Events of row still held (staged ones included).
  int fHeldCount(int row) const;

 private:
  struct Entry {
    unsigned long long m_lStart;
    bool m_bStaged;
  };
  mutable std::mutex m_lock;
  // Per row, by line end: lines never overlap, so the first entry has the smallest start.
  std::unordered_map<int, std::multimap<unsigned long long, Entry>> m_mapHold;
};
