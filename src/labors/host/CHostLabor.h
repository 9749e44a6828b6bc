// What the host resource labors share: the hand-over between a gather thread and the main
// thread, the labor's own threads and how they end, the push schedule and the push queue,
// binding helpers for typed and empty items, the marker files and the identifier check.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <ctime>
#include <string>

#include "common/StopNap.h"
#include "unit/CLaborAbstract.h"

// The hand-over of one gather path: a gather thread fills reader results, the main thread
// copies them into the binding table. One state value claimed by compare-and-swap, so a cycle
// never starts while a copy runs and a copy never starts while a cycle runs:
//   IDLE -> GATHERING (thread) -> READY (thread) -> COPYING (main) -> IDLE (main).
// The stores that end a phase release what that phase wrote; the claims acquire it.
class CGatherHandOver {
 public:
  enum : int { IDLE = 0, GATHERING = 1, READY = 2, COPYING = 3 };

  // Gather thread: claims a cycle, only when nothing waits to be copied and no copy runs.
  bool fBeginCycle() {
    int expected = IDLE;
    return m_nState.compare_exchange_strong(expected, GATHERING, std::memory_order_acq_rel);
  }
  // Gather thread: the cycle's results are complete.
  void fEndCycle() { m_nState.store(READY, std::memory_order_release); }
  // Main thread: claims a finished cycle for copying.
  bool fBeginCopy() {
    int expected = READY;
    return m_nState.compare_exchange_strong(expected, COPYING, std::memory_order_acq_rel);
  }
  // Main thread: the copy is done; the thread may start its next cycle.
  void fEndCopy() { m_nState.store(IDLE, std::memory_order_release); }
  // Gather thread: the cycle read nothing usable; nothing waits to be copied.
  void fCancelCycle() { m_nState.store(IDLE, std::memory_order_release); }

  // The two flags as the labors log them: m_nGatherEnd is 1 from the end of a cycle to the
  // end of its copy; m_nVBUpdateEnd is 0 while a copy runs.
  int fGatherEnd() const {
    const int s = m_nState.load(std::memory_order_acquire);
    return (s == READY || s == COPYING) ? 1 : 0;
  }
  int fVBUpdateEnd() const { return m_nState.load(std::memory_order_acquire) == COPYING ? 0 : 1; }
  int fState() const { return m_nState.load(std::memory_order_acquire); }

 private:
  std::atomic<int> m_nState{IDLE};
};

// A table text a metric reader builds ends with the row mark and the end row ("zarv_token_end"),
// 17 characters. True with the length of the table without them in *body when the last 17
// characters of table (NUL-terminated, length characters long) hold the end row; false when
// they do not or the text is shorter than 17 characters.
bool fgTableBody(const char* table, size_t length, size_t* body);

// A performance item of a table row whose position in the binding table is remembered after
// the table is built, so that a gather updates it without a search. Each update checks the
// position against the identifier and looks it up again when the table has changed since.
struct ST_ITEM_SLOT {
  int m_nPos = -1;
  char m_strOID[48] = {};
};

// Base of the labors that follow the host pattern. Owns the labor's threads: they start on
// demand, check a stop flag at every nap and are joined by fStopThreads, which a derived
// destructor calls before it deletes what the threads use. Threads: the main thread calls
// every slot; a gather thread and a push thread run the derived labor's loops, and a third slot
// holds short-lived runs a labor starts on request; they meet only through the hand-overs, the
// atomics of CLaborAbstract and the push queue.
class CHostLabor : public CLaborAbstract {
 public:
  // code: the labor's code ("4.3"); logItem: its log item bit (LOG_ITEM_LAB(n)).
  CHostLabor(const char* code, int logItem);
  ~CHostLabor() override;

  // Root directory prefixed to the labor's own host paths (empty: the real host).
  void fSetHostRoot(const char* root) { m_strHostRoot = root != nullptr ? root : ""; }

  // Renders a 1- or 0-result of fCheckOID for a table: 1 with the record when the table
  // holds oid; 0 when oid is empty or a leading part (as text) of one of the known items;
  // -1 otherwise. A null table answers 0 for known items as well.
  static int fCheckOIDIn(CVBList* table, const char* oid, ST_VB_LNKLST_** rec, const char* const* known,
                         size_t knownCount);

  // Queues one push text (copied) with its sample time onto the labor's queue, unless more
  // than g_nPushQueueMaxCnt items wait (then logged and dropped). With the log counter on,
  // logs the queue count on the first and every 60th push. 1 queued, 0 dropped or no queue.
  int fPushQueue(const char* text, time_t when);

