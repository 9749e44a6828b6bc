// The push sender: the one consumer of the push queue, which sends each real-time record as a
// push packet over one kept TCP connection to the push target.
#pragma once

#include "common/MessageQueue.h"

class CRClientSocket;

// Owned by the agent's unit manager, which creates the queue and starts fSendThread on it.
// m_pcQueue is shared with the producers (the labors' push threads) through the queue's own
// lock; m_nLogIndex is touched only by the sender thread.
class CPushSender {
 public:
  CPushSender() = default;
  virtual ~CPushSender() = default;
  CPushSender(const CPushSender&) = delete;
  CPushSender& operator=(const CPushSender&) = delete;

  // Sends one record with its sample time: 1 when the packet was sent, 0 when it was not (no
  // connection could be made, or the send failed), -1 when the text is missing or empty or no
  // push target is set. Log lines are written at error level whenever a logger exists.
  int fSendRealData(CRClientSocket* l_pclSocket, char* l_pstrText, int l_nTime);
  // Takes and sends every record queued now, freeing each; returns the number taken.
  int fSendQueued(CRClientSocket* l_pclSocket);
  // Waits (without waking meanwhile) until a record is queued, then sends it and every record
  // queued after it, freeing each; returns the number taken (1 or more). 0 without a queue.
  int fSendNext(CRClientSocket* l_pclSocket);

  Queue<MessageQData*>* m_pcQueue = nullptr;
  int m_nLogIndex = 0;

 private:
  // Sends one record taken from the queue (null or without text: a log line) and frees it.
  void fSendOne(CRClientSocket* l_pclSocket, MessageQData* l_pstItem);
};

// The push sender thread; its argument is the CPushSender (the agent's unit manager). It never
// returns: it sends what is queued and sleeps in the queue's wait while it is empty.
void* fSendThread(void* l_pvUnit);
