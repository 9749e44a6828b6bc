// LogEventSend: moving queued text-log events into a performance round's message, a bounded
// amount per round, the rest kept in order for later rounds.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <string>

#include "labors/logmon/LogEventQueue.h"
#include "labors/logmon/LogOffsetHold.h"

class CQapData;

// Event bindings one round moves into its message at most (peers refuse a message over
// D_QAP_MAX_MESSAGE; the round's other labors share it).
constexpr size_t D_LOG_ROUND_EVENT_BYTES = 4 * 1048576;

// Owned by the labor and used by its round only (the agent's main thread), except
// fPendingCount. Holds, per queue,
// the events taken out that did not fit in their round: they go before the queue's own at the
// next round of that queue.
class CLogEventSend {
 public:
  CLogEventSend() = default;
  ~CLogEventSend();
  CLogEventSend(const CLogEventSend&) = delete;
  CLogEventSend& operator=(const CLogEventSend&) = delete;

  // The holds on saved offsets this object tells of each event it moves: staged when it goes
  // into a message, dropped when it is saved or dropped. Null (the default): none.
  void fSetHold(CLogOffsetHold* hold) { m_pclHold = hold; }

  // Moves events of one queue into msg, alternating queue 2 and queue 1 from round to round
  // (queue 2 first), with g_nSendWaitFlag 1 for the duration. Events become OCTET STRING
  // bindings in queue order until maxBytes of identifiers and texts are used (the first event
  // always goes); for queue 2 the message's character-set byte takes each event's encode type.
  // Events without identifier or text are dropped. Returns the number of bindings made.
  int fMoveQueueToMessage(CQapData* msg, size_t maxBytes = D_LOG_ROUND_EVENT_BYTES);

  // Moves both queues (queue 2 first, then queue 1, with what was kept over for each) into the
  // save files "logmon_sendsave_2.out" and "logmon_sendsave_1.out" of dir, appended one line
  // each (queue 1 with encode -1), with g_nSendWaitFlag 1 for the duration. A file that holds
  // LOGMONITOR_EVENT_LIMITFILESIZE bytes or more takes no more events ("save skip size"
  // logged); a file that does not open or write takes none (logged). Events not saved are
  // dropped. Returns the number of events saved.
  int fLogThreadResultFileSave(const std::string& dir);

  // Sends lines of one save file of dir, alternating "logmon_sendsave_2.out" and
  // "logmon_sendsave_1.out" (file 2 first), with g_nSendWaitFlag 1 for the duration. A file
  // whose modification time is LOGMONITOR_OLDFILE_TIMEDIFF seconds or more in the past is
  // removed unsent. Each line becomes one binding, until maxBytes of identifiers and texts
  // are used (the first line always goes); for file 2 the message's character-set byte takes
  // each line's encode type. Lines without the three fields are skipped. The lines sent stay
  // in the file until fGiveUpSentSaveLines. Returns the number of bindings made.
  int fMoveSaveFileToMessage(CQapData* msg, const std::string& dir, size_t maxBytes = D_LOG_ROUND_EVENT_BYTES);
  // Removes from each save file of dir the lines an earlier fMoveSaveFileToMessage sent: the
  // rest is written back whole, and a file left empty is removed. Called at the round after
  // the one that sent them, once that round's message is out.
  void fGiveUpSentSaveLines(const std::string& dir);
  // 1 while a save file of dir still holds lines not sent.
  int fSaveFilesPending(const std::string& dir) const;

  // Events waiting to be sent: both queues and what is kept over from earlier rounds. Any
  // thread.
  long fPendingCount() const;
  // The queue the next fMoveQueueToMessage empties (2 or 1).
  int fNextQueueNo() const { return m_nSendQStep == 0 ? 2 : 1; }

 private:
  int fMoveOne(CQapData* msg, Queue<MessageQLog*>* queue, std::deque<MessageQLog*>* kept, bool charSet,
               size_t maxBytes);

  int fSaveOne(const std::string& dir, int fileNo, Queue<MessageQLog*>* queue, std::deque<MessageQLog*>* kept);

  CLogOffsetHold* m_pclHold = nullptr;   // not owned
  int m_nFileSendQStep = 0;              // 0: file 2 next, 1: file 1 next
  long m_lSaveSent[2] = {0, 0};          // bytes of file 1 ([0]) and file 2 ([1]) already sent
  int m_nSendQStep = 0;                  // 0: queue 2 next, 1: queue 1 next
  std::deque<MessageQLog*> m_dqKept[2];  // kept over for queue 1 ([0]) and queue 2 ([1])
  std::atomic<long> m_nKeptCnt{0};       // both kept lists, for other threads
};
