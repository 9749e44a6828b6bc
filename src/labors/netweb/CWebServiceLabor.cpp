// CWebServiceLabor: construction, the identifier check, the performance round that publishes
// every ready job's result table, and the configuration files of the code lists.
#include "labors/netweb/CWebServiceLabor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/Clock.h"
#include "common/FileIo.h"
#include "labors/host/HostLaborLog.h"
#include "messaging/QapTypes.h"
#include "unit/UnitFlags.h"

#define WEB_LOGN(...) HOST_LOGN(LOG_ITEM_LAB(43), __VA_ARGS__)
#define WEB_LOGE(...) HOST_LOGE(LOG_ITEM_LAB(43), __VA_ARGS__)

namespace {

constexpr int kDefaultJobs = 20;
// How long the labor's end waits for its job threads.
constexpr long long kStopWaitUs = 5000000;
constexpr int kFlagTries = 1000;
constexpr long kFlagStepUs = 5000;
// A job's gather status is 1 while its last report is younger than this many seconds.
constexpr time_t kGatherFresh = 301;
constexpr const char* C = D_WEB_COL_SEP;
constexpr const char* R = D_WEB_ROW_SEP;

// Keys of a result file in the order of the table's columns after OFFSET, then the embedded
// tables; counted keys are the seven of which a complete file has exactly one each.
struct ResultKey {
  const char* key;
  bool counted;
};
const ResultKey kColumnKeys[] = {
    {"HTTPCNT", true},           {"TOTAL REQUEST", false},       {"EXCEPT REQUEST", false},
    {"ERROR REQUEST", false},    {"CHECK REQUEST", false},       {"TOTAL TRANSFER SIZE", false},
    {"AVG TRANSFER SIZE", false}, {"MAX TRANSFER SIZE", false},  {"TOTAL RESPONSE TIME", false},
    {"AVG RESPONSE", false},     {"MAX RESPONSE TIME", false},   {"COMPLETE RATE", false},
};
const ResultKey kTableKeys[] = {
    {"REQ_COUNT_TOP10", true},    {"REQ_IP_TOP10", true}, {"TRANSFER_URL_TOP10", true},
    {"RESPONSE_URL_TOP10", true}, {"FILESYSTEMS", true},  {"CHAINS", true},
};
constexpr size_t kColumnCount = sizeof(kColumnKeys) / sizeof(kColumnKeys[0]);
constexpr size_t kTableCount = sizeof(kTableKeys) / sizeof(kTableKeys[0]);
const char* const kHeader[] = {"INDEX",    "PORTS",    "WEBSTATUS", "GATHERSTATUS", "LOGIS",    "CONFIS", "OFFSET",
                               "HTTP_CNT", "REQ_CNT",  "EXCNT",     "CHECK",        "ERCNT",    "TOT_SIZE",
                               "AVG_SIZE", "MAX_SIZE", "RESP_TIME", "AVG_TIME",     "MAX_TIME", "RATE"};

// Calls fn(line, length) for each line of text (without its newline; a last line without one
// included).
template <class Fn>
void ForEachLine(const std::string& text, Fn fn) {
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    fn(text.data() + at, nl - at);
    at = nl + 1;
  }
}

bool StartsWith(const char* text, size_t length, const char* key) {
  const size_t k = std::strlen(key);
  return length >= k && std::strncmp(text, key, k) == 0;
}

// The value of a "key:value" line: the text after the first run of ':'.
std::string ValueOf(const char* line, size_t length) {
  const char* colon = static_cast<const char*>(std::memchr(line, ':', length));
  if (colon == nullptr) return std::string();
  const char* end = line + length;
  while (colon < end && *colon == ':') ++colon;
  return std::string(colon, static_cast<size_t>(end - colon));
}

