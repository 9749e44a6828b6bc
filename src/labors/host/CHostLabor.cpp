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

// The push thread's longest sleep while no real-time interval is set.
constexpr long kNoPushNapUs = 3600L * 1000000;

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

bool fgTableBody(const char* table, size_t length, size_t* body) {
  static const char kEndRow[] = "zarv_token_end";
  constexpr size_t kEndRowLength = 17;
  if (length < kEndRowLength || std::strstr(table + length - kEndRowLength, kEndRow) == nullptr) return false;
  *body = length - kEndRowLength;
  return true;
}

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
  if (slot < 0 || slot >= kThreadSlots) return 0;
  fJoinThread(slot);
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

int CHostLabor::fStartGatherThreads(void (*gather)(CHostLabor*), const char* gatherName, void (*push)(CHostLabor*),
                                    const char* pushName) {
  if (m_nThreadStart == 1) return 1;
  const struct {
    int slot;
    void (*fn)(CHostLabor*);
    const char* name;
  } threads[] = {{0, gather, gatherName}, {1, push, pushName}};
  for (const auto& t : threads) {
    if (fThreadStarted(t.slot)) continue;
    if (t.slot == 0) fTavGtrInit();
    int err = 0;
    const char* gap = t.name[0] != '\0' ? " " : "";
    if (fStartThread(t.slot, t.fn, &err) != 1) {
      HOST_LOGE(m_nLogItem, "pthread_create%s%s failed.[%d]", gap, t.name, err);
      return 0;
    }
    HOST_LOGN(m_nLogItem, "pthread_create%s%s success", gap, t.name);
  }
  m_nThreadStart = 1;
  return 1;
}

void CHostLabor::fJoinThread(int slot) {
  if (slot < 0 || slot >= kThreadSlots || !m_bThread[slot]) return;
  pthread_join(m_clThread[slot], nullptr);
  m_bThread[slot] = false;
}

void CHostLabor::fStopThreads() {
  m_bStop.store(true, std::memory_order_release);
  m_clNap.fStop();
  for (int i = 0; i < kThreadSlots; ++i) fJoinThread(i);
}

bool CHostLabor::fNap(long us) {
  if (fStopping()) return false;
  return m_clNap.fNap(us) != -1 && !fStopping();
}

long CHostLabor::fUsToGather(long stepUs) {
  constexpr long kMinUs = 1000;
  constexpr long long kMaxUs = 3600LL * 1000000;
  if (m_nRealGtrFlag.load() != 0 || fCheckTimeTAV() == 1) return stepUs;
  const long long interval = m_nGtrTimeTav.load();
  if (interval <= 0) return stepUs;
  const long long dueUs = (static_cast<long long>(m_lRctGtrTimeTav.load()) + interval) * 1000000LL;
  // 10 ms into the due second: the second fCheckTimeTAV reads may trail the microseconds.
  long long us = dueUs + 10000 - fgClockNowUs();
  // A wall clock set back leaves the last gather in the future: the interval and a second at
  // most, after which fCheckTimeTAV takes the last gather back to now.
  const long long most = (interval + 1) * 1000000LL < kMaxUs ? (interval + 1) * 1000000LL : kMaxUs;
  if (us > most) us = most;
  return us < kMinUs ? kMinUs : static_cast<long>(us);
}

bool CHostLabor::fNapToGather(long stepUs, long leastUs) {
  if (fStopping()) return false;
  // The mark comes first: a new interval or a gather asked for while the time is worked out
  // still ends the sleep.
  const unsigned mark = m_clNap.fMark();
  const long us = fUsToGather(stepUs);
  return m_clNap.fNap(us > leastUs ? us : leastUs, mark) != -1 && !fStopping();
}

