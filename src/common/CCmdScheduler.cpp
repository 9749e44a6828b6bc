// The command scheduler: command files for the scheduler daemon, the list thread, the queue
// thread, and the daemon's start and stop scripts.
#include "common/CCmdScheduler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "common/Clock.h"
#include "common/CmdSync.h"
#include "common/CommonUtil.h"
#include "common/FileIo.h"
#include "common/LogCall.h"
#include "common/LoopWake.h"

CCmdScheduler* g_pclCCmdScheduler = nullptr;

int fgCmdSchedulerSave(const char* key, const char* command) {
  CCmdScheduler* s = g_pclCCmdScheduler;
  return s != nullptr ? s->fCmdSave(key, command) : -1;
}

#define SCHED_LOGE(...) ORV_LOGE(LOG_MOD_UNI, LOG_ITEM_UNI_LIB, __VA_ARGS__)
#define SCHED_LOGN(...) ORV_LOGN(LOG_MOD_UNI, LOG_ITEM_UNI_LIB, __VA_ARGS__)

namespace {

// The most commands the queue holds; one more is dropped.
constexpr int kQueueLimit = 51;

// The key with every character other than A-Z, a-z and 0-9 replaced by "_": it becomes part
// of a file name and of a shell line.
std::string SafeKey(const char* key) {
  std::string out(key);
  for (char& c : out) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!keep) c = '_';
  }
  return out;
}

std::string ErrText(int err) {
  char buf[128];
  return strerror_r(err, buf, sizeof(buf));
}

// Runs a command line with the system shell and waits for it.
void RunShell(const std::string& line) {
  const int rc = std::system(line.c_str());
  (void)rc;  // the command's own result is not examined
}

}  // namespace

CCmdScheduler::CCmdScheduler() = default;

CCmdScheduler::~CCmdScheduler() {
  m_bStop = true;
  if (m_clWorker.joinable()) m_clWorker.join();
  if (m_pcQueue != nullptr) {
    while (m_pcQueue->getCount() > 0) {
      MessageQData* item = m_pcQueue->pop();
      if (item != nullptr) delete[] item->m_pstrCollectData;
      delete item;
    }
    delete m_pcQueue;
  }
}

int CCmdScheduler::fSetCmdSchedulerHomePath(const char* path) {
  if (path == nullptr) return 0;
  // An empty path stays empty (no directory), rather than becoming the root.
  m_pstrCmdSchedulerHome = fgDirPrefix(path);
  m_bHomeSet = true;
  SCHED_LOGN("command schedule daemon home path set : %s", m_pstrCmdSchedulerHome.c_str());
  return 1;
}

// The six input checks of a type-0 save and of a type-1 push: 0, or -1 after the log line.
int CCmdScheduler::fCheckSaveInput(const char* key, const char* command) {
  const char* fault = nullptr;
  if (!m_bHomeSet) {
    fault = "command save failed : home path strlen is null";
  } else if (m_pstrCmdSchedulerHome.empty()) {
    fault = "command save failed : home path strlen is zero";
  } else if (key == nullptr) {
    fault = "command save key is null";
  } else if (*key == '\0') {
    fault = "command save key is strlen zero";
  } else if (command == nullptr) {
    fault = "command save string is null";
  } else if (*command == '\0') {
    fault = "command save string is strlen zero";
  }
  if (fault == nullptr) return 0;
  SCHED_LOGE("%s", fault);
  return -1;
}

int CCmdScheduler::fCmdSave(const char* key, const char* command) {
  if (m_nCmdSchedulerType == 1) {
    if (fCheckSaveInput(key, command) != 0) return -1;
    const std::string reqKey = SafeKey(key) + "_" + std::to_string(static_cast<long long>(fgClockNow()));
    return fCmdPush(reqKey.c_str(), command);
  }
  if (m_nCmdSchedulerType == 2) return fCmdQueuePush(command);
  if (m_nCmdRunFlag == 1) {
    if (command == nullptr || *command == '\0') {
      SCHED_LOGE(command == nullptr ? "command save string is null" : "command save string is strlen zero");
      return -1;
    }
    SCHED_LOGN("command now running(mode=1) : %s", command);
    RunShell(command);
    return 0;
  }
  if (fCheckSaveInput(key, command) != 0) return -1;
  return fCmdFileSave(SafeKey(key).c_str(), command);
}