// Parses a result file: the column values and embedded tables by key. True when exactly seven
// counted lines were read.
bool ParseResult(const std::string& text, std::string columns[kColumnCount], std::string tables[kTableCount]) {
  int counted = 0;
  ForEachLine(text, [&](const char* line, size_t length) {
    if (length == 0) return;
    bool done = false;
    for (size_t i = 0; i < kColumnCount && !done; ++i) {
      if (!StartsWith(line, length, kColumnKeys[i].key)) continue;
      columns[i] = ValueOf(line, length);
      if (kColumnKeys[i].counted) ++counted;
      done = true;
    }
    for (size_t i = 0; i < kTableCount && !done; ++i) {
      if (!StartsWith(line, length, kTableKeys[i].key)) continue;
      tables[i] = ValueOf(line, length);
      ++counted;
      done = true;
    }
  });
  return counted == 7;
}

}  // namespace

CWebServiceLabor::CWebServiceLabor() : m_vSlots(kDefaultJobs, nullptr) {
  fSetCode("4.43");
  m_nGatherType = 1;
  std::snprintf(m_strQodExeCmds, sizeof(m_strQodExeCmds), "../../utils/ETC/Runto 120 ./shell/QodExeCmds_LINUX.sh&");
}

CWebServiceLabor::~CWebServiceLabor() {
  for (CWebJob* job : m_vSlots) {
    if (job != nullptr) job->fSet(&_ST_QOD_JOB_INFO::m_nThreadExitFlag, 0);
  }
  const long long deadline = fgClockMonoUs() + kStopWaitUs;
  for (CWebJob* job : m_vSlots) {
    while (job != nullptr && job->fThreadRunning() && fgClockMonoUs() < deadline) {
      fgUSleep(10000);
    }
  }
  for (CWebJob*& job : m_vSlots) {
    if (job == nullptr) continue;
    // A thread that may still touch the record keeps it; the agent ends with the labor.
    if (!job->fThreadRunning()) delete job;
    job = nullptr;
  }
}

void CWebServiceLabor::fSetSettings(int jobMaxCount, int logSleepCount, int formatSeq) {
  m_vSlots.assign(static_cast<size_t>(jobMaxCount >= 1 ? jobMaxCount : kDefaultJobs), nullptr);
  m_nLogSleepCount = logSleepCount;
  m_nFormatSeq = formatSeq;
}

int CWebServiceLabor::fJobCount() const {
  int n = 0;
  for (const CWebJob* job : m_vSlots) n += job != nullptr ? 1 : 0;
  return n;
}

int CWebServiceLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  if (rec != nullptr) *rec = nullptr;
  if (oid == nullptr) return -1;
  if (fFindVBList(oid, rec) == 1) return 1;
  if (rec != nullptr) *rec = nullptr;
  const size_t length = std::strlen(oid);
  for (const char* column : {"4.43.1.1", "4.43.1.2"}) {
    if (length <= std::strlen(column) && std::strncmp(column, oid, length) == 0) return 0;
  }
  return -1;
}

int CWebServiceLabor::fINVGatherStart(CQapData*) {
  if (m_nGetConfigFlag == 0) {
    fGetFaultConf();
    m_nGetConfigFlag = 1;
  }
  return 1;
}

int CWebServiceLabor::fTAVGatherStart(CQapData*) {
  if (m_lRctGtrTimeTav != 0 && fCheckMinimumTime() != 1 && g_nRealFlag != 1) return 1;
  if (fTavGtrInit() != 1) {
    m_lRctGtrTimeTav = fgClockNow();
    return 0;
  }
  for (CWebJob*& job : m_vSlots) {
    if (job == nullptr) continue;
    const time_t now = fgClockNow();
    job->fWaitClear(&_ST_QOD_JOB_INFO::m_nThreadUseFlag, kFlagTries, kFlagStepUs);
    if (job->fGet(&_ST_QOD_JOB_INFO::m_nThreadExitFlag) == 0) {
      // Released only once its thread has ended; otherwise the next round tries again.
      if (!job->fThreadRunning()) {
        delete job;
        job = nullptr;
      }
      continue;
    }
    if (job->fGet(&_ST_QOD_JOB_INFO::m_nGatherFirstFlag) == 0) {
      WEB_LOGN("idx[%d] not ready", job->m_stInfo.m_nThreadIndex);
      continue;
    }
    job->fSet(&_ST_QOD_JOB_INFO::m_nMainUseFlag, 1);
    fPublish(job, now);
    job->fSet(&_ST_QOD_JOB_INFO::m_nMainUseFlag, 0);
  }
  if (m_nTAVWorkFlag == 1) fRunQodExeCmds();
  m_lRctGtrTimeTav = fgClockNow();
  return 1;
}

