// CVirtFileLabor: the gather, the four caches and the inventory and performance gathers.
#include "labors/host/virt/CVirtFileLabor.h"

#include <cstdio>
#include <cstring>

#include "common/Clock.h"
#include "common/ProcessFlags.h"
#include "labors/host/HostLaborLog.h"
#include "labors/host/virt/VirtFiles.h"
#include "messaging/QapTypes.h"
#include "unit/UnitFlags.h"

// Every line of these labors is written at error level, under the labor's code.
#define VIRT_LOGE(...) HOST_LOGE_AS(LOG_ITEM_NONE, fGetCode(), __VA_ARGS__)

namespace {

// The names of the four texts in the log and print-mode lines, in item order.
const char* const kLogName[4] = {"VM", "VDISK", "VNWT", "VDRV"};

// A text shorter than this many characters gives no item.
constexpr size_t kMinText = 11;

}  // namespace

CVirtFileLabor::CVirtFileLabor(const ST_VIRT_FILE_SET& set) : m_stSet(set) {
  fSetCode(set.m_strCode);
  m_nGatherType = 1;
  for (int i = 0; i < 4; ++i) std::snprintf(m_strOid[i], sizeof(m_strOid[i]), "%s.%d.0", set.m_strCode, i + 1);
}

CVirtFileLabor::~CVirtFileLabor() {
  delete[] m_pstrVMInfoList;
  delete[] m_pstrVDISKInfoList;
  delete[] m_pstrVNWTInfoList;
  delete[] m_pstrVDRVInfoList;
}

CVirtFileLabor::CacheRef CVirtFileLabor::fCache(int i) {
  switch (i) {
    case 0: return {&m_pstrVMInfoList, &m_nVMInfoListSize, &m_nVM_mtime};
    case 1: return {&m_pstrVDISKInfoList, &m_nVDISKInfoListSize, &m_nVDISK_mtime};
    case 2: return {&m_pstrVNWTInfoList, &m_nVNWTInfoListSize, &m_nVNWT_mtime};
    default: return {&m_pstrVDRVInfoList, &m_nVDRVInfoListSize, &m_nVDRV_mtime};
  }
}

int CVirtFileLabor::fRefresh(int i) {
  const CacheRef c = fCache(i);
  int changed = 0;
  const int result = fgVirtCacheRead(m_stSet.m_strFiles[i], c.buf, c.size, c.mtime, &changed);
  if (changed != 0) m_nInTable[i] = 0;
  if (result != 1) VIRT_LOGE("%s file read failed[%s]", kLogName[i], m_stSet.m_strFiles[i]);
  return result;
}

void CVirtFileLabor::fRefreshAll() {
  for (int i = 0; i < 4; ++i) {
    fRefresh(i);
    const char* text = *fCache(i).buf;
    VIRT_LOGE("%s info read(%d)", kLogName[i], text != nullptr ? static_cast<int>(std::strlen(text)) : 0);
  }
}

void CVirtFileLabor::fEcho(int i, const char* text) {
  if (g_nPrint == 1) std::fprintf(stderr, "%s %s_INFO:[%s]\n", fGetCode(), kLogName[i], text);
}

int CVirtFileLabor::fGatherFiles() {
  if (fgVirtFileStale(m_stSet.m_strFiles[0], D_VIRT_FRESH_SECONDS) == 1) {
    const char* argv[] = {"../../utils/ETC/Runto", "60", m_stSet.m_strScript, nullptr};
    if (fgVirtRunWait(argv) == -1) VIRT_LOGE("gather script could not start[%s]", m_stSet.m_strScript);
  }
  return fgVirtErrorFile(m_stSet.m_strErrorFile);
}

int CVirtFileLabor::fINVGatherStart(CQapData*) {
  VIRT_LOGE("INV start");
  m_lRctGtrTimeTav = 0;
  m_pclVBList->fClearLinkedList();
  const int gather = fGatherFiles();
  if (gather == 0) fRefreshAll();
  for (int i = 0; i < 4; ++i) {
    m_nInTable[i] = 0;
    const char* text = *fCache(i).buf;
    if (text == nullptr) continue;
    const size_t len = std::strlen(text);
    if (len >= kMinText &&
        fAddVBList(m_strOid[i], D_VB_OCTETSTRING, static_cast<int>(len), const_cast<char*>(text), 1) == 1) {
      m_nInTable[i] = 1;
    }
    fEcho(i, text);
  }
  m_pclVBList->fQSort();
  VIRT_LOGE("INV end(%d)", gather == 0 ? 1 : 0);
  return 1;
}

int CVirtFileLabor::fTAVGatherStart(CQapData*) {
  if (fCheckMinimumTime() != 1 && m_lRctGtrTimeTav != 0 && g_nRealFlag != 1) return 0;
  VIRT_LOGE("TAV start");
  fTavGtrInit();
  const int gather = fGatherFiles();
  if (gather == 0) fRefreshAll();
  for (int i = 0; i < 4; ++i) {
    const char* text = *fCache(i).buf;
    // An item that already holds this text stays as it is (unread, unless print mode echoes it).
    if (text == nullptr || (m_nInTable[i] == 1 && g_nPrint != 1)) continue;
    const size_t len = std::strlen(text);
    if (len < kMinText) continue;
    // An item the last inventory gather did not add is not created.
    if (m_nInTable[i] == 0 &&
        fUpdateVBList(m_strOid[i], D_VB_OCTETSTRING, static_cast<int>(len), const_cast<char*>(text), 1) == 1) {
      m_nInTable[i] = 1;
    }
    fEcho(i, text);
  }
  m_lRctGtrTimeTav = static_cast<long>(fgClockNow());
  VIRT_LOGE("TAV end(%d)", gather == 0 ? 1 : 0);
  return 1;
}

int CVirtFileLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) { return fgVirtCheckOID(m_pclVBList, oid, rec); }

int CVirtFileLabor::fSetOID(CQapData*, int, int*, CQapData*) { return 0; }
