// The host labor pattern (see CHostLabor.h).
#include "labors/host/CHostLabor.h"

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/Clock.h"
#include "common/CommonUtil.h"
#include "common/HostRoot.h"
#include "labors/host/HostLaborLog.h"
#include "labors/host/HostLaborSettings.h"
#include "messaging/QapTypes.h"

namespace {

struct ThreadStart {
  CHostLabor* labor;
  void (*fn)(CHostLabor*);
};

void* fgHostThreadMain(void* arg) {
  ThreadStart start = *static_cast<ThreadStart*>(arg);
  delete static_cast<ThreadStart*>(arg);
  start.fn(start.labor);
  return nullptr;
}

}  // namespace

CHostLabor::CHostLabor(const char* code, int logItem)
    : m_strStartFile{}, m_strEndFile{}, m_nThreadStart(0), m_nLogItem(logItem), m_nPushLogCount(0), m_nPushLogOn(0) {
  fSetCode(code);
  // Both names are cut to their fields, as every path in a fixed field is.
  if (std::snprintf(m_strStartFile, sizeof(m_strStartFile), "%s%s_start", g_strTAVGatherDir, code) < 0) {
    m_strStartFile[0] = '\0';
  }
  if (std::snprintf(m_strEndFile, sizeof(m_strEndFile), "%s%s_end", g_strTAVGatherDir, code) < 0) {
    m_strEndFile[0] = '\0';
  }
}

CHostLabor::~CHostLabor() { fStopThreads(); }

int CHostLabor::fCheckOIDIn(CVBList* table, const char* oid, ST_VB_LNKLST_** rec, const char* const* known,
                            size_t knownCount) {
  if (rec != nullptr) *rec = nullptr;
  if (oid == nullptr) return -1;
  if (table != nullptr) {
    ST_VB_LNKLST_* found = nullptr;
    if (table->fSearchOIDPosition(oid, &found) >= 0 && found != nullptr) {
      if (rec != nullptr) *rec = found;
      return 1;
    }
  }
  const size_t len = std::strlen(oid);
  for (size_t i = 0; i < knownCount; ++i) {
    if (std::strncmp(known[i], oid, len) == 0) return 0;
  }
  return -1;
}

int CHostLabor::fStartThread(int slot, void (*fn)(CHostLabor*), int* err) {
  if (slot < 0 || slot > 1) return 0;
  auto* start = new (std::nothrow) ThreadStart{this, fn};
  if (start == nullptr) {
    if (err != nullptr) *err = ENOMEM;
    return 0;
  }
  pthread_t id;
  const int rc = pthread_create(&id, nullptr, fgHostThreadMain, start);
  if (rc != 0) {
    delete start;
    if (err != nullptr) *err = rc;
    return 0;
  }
  m_clThread[slot] = id;
  m_bThread[slot] = true;
  return 1;
}

int CHostLabor::fStartStringThreads(void (*gather)(CHostLabor*), void (*push)(CHostLabor*)) {
  if (m_nThreadStart != 0) return 1;
  int err = 0;
  if (!fThreadStarted(0)) {
    // The performance items read as empty until the thread's first cycle is copied.
    fTavGtrInit();
    if (fStartThread(0, gather, &err) != 1) {
      HOST_LOGE(m_nLogItem, "pthread_create failed.[%d]", err);
      return 0;
    }
    HOST_LOGN(m_nLogItem, "pthread_create success");
  }
  if (fStartThread(1, push, &err) != 1) {
    HOST_LOGE(m_nLogItem, "pthread_create failed.[%d]", err);
    return 0;
  }
  HOST_LOGN(m_nLogItem, "pthread_create success");
  m_nThreadStart = 1;
  return 1;
}

void CHostLabor::fStopThreads() {
  m_bStop.store(true, std::memory_order_release);
  for (int i = 0; i < 2; ++i) {
    if (m_bThread[i]) {
      pthread_join(m_clThread[i], nullptr);
      m_bThread[i] = false;
    }
  }
}

bool CHostLabor::fNap(long us) {
  if (fStopping()) return false;
  fgUSleep(us);
  return !fStopping();
}

void CHostLabor::fPushLoop(int prime, int logCounter) {
  m_nPushLogOn = logCounter;
  m_nPushLogCount = 0;
  double deadline = 0.0;
  int previous = -1;
  int primed = 0;
  char text[1024];
  fPushInit();
  while (!fStopping()) {
    int interval = fGetQuorixRealTime();
    while (interval == -1) {
      if (!fNap(500000)) return;
      interval = fGetQuorixRealTime();
    }
    // Short naps near the due second put each push within about 20 ms after it.
    if (!fNap(deadline - fGetCurQrxTime() <= 0.15 ? 20000 : 100000)) return;
    if (interval != previous) {
      fPushIntervalChanged(previous, interval);
      primed = 0;
      previous = interval;
    }
    if (fCheckQuorixPushRealTime() == 0) continue;
    const int next = fGetPushCurQrxTime() + interval;
    m_nNextPushTime = next;
    deadline = static_cast<double>(next);
    if (prime != 0 && primed == 0) {
      fPushTake(0, text, sizeof(text));
      primed = 1;
      continue;
    }
    std::memset(text, 0, sizeof(text));
    if (fPushTake(1, text, sizeof(text)) != 1) continue;
    fPushQueue(text, fgClockNow());
  }
}

