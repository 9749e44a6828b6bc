// The column logger's start: the configuration file, the logger, and the entries with their
// line and column patterns.
#include <climits>
#include <cstdio>
#include <cstring>

#include "common/CVellLog.h"
#include "common/LogCall.h"
#include "common/NStringLib.h"
#include "common/ProcessFlags.h"
#include "tools/shared/ToolProcess.h"
#include "tools/sievelog/CSievelog.h"

namespace {

// A check type read as an integer and kept in a char: any value other than 0 stays non-zero.
char CheckTypeChar(int value) {
  if (value >= -128 && value <= 127) return static_cast<char>(value);
  return 1;
}

}  // namespace

CSievelog::CSievelog()
    : m_pclLogFileList(new CLogFileList),
      m_pclNumPatternList(new CNumPatternList),
      m_pclCharPatternList(new CCharPatternList),
      m_pclDatePatternList(new CDatePatternList) {
  m_vchOriginalBuf.resize(256);
  m_vchReadBuf.resize(65536);
  m_strLineBuf.reserve(256);
  m_strOut.reserve(512);
  m_strDescription.reserve(128);
}

CSievelog::~CSievelog() = default;

int CSievelog::fSetConfManager(const char* path) {
  m_pclConfManager.reset(new CConfManager);
  if (path == nullptr || m_pclConfManager->fFileInfoSet(path, nullptr) != 1) {
    m_pclConfManager.reset();
    return 0;
  }
  return 1;
}

int fgSievelogValidDay(const char* text) {
  const int days = fgConfInt(text);
  if (days < 1) return 7;
  if (days > 1000) return 1000;
  return days;
}

int fMakeVellLog(CConfManager* conf) {
  if (conf == nullptr) return 0;
  const char* path = conf->fGetOpt("LOG_PATH");
  if (path == nullptr) return 0;
  const char* validDay = conf->fGetOpt("LOG_VALIDDAY");
  if (validDay == nullptr) {
    std::fprintf(stderr, "LOG_VALIDDAY is NULL\n");
    return 0;
  }
  const char* mode = conf->fGetOpt("LOG_MODE");
  if (mode == nullptr) {
    std::fprintf(stderr, "LOG_MODE is NULL\n");
    return 0;
  }
  const char* print = conf->fGetOpt("PRINT");
  g_nPrint = (print != nullptr && std::strcmp(print, "ON") == 0) ? 1 : 0;
  const int level = fgToolLogLevel(mode);
  if (level != 0) {
    auto* log = new CVellLog(level, "SER", fgSievelogValidDay(validDay));
    log->fSetLogPath(path);
    g_pclVellLog = log;
  }
  return 1;
}

int CSievelog::fLoadConfInfo() {
  CConfManager* conf = m_pclConfManager.get();
  if (conf == nullptr) return 0;
  fgLogCode(3, "LOG", "fLoadConfInfo start");
  const char* output = conf->fGetOpt("OUTPUT_PATH");
  if (output == nullptr) {
    std::fprintf(stderr, "OUTPUT_PATH is NULL\n");
    fgLogCode(3, "LOG", "OUTPUT_PATH is NULL");
    return 0;
  }
  m_strOutPutPath = output;
  // Read for the configuration's sake; the reading pause does not depend on it.
  const char* wait = conf->fGetOpt("LINE_WAIT_CNT");
  m_nLineWaitTime = wait != nullptr ? fgConfInt(wait) : 0;

  static const char* const kKeys[] = {"NAME", "TYPE", "CHECK_TYPE", "SECLOG_LEVEL_CNT", "DELIMITOR",
                                      "NUMBER_PATTERN", "CHAR_PATTERN", "DATE_PATTERN", "PATTERN"};
  for (int nn = 1; nn <= kEntryMax; ++nn) {
    const char* values[9];
    bool complete = true;
    for (int k = 0; k < 9; ++k) {
      char key[64];
      std::snprintf(key, sizeof(key), "LOG%02d_%s", nn, kKeys[k]);
      values[k] = conf->fGetOpt(key);
      if (values[k] == nullptr) complete = false;
    }
    if (!complete) continue;
    ST_ENTRY_CONF entry;
    entry.m_strName = values[0];
    entry.m_nType = fgConfInt(values[1]);
    entry.m_nCheckType = fgConfInt(values[2]);
    entry.m_strLevelCnt = values[3];
    entry.m_strDelimitor = values[4];
    entry.m_strNumPattern = values[5];
    entry.m_strCharPattern = values[6];
    entry.m_strDatePattern = values[7];
    entry.m_strPattern = values[8];
    if (g_nPrint == 1) {
      std::fprintf(stderr,
                   "Index:%d, LogFileName:%s, CreateType:%d, LogType:%d, LogFaultPattern:%s, Start-Pattern:%s, "
                   "End-Pattern:%s, All-Pattern-Check:%d, SkipTime:%d, SkipPattern:%s, Exec:%s, SaveFormat:%s, "
                   "SaveFile:%s\n",
                   nn, entry.m_strName.c_str(), entry.m_nCheckType, entry.m_nType, entry.m_strPattern.c_str(),
                   "NULL", "NULL", 0, 0, "NULL", "NULL", "NULL", "NULL");
    }
    fAddLogInfo(nn, entry);
  }
  fgLogCode(3, "LOG", "fLoadConfInfo end");
  return 1;
}

