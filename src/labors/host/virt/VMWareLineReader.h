// CVmLineReader: a file read line by line through one buffer, for the VMware labor's
// performance files, which can run to many thousand lines: the file is never held whole.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// Owns its descriptor (closed by the destructor) and its buffer, which grows only for a line
// longer than it. One thread uses a reader.
class CVmLineReader {
 public:
  explicit CVmLineReader(size_t room = 65536) : m_vBuf(room) {}
  ~CVmLineReader();
  CVmLineReader(const CVmLineReader&) = delete;
  CVmLineReader& operator=(const CVmLineReader&) = delete;

  // Opens path for reading: true; false (errno set) when it cannot be opened.
  bool fOpen(const char* path);
  // The next line without its newline (only a newline is cut; a last line without one counts)
  // into *line, valid until the next call: true; false at the end of the file or on a read
  // error.
  bool fNext(std::string_view* line);

 private:
  int m_nFd = -1;
  std::vector<char> m_vBuf;
  size_t m_nBegin = 0;  // the unread text is m_vBuf[m_nBegin, m_nEnd)
  size_t m_nEnd = 0;
  bool m_bEof = false;
};
