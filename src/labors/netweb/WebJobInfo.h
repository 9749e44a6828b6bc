// One web-server monitoring job of the web-server labor: what the manager set, what its thread
// found out about the server, and the counts of the current interval.
#pragma once

#include <cstdint>
#include <ctime>

// Column and row separators of the labor's texts.
#define D_WEB_COL_SEP "\x03\x1f~"
#define D_WEB_ROW_SEP "\x03\x1f|"

// The labor's side and the job's thread hand the record over with m_nMainUseFlag and
// m_nThreadUseFlag; every other field is touched by whichever side holds it.
struct _ST_QOD_JOB_INFO {
  unsigned int m_nIndex;      // job index: the last arc of the SET object identifier
  int m_nThreadIndex;         // slot number, from 0; every per-job file name carries it
  int m_nMainUseFlag;         // 1 while the labor's side reads or changes the record
  int m_nThreadUseFlag;       // 1 while the job's thread works on the record
  int m_nWebType;             // 1: "LogFormat" configuration, 3: "LOGGING" section, other: none
  char m_str[256];            // not used
  char m_strOriginMsg[1024];  // the job string as last stored
  char m_strLogPattern[512];  // access-log name pattern
  char m_strConfigPath[512];  // the web server's configuration file
  char m_strPort[128];        // port text found by the port script; "0" at creation
  char m_strInstance[128];    // first argument of the script gather
  char m_strChains[1024];     // second argument of the script gather
  char m_strDBConns[128];     // not used
  int m_nWebStatus;           // 1 alive, 0 not; 1 at creation
  int m_nThreadStatus;        // 1 at creation; nothing reads it
  int m_chAcclogISFlag;       // 1 when the access log opened at the last read; 1 at creation
  int m_chHttpdISFlag;        // type 1: 1 when the configuration opened at the last report; 1 at creation
  uint64_t m_lOffSet;         // read position in the access log
  int m_nTotalRequestCnt;     // counts of the current interval
  int m_nTotalExceptCnt;
  int m_nTotalErrorCnt;
  int m_nTotalCheckCnt;
  uint64_t m_ullTotalTransterSize;  // sum and largest response size in bytes
  uint64_t m_ullMaxTransterSize;
  uint64_t m_ullTotalResponseTime;  // sum and largest response time in the log's unit
  uint64_t m_ullMaxResponseTime;
  int m_nLogFormatCnt;        // field count of the access-log layout; 7 at creation
  int m_nExtFlag;             // 1: response times in microseconds, 0: in seconds
  int m_nTotalSuccessCnt;     // zeroed with the counts; never counted up
  time_t m_lThreadGatherTime; // time of the last report; the creation time at first
  int m_nThreadExitFlag;      // 1 while the job lives; 0 ends the thread
  int m_nThreadFirstFlag;     // 0 until the thread placed its read position at the log's end
  int m_nGatherFirstFlag;     // 0 until the first result file was written
  void* vpWebServiceLabor;    // the owning labor
};

// A record as a new job gets it: the creation values above, everything else zero.
inline void fWebJobInit(_ST_QOD_JOB_INFO* job, unsigned int index, int slot, time_t now) {
  *job = _ST_QOD_JOB_INFO{};
  job->m_nIndex = index;
  job->m_nThreadIndex = slot;
  job->m_strPort[0] = '0';
  job->m_nWebStatus = 1;
  job->m_nThreadStatus = 1;
  job->m_chAcclogISFlag = 1;
  job->m_chHttpdISFlag = 1;
  job->m_nLogFormatCnt = 7;
  job->m_lThreadGatherTime = now;
  job->m_nThreadExitFlag = 1;
}
