// The hypervisor's performance sample file (see EsxSample.h for the contracts).
#include "tools/shared/EsxSample.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/NStringLib.h"

const char* const g_strEsxSampleFile = "../aproc/shell/vmware_esx.dat";

namespace {

constexpr size_t kReadSize = 32768;

}  // namespace

int fgEsxSampleRead(const char* path, std::string* header, std::string* data) {
  header->clear();
  data->clear();
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // Only lines 1 and 3 are kept; the rest is read past in blocks.
  std::string block(kReadSize, '\0');
  int line = 1;
  bool done = false;
  while (!done) {
    const ssize_t n = ::read(fd, &block[0], kReadSize);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size_t at = 0;
    while (at < static_cast<size_t>(n)) {
      const char* begin = block.data() + at;
      const void* nl = std::memchr(begin, '\n', static_cast<size_t>(n) - at);
      const size_t len = nl != nullptr ? static_cast<const char*>(nl) - begin : static_cast<size_t>(n) - at;
      if (line == 1) header->append(begin, len);
      if (line == 3) data->append(begin, len);
      at += len;
      if (nl != nullptr) {
        ++at;
        if (++line > 3) {
          done = true;
          break;
        }
      }
    }
  }
  ::close(fd);
  // A carriage return before the newline is part of no field.
  for (std::string* s : {header, data}) {
    if (!s->empty() && s->back() == '\r') s->pop_back();
  }
  if (header->empty() || data->empty()) {
    header->clear();
    data->clear();
    return 0;
  }
  return 1;
}

double fgEsxFieldValue(const char* field) {
  if (field == nullptr || field[0] == '\0' || field[1] == '\0') return 0;
  return std::strtod(field + 1, nullptr);
}

CEsxColumns::CEsxColumns(const std::string& header, const std::string& data) : m_strHeader(header), m_strData(data) {}

bool CEsxColumns::fNext() {
  char* name = nullptr;
  char* field = nullptr;
  if (!m_bStarted) {
    m_bStarted = true;
    name = Nstrtok(&m_strHeader[0], ",", &m_pNameRest);
    field = Nstrtok(&m_strData[0], ",", &m_pDataRest);
  } else if (m_pName != nullptr && m_pField != nullptr) {
    name = Nstrtok(nullptr, ",", &m_pNameRest);
    field = Nstrtok(nullptr, ",", &m_pDataRest);
  }
  if (name == nullptr || field == nullptr) {
    m_pName = m_pField = nullptr;
    return false;
  }
  m_pName = name;
  m_pField = field;
  return true;
}