void CHostLabor::fPushLoop(int prime, int logCounter) {
  m_nPushLogOn = logCounter;
  m_nPushLogCount = 0;
  double deadline = 0.0;
  int previous = -1;
  int primed = 0;
  std::string text;  // capacity kept from push to push
  time_t when = 0;
  fPushInit();
  while (!fStopping()) {
    unsigned mark = m_clNap.fMark();
    int interval = fGetQuorixRealTime();
    while (interval == -1) {
      // No real-time interval: the thread sleeps until one is set (fScheduleChanged wakes it).
      if (fStopping() || m_clNap.fNap(kNoPushNapUs, mark) == -1 || fStopping()) return;
      mark = m_clNap.fMark();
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
      fPushTakeText(0, &text, &when);
      primed = 1;
      continue;
    }
    if (fPushTakeText(1, &text, &when) != 1) continue;
    fPushQueue(text.c_str(), when);
  }
}

int CHostLabor::fPushTakeText(int primed, std::string* text, time_t* when) {
  char buf[1024] = {};
  const int result = fPushTake(primed, buf, sizeof(buf));
  *when = fgClockNow();
  if (result == 1) text->assign(buf);
  return result;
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

int CHostLabor::fInvToolCycle(const char* word, int* stage, int* filesThere, int* firstCheck) {
  HOST_LOGN_AS(m_nLogItem, fGetCode(), "INV Start");
  // The tables published around the removal of the files and what follows it.
  const auto publishAround = [this](const auto& between) {
    const int early = fInvToolPublish(0);
    between();
    const int late = fInvToolPublish(1);
    return late != 0 ? late : early;
  };
  int result = 1;
  switch (*stage) {
    case 1:
      fInvToolEmpty();
      if (*filesThere == 1) {
        *stage = 2;
        *filesThere = 0;
        result = publishAround([&] {
          fInvToolRemove();
          HOST_LOGN_AS(m_nLogItem, fGetCode(), "%s all inv gather script execute", word);
          fInvToolRun(2);
        });
      } else {
        HOST_LOGN_AS(m_nLogItem, fGetCode(), "%s name inv gather script execute", word);
        fInvToolRun(1);
      }
      break;
    case 2:
      if (*filesThere == 1) {
        *stage = 3;
        *filesThere = 0;
        result = publishAround([&] {
          fInvToolRemove();
          if (*firstCheck == 0) {
            fInvToolRun(3);
            *firstCheck = 1;
          }
        });
      } else {
        HOST_LOGN_AS(m_nLogItem, fGetCode(), "%s all inv gather script execute", word);
        fInvToolRun(2);
      }
      break;
    default:
      if (*filesThere == 1) {
        // Changed names bring one more full run.
        if (fInvToolNamesChanged() == 1) *stage = 2;
        *filesThere = 0;
        fInvToolRemove();
      } else {
        HOST_LOGN_AS(m_nLogItem, fGetCode(), "%s name change check script execute", word);
        fInvToolRun(3);
      }
      break;
  }
  HOST_LOGN_AS(m_nLogItem, fGetCode(), "INV End");
  return result;
}

int CHostLabor::fPutFloat(const char* oid, float value, int flag, int rpm) {
  return fUpdateIn(rpm != 0 ? m_pclVBListRPM : m_pclVBList, const_cast<char*>(oid), D_VB_REAL, sizeof(value),
                   &value, flag);
}

int CHostLabor::fPutU32(const char* oid, unsigned int value, int flag, int rpm) {
  return fUpdateIn(rpm != 0 ? m_pclVBListRPM : m_pclVBList, const_cast<char*>(oid), D_VB_UNSIGNED32, sizeof(value),
                   &value, flag);
}

int CHostLabor::fPutU64(const char* oid, unsigned long long value, int flag) {
  return fUpdateIn(m_pclVBList, const_cast<char*>(oid), D_VB_NLONG64, sizeof(value), &value, flag);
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

int CHostLabor::fAddU64(const char* oid, unsigned long long value, int flag) {
  return fAddTo(m_pclVBList, const_cast<char*>(oid), D_VB_NLONG64, sizeof(value), &value, flag);
}

int CHostLabor::fAddFloat(const char* oid, float value, int flag) {
  return fAddTo(m_pclVBList, const_cast<char*>(oid), D_VB_REAL, sizeof(value), &value, flag);
}

int CHostLabor::fAddText(const char* oid, const char* text, int flag) {
  return fAddTo(m_pclVBList, const_cast<char*>(oid), D_VB_OCTETSTRING, static_cast<int>(std::strlen(text)),
                const_cast<char*>(text), flag);
}

int CHostLabor::fPutOrAdd(const char* oid, char type, int length, const void* value, int flag) {
  char* id = const_cast<char*>(oid);
  void* data = const_cast<void*>(value);
  if (fUpdateIn(m_pclVBList, id, type, length, data, flag) == 1) return 1;
  const int added = fAddTo(m_pclVBList, id, type, length, data, flag);
  m_pclVBList->fQSort();
  return added;
}

int CHostLabor::fPutTextOrAdd(const char* oid, const char* text, int flag) {
  return fPutOrAdd(oid, D_VB_OCTETSTRING, static_cast<int>(std::strlen(text)), text, flag);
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

int CHostLabor::fInitTavVBList(const char* const* oids, size_t count, int* found) {
  int held = 0;
  for (size_t i = 0; i < count; ++i) {
    if (fPutEmpty(oids[i]) == 1) {
      ++held;
    } else {
      HOST_LOGE(m_nLogItem, "vb init failed. not found oid[%s]", oids[i]);
    }
  }
  if (found != nullptr) *found = held;
  return 1;
}

void CHostLabor::fMarkStart() {
  fgTouchFile(m_strStartFile);
  std::remove(m_strEndFile);
}

void CHostLabor::fMarkEnd() { fgTouchFile(m_strEndFile); }

void CHostLabor::fStamp() { m_lRctGtrTimeTav = static_cast<long>(fgClockNow()); }

int CHostLabor::fBeginThreadCopy(CGatherHandOver& handOver, void (*gather)(CHostLabor*), void (*push)(CHostLabor*),
                                 const char* const* hangOids, size_t hangCount, const char* hangText, int* result) {
  if (m_nThreadStart == 0) {
    int err = 0;
    for (int slot = 0; slot < 2; ++slot) {
      void (*fn)(CHostLabor*) = slot == 0 ? gather : push;
      if (fn == nullptr || fThreadStarted(slot)) continue;
      if (fStartThread(slot, fn, &err) != 1) {
        HOST_LOGE_AS(m_nLogItem, fGetCode(), "pthread_create failed.[%d]", err);
        *result = 0;
        return 0;
      }
      HOST_LOGN_AS(m_nLogItem, fGetCode(), "pthread_create success");
    }
    m_nThreadStart = 1;
  }
  if (m_nRctHangInitFlag == 1) {
    int found = 0;
    fInitTavVBList(hangOids, hangCount, &found);
    HOST_LOGN_AS(m_nLogItem, fGetCode(), "%s[%d]", hangText, found);
    m_nRctHangInitFlag = -1;
  }
  if (handOver.fGatherEnd() != 1) {
    *result = 1;
    return 0;
  }
  if (!handOver.fBeginCopy()) {
    HOST_LOGN_AS(m_nLogItem, fGetCode(), "TAV skip");
    *result = -1;
    return 0;
  }
  HOST_LOGN_AS(m_nLogItem, fGetCode(), "TAV start(%d,%d)", handOver.fGatherEnd(), handOver.fVBUpdateEnd());
  return 1;
}

void CHostLabor::fGatherLoop(CGatherHandOver& handOver, void (*read)(CHostLabor*)) {
  while (fNapToGather(400000)) {
    if (fCheckTimeTAV() != 1 || !handOver.fBeginCycle()) continue;
    HOST_LOGN_AS(m_nLogItem, fGetCode(), "TAV Thread Start(IntervalTime:%d)", m_nGtrTimeTav.load());
    read(this);
    fStamp();
    handOver.fEndCycle();
    HOST_LOGN_AS(m_nLogItem, fGetCode(), "TAV Thread end");
  }
}

std::string CHostLabor::fHostPath(const char* path) const { return fgHostPath(m_strHostRoot, path); }
