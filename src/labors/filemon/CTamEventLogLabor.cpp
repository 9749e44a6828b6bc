// CTamEventLogLabor: construction, the configuration, the rounds, the reading thread and the
// turning of a line into an event text.
#include "labors/filemon/CTamEventLogLabor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/CConfManager.h"
#include "common/Clock.h"
#include "labors/filemon/CLogFileList.h"
#include "labors/filemon/FileMonLog.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"

std::atomic<int> g_nTamEvsendThStatus{0};

namespace {

constexpr int kMaxLogs = 1000;
constexpr size_t kFieldMax = 127;  // longer fields are cut to this
constexpr int kSendSlot = 3;       // the labor's immediate-send flag

// Level words of field 6, searched in this order.
const struct {
  const char* word;
  int level;
} kLevels[] = {{"INFO", 1}, {"WARNING", 2}, {"MINOR", 3}, {"CRITICAL", 4}, {"FATAL", 5}};

int ConfNumber(CConfManager* conf, const char* key) {
  const char* value = conf->fGetOpt(key);
  return value != nullptr ? std::atoi(value) : 0;
}

}  // namespace

CTamEventLogLabor::CTamEventLogLabor() {
  fSetCode("4.59");
  m_nGatherType = 1;
  m_pclLogFileList = new CLogFileList();
}

CTamEventLogLabor::~CTamEventLogLabor() {
  fStopThread();
  delete m_pclLogFileList;
}

int CTamEventLogLabor::fGetConfInfo() {
  CConfManager conf;
  if (conf.fFileInfoSet(m_strConfPath.c_str(), nullptr) != 1) {
    TAM_LOGE("fFileInfoSet NULL");
    return -1;
  }
  m_nLogType = ConfNumber(&conf, "LOG_TYPE");
  m_nCheckType = ConfNumber(&conf, "LOG_CHECK_TYPE");
  m_nHostIsFlag = ConfNumber(&conf, "HOSTNAME_IS_FLAG");
  for (int n = 1; n <= kMaxLogs; ++n) {
    char key[32];
    std::snprintf(key, sizeof(key), "LOG_NAME_PATTERN_%d", n);
    const char* pattern = conf.fGetOpt(key);
    if (pattern == nullptr) break;
    TAM_LOGN("Tam logfile[%s]", pattern);
    m_pclLogFileList->fAddLogFile(n, pattern, static_cast<char>(m_nCheckType), m_nLogType);
  }
  TAM_LOGN("fGetConfInfo END");
  return 1;
}

void CTamEventLogLabor::fRemoveLocaleFile(const std::string& path) {
  // Only the file (or a link, as a link) goes: a folder of that name is left, nothing is
  // followed or descended into.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    TAM_LOGE("%s is a directory, not removed", path.c_str());
    return;
  }
  if (::unlink(path.c_str()) != 0) TAM_LOGE("[%d] %s remove failed", errno, path.c_str());
}

int CTamEventLogLabor::fINVGatherStart(CQapData*) {
  TAM_LOGN("INV start");
  if (m_nFirstFlag == 0) {
    fGetConfInfo();
    for (const std::string& path : m_strLocaleFiles) fRemoveLocaleFile(path);
    m_nFirstFlag = 1;
  }
  if (g_nTamEvsendThStatus.load() == 0) fStartThread();
  TAM_LOGN("INV end");
  return 1;
}

int CTamEventLogLabor::fStartThread() {
  fStopThread();
  g_nTamEvsendThStatus = 1;
  m_bStop = false;
  try {
    m_thReader = std::thread([this] { fThreadLoop(); });
  } catch (const std::exception&) {
    g_nTamEvsendThStatus = 0;
    TAM_LOGE("reading thread could not start");
    return -1;
  }
  return 1;
}

int CTamEventLogLabor::fStopThread() {
  m_bStop = true;
  m_clNap.fStop();
  if (m_thReader.joinable()) {
    m_thReader.join();
    g_nTamEvsendThStatus = 0;
  }
  m_bStop = false;
  m_clNap.fReset();
  fSetImmediateSendFlag(kSendSlot, 0);
  return 1;
}

