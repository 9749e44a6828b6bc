// The web monitor's job thread: one look at the access log every 2 seconds, the report once a
// minute, and the job's debug log.
#include "labors/netweb/WebAccessLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "common/Clock.h"
#include "labors/logmon/CLogFollow.h"
#include "labors/netweb/WebTopSelect.h"

namespace {

// Bytes of one read; pauses fall on the byte counts the pause rule gives, whatever this is.
constexpr size_t kBlockSize = 64 * 1024;
// The pause rule counts pieces of this many bytes.
constexpr long long kPieceBytes = 255;
constexpr long kCycleUs = 2000000;
constexpr long kFailPauseUs = 500000;
constexpr long kReadPauseUs = 200000;
constexpr long kFlagStepUs = 5000;
constexpr int kFlagTries = 1000;
// A report is due when more than this many seconds passed since the last one.
constexpr time_t kReportAfter = 60;

}  // namespace

int CWebJob::fWaitClear(int _ST_QOD_JOB_INFO::*field, int tries, long stepUs) {
  int waits = 0;
  while (waits < tries && fGet(field) == 1) {
    fgUSleep(stepUs);
    ++waits;
  }
  return waits;
}

CWebLogReader::CWebLogReader(CWebJob* job, std::string binDir, int sleepCount, int formatSeq)
    : m_pJob(job),
      m_strBinDir(std::move(binDir)),
      m_llPauseBytes((std::max(sleepCount, 0) + 1LL) * kPieceBytes),
      m_nFormatSeq(formatSeq),
      m_vBlock(kBlockSize + 1) {}

CWebLogReader::~CWebLogReader() {
  if (m_pDebug != nullptr) std::fclose(m_pDebug);
}

int CWebLogReader::fWrite_Msg(const char* text) {
  struct timeval tv;
  fgClockNowTv(&tv);
  const time_t now = tv.tv_sec;
  struct tm tmv {};
  if (localtime_r(&now, &tmv) == nullptr) return 0;
  char date[48];
  std::snprintf(date, sizeof(date), "%04d%02d%02d", tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday);
  if (m_pDebug == nullptr || std::strcmp(date, m_strDebugDate) != 0) {
    if (m_pDebug != nullptr) std::fclose(m_pDebug);
    m_pDebug = nullptr;
    char name[96];
    std::snprintf(name, sizeof(name), "/../log/%s_%d_pagelog.log", date, m_stJob.m_nThreadIndex);
    const std::string path = m_strBinDir + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return 0;
    m_pDebug = ::fdopen(fd, "a");
    if (m_pDebug == nullptr) {
      ::close(fd);
      return 0;
    }
    std::snprintf(m_strDebugDate, sizeof(m_strDebugDate), "%s", date);
  }
  std::fprintf(m_pDebug, "[%02d:%02d:%02d]-%s", tmv.tm_hour, tmv.tm_min, tmv.tm_sec, text);
  std::fflush(m_pDebug);
  return 1;
}

void CWebLogReader::fMsg(const char* format, ...) {
  char buf[2048];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof(buf), format, ap);
  va_end(ap);
  fWrite_Msg(buf);
}

int CWebLogReader::fLogFileNameConvert(const char* pattern, std::string* out) {
  const time_t now = fgClockNow();
  struct tm tmv {};
  if (localtime_r(&now, &tmv) == nullptr) {
    fMsg("localtime_r null\n");
    return -1;
  }
  const int result = fWebDatedName(pattern, tmv, out);
  if (result == -1) fMsg("log file name is invalid pattern[%s]\n", pattern);
  return result == 1 ? 1 : -1;
}

