// LogOffsetHold: how far each monitor row's saved offset may go: never past the start of a line
// whose event is still queued or in a round's message that may not be out yet, so that a kill
// loses no event and repeats at most the last round's.
#pragma once

#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

// Shared by the monitor threads (hold, limit) and the labor's round (stage, next round, drop,
// forget); every operation takes the object's mutex. A line is known by its row, the inode of
// the file it was read from (a rotated log's lines stay apart from its successor's) and the
// offset just past it.
class CLogOffsetHold {
 public:
  // An event of row for the line [start, end) of file is about to be queued.
  void fHold(int row, unsigned long file, unsigned long long start, unsigned long long end);
  // The event of that line holds nothing any more: appended to a save file, or dropped.
  void fDrop(int row, unsigned long file, unsigned long long end);
  // The event of that line went into the current round's message.
  void fStage(int row, unsigned long file, unsigned long long end);
  // Start of a round: the events staged in the previous round are out and hold nothing.
  void fNextRound();
  // The offset row may save in file: offset, or the start of its oldest held line of that file
  // when smaller.
  unsigned long long fLimit(int row, unsigned long file, unsigned long long offset) const;
  // 1 when row holds lines of a file other than file (a log read to its end after a rotation):
  // *other is that file and *start the start of its oldest held line; 0 when it holds none.
  // With lines of several such files held (two rotations between rounds), the file whose held
  // lines were read first, i.e. the oldest one.
  int fOtherFile(int row, unsigned long file, unsigned long* other, unsigned long long* start) const;
  // The row is gone: its holds go with it.
  void fForget(int row);
  // Events of row still held (staged ones included).
  int fHeldCount(int row) const;

 private:
  struct Entry {
    unsigned long long m_lStart;
    bool m_bStaged;
    unsigned long long m_lSeq;  // order of fHold calls: lines read earlier have smaller numbers
  };
  using Key = std::pair<unsigned long, unsigned long long>;  // file, line end
  mutable std::mutex m_lock;
  // Per row, by file and line end: lines of a file never overlap, so a file's first entry has
  // its smallest start.
  std::unordered_map<int, std::multimap<Key, Entry>> m_mapHold;
  unsigned long long m_lNextSeq = 0;
};
