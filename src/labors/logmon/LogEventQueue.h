// LogEventQueue: the text-log monitor's events between the monitor threads that find them and
// the labor's performance round that sends them: the event record, the two process-wide queues
// and the send-wait flag.
#pragma once

#include <atomic>

#include "common/MessageQueue.h"

// One event. The texts are allocated with new[] by fQapSetVb and freed by fFreeLogEvent; the
// row, the file the line was read from and the offset just past the line let the row's saved offset be held back until
// the event is out.
struct MessageQLog {
  char* m_pstrLogMsg = nullptr;      // event text
  char* m_pstrOID = nullptr;         // "4.16.1.10.<row>"
  int m_nEncode = 0;                 // the row's encode type number (4, 79 or 0)
  int m_nIndx = 0;                   // the row
  unsigned long long m_lLineEnd = 0; // offset just past the line's line feed
  unsigned long m_nFile = 0;         // inode of the file the line was read from
};

// Queue 1: events sent in the agent's character set; queue 2: events sent in the log's own
// set, marked in the message header. Never replaced while the agent runs; only the labor's
// round takes events out.
extern Queue<MessageQLog*>* const g_pcLog1Queue;
extern Queue<MessageQLog*>* const g_pcLog2Queue;
// 1 while the labor moves events out of the queues or into the save files; producers wait.
extern std::atomic<int> g_nSendWaitFlag;

// The queue (1 or 2) an event of that encode type goes to: 2 when UTF8_LOGMONITOR_ON is 1,
// LOG_ENCODE_QAP_FLAG is not 0 and the encode type differs from the agent's character set.
int fLogEventQueueNo(int encode);

// Queues one event with copies of oid and text, after waiting while g_nSendWaitFlag is 1
// ("fQapSetVb WAIT" logged each 100 ms). 1 queued; -1 for a missing or empty identifier or
// text, or no memory (nothing queued). file is the inode of the line's file.
int fQapSetVb(const char* oid, const char* text, int encode, int index, unsigned long long lineEnd,
              unsigned long file = 0);

// Frees an event taken out of a queue (null allowed).
void fFreeLogEvent(MessageQLog* event);

// Frees every event still queued in both queues; returns how many. For the labor's start and
// for tests; only while no thread produces.
int fClearLogEventQueues();