void CWebLogReader::fPull() {
  std::lock_guard<std::mutex> lock(m_pJob->m_mtxInfo);
  if (!m_bHaveJob || m_nGeneration != m_pJob->m_nGeneration) {
    // A new definition: the reading starts over from the shared record (position, flags).
    m_stJob = m_pJob->m_stInfo;
    m_nGeneration = m_pJob->m_nGeneration;
    m_bHaveJob = true;
    m_strFileName.clear();
    m_strLine.clear();
    m_bSkipping = false;
  }
  m_stJob.m_nThreadExitFlag = m_pJob->m_stInfo.m_nThreadExitFlag;
  if (m_pJob->m_pCodes != nullptr) m_stCodes = m_pJob->m_pCodes->fGet();
}

void CWebLogReader::fTotalsInto(_ST_QOD_JOB_INFO* record) const {
  record->m_nTotalRequestCnt = m_stInterval.m_nTotalRequestCnt;
  record->m_nTotalExceptCnt = m_stInterval.m_nTotalExceptCnt;
  record->m_nTotalErrorCnt = m_stInterval.m_nTotalErrorCnt;
  record->m_nTotalCheckCnt = m_stInterval.m_nTotalCheckCnt;
  record->m_ullTotalTransterSize = m_stInterval.m_ullTotalTransterSize;
  record->m_ullMaxTransterSize = m_stInterval.m_ullMaxTransterSize;
  record->m_ullTotalResponseTime = m_stInterval.m_ullTotalResponseTime;
  record->m_ullMaxResponseTime = m_stInterval.m_ullMaxResponseTime;
}

void CWebLogReader::fPush() {
  std::lock_guard<std::mutex> lock(m_pJob->m_mtxInfo);
  if (m_nGeneration != m_pJob->m_nGeneration) return;
  _ST_QOD_JOB_INFO& s = m_pJob->m_stInfo;
  s.m_lOffSet = m_stJob.m_lOffSet;
  s.m_nThreadFirstFlag = m_stJob.m_nThreadFirstFlag;
  s.m_chAcclogISFlag = m_stJob.m_chAcclogISFlag;
  s.m_chHttpdISFlag = m_stJob.m_chHttpdISFlag;
  s.m_nWebStatus = m_stJob.m_nWebStatus;
  std::memcpy(s.m_strPort, m_stJob.m_strPort, sizeof(s.m_strPort));
  s.m_nLogFormatCnt = m_stJob.m_nLogFormatCnt;
  s.m_nExtFlag = m_stJob.m_nExtFlag;
  fTotalsInto(&s);
  s.m_nTotalSuccessCnt = m_stJob.m_nTotalSuccessCnt;
  s.m_lThreadGatherTime = m_stJob.m_lThreadGatherTime;
  s.m_nGatherFirstFlag = m_stJob.m_nGatherFirstFlag;
}

int CWebLogReader::fEndLook(int fd, int result) {
  m_pJob->fSet(&_ST_QOD_JOB_INFO::m_nThreadUseFlag, 0);
  if (fd >= 0) ::close(fd);
  fPush();
  fgUSleep(kFailPauseUs);
  return result;
}