bool fWebResultTable(const _ST_QOD_JOB_INFO& job, time_t now, const std::string& text, std::string* table) {
  std::string columns[kColumnCount];
  std::string tables[kTableCount];
  if (!ParseResult(text, columns, tables)) return false;
  table->clear();
  for (const char* name : kHeader) (*table += name) += C;
  char row[512];
  std::snprintf(row, sizeof(row), "%s%u%s%s%s%d%s%d%s%d%s%d%s%.2f%s", R, job.m_nIndex, C, job.m_strPort, C,
                job.m_nWebStatus, C, now - job.m_lThreadGatherTime < kGatherFresh ? 1 : 0, C, job.m_chAcclogISFlag, C,
                job.m_chHttpdISFlag, C, static_cast<double>(job.m_lOffSet) / 1000.0, C);
  *table += row;
  for (const std::string& value : columns) (*table += value) += C;
  for (const std::string& value : tables) (*table += R) += value;
  return true;
}

void CWebServiceLabor::fPublish(CWebJob* job, time_t now) {
  char file[64];
  std::snprintf(file, sizeof(file), "/../aproc/shell/WebserverMon_%d.dat_", job->m_stInfo.m_nThreadIndex);
  const std::string path = m_strBinDir + file;
  std::string text;
  if (fgReadWholeFile(path.c_str(), &text) != 1) {
    WEB_LOGE("Gather file open failed[%s]", path.c_str());
    return;
  }
  std::string table;
  unsigned index = 0;
  {
    std::lock_guard<std::mutex> lock(job->m_mtxInfo);
    index = job->m_stInfo.m_nIndex;
    if (!fWebResultTable(job->m_stInfo, now, text, &table)) return;
  }
  if (m_nFirstFlag == 1) {
    char oid[64];
    std::snprintf(oid, sizeof(oid), "4.43.1.2.%u", index);
    fPutVBList(oid, D_VB_OCTETSTRING, static_cast<int>(table.size()), const_cast<char*>(table.c_str()), 3);
  }
  m_nFirstFlag = 1;
}