// Type 0: the command goes to a private file outside the daemon's "runto_*.cmd" pattern and
// is renamed into place once complete, so the daemon never takes a half-written command.
int CCmdScheduler::fCmdFileSave(const char* key, const char* command) {
  static std::atomic<unsigned> s_nTempSeq{0};
  const std::string path = m_pstrCmdSchedulerHome + "runto_" + key + ".cmd";
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    SCHED_LOGN("command already save [%s]-skip : %s", path.c_str(), command);
    m_nCmdSaveFlag = 1;
    fgLoopWake();  // the main loop starts the scheduler at its first command
    return 0;
  }
  const std::string temp = m_pstrCmdSchedulerHome + ".runto_" + key + "." + std::to_string(::getpid()) + "." +
                           std::to_string(s_nTempSeq.fetch_add(1)) + ".part";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    SCHED_LOGE("command save file(%s) open failed : %s", path.c_str(), ErrText(errno).c_str());
    return -1;
  }
  const int written = fgWriteFull(fd, command, std::strlen(command));
  const int err = errno;
  ::close(fd);
  if (written != 1 || ::rename(temp.c_str(), path.c_str()) != 0) {
    SCHED_LOGE("command save failed[%s] : %s", path.c_str(), ErrText(written != 1 ? err : errno).c_str());
    ::unlink(temp.c_str());
    return -1;
  }
  SCHED_LOGN("command save success[%s] : %s", path.c_str(), command);
  m_nCmdSaveFlag = 1;
  fgLoopWake();
  return 0;
}

int CCmdScheduler::fCmdPush(const char* reqKey, const char* command) {
  if (fCheckSaveInput(reqKey, command) != 0) return -1;
  _CMD_SCHEDULER rec;
  std::snprintf(rec.l_strCmdReqKey, sizeof(rec.l_strCmdReqKey), "%s", SafeKey(reqKey).c_str());
  rec.l_pstrResultFile = m_pstrCmdSchedulerHome + rec.l_strCmdReqKey;
  rec.l_pstrCmdStr = std::string(command) + ";echo $? > " + fgShellWord(rec.l_pstrResultFile) + " &";
  SCHED_LOGE("command_key[%s]", rec.l_strCmdReqKey);
  {
    std::lock_guard<std::mutex> hold(m_clListLock);
    m_nSyncFlag = 1;
    bool listed = false;
    for (const _CMD_SCHEDULER& r : m_CmdList) {
      if (r.l_pstrCmdStr == rec.l_pstrCmdStr) listed = true;
    }
    if (listed) {
      SCHED_LOGE("exists command in linked-list[%s]", rec.l_pstrCmdStr.c_str());
    } else {
      m_CmdList.push_back(std::move(rec));
    }
    m_nSyncFlag = 0;
  }
  m_nCmdSaveFlag = 1;
  fgLoopWake();
  return 0;
}

Queue<MessageQData*>* CCmdScheduler::fQueue() {
  std::lock_guard<std::mutex> hold(m_clQueueMake);
  if (m_pcQueue == nullptr) m_pcQueue = new Queue<MessageQData*>();
  return m_pcQueue;
}

int CCmdScheduler::fCmdQueuePush(const char* command) {
  if (command == nullptr || *command == '\0') {
    SCHED_LOGE(command == nullptr ? "command save string is null" : "command save string is strlen zero");
    return -1;
  }
  // The queue exists from the first command on, so commands saved before the thread starts
  // wait for it.
  Queue<MessageQData*>* queue = fQueue();
  const int count = queue->getCount();
  if (count >= kQueueLimit) {
    SCHED_LOGE("cmdQueue count overflow-skip [%d]", count);
    return -1;
  }
  const size_t len = std::strlen(command);
  MessageQData* item = new MessageQData();
  item->m_pstrCollectData = new char[len + 1];
  std::memcpy(item->m_pstrCollectData, command, len + 1);
  item->m_nCollectTime = fgClockNow();
  queue->push(item);
  return 0;
}

int CCmdScheduler::fCmdSchedulerStart() {
  if (m_nCmdSchedulerType == 1 || m_nCmdSchedulerType == 2) return fThreadStart();
  const int r = fRunScript("jobsched_start.sh", "start");
  if (r == 1) m_nCmdSaveFlag = 0;
  return r;
}

int CCmdScheduler::fCmdSchedulerStop() {
  if (m_nCmdSchedulerType != 1) return fRunScript("jobsched_stop.sh", "stop");
  std::lock_guard<std::mutex> hold(m_clListLock);
  m_nSyncFlag = 1;
  m_CmdList.clear();
  m_nSyncFlag = 0;
  return 1;
}