int CSievelog::fAddLogInfo(int index, const ST_ENTRY_CONF& conf) {
  if (conf.m_strPattern.size() > kPatternTextMax) {
    std::fprintf(stderr, "add log failed : pattern syntax error(error no : %d, %s)\n", -1, "");
    fgLogCode(3, "LOG", "add log failed : pattern syntax error(error no : %d, %s)", -1, "");
    return -1;
  }
  if (m_pclLogFileList->fAddLogFile(index, conf.m_strName.c_str(), CheckTypeChar(conf.m_nCheckType),
                                    conf.m_nType) != 1) {
    fgLogCode(3, "LOG", "add log failed : entry [%d] already loaded", index);
    return -1;
  }
  fgLoadLevelCounts(conf.m_strLevelCnt.c_str(), m_nCntFaultArray);
  if (m_pclLogFileList->fAddLogPattern(index, conf.m_strDelimitor.c_str(), conf.m_strPattern.c_str()) == -1) {
    m_pclLogFileList->fDelLogFile(index);
    fgLogCode(3, "LOG", "add log pattern failed : pattern syntax error(error : %s)", "expression too long");
    return -1;
  }
  fgLogCode(3, "LOG", "Delimitor[%s]", conf.m_strDelimitor.c_str());
  fgLoadNumPatterns(index, conf.m_strNumPattern.c_str(), m_pclNumPatternList.get());
  fgLoadCharPatterns(index, conf.m_strCharPattern.c_str(), m_pclCharPatternList.get());
  fgLoadDatePatterns(index, conf.m_strDatePattern.c_str(), m_pclDatePatternList.get());
  fIndexTests();
  return 1;
}

void CSievelog::fIndexTests() {
  for (ST_ENTRY_TESTS& t : m_vstTests) t = ST_ENTRY_TESTS();
  auto note = [this](int entry, int column) -> ST_ENTRY_TESTS* {
    if (entry < 1 || entry > kEntryMax) return nullptr;
    ST_ENTRY_TESTS* t = &m_vstTests[entry];
    if (column > t->m_nMaxColumn) t->m_nMaxColumn = column;
    return t;
  };
  for (const _ST_NUM_PATTERN_LIST* p = m_pclNumPatternList->fGetHeadNode(); p != nullptr; p = p->m_pstNext) {
    ST_ENTRY_TESTS* t = note(p->m_nIndex, p->m_nComumnNum);
    if (t != nullptr && t->m_pstNum == nullptr) t->m_pstNum = p;
  }
  for (const _ST_CHAR_PATTERN_LIST* p = m_pclCharPatternList->fGetHeadNode(); p != nullptr; p = p->m_pstNext) {
    ST_ENTRY_TESTS* t = note(p->m_nIndex, p->m_nComumnNum);
    if (t != nullptr && t->m_pstChar == nullptr) t->m_pstChar = p;
  }
  for (const _ST_DATE_PATTERN_LIST* p = m_pclDatePatternList->fGetHeadNode(); p != nullptr; p = p->m_pstNext) {
    ST_ENTRY_TESTS* t = note(p->m_nIndex, p->m_nComumnNum);
    if (t != nullptr && t->m_pstDate == nullptr) t->m_pstDate = p;
  }
}
