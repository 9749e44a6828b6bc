// LogEventSend: one queue's events into the round's message, bounded per round.
#include "labors/logmon/LogEventSend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/Clock.h"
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

std::string fgSavePath(const std::string& dir, int fileNo) {
  return dir + "/logmon_sendsave_" + std::to_string(fileNo) + ".out";
}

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
      if (m_pclHold != nullptr) m_pclHold->fDrop(event->m_nIndx, event->m_nFile, event->m_lLineEnd);
      fFreeLogEvent(event);
      continue;
    }
    const size_t size = std::strlen(oid) + std::strlen(text);
    if (made > 0 && used + size > maxBytes) break;
    kept->pop_front();
    if (charSet) msg->setPacketCharSet(event->m_nEncode);
    if (msg->set_vb(oid, D_VB_OCTETSTRING, text) < 0) {
      LOGMON_LOGE("log event not added to the message [%s]", oid);
      if (m_pclHold != nullptr) m_pclHold->fDrop(event->m_nIndx, event->m_nFile, event->m_lLineEnd);
    } else {
      ++made;
      used += size;
      if (m_pclHold != nullptr) m_pclHold->fStage(event->m_nIndx, event->m_nFile, event->m_lLineEnd);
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
  const std::string path = fgSavePath(dir, fileNo);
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
    // Saved (flushed by the write below) or dropped: the event holds its row's offset no more.
    if (m_pclHold != nullptr) m_pclHold->fDrop(event->m_nIndx, event->m_nFile, event->m_lLineEnd);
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

int CLogEventSend::fMoveSaveFileToMessage(CQapData* msg, const std::string& dir, size_t maxBytes) {
  if (msg == nullptr) return 0;
  SendWait hold;
  const int fileNo = m_nFileSendQStep == 0 ? 2 : 1;
  m_nFileSendQStep = m_nFileSendQStep == 0 ? 1 : 0;
  LOGMON_LOGN("fFileSendNewSecondResult start[%d]", fileNo == 2 ? 1 : 0);
  const std::string path = fgSavePath(dir, fileNo);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    LOGMON_LOGN("stat logmon_sendsave.out fail [%s][%s]", path.c_str(), std::strerror(errno));
    return 0;
  }
  const time_t now = fgClockNow();
  const long limit = g_nLogMonitorOldFileTimeDiff;
  if (static_cast<long long>(now) - static_cast<long long>(st.st_mtime) >= limit) {
    LOGMON_LOGE("old tav file send skip [%ld][%ld][%ld]", static_cast<long>(now), static_cast<long>(st.st_mtime),
                limit);
    ::unlink(path.c_str());
    m_lSaveSent[fileNo - 1] = 0;
    return 0;
  }
  std::string all;
  if (fgReadWholeFile(path.c_str(), &all) != 1) {
    LOGMON_LOGE("read logmon_sendsave.out fail [%s][%s]", path.c_str(), std::strerror(errno));
    return 0;
  }
  LOGMON_LOGN("fFileSendNewSecondResult start[%d][%s]", fileNo == 2 ? 1 : 0, path.c_str());
  size_t at = static_cast<size_t>(m_lSaveSent[fileNo - 1]);
  if (at > all.size()) at = all.size();
  int made = 0;
  size_t used = 0;
  LogSavedEvent event;
  while (at < all.size()) {
    const size_t lf = all.find('\n', at);
    const size_t end = lf == std::string::npos ? all.size() : lf;
    const size_t next = lf == std::string::npos ? all.size() : lf + 1;
    if (end > at && fParseSaveLine(all.data() + at, end - at, &event) == 1) {
      const size_t size = event.m_strOID.size() + event.m_strText.size();
      if (made > 0 && used + size > maxBytes) break;
      if (fileNo == 2) msg->setPacketCharSet(event.m_nEncode);
      if (msg->set_vb(event.m_strOID.c_str(), D_VB_OCTETSTRING, event.m_strText.c_str()) < 0) {
        LOGMON_LOGE("log event not added to the message [%s]", event.m_strOID.c_str());
      } else {
        ++made;
        used += size;
      }
    }
    at = next;
  }
  m_lSaveSent[fileNo - 1] = static_cast<long>(at);
  LOGMON_LOGN("fFileSendNewSecondResult end[%d][%s]", fileNo == 2 ? 1 : 0, path.c_str());
  return made;
}

void CLogEventSend::fGiveUpSentSaveLines(const std::string& dir) {
  for (int fileNo = 1; fileNo <= 2; ++fileNo) {
    long& sent = m_lSaveSent[fileNo - 1];
    if (sent <= 0) continue;
    const std::string path = fgSavePath(dir, fileNo);
    std::string all;
    const int read = fgReadWholeFile(path.c_str(), &all);
    if (read == 1 && static_cast<size_t>(sent) < all.size()) {
      const std::string rest = all.substr(static_cast<size_t>(sent));
      if (fgReplaceFile(path.c_str(), ".tmp", rest.data(), rest.size(), 0600, true, false) != 1) {
        LOGMON_LOGE("save logmon_sendsave.out fail [%s]", std::strerror(errno));
        continue;  // kept: the next give-up tries again, and the lines are not sent twice
      }
    } else if (read == 1) {
      ::unlink(path.c_str());
    }
    sent = 0;
  }
}

int CLogEventSend::fSaveFilesPending(const std::string& dir) const {
  for (int fileNo = 1; fileNo <= 2; ++fileNo) {
    struct stat st;
    if (::stat(fgSavePath(dir, fileNo).c_str(), &st) == 0 && st.st_size > m_lSaveSent[fileNo - 1]) return 1;
  }
  return 0;
}