  char m_strStartFile[256];
  char m_strEndFile[256];
  int m_nThreadStart;

 protected:
  // Hooks of the push schedule (fPushLoop).
  // Once when the push thread starts: the first push sample.
  virtual void fPushInit() {}
  // The push interval changed (also on the first pass): log it and take a fresh sample.
  virtual void fPushIntervalChanged(int oldInterval, int newInterval) {
    (void)oldInterval;
    (void)newInterval;
  }
  // A due instant: take the push sample; unless primed is 0, build the text into text (size
  // bytes). 1 when a text is to be queued, 0 when not.
  virtual int fPushTake(int primed, char* text, size_t size) {
    (void)primed;
    (void)text;
    (void)size;
    return 0;
  }
  // The same for texts of any length: the text goes to *text and its sample time to *when.
  // By default the text of fPushTake (at most 1023 characters) stamped after the sample.
  virtual int fPushTakeText(int primed, std::string* text, time_t* when);

  // Hooks of the inventory tool's cycle (fInvToolCycle).
  // The empty items of the first stage.
  virtual void fInvToolEmpty() {}
  // Publishes the tool's tables at stage 0 (its files still there) or at stage 1 (the files
  // removed and the tool's next run started): 1, or -1 when a table was missing; 0 when the
  // labor publishes at the other stage.
  virtual int fInvToolPublish(int stage) {
    (void)stage;
    return 0;
  }
  // Removes the tool's files.
  virtual void fInvToolRemove() {}
  // Starts the tool: type 1 writes the names, 2 everything, 3 the names for the check.
  virtual void fInvToolRun(int type) { (void)type; }
  // 1 when the names of the last run differ from those before.
  virtual int fInvToolNamesChanged() { return 0; }

  // One inventory gather of a labor whose tables an outside tool writes, in the stages of
  // *stage: 1 a run for the names, 2 a full run, then name-change checks (changed names bring
  // stage 2 back). *filesThere is 1 when the performance gather found the tool's files; the cycle
  // then publishes and removes them and sets it back to 0. *firstCheck is 0 until the first name
  // check was started. word names the labor's objects in the log lines, between "INV Start" and
  // "INV End"; the lines go under the labor's code. Returns what was published (1 or -1), or 1.
  int fInvToolCycle(const char* word, int* stage, int* filesThere, int* firstCheck);

  // Starts fn on its own thread in slot 0 to 2 (gather, push, and one for short-lived runs).
  // A slot that still holds a thread is joined first, so only a slot whose thread has ended
  // or is about to end may be started again. 1 started, 0 when the thread could not be
  // created (errno in *err).
  int fStartThread(int slot, void (*fn)(CHostLabor*), int* err);
  bool fThreadStarted(int slot) const { return slot >= 0 && slot < kThreadSlots && m_bThread[slot]; }
  // Starts the gather thread in slot 0 (after fTavGtrInit, so the performance items read as
  // empty until its first cycle is copied) and the push thread in slot 1, unless they run;
  // logs "pthread_create[ name] success" or "pthread_create[ name] failed.[errno]" for each.
  // 1 when both run (m_nThreadStart is then 1); 0 when one could not be created, and the
  // next call tries again.
  int fStartGatherThreads(void (*gather)(CHostLabor*), const char* gatherName, void (*push)(CHostLabor*),
                          const char* pushName);
  // Waits for the thread of a slot to end (nothing when the slot holds none).
  void fJoinThread(int slot);
  // Asks the threads to end and joins them.
  void fStopThreads();
  // Sleeps us microseconds on the clock seam; false when the labor is stopping (a stop ends
  // the sleep at once); true at the end of the time or at a wake-up (fWakeThreads).
  bool fNap(long us);
  // The gather thread's sleep before its next look: until the gather interval has passed since
  // the last gather (m_lRctGtrTimeTav + m_nGtrTimeTav on the wall clock, at most the interval
  // and a second, so a clock set back costs no more), or stepUs when the gather is due already
  // or a real-time gather runs (the look then waits for the hand-over, as it did every stepUs);
  // leastUs at least. Returns as fNap.
  bool fNapToGather(long stepUs, long leastUs = 0);
  // The microseconds fNapToGather sleeps (see there); at least 1000.
  long fUsToGather(long stepUs);
  // Ends the current or next sleep of the labor's threads (fNap), so they look at once: a new
  // interval, a gather asked for now. Any thread.
  void fWakeThreads() { m_clNap.fWake(); }
  void fScheduleChanged() override { fWakeThreads(); }
  bool fStopping() const { return m_bStop.load(std::memory_order_acquire); }

