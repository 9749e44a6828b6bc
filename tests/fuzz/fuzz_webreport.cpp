// Fuzz target: the web monitor's readers of outside text. The first byte chooses: a web server
// configuration read for its access-log layout (server type 1 or 3, through a memory file), or
// the gather script's output read into the result file's rows. The layout must stay a field
// number the access-log reader knows, and every result must keep its eighteen lines.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "labors/netweb/WebReport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  _ST_QOD_JOB_INFO job;
  fWebJobInit(&job, 1, 0, 0);
  if (data[0] & 1) {
    const int fd = memfd_create("webconf", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      ::close(fd);
      return 0;
    }
    job.m_nWebType = (data[0] & 2) ? 3 : 1;
    std::snprintf(job.m_strConfigPath, sizeof(job.m_strConfigPath), "/proc/self/fd/%d", fd);
    const int rc = fGetConfName(&job, 10, [](const char* line) {
      if (std::strlen(line) > 2048) std::abort();
    });
    ::close(fd);
    if (rc != 1 || job.m_nLogFormatCnt < 0 || job.m_nLogFormatCnt > 10) std::abort();
  } else {
    const std::string report = fWebReportText(job, {nullptr, nullptr, nullptr, nullptr}, text);
    if (std::count(report.begin(), report.end(), '\n') != 18) std::abort();
  }
  return 0;
}
