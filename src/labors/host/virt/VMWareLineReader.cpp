// CVmLineReader (see VMWareLineReader.h).
#include "labors/host/virt/VMWareLineReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

CVmLineReader::~CVmLineReader() {
  if (m_nFd >= 0) ::close(m_nFd);
}

bool CVmLineReader::fOpen(const char* path) {
  if (m_nFd >= 0) ::close(m_nFd);
  m_nBegin = m_nEnd = 0;
  m_bEof = false;
  m_nFd = ::open(path, O_RDONLY | O_CLOEXEC);
  return m_nFd >= 0;
}

bool CVmLineReader::fNext(std::string_view* line) {
  for (;;) {
    const char* begin = m_vBuf.data() + m_nBegin;
    const void* nl = m_nEnd > m_nBegin ? std::memchr(begin, '\n', m_nEnd - m_nBegin) : nullptr;
    if (nl != nullptr) {
      const size_t length = static_cast<size_t>(static_cast<const char*>(nl) - begin);
      *line = std::string_view(begin, length);
      m_nBegin += length + 1;
      return true;
    }
    if (m_bEof || m_nFd < 0) {
      if (m_nBegin == m_nEnd) return false;
      *line = std::string_view(begin, m_nEnd - m_nBegin);
      m_nBegin = m_nEnd;
      return true;
    }
    // Keep the started line at the front, make room for a longer one, and read on.
    if (m_nBegin > 0) {
      std::memmove(m_vBuf.data(), begin, m_nEnd - m_nBegin);
      m_nEnd -= m_nBegin;
      m_nBegin = 0;
    }
    if (m_nEnd == m_vBuf.size()) m_vBuf.resize(m_vBuf.size() * 2);
    const ssize_t got = ::read(m_nFd, m_vBuf.data() + m_nEnd, m_vBuf.size() - m_nEnd);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      m_bEof = true;
    } else {
      m_nEnd += static_cast<size_t>(got);
    }
  }
}
