// CPLUCmdLabor: the SET: reading one job's bindings, the refusals, the run request and the
// kill request.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/Clock.h"
#include "labors/jobs/CPLUCmdLabor.h"
#include "labors/jobs/CmdJobRun.h"
#include "labors/jobs/CmdLog.h"
#include "labors/jobs/JobsBinding.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "unit/UnitFlags.h"

namespace {

constexpr int kColumns = 13;
constexpr int kMinColumns = 12;
constexpr int kQueueWaitSteps = 3;
constexpr long kQueueWaitUs = 500000;

// The column a binding at place stands for, or 0 when it is passed over: "4.57.1.10" to
// "4.57.1.13" by nine characters, the others by eight; columns 1 to 3 only at places 0 to 2
// (at place 0 every identifier beginning "4.57.1.1" is the index).
int ColumnAt(const char* oid, int place) {
  if (std::strncmp(oid, "4.57.1.", 7) != 0) return 0;
  const char first = oid[7];
  if (place == 0 && first == '1') return 1;
  if (first == '1' && oid[8] >= '0' && oid[8] <= '3') return 10 + (oid[8] - '0');
  if (first < '1' || first > '9') return 0;
  const int column = first - '0';
  if (column <= 3 && column != place + 1) return 0;
  return column;
}

// Copies text into a field of size bytes: false when it does not fit whole (a cut command or
// path would name another).
bool Fits(char* field, size_t size, const std::string& text) {
  if (text.size() >= size) return false;
  std::memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

int CPLUCmdLabor::fSetOID(CQapData* request, int pos, int* count, CQapData* reply) {
  if (request == nullptr || count == nullptr || reply == nullptr) {
    ORV_CMD_LOGE("%s labor SET failed : arg error(recv qapdata : %p, count buffer : %p, send qapdata : %p)", fGetCode(),
                 static_cast<void*>(request), static_cast<void*>(count), static_cast<void*>(reply));
    return -1;
  }
  if (request->getPduType() == D_PDU_RESPONSE) return -1;
  ORV_CMD_LOGN("4.57 labor set-oid start");
  for (int i = 0; i < kQueueWaitSteps && m_nQueueStartFlag.load(std::memory_order_acquire) == 1; ++i) fgUSleep(kQueueWaitUs);

  _ST_PLU_JOB_INFO scratch;
  scratch.m_nPid = 0;
  scratch.m_nStatus = 0;
  scratch.m_nReturnCode = 0;
  std::snprintf(scratch.m_strManagerID, sizeof(scratch.m_strManagerID), "%s",
                fRequesterKey(static_cast<unsigned char>(request->getManagerID())).c_str());
  scratch.m_nRequestID = static_cast<int>(request->getRequestID());
  std::snprintf(scratch.m_strManagerKey, sizeof(scratch.m_strManagerKey), "%s", m_strSetSessionInfo);

  int recognised = 0;
  int place = 0;
  for (; place < kColumns; ++place) {
    const jobs::Binding b = jobs::ReadBinding(request, pos + place);
    if (b.type == D_QAP_NO_VB) break;
    if (b.type != D_VB_NPACKET) ORV_CMD_LOGN("OID[%s]%.256s", b.oid, b.value.c_str());
    const int column = ColumnAt(b.oid, place);
    if (column == 0) continue;
    bool ok = true;
    const char* name = "TAVCMD_COMMAND";
    char expected = D_VB_OCTETSTRING;
    if (column == 1) {
      name = "D_OID_CMD_INDEX";
      expected = D_VB_UNSIGNED32;
      ok = b.type == D_VB_UNSIGNED32;
      if (ok) scratch.m_nIndex = static_cast<unsigned int>(std::strtoul(b.value.c_str(), nullptr, 10));
    } else if (column == 2) {
      name = "CONTROL_CODE";
      expected = D_VB_NPACKET;
      ok = b.type == D_VB_NPACKET;
      if (ok) {
        char packet[64] = {};
        int length = 0;
        char oid[256];
        request->get_vb(pos + place, oid, sizeof(oid), packet, sizeof(packet), &length);
        // A control block under 4 bytes is not one.
        ok = length >= 4;
        if (ok) {
          scratch.m_nControlCode = static_cast<signed char>(packet[0]);
          scratch.m_nTimeOut = (static_cast<unsigned char>(packet[2]) << 8) | static_cast<unsigned char>(packet[3]);
        }
      }
    } else if (column == 3 || column >= 11) {
      ok = b.type == D_VB_OCTETSTRING && b.value.size() >= 2;
      if (ok && column == 3) ok = Fits(scratch.m_strCommand, sizeof(scratch.m_strCommand), b.value);
      if (ok && column == 11) ok = Fits(scratch.m_strCmdFilePath, sizeof(scratch.m_strCmdFilePath), b.value);
      if (ok && column == 12) {
        scratch.m_pstrExecuteContent = b.value;
        scratch.m_nContentSize = static_cast<int>(b.value.size());
      }
      if (ok && column == 13) ok = Fits(scratch.m_strExecuteUser, sizeof(scratch.m_strExecuteUser), b.value);
    }
    if (!ok) {
      if (column == 1) {
        ORV_CMD_LOGE("%s labor SET failed : index[%d], %s[D_VB_UNSIGNED32:%d] is error(request value type[%d])", fGetCode(),
                     pos + place, name, static_cast<unsigned char>(expected), static_cast<unsigned char>(b.type));
      } else if (column == 2) {
        ORV_CMD_LOGE("%s labor SET failed : index[%d], %s[D_VB_NPACKET:%d] is error(request value type[%d])", fGetCode(),
                     pos + place, name, static_cast<unsigned char>(expected), static_cast<unsigned char>(b.type));
      } else {
        ORV_CMD_LOGE("%s labor SET failed : index[%d], %s[D_VB_OCTETSTRING:%d] is error(request value type[%d])", fGetCode(),
                     pos + place, name, static_cast<unsigned char>(expected), static_cast<unsigned char>(b.type));
      }
      recognised = 0;
      break;
    }
    ++recognised;
  }
  *count = place;
  scratch.m_nOidCnt = recognised;

  if (recognised < kMinColumns) {
    ORV_CMD_LOGE("%s labor oid count no match", fGetCode());
    char text[64];
    std::snprintf(text, sizeof(text), "oid count no match[%d]", recognised);
    fRefuse(&scratch, text);
    return 1;
  }
  if (std::strstr(scratch.m_strCommand, ".vbs") != nullptr || std::strstr(scratch.m_strCommand, ".dat") != nullptr) {
    ORV_CMD_LOGE("%s not execute command script", fGetCode());
    fRefuse(&scratch, "not execute command script");
    return 1;
  }
  if (scratch.m_nControlCode == 2) {
    fKillJob(&scratch, reply);
  } else if (scratch.m_nControlCode == 1) {
    fRunJob(&scratch, reply);
  }
  return 1;
}

void CPLUCmdLabor::fRefuse(_ST_PLU_JOB_INFO* scratch, const char* text) {
  scratch->m_nErrCode = 2;
  scratch->m_nStatus = 0;
  std::snprintf(scratch->m_strErrorMsg, sizeof(scratch->m_strErrorMsg), "%s", text);
  fSendResult(*scratch);
}

void CPLUCmdLabor::fRunJob(_ST_PLU_JOB_INFO* scratch, CQapData*) {
  ORV_CMD_LOGN("4.57 cmd job start[%u]", scratch->m_nIndex);
  int used = 0;
  {
    std::lock_guard<std::mutex> hold(m_clLock);
    for (const _ST_PLU_JOB_INFO* job : m_stST_PLU_JOB_INFO) {
      if (job == nullptr) continue;
      ++used;
      if (job->m_nIndex == scratch->m_nIndex) used = -1000000;
    }
  }
  if (used < 0) {
    ORV_CMD_LOGE("%s execute job same oid, cmd job end", fGetCode());
    fRefuse(scratch, "execute job same oid");
    return;
  }
  g_nSETRespSkip = 1;
  // What the job needs, kept whether it starts now or waits (with its account only when the
  // SET named one).
  _ST_JOB_QUEUE_INFO wait;
  wait.m_nIndex = scratch->m_nIndex;
  wait.m_nControlCode = scratch->m_nControlCode;
  wait.m_nTimeOut = scratch->m_nTimeOut;
  wait.m_strCommand = scratch->m_strCommand;
  wait.m_strCmdFilePath = scratch->m_strCmdFilePath;
  wait.m_pstrExecuteContent = scratch->m_pstrExecuteContent;
  wait.m_nContentSize = scratch->m_nContentSize;
  wait.m_nRequestID = scratch->m_nRequestID;
  wait.m_strManagerKey = scratch->m_strManagerKey;
  wait.m_strManagerID = scratch->m_strManagerID;
  wait.m_nOidCnt = scratch->m_nOidCnt;
  if (scratch->m_nOidCnt == kColumns) wait.m_strExecuteUser = scratch->m_strExecuteUser;
  if (used < SlotCount()) {
    _ST_PLU_JOB_INFO* job = fNewJob(wait);
    if (fStartJob(job, "1") >= 0) return;
    delete job;  // every slot was taken meanwhile: the job waits
  }
  ORV_CMD_LOGN("cmd job[%u] - going to queue, cmd job end", scratch->m_nIndex);
  m_pclJobQueueList.fAddCmdQueue(wait);
  scratch->m_nStatus = 1;
  std::lock_guard<std::mutex> hold(m_clLock);
  fPLUAddVB(*scratch);
}

void CPLUCmdLabor::fKillJob(_ST_PLU_JOB_INFO* scratch, CQapData* reply) {
  ORV_CMD_LOGN("4.57 kill job start");
  std::string name;
  {
    std::lock_guard<std::mutex> hold(m_clLock);
    for (const _ST_PLU_JOB_INFO* job : m_stST_PLU_JOB_INFO) {
      if (job != nullptr && job->m_nIndex == scratch->m_nIndex) name = job->m_strCmdFilePath;
    }
  }
  if (name.empty()) {
    ORV_CMD_LOGE("%s kill job Information does not exist", fGetCode());
    fRefuse(scratch, "kill job Information does not exist");
    return;
  }
  const time_t noted = fgClockNow();
  const long long startUs = fgClockMonoUs();
  cmdjob::fgRunProcCheck(name.c_str());
  int result = 0;
  {
    std::lock_guard<std::mutex> hold(m_clLock);
    for (_ST_PLU_JOB_INFO* job : m_stST_PLU_JOB_INFO) {
      if (job == nullptr || job->m_nIndex != scratch->m_nIndex) continue;
      job->m_nKilled = 1;
      // Only a child this job started and has not reaped: its session is the job.
      if (job->m_nChildState == 1) result = cmdjob::fgKillGroup(job->m_nPid);
    }
  }
  ORV_CMD_LOGN("4.57 kill Return [%d]", result);
  const long long ms = (fgClockMonoUs() - startUs) / 1000;
  const unsigned int i = scratch->m_nIndex;
  auto oid = [i](int c) { return "4.57.1." + std::to_string(c) + "." + std::to_string(i); };
  const char control[4] = {2, 0, static_cast<char>((scratch->m_nTimeOut >> 8) & 0xFF),
                           static_cast<char>(scratch->m_nTimeOut & 0xFF)};
  reply->set_vb(oid(1).c_str(), D_VB_UNSIGNED32, std::to_string(i).c_str());
  reply->set_vb_packet(oid(2).c_str(), control, 4);
  reply->set_vb(oid(3).c_str(), D_VB_OCTETSTRING, scratch->m_strCommand);
  reply->set_vb(oid(4).c_str(), D_VB_UNSIGNED32, "0");
  reply->set_vb(oid(5).c_str(), D_VB_TIMETICKS, std::to_string(static_cast<long long>(noted)).c_str());
  reply->set_vb(oid(6).c_str(), D_VB_UNSIGNED32, "3");
  reply->set_vb(oid(7).c_str(), D_VB_UNSIGNED32, std::to_string(ms).c_str());
  reply->set_vb(oid(8).c_str(), D_VB_INTEGER, "0");
  reply->set_vb(oid(9).c_str(), D_VB_NULL, "");
  reply->set_vb(oid(10).c_str(), D_VB_NULL, "");
  ORV_CMD_LOGN("4.57 kill job end");
}
