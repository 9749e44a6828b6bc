// One read pass over a followed log: block reads, the line split and the line bound.
#include "labors/logmon/LogLineReader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

int CLogLineReader::fReadFrom(int fd, unsigned long long offset, bool lineMode, const Sink& sink, Pass* pass) {
  *pass = Pass();
  pass->m_lNewOffset = offset;
  m_strPending.clear();
  unsigned long long position = offset;      // file position of the next byte read
  unsigned long long lineStart = offset;     // file position of the line being gathered
  unsigned long long pendingWhole = 0;       // bytes of that line read so far
  int result = 1;
  for (;;) {
    const ssize_t got = pread(fd, m_vBlock.data(), m_vBlock.size(), static_cast<off_t>(position));
    if (got < 0) {
      if (errno == EINTR) continue;
      result = -1;
      break;
    }
    if (got == 0) break;
    pass->m_lBytes += static_cast<unsigned long long>(got);
    const char* data = m_vBlock.data();
    const char* end = data + got;
    while (data < end) {
      const char* lf = static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(end - data)));
      const size_t piece = static_cast<size_t>((lf != nullptr ? lf : end) - data);
      if (lf != nullptr && m_strPending.empty() && pendingWhole == 0) {
        // The whole line lies in this block: handed over in place.
        m_lLineOffset = lineStart;
        sink(data, piece < D_LOG_LINE_MAX ? piece : D_LOG_LINE_MAX, piece);
      } else {
        if (m_strPending.size() < D_LOG_LINE_MAX) {
          m_strPending.append(data, std::min(piece, D_LOG_LINE_MAX - m_strPending.size()));
        }
        pendingWhole += piece;
        if (lf != nullptr) {
          m_lLineOffset = lineStart;
          sink(m_strPending.data(), m_strPending.size(), pendingWhole);
          m_strPending.clear();
          pendingWhole = 0;
        }
      }
      if (lf == nullptr) {
        data = end;
      } else {
        ++pass->m_lLines;
        data = lf + 1;
        lineStart = position + static_cast<unsigned long long>(data - m_vBlock.data());
      }
    }
    position += static_cast<unsigned long long>(got);
  }
  // What is left is a last line without a line feed.
  if (pendingWhole > 0 && (!lineMode || pendingWhole > D_LOG_LINE_MAX)) {
    m_lLineOffset = lineStart;
    sink(m_strPending.data(), m_strPending.size(), pendingWhole);
    ++pass->m_lLines;
    lineStart = position;
  }
  m_strPending.clear();
  pass->m_lNewOffset = lineStart;
  return result;
}
