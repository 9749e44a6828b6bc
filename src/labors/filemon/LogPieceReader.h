// Reading a log in pieces as a 256-byte line reader takes them (at most 255 characters, a piece
// ending early at its line end), joining pieces into lines. The log find and the customer
// event log count pieces for their time limit and pauses; lines keep at most the follower's
// line bound, the rest of a longer line passed over.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "labors/logmon/LogLineReader.h"

constexpr size_t D_LOG_PIECE = 255;

// Reads fd from where it stands to its end. Before each piece calls piece(n) with its number
// from 1 (false stops the read there); taken(n) says whether the piece joins its line (pieces
// not taken are passed over). At each line end with at least one taken piece calls
// line(text, length, consumed): the line without its line end and the bytes consumed from the
// start through that line end (false stops the read). A last line without a line end is not
// handed over. Returns the bytes consumed through the last line end handed over or passed;
// *readFailed (when given) says whether a read failed.
template <class Piece, class Taken, class Line>
long long fgReadLogPieces(int fd, Piece piece, Taken taken, Line line, bool* readFailed = nullptr) {
  std::vector<char> block(64 * 1024);
  std::string text;
  bool lineTaken = false;
  size_t inPiece = 0;
  long piecesRead = 0;
  long long consumed = 0;
  long long lastEnd = 0;
  if (readFailed != nullptr) *readFailed = false;
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got <= 0) {
      if (got < 0 && readFailed != nullptr) *readFailed = true;
      return lastEnd;
    }
    const char* p = block.data();
    const char* end = p + got;
    while (p < end) {
      if (inPiece == 0 && !piece(++piecesRead)) return lastEnd;
      const size_t room = D_LOG_PIECE - inPiece;
      const size_t avail = std::min(static_cast<size_t>(end - p), room);
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', avail));
      const size_t take = nl != nullptr ? static_cast<size_t>(nl - p) + 1 : avail;
      if (taken(piecesRead)) {
        lineTaken = true;
        const size_t chars = nl != nullptr ? take - 1 : take;
        if (text.size() < D_LOG_LINE_MAX) text.append(p, std::min(chars, D_LOG_LINE_MAX - text.size()));
      }
      p += take;
      consumed += static_cast<long long>(take);
      inPiece += take;
      if (inPiece == D_LOG_PIECE) inPiece = 0;
      if (nl == nullptr) continue;
      inPiece = 0;
      lastEnd = consumed;
      const bool hand = lineTaken;
      lineTaken = false;
      if (hand && !line(text.c_str(), text.size(), consumed)) return lastEnd;
      text.clear();
    }
  }
}
