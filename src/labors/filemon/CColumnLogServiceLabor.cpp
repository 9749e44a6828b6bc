// CColumnLogServiceLabor: construction, the inventory round and the identifier check.
#include "labors/filemon/CColumnLogServiceLabor.h"

#include <cstdlib>

#include "labors/filemon/CLogFileList.h"
#include "labors/filemon/ColumnLogLog.h"
#include "labors/logmon/CSelfFilterList.h"

namespace {

// Capacity of the log-find result text at creation.
constexpr int kFindResultSize = 1280;

}  // namespace

CColumnLogServiceLabor::CColumnLogServiceLabor() {
  fSetCode("4.45");
  m_nGatherType = 1;
  m_pclLogFileList = new CLogFileList();
  m_pclSelfFilterList = new CSelfFilterList();
  m_pstrFindColumnInfoResult = static_cast<char*>(std::calloc(kFindResultSize, 1));
  m_nColumnTotalLen = m_pstrFindColumnInfoResult != nullptr ? kFindResultSize : 0;
}

CColumnLogServiceLabor::~CColumnLogServiceLabor() {
  delete m_pclLogFileList;
  delete m_pclSelfFilterList;
  std::free(m_pstrFindColumnInfoResult);
}

int CColumnLogServiceLabor::fINVGatherStart(CQapData*) {
  if (m_nFirstFlag == 1) return 1;
  fSetOutputDir();
  m_nFirstFlag = 1;
  return 1;
}

int CColumnLogServiceLabor::fCheckOID(char*, ST_VB_LNKLST_** rec) {
  if (rec != nullptr) *rec = nullptr;
  return -1;
}