  // The push schedule (push thread): waits for an interval, naps to the due second, re-seeds
  // on an interval change, takes each due sample and queues its text. prime: the first
  // sample after a start or a change only seeds the rates; logCounter: log the queue count
  // every 60 pushes. Returns when stopping.
  void fPushLoop(int prime, int logCounter);

  // Binding helpers on the main table (rpm 1: on m_pclVBListRPM). A float or an unsigned
  // value with gather flag flag, or an empty item (OCTET_STRING of length 0, flag 2).
  int fPutFloat(const char* oid, float value, int flag, int rpm = 0);
  int fPutU32(const char* oid, unsigned int value, int flag, int rpm = 0);
  // An 8-byte size (N_LONG64).
  int fPutU64(const char* oid, unsigned long long value, int flag);
  int fPutText(const char* oid, const char* text, size_t length, int flag, int rpm = 0);
  int fPutEmpty(const char* oid, int rpm = 0);
  // fAddVBList forms: an empty item with the given flag, a typed inventory value.
  int fAddEmpty(const char* oid, int flag, int rpm = 0);
  int fAddU32(const char* oid, unsigned int value, int flag);
  int fAddU64(const char* oid, unsigned long long value, int flag);
  int fAddFloat(const char* oid, float value, int flag);
  int fAddText(const char* oid, const char* text, int flag);
  // Updates an item of the main table, else adds it and sorts the table, so that the next
  // lookup finds it: 1 when updated or added, else 0. The text form: strlen(text) bytes.
  int fPutOrAdd(const char* oid, char type, int length, const void* value, int flag);
  int fPutTextOrAdd(const char* oid, const char* text, int flag);

  // Remembers where the main table holds oid (at most 47 characters) in *slot.
  void fSlotOf(const char* oid, ST_ITEM_SLOT* slot);
  // Updates the slot's item with a short value (below 128 bytes) and gather flag flag, under
  // held, a guard on the main table: 1, or 0 when the table holds no such item.
  int fPutSlot(const CVBList::Guard& held, ST_ITEM_SLOT* slot, char type, int length, const void* value, int flag) {
    if (m_pclVBList->fUpdateAt(held, slot->m_nPos, slot->m_strOID, type, length, value, flag) == 1) return 1;
    return fPutSlotAgain(held, slot, type, length, value, flag);
  }
  // fPutSlot after the position failed: the item looked up again.
  int fPutSlotAgain(const CVBList::Guard& held, ST_ITEM_SLOT* slot, char type, int length, const void* value,
                    int flag);

  // Turns every listed item into an empty item; a missing one logs "vb init failed. not found
  // oid[%s]". Returns 1; with found given, the number of items the table held goes there.
  int fInitTavVBList(const char* const* oids, size_t count, int* found = nullptr);

  // Marker files: touch the start file and remove the end file; touch the end file.
  void fMarkStart();
  void fMarkEnd();

  // Stores now as the time of the last performance gather.
  void fStamp();

  // The two below log under the labor's code in place of a source position.
  // The main thread's opening of a copy in the thread pattern: starts the gather thread (then
  // the push thread, when one is given), runs a pending hang re-initialisation of the hang
  // items (logged as hangText followed by "[count found]"), then claims a finished cycle. 1 when
  // the copy is claimed; otherwise the result for fTAVGatherStart goes to *result: 0 when a
  // thread could not start, 1 when no cycle is finished, -1 ("TAV skip") when the claim failed.
  int fBeginThreadCopy(CGatherHandOver& handOver, void (*gather)(CHostLabor*), void (*push)(CHostLabor*),
                       const char* const* hangOids, size_t hangCount, const char* hangText, int* result);
  // The gather thread's loop: at every nap when the gather interval has passed and nothing waits
  // to be copied, logs the start of a cycle, runs read, stamps the gather and hands the cycle
  // over. Returns when stopping.
  void fGatherLoop(CGatherHandOver& handOver, void (*read)(CHostLabor*));

  std::string fHostPath(const char* path) const;

  int m_nLogItem;
  std::string m_strHostRoot;

 private:
  static constexpr int kThreadSlots = 3;
  std::atomic<bool> m_bStop{false};
  CStopNap m_clNap;  // the threads' sleeps: fStopThreads ends them, fWakeThreads cuts them short
  pthread_t m_clThread[kThreadSlots] = {};
  bool m_bThread[kThreadSlots] = {false, false, false};
  int m_nPushLogCount;
  int m_nPushLogOn;
};