int CHostLabor::fPushQueue(const char* text, time_t when) {
  if (m_pcQueue == nullptr || text == nullptr) return 0;
  const int count = m_pcQueue->getCount();
  if (m_nPushLogOn != 0) {
    if (m_nPushLogCount == 0 || m_nPushLogCount > 59) {
      HOST_LOGN(m_nLogItem, "current Queue count[%d]", count);
      m_nPushLogCount = 0;
    }
    ++m_nPushLogCount;
  }
  if (count > g_nPushQueueMaxCnt) {
    HOST_LOGE(m_nLogItem, "Queue count overflow-skip [%d]", count);
    return 0;
  }
  const size_t len = std::strlen(text);
  auto* item = new (std::nothrow) MessageQData;
  char* copy = new (std::nothrow) char[len + 1]();
  if (item == nullptr || copy == nullptr) {
    delete item;
    delete[] copy;
    return 0;
  }
  std::memcpy(copy, text, len);
  item->m_pstrCollectData = copy;
  item->m_nCollectTime = when;
  m_pcQueue->push(item);
  return 1;
}

int CHostLabor::fPutFloat(const char* oid, float value, int flag, int rpm) {
  return fUpdateIn(rpm != 0 ? m_pclVBListRPM : m_pclVBList, const_cast<char*>(oid), D_VB_REAL, sizeof(value),
                   &value, flag);
}

int CHostLabor::fPutU32(const char* oid, unsigned int value, int flag, int rpm) {
  return fUpdateIn(rpm != 0 ? m_pclVBListRPM : m_pclVBList, const_cast<char*>(oid), D_VB_UNSIGNED32, sizeof(value),
                   &value, flag);
}

int CHostLabor::fPutText(const char* oid, const char* text, size_t length, int flag, int rpm) {
  return fUpdateIn(rpm != 0 ? m_pclVBListRPM : m_pclVBList, const_cast<char*>(oid), D_VB_OCTETSTRING,
                   static_cast<int>(length), const_cast<char*>(text), flag);
}

int CHostLabor::fPutEmpty(const char* oid, int rpm) {
  return fUpdateIn(rpm != 0 ? m_pclVBListRPM : m_pclVBList, const_cast<char*>(oid), D_VB_OCTETSTRING, 0, nullptr, 2);
}

int CHostLabor::fAddEmpty(const char* oid, int flag, int rpm) {
  return fAddTo(rpm != 0 ? m_pclVBListRPM : m_pclVBList, const_cast<char*>(oid), D_VB_OCTETSTRING, 0, nullptr, flag);
}

int CHostLabor::fAddU32(const char* oid, unsigned int value, int flag) {
  return fAddTo(m_pclVBList, const_cast<char*>(oid), D_VB_UNSIGNED32, sizeof(value), &value, flag);
}

int CHostLabor::fAddText(const char* oid, const char* text, int flag) {
  return fAddTo(m_pclVBList, const_cast<char*>(oid), D_VB_OCTETSTRING, static_cast<int>(std::strlen(text)),
                const_cast<char*>(text), flag);
}

void CHostLabor::fSlotOf(const char* oid, ST_ITEM_SLOT* slot) {
  std::snprintf(slot->m_strOID, sizeof(slot->m_strOID), "%s", oid);
  slot->m_nPos = m_pclVBList->fSearchOIDPosition(slot->m_strOID, nullptr);
}

int CHostLabor::fPutSlotAgain(const CVBList::Guard& held, ST_ITEM_SLOT* slot, char type, int length,
                              const void* value, int flag) {
  slot->m_nPos = m_pclVBList->fSearchOIDPosition(slot->m_strOID, nullptr);
  if (slot->m_nPos < 0) return 0;
  return m_pclVBList->fUpdateAt(held, slot->m_nPos, slot->m_strOID, type, length, value, flag) == 1 ? 1 : 0;
}

int CHostLabor::fInitTavVBList(const char* const* oids, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (fPutEmpty(oids[i]) != 1) HOST_LOGE(m_nLogItem, "vb init failed. not found oid[%s]", oids[i]);
  }
  return 1;
}

void CHostLabor::fMarkStart() {
  fgTouchFile(m_strStartFile);
  std::remove(m_strEndFile);
}

void CHostLabor::fMarkEnd() { fgTouchFile(m_strEndFile); }

std::string CHostLabor::fHostPath(const char* path) const { return fgHostPath(m_strHostRoot, path); }
