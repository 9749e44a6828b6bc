// LogEventSend: one queue's events into the round's message, bounded per round.
#include "labors/logmon/LogEventSend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/FileIo.h"
#include "labors/logmon/LogEventSave.h"
#include "labors/logmon/LogMonLog.h"
#include "labors/logmon/LogMonSettings.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"

namespace {

// Resets the send-wait flag when a move ends, however it ends.
struct SendWait {
  SendWait() { g_nSendWaitFlag.store(1); }
  ~SendWait() { g_nSendWaitFlag.store(0); }
};

}  // namespace

CLogEventSend::~CLogEventSend() {
  for (auto& kept : m_dqKept) {
    for (MessageQLog* event : kept) fFreeLogEvent(event);
  }
}

long CLogEventSend::fPendingCount() const {
  return m_nKeptCnt.load() + g_pcLog1Queue->getCount() + g_pcLog2Queue->getCount();
}

int CLogEventSend::fMoveQueueToMessage(CQapData* msg, size_t maxBytes) {
  if (msg == nullptr) return 0;
  SendWait hold;
  const bool second = m_nSendQStep == 0;
  m_nSendQStep = second ? 1 : 0;
  const int made = second ? fMoveOne(msg, g_pcLog2Queue, &m_dqKept[1], true, maxBytes)
                          : fMoveOne(msg, g_pcLog1Queue, &m_dqKept[0], false, maxBytes);
  m_nKeptCnt.store(static_cast<long>(m_dqKept[0].size() + m_dqKept[1].size()));
  return made;
}

int CLogEventSend::fMoveOne(CQapData* msg, Queue<MessageQLog*>* queue, std::deque<MessageQLog*>* kept,
                            bool charSet, size_t maxBytes) {
  // What was kept over goes first; then the queue, taken one by one so that an event pushed
  // meanwhile is taken now or stays for a later round. The main thread is the only consumer,
  // so popping no more than the count never waits.
  for (int n = queue->getCount(); n > 0; --n) kept->push_back(queue->pop());
  int made = 0;
  size_t used = 0;
  while (!kept->empty()) {
    MessageQLog* event = kept->front();
    const char* oid = event->m_pstrOID;
    const char* text = event->m_pstrLogMsg;
    if (oid == nullptr || oid[0] == '\0' || text == nullptr || text[0] == '\0') {
      kept->pop_front();
      fFreeLogEvent(event);
      continue;
    }
    const size_t size = std::strlen(oid) + std::strlen(text);
    if (made > 0 && used + size > maxBytes) break;
    kept->pop_front();
    if (charSet) msg->setPacketCharSet(event->m_nEncode);
    if (msg->set_vb(oid, D_VB_OCTETSTRING, text) < 0) {
      LOGMON_LOGE("log event not added to the message [%s]", oid);
    } else {
      ++made;
      used += size;
    }
    fFreeLogEvent(event);
  }
  return made;
}

int CLogEventSend::fLogThreadResultFileSave(const std::string& dir) {
  SendWait hold;
  const int saved = fSaveOne(dir, 2, g_pcLog2Queue, &m_dqKept[1]) + fSaveOne(dir, 1, g_pcLog1Queue, &m_dqKept[0]);
  m_nKeptCnt.store(0);
  return saved;
}

int CLogEventSend::fSaveOne(const std::string& dir, int fileNo, Queue<MessageQLog*>* queue,
                            std::deque<MessageQLog*>* kept) {
  for (int n = queue->getCount(); n > 0; --n) kept->push_back(queue->pop());
  if (kept->empty()) return 0;
  const std::string path = dir + "/logmon_sendsave_" + std::to_string(fileNo) + ".out";
  const long limit = g_nLogMonitorEventLimitFileSize;
  struct stat st;
  long size = ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
  int fd = -1;
  if (size >= limit) {
    LOGMON_LOGE("fFile%dSaveSecondResult save skip size[%ld][%ld]", fileNo, size, limit);
  } else {
    if (fileNo == 1) LOGMON_LOGN("fFile1SaveSecondResult[%s]", path.c_str());
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) LOGMON_LOGE("save logmon_sendsave.out fail [%s]", std::strerror(errno));
  }
  // The lines go out in one write; the file takes no event once it reaches the limit.
  std::string lines;
  int saved = 0;
  int skipped = 0;
  for (MessageQLog* event : *kept) {
    if (fd >= 0 && size + static_cast<long>(lines.size()) < limit &&
        fFormatSaveLine(fileNo == 1 ? -1 : event->m_nEncode, event->m_pstrOID, event->m_pstrLogMsg, &lines) == 1) {
      ++saved;
    } else {
      ++skipped;
    }
    fFreeLogEvent(event);
  }
  kept->clear();
  if (fd >= 0) {
    if (fgWriteFull(fd, lines.data(), lines.size()) != 1) {
      LOGMON_LOGE("save logmon_sendsave.out fail [%s]", std::strerror(errno));
      skipped += saved;
      saved = 0;
    } else if (skipped > 0 && size + static_cast<long>(lines.size()) >= limit) {
      LOGMON_LOGE("fFile%dSaveSecondResult save skip size[%ld][%ld]", fileNo,
                  size + static_cast<long>(lines.size()), limit);
    }
    ::close(fd);
  }
  if (skipped > 0) LOGMON_LOGE("log events not saved [%d][%s]", skipped, path.c_str());
  return saved;
}