int CWebLogReader::fpagelogGtr() {
  m_pJob->fSet(&_ST_QOD_JOB_INFO::m_nThreadUseFlag, 1);
  std::string name;
  if (fLogFileNameConvert(m_stJob.m_strLogPattern, &name) != 1) {
    m_stJob.m_chAcclogISFlag = 0;
    fMsg("LogFile_fLogFileNameConvertfailed[%s]\n", m_stJob.m_strLogPattern);
    return fEndLook(-1, -1);
  }
  const int fd = CLogFollow::fOpenRegular(name.c_str());
  if (fd < 0) {
    m_stJob.m_chAcclogISFlag = 0;
    fMsg("LogFileOpenFailed [%s]\n", name.c_str());
    return fEndLook(-1, -1);
  }
  m_stJob.m_chAcclogISFlag = 1;
  fMsg("LogFileOpen Success # %s \n", name.c_str());
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    m_stJob.m_chAcclogISFlag = 0;
    fMsg("LogFile stat failed %s\n", name.c_str());
    return fEndLook(fd, -1);
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  uint64_t position = m_stJob.m_lOffSet;
  const bool sameFile = name == m_strFileName && st.st_dev == m_nDev && st.st_ino == m_nIno;
  if (m_stJob.m_nThreadFirstFlag == 0) {
    position = size;
    m_stJob.m_nThreadFirstFlag = 1;
    fMsg("LogFile seek success.(first Seek)\n");
  } else if (!sameFile) {
    // The position belongs to the file it was taken in: another day's file or a file put in
    // the old one's place is read from its start.
    position = 0;
    fMsg("LogFile seek success.(new file)\n");
  } else if (position > size) {
    position = 0;
    fMsg("LogFile seek success.(OffSet old>new)\n");
  } else if (position < size) {
    fMsg("LogFile seek success.(OffSet old<new)\n");
  }
  if (!sameFile || position == 0) {
    m_bSkipping = false;
    m_strLine.clear();
  }
  m_strFileName = name;
  m_nDev = st.st_dev;
  m_nIno = st.st_ino;
  m_stJob.m_lOffSet = position;
  if (position == size) {
    fMsg("LogFile not modify.\n");
    return fEndLook(fd, 1);
  }
  m_pJob->fSet(&_ST_QOD_JOB_INFO::m_nThreadUseFlag, 0);

  m_strLine.clear();
  uint64_t done = 0;
  long long sincePause = 0;
  for (;;) {
    const long long left = m_llPauseBytes - sincePause;
    const size_t want = static_cast<size_t>(std::min<long long>(static_cast<long long>(kBlockSize), left));
    const ssize_t n = ::pread(fd, m_vBlock.data(), want, static_cast<off_t>(position + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<uint64_t>(n);
    fConsume(m_vBlock.data(), static_cast<size_t>(n));
    sincePause += n;
    if (sincePause >= m_llPauseBytes) {
      fMsg("Read Count Over  Sleep \n");
      fgUSleep(kReadPauseUs);
      sincePause = 0;
      if (m_pJob->fGet(&_ST_QOD_JOB_INFO::m_nThreadExitFlag) == 0) break;
    }
  }
  // An unfinished last line waits for the next look: the position stays at its start. The
  // bytes of an over-long line being skipped are passed for good.
  m_stJob.m_lOffSet = position + done - (m_bSkipping ? 0 : m_strLine.size());
  m_strLine.clear();
  ::close(fd);
  m_pJob->fSet(&_ST_QOD_JOB_INFO::m_nThreadUseFlag, 1);
  fPush();
  m_pJob->fSet(&_ST_QOD_JOB_INFO::m_nThreadUseFlag, 0);
  return 1;
}

void CWebLogReader::fConsume(char* data, size_t length) {
  char* p = data;
  char* const end = data + length;
  while (p < end) {
    char* nl = static_cast<char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const size_t piece = static_cast<size_t>((nl != nullptr ? nl : end) - p);
    if (m_bSkipping) {
      if (nl != nullptr) m_bSkipping = false;
    } else if (nl != nullptr && m_strLine.empty()) {
      *nl = '\0';
      fLine(p, piece);
    } else if (m_strLine.size() + piece > D_WEB_LINE_MAX) {
      fMsg("[ERR] line longer than %zu bytes skipped\n", D_WEB_LINE_MAX);
      m_strLine.clear();
      m_bSkipping = nl == nullptr;
    } else {
      m_strLine.append(p, piece);
      if (nl != nullptr) {
        fLine(&m_strLine[0], m_strLine.size());
        m_strLine.clear();
      }
    }
    p = nl != nullptr ? nl + 1 : end;
  }
}

void CWebLogReader::fLine(char* line, size_t length) {
  if (length == 0) return;
  if (length > D_WEB_LINE_MAX) {
    fMsg("[ERR] line longer than %zu bytes skipped\n", D_WEB_LINE_MAX);
    return;
  }
  const int layout = m_stJob.m_nLogFormatCnt;
  if (fWebCountLine(line, length, layout, m_stCodes, &m_stInterval) == 0) {
    fMsg("[ERR] LogFormat do not match[%d][%d]\n", fLogFieldCount(line, length), layout);
  }
}

bool CWebLogReader::fReportDue() const { return fgClockNow() - m_stJob.m_lThreadGatherTime > kReportAfter; }

void CWebLogReader::fInit() {
  m_stInterval.m_nTotalRequestCnt = 0;
  m_stInterval.m_nTotalExceptCnt = 0;
  m_stInterval.m_nTotalErrorCnt = 0;
  m_stInterval.m_nTotalCheckCnt = 0;
  m_stInterval.m_ullTotalTransterSize = 0;
  m_stInterval.m_ullMaxTransterSize = 0;
  m_stInterval.m_ullTotalResponseTime = 0;
  m_stInterval.m_ullMaxResponseTime = 0;
  m_stJob.m_nTotalSuccessCnt = 0;
}

void CWebLogReader::fReport() {
  m_pJob->fSet(&_ST_QOD_JOB_INFO::m_nThreadUseFlag, 0);
  fMsg("fQSort-init start_1\n");
  fQSort(m_stInterval.m_clIP, m_clTopIP);
  fQSort(m_stInterval.m_clUrl, m_clTopUrl);
  fQSort2(m_stInterval.m_clTransfer, m_clTopTransfer);
  fQSort3(m_stInterval.m_clResponse, m_clTopResponse);
  fMsg("fQSort-init start_2\n");
  m_pJob->fSet(&_ST_QOD_JOB_INFO::m_nThreadUseFlag, 1);
  // The interval's totals go into the record the report prints.
  fTotalsInto(&m_stJob);
  const WebDebugWriter debug = [this](const char* text) { fWrite_Msg(text); };
  CWebReport report(m_strBinDir, debug);
  fGetConfName(&m_stJob, m_nFormatSeq, debug);
  report.fGetPort(&m_stJob);
  report.fWebAliveGather(&m_stJob);
  m_stJob.m_lThreadGatherTime = fgClockNow();
  report.fGatherDateUpdate(&m_stJob, WebTopLists{&m_clTopIP, &m_clTopTransfer, &m_clTopResponse, &m_clTopUrl});
  m_stInterval.m_clIP.fFreeAll();
  m_stInterval.m_clUrl.fFreeAll();
  m_stInterval.m_clTransfer.fFreeAll();
  m_stInterval.m_clResponse.fFreeAll();
  m_clTopIP.fFreeAll();
  m_clTopUrl.fFreeAll();
  m_clTopTransfer.fFreeAll();
  m_clTopResponse.fFreeAll();
  fInit();
  m_stJob.m_nGatherFirstFlag = 1;
  fPush();
  m_pJob->fSet(&_ST_QOD_JOB_INFO::m_nThreadUseFlag, 0);
  fMsg("fQSort-init end\n");
}

void vgQODCmdTh(CWebJob* job) {
  {
    fgUSleep(kCycleUs);
    CWebLogReader reader(job, job->m_strBinDir, job->m_nLogSleepCount, job->m_nFormatSeq);
    for (;;) {
      const int waits = job->fWaitClear(&_ST_QOD_JOB_INFO::m_nMainUseFlag, kFlagTries, kFlagStepUs);
      reader.fPull();
      reader.fMsg("Thread l_nThWaitTryCnt [%d]\n", waits);
      if (reader.fJob().m_nThreadExitFlag != 0) {
        reader.fpagelogGtr();
        if (reader.fReportDue()) reader.fReport();
      }
      const int run = job->fGet(&_ST_QOD_JOB_INFO::m_nThreadExitFlag);
      reader.fMsg("Thread Exit =[%d] 0: exit\n", run);
      if (run == 0) break;
      fgUSleep(kCycleUs);
    }
  }
  job->m_nThreadEnded.store(1, std::memory_order_release);
}
