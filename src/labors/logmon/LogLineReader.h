// LogLineReader: one read pass over a followed log from an offset: block reads split into lines,
// each line kept up to a bound, and the offset the next pass starts from.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The longest line kept: the rest of a longer line, up to its line feed, is counted and passed
// over, never kept. Every labor that follows a log shares this bound.
constexpr size_t D_LOG_LINE_MAX = 1024 * 1024;

// Reused between passes by the thread that owns it; no lock.
class CLogLineReader {
 public:
  // A line without its line feed: text (the kept part, at most D_LOG_LINE_MAX bytes), the kept
  // length, and the length of the whole line in the file (line feed excluded).
  using Sink = std::function<void(const char* text, size_t kept, unsigned long long whole)>;

  struct Pass {
    unsigned long long m_lNewOffset = 0;  // where the next pass starts
    unsigned long long m_lLines = 0;      // lines handed to the sink
    unsigned long long m_lBytes = 0;      // bytes read
  };

  explicit CLogLineReader(size_t blockSize = 64 * 1024) : m_vBlock(blockSize > 0 ? blockSize : 1) {}

  // Reads fd from offset to its end and hands every line to sink. Line mode (lineMode true): a
  // last line without a line feed is left for the next pass (the new offset stops before it),
  // unless it is already longer than the bound: then its kept part is handed over and the
  // offset passes it. Block mode: the last piece is handed over as it is and the offset is the
  // end. 1 with *pass filled (also when nothing was new), -1 when a read fails (errno kept;
  // *pass holds what was read up to the failure).
  int fReadFrom(int fd, unsigned long long offset, bool lineMode, const Sink& sink, Pass* pass);
  // During a sink call: the file offset of the line handed over.
  unsigned long long fLineOffset() const { return m_lLineOffset; }

 private:
  std::vector<char> m_vBlock;
  std::string m_strPending;  // the start of a line that spans blocks, at most the bound
  unsigned long long m_lLineOffset = 0;
};
