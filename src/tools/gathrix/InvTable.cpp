// The inventory table files: header formats, the data-line rule and the twin-then-rename writer.
#include "tools/gathrix/InvTable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/FileIo.h"
#include "common/LogCall.h"

namespace gathrix {

const char kRowSep[4] = {0x03, 0x1F, 0x7C, 0};
const char kFieldSep[4] = {0x03, 0x1F, 0x7E, 0};
const char kListSep[4] = {0x03, 0x1F, 0x5D, 0};

void fgAddFields(std::string* table, std::initializer_list<std::string_view> fields) {
  for (std::string_view f : fields) {
    table->append(f.data(), f.size());
    table->append(kFieldSep, 3);
  }
}

std::string fgHeader(const char* format) {
  std::string out;
  for (const char* p = format; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out.append(kFieldSep, 3);
      ++p;
    } else {
      out.push_back(*p);
    }
  }
  return out;
}

void fgSplitRuns(std::string_view line, char sep, std::vector<std::string_view>* fields) {
  fields->clear();
  size_t start = 0;
  for (;;) {
    const size_t bar = line.find(sep, start);
    if (bar == std::string_view::npos) {
      fields->push_back(line.substr(start));
      return;
    }
    fields->push_back(line.substr(start, bar - start));
    start = line.find_first_not_of(sep, bar);
    if (start == std::string_view::npos) {
      // A trailing run of separators gives one empty last field.
      fields->push_back(std::string_view());
      return;
    }
  }
}

int CInvTableFile::fWrite(const char* marker, const std::string& table) const {
  ::unlink(m_strTmpPath.c_str());
  const int fd = ::open(m_strTmpPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  std::string line;
  line.reserve(std::strlen(marker) + table.size() + 2);
  line.append(marker).append("|").append(table).append("\n");
  const int wrote = fgWriteFull(fd, line.data(), line.size());
  const int saved = errno;
  if (::close(fd) != 0 || wrote != 1) {
    ::unlink(m_strTmpPath.c_str());
    errno = wrote != 1 ? saved : errno;
    return -1;
  }
  return 0;
}

int CInvTableFile::fRename() const { return ::rename(m_strTmpPath.c_str(), m_strPath.c_str()); }

int fgWritePair(const CInvTableFile& first, const char* firstMarker, const std::string& firstTable,
                const CInvTableFile& second, const char* secondMarker, const std::string& secondTable,
                const char* failText) {
  if (first.fWrite(firstMarker, firstTable) == 0 && second.fWrite(secondMarker, secondTable) == 0) return 0;
  ORV_LOGE(LOG_MOD_LAB, LOG_ITEM_NONE, "%s[%d]", failText, errno);
  return -1;
}

int fgRenamePair(const CInvTableFile& first, const CInvTableFile& second) {
  first.fRename();
  return second.fRename();
}

void fgRunScript(const std::string& command) {
  std::fflush(nullptr);
  const int rc = std::system(command.c_str());
  (void)rc;
}

}  // namespace gathrix