// Runs "<home><script> <home>" with the system shell, serialised with the other serialised
// commands through g_nCmdSync. 1, or 0 without a home directory.
int CCmdScheduler::fRunScript(const char* script, const char* what) {
  if (!m_bHomeSet) {
    SCHED_LOGE("command schedule daemon %s failed : home path is null", what);
    return 0;
  }
  if (m_pstrCmdSchedulerHome.empty()) {
    SCHED_LOGE("command schedule daemon %s failed : home path strlen is zero", what);
    return 0;
  }
  // The home comes from a settings file: quoted, it stays one word of the line.
  const std::string line = fgShellWord(m_pstrCmdSchedulerHome + script) + " " + fgShellWord(m_pstrCmdSchedulerHome);
  int expected = 0;
  while (!g_nCmdSync.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
    expected = 0;
    SCHED_LOGN("system command(%s) execute waiting.....", line.c_str());
    fgUSleep(1000000);
  }
  RunShell(line);
  g_nCmdSync.store(0, std::memory_order_release);
  SCHED_LOGN("system command(%s) exec end", line.c_str());
  return 1;
}

int CCmdScheduler::fThreadStart() {
  const bool queueType = m_nCmdSchedulerType == 2;
  std::lock_guard<std::mutex> hold(m_clStartLock);
  if (m_nThreadStart == 1) return 1;
  if (queueType) fQueue();
  try {
    if (queueType) {
      m_clWorker = std::thread(&CCmdScheduler::fCmdQueueSchedulerTh, this);
    } else {
      m_clWorker = std::thread(&CCmdScheduler::fCmdSchedulerTh, this);
    }
  } catch (const std::system_error& e) {
    SCHED_LOGE(queueType ? "pthread_create queue_scheduler failed.[%s]" : "pthread_create scheduler failed.[%s]",
               ErrText(e.code().value()).c_str());
    return 1;
  }
  m_nThreadStart = 1;
  SCHED_LOGE(queueType ? "pthread_create queue_scheduler success" : "pthread_create scheduler success");
  return 1;
}

bool CCmdScheduler::fNap(long us) {
  while (us > 0) {
    if (m_bStop) return false;
    const long step = us < 100000 ? us : 100000;
    fgUSleep(step);
    us -= step;
  }
  return !m_bStop;
}

void CCmdScheduler::fCmdSchedulerTh() {
  SCHED_LOGE("fCmdSchedulerTh init");
  std::vector<std::string> lines;
  while (fNap(10000000)) {
    lines.clear();
    {
      std::lock_guard<std::mutex> hold(m_clListLock);
      if (m_CmdList.empty()) continue;
      SCHED_LOGE("CmdScheduler Thread Start[%d]", static_cast<int>(m_CmdList.size()));
      // A record is marked started as it is taken, so no pass runs it again.
      for (_CMD_SCHEDULER& r : m_CmdList) {
        if (r.l_nStatus != 0) continue;
        r.l_nStatus = 1;
        lines.push_back(r.l_pstrCmdStr);
      }
    }
    for (const std::string& line : lines) {
      RunShell(line);
      if (!fNap(100000)) return;
    }
    std::lock_guard<std::mutex> hold(m_clListLock);
    for (auto it = m_CmdList.begin(); it != m_CmdList.end();) {
      if (::access(it->l_pstrResultFile.c_str(), F_OK) == 0) {
        ::unlink(it->l_pstrResultFile.c_str());
        it = m_CmdList.erase(it);
      } else {
        ++it;
      }
    }
    SCHED_LOGE("CmdScheduler Thread end[%d]", static_cast<int>(m_CmdList.size()));
  }
}

void CCmdScheduler::fCmdQueueSchedulerTh() {
  Queue<MessageQData*>* queue = fQueue();
  bool wasEmpty = true;
  while (fNap(wasEmpty ? 100000 : 10000)) {
    wasEmpty = queue->getCount() == 0;
    if (wasEmpty) continue;
    // This thread is the queue's only consumer: the item is there.
    MessageQData* item = queue->pop();
    if (item == nullptr) {
      SCHED_LOGE("l_pclMsgQData===NULL");
      continue;
    }
    if (item->m_pstrCollectData == nullptr) {
      SCHED_LOGE("l_pstrCollectData == NULL");
    } else {
      SCHED_LOGE("CmdSchedulercmd[%s]", item->m_pstrCollectData);
      RunShell(item->m_pstrCollectData);
    }
    delete[] item->m_pstrCollectData;
    delete item;
  }
}