void CWebServiceLabor::fRunQodExeCmds() {
  // The fixed command of m_strQodExeCmds, started without a shell and not waited for.
  const std::string runner = "../../utils/ETC/Runto";
  const pid_t child = ::fork();
  if (child < 0) return;
  if (child == 0) {
    if (::fork() == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
      }
      if (::chdir(m_strBinDir.c_str()) == 0) {
        ::execl(runner.c_str(), runner.c_str(), "120", "./shell/QodExeCmds_LINUX.sh", static_cast<char*>(nullptr));
      }
      ::_exit(127);
    }
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

void CWebServiceLabor::fReadCodeList(const char* line, const char* key, char list[32][8]) {
  std::memset(list, 0, sizeof(char) * 32 * 8);
  const char* p = std::strchr(line, '|');
  int n = 0;
  while (p != nullptr) {
    const char* start = p + 1;
    p = std::strchr(start, '|');
    const size_t length = p != nullptr ? static_cast<size_t>(p - start) : std::strlen(start);
    if (n >= 32) {
      WEB_LOGE("%s entry [%.*s] past the 32nd ignored", key, static_cast<int>(length), start);
      ++n;
      continue;
    }
    if (length > 7) {
      WEB_LOGE("%s entry [%.*s] longer than 7 characters ignored", key, static_cast<int>(length), start);
      ++n;
      continue;
    }
    std::memcpy(list[n], start, length);
    list[n][length] = '\0';
    ++n;
  }
}

int CWebServiceLabor::fGetFaultConf() {
  struct stat st {};
  const std::string event = m_strBinDir + "/../conf/Web_Event_Value.cfg";
  if (::stat(event.c_str(), &st) == 0 && st.st_mtime != m_nConfModifyTime) {
    std::string text;
    if (fgReadWholeFile(event.c_str(), &text) == 1) {
      const struct {
        const char* key;
        int* flag;
        int* limits;
      } kinds[] = {{"REQUEST_COUNT_LIMIT", &m_nRCountFlag, m_nRCountLimit},
                   {"TRANSFER_SIZE_LIMIT", &m_nTSizeFlag, m_nTSizeLimit},
                   {"PROCESS_TIME_LIMIT", &m_nPTimeFlag, m_nRTimeLimit}};
      ForEachLine(text, [&](const char* start, size_t length) {
        const std::string line(start, length);
        for (const auto& kind : kinds) {
          if (line.find(kind.key) == std::string::npos) continue;
          *kind.flag = 1;
          std::memset(kind.limits, 0, sizeof(int) * 4);
          size_t tilde = line.find('~');
          while (tilde != std::string::npos) {
            const size_t next = line.find('~', tilde + 1);
            const std::string piece = line.substr(tilde + 1, next == std::string::npos ? std::string::npos : next - tilde - 1);
            const size_t bar = piece.find('|');
            const int n = std::atoi(piece.c_str());
            if (bar != std::string::npos && n >= 1 && n <= 4) {
              kind.limits[n - 1] = std::atoi(piece.c_str() + bar + 1);
            } else {
              WEB_LOGE("%s limit [%s] ignored", kind.key, piece.c_str());
            }
            tilde = next;
          }
          break;
        }
      });
      m_nConfModifyTime = st.st_mtime;
    }
  }
  const std::string web = m_strBinDir + "/../conf/WEBServer.cfg";
  if (::stat(web.c_str(), &st) != 0) return 0;
  if (st.st_mtime == m_nWEBConfModifyTime) return 1;
  std::string text;
  if (fgReadWholeFile(web.c_str(), &text) != 1) return 1;
  const struct {
    const char* key;
    int* flag;
    char (*list)[8];
  } kinds[] = {{"EXCEPT_URL_LIST", &m_nExceptUrlFlag, m_strExceptUrlList},
               {"SUCCESS_CODE", &m_nSuccessCodeFlag, m_strSuccessCodeList},
               {"ERROR_CODE", &m_nErrorCodeFlag, m_strErrorCodeList},
               {"CHECK_CODE", &m_nCheckCodeFlag, m_strCheckCodeList}};
  ForEachLine(text, [&](const char* start, size_t length) {
    std::string line(start, length);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    for (const auto& kind : kinds) {
      if (line.find(kind.key) == std::string::npos) continue;
      *kind.flag = 1;
      fReadCodeList(line.c_str(), kind.key, kind.list);
      break;
    }
  });
  m_nWEBConfModifyTime = st.st_mtime;
  WebCodeLists codes;
  codes.m_bExcept = m_nExceptUrlFlag != 0;
  codes.m_bError = m_nErrorCodeFlag != 0;
  codes.m_bCheck = m_nCheckCodeFlag != 0;
  for (int i = 0; i < 32; ++i) {
    if (m_strExceptUrlList[i][0] != '\0') codes.m_vExceptUrls.emplace_back(m_strExceptUrlList[i]);
    if (m_strErrorCodeList[i][0] != '\0') codes.m_vErrorCodes.push_back(std::atoi(m_strErrorCodeList[i]));
    if (m_strCheckCodeList[i][0] != '\0') codes.m_vCheckCodes.push_back(std::atoi(m_strCheckCodeList[i]));
  }
  std::lock_guard<std::mutex> lock(m_pCodes->m_mtx);
  m_pCodes->m_stLists = std::move(codes);
  return 1;
}
