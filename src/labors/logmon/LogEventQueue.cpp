// LogEventQueue: queueing events, choosing their queue, freeing them.
#include "labors/logmon/LogEventQueue.h"

#include <cstring>
#include <new>

#include "common/Clock.h"
#include "labors/logmon/LogMonLog.h"
#include "labors/logmon/LogMonSettings.h"
#include "messaging/QapSettings.h"

namespace {

Queue<MessageQLog*> g_clLog1Queue;
Queue<MessageQLog*> g_clLog2Queue;

// A new[] copy of text, or null without memory.
char* fgDupText(const char* text) {
  const size_t n = std::strlen(text);
  char* copy = new (std::nothrow) char[n + 1];
  if (copy != nullptr) std::memcpy(copy, text, n + 1);
  return copy;
}

int fgDrain(Queue<MessageQLog*>* queue) {
  int freed = 0;
  for (int n = queue->getCount(); n > 0; --n) {
    fFreeLogEvent(queue->pop());
    ++freed;
  }
  return freed;
}

}  // namespace

Queue<MessageQLog*>* const g_pcLog1Queue = &g_clLog1Queue;
Queue<MessageQLog*>* const g_pcLog2Queue = &g_clLog2Queue;
std::atomic<int> g_nSendWaitFlag{0};

int fLogEventQueueNo(int encode) {
  if (g_nUtf8LogMonitorOn == 1 && g_nLogEncodeQapFlag != 0 &&
      encode != g_nEnvLocale.load(std::memory_order_relaxed)) {
    return 2;
  }
  return 1;
}

int fQapSetVb(const char* oid, const char* text, int encode, int index, unsigned long long lineEnd,
              unsigned long file) {
  if (oid == nullptr || oid[0] == '\0' || text == nullptr || text[0] == '\0') return -1;
  while (g_nSendWaitFlag.load() == 1) {
    LOGMON_LOGN("fQapSetVb WAIT");
    fgUSleep(100000);
  }
  auto* event = new (std::nothrow) MessageQLog();
  if (event == nullptr) return -1;
  event->m_pstrOID = fgDupText(oid);
  event->m_pstrLogMsg = fgDupText(text);
  if (event->m_pstrOID == nullptr || event->m_pstrLogMsg == nullptr) {
    fFreeLogEvent(event);
    return -1;
  }
  event->m_nEncode = encode;
  event->m_nIndx = index;
  event->m_lLineEnd = lineEnd;
  event->m_nFile = file;
  (fLogEventQueueNo(encode) == 2 ? g_pcLog2Queue : g_pcLog1Queue)->push(event);
  return 1;
}

void fFreeLogEvent(MessageQLog* event) {
  if (event == nullptr) return;
  delete[] event->m_pstrLogMsg;
  delete[] event->m_pstrOID;
  delete event;
}

int fClearLogEventQueues() { return fgDrain(g_pcLog1Queue) + fgDrain(g_pcLog2Queue); }