bool CTamEventLogLabor::fNap(long us) {
  if (m_bStop.load()) return false;
  return m_clNap.fNap(us) != -1 && !m_bStop.load();
}

void CTamEventLogLabor::fThreadLoop() {
  while (!m_bStop.load()) {
    fTamGatherLog();
    if (!fNap(m_lPassNapUs)) break;
  }
}

bool CTamEventLogLabor::fWaitHandOver(const char* line) {
  if (!m_bHandOver) {
    m_nDataSendFlag = 0;
    return true;
  }
  fSetImmediateSendFlag(kSendSlot, 1);
  for (int waits = 1; m_nDataSendFlag.load() == 1; ++waits) {
    if (!fNap(m_lWaitStepUs)) return false;
    if (waits % 30 == 0) TAM_LOGN("%s", line);
  }
  fSetImmediateSendFlag(kSendSlot, 0);
  return true;
}

int CTamEventLogLabor::fParseStatsMsg(const char* line) {
  if (m_nSlotCount >= D_TAM_SLOTS) return 0;
  // Fields are separated by runs of commas; the message is what follows field 6. The fields
  // are views into line, so a line costs no allocation; a missing field is empty, never null.
  std::string_view fields[7] = {"", "", "", "", "", "", ""};
  const char* message = "";
  const char* p = line;
  int n = 0;
  while (n < 6) {
    while (*p == ',') ++p;
    if (*p == '\0') break;
    const char* end = std::strchr(p, ',');
    const size_t length = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
    fields[++n] = std::string_view(p, length < kFieldMax ? length : kFieldMax);
    p += length;
  }
  if (n == 6) {
    while (*p == ',') ++p;
    message = p;
  }
  int level = 0;
  if (n == 6) {
    for (const auto& l : kLevels) {
      if (fields[6].find(l.word) != std::string_view::npos) {
        level = l.level;
        break;
      }
    }
  }
  const std::string_view subject = fields[1].find("DB") != std::string_view::npos ? fields[5] : fields[3];
  std::snprintf(m_vstrSlots[m_nSlotCount], D_TAM_SLOT_LEN, "%d|%.*s %s %.*s", level, static_cast<int>(subject.size()),
                subject.data(), message, static_cast<int>(fields[1].size()), fields[1].data());
  ++m_nSlotCount;
  TAM_LOGN("tam_event [%.*s][%.*s][%.*s]", static_cast<int>(fields[5].size()), fields[5].data(),
           static_cast<int>(fields[3].size()), fields[3].data(), static_cast<int>(fields[1].size()), fields[1].data());
  return 1;
}

int CTamEventLogLabor::fTAVGatherStart(CQapData* msg) {
  TAM_LOGN("TAV start");
  if (m_nDataSendFlag.load() == 1 && msg != nullptr) {
    for (int i = 0; i < D_TAM_SLOTS; ++i) {
      const char* text = m_vstrSlots[i];
      if (std::strlen(text) <= 3) continue;
      const char* bar = std::strchr(text, '|');
      const std::string level = bar != nullptr ? std::string(text, static_cast<size_t>(bar - text)) : text;
      msg->set_vb("4.27.1.0", D_VB_OCTETSTRING, "tamro_event");
      msg->set_vb("4.27.2.0", D_VB_UNSIGNED32, level.c_str());
      msg->set_vb("4.27.3.0", D_VB_OCTETSTRING, bar != nullptr ? bar + 1 : "");
      TAM_LOGN("tamro_event send [%s]", text);
    }
    m_nDataSendFlag = 0;
  }
  TAM_LOGN("TAV end");
  return 1;
}

int CTamEventLogLabor::fCheckOID(char*, ST_VB_LNKLST_** rec) {
  if (rec != nullptr) *rec = nullptr;
  return -1;
}

int CTamEventLogLabor::fSetOID(CQapData*, int, int* count, CQapData*) {
  if (count != nullptr) *count = 0;
  return -1;
}
