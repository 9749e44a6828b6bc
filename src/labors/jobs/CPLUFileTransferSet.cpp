// CPLUFileTransferLabor: the SET: reading the seventeen items, the kill, the refusals, the
// directory creation and the start of a transfer.
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "labors/jobs/CPLUFileTransferLabor.h"
#include "labors/jobs/CmdJobRun.h"
#include "labors/jobs/CmdLog.h"
#include "labors/jobs/JobAnswer.h"
#include "labors/jobs/JobsBinding.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "unit/UnitFlags.h"

namespace {

constexpr int kItems = 17;

// The item a binding at place stands for, or 0 when it is passed over: items 1 to 12 only at
// their own place (at place 0 every identifier beginning "4.61.1.1" is item 1), items 13 to
// 17 at any later place; "4.61.1.10" to "4.61.1.17" by nine characters, the rest by eight.
int ItemAt(const char* oid, int place) {
  if (std::strncmp(oid, "4.61.1.", 7) != 0) return 0;
  const char first = oid[7];
  int item = 0;
  if (place == 0 && first == '1') {
    item = 1;
  } else if (first == '1' && oid[8] >= '0' && oid[8] <= '7') {
    item = 10 + (oid[8] - '0');
  } else if (first >= '1' && first <= '9') {
    item = first - '0';
  }
  if (item == 0) return 0;
  if (item <= 12) return item == place + 1 ? item : 0;
  return place > 0 ? item : 0;
}

struct ItemRule {
  char type;
  const char* token;
  const char* typeName;
  size_t minText;  // OCTET STRING items: at least this many characters
};

const ItemRule kRules[kItems + 1] = {
    {0, "", "", 0},
    {D_VB_UNSIGNED32, "F_GS_INDEX", "D_VB_UNSIGNED32", 0},
    {D_VB_NPACKET, " CONTROL_CODE", "D_VB_NPACKET", 0},
    {D_VB_OCTETSTRING, " SERVERIP", "D_VB_OCTETSTRING", 2},
    {D_VB_UNSIGNED32, "SERVERPORT", "D_VB_UNSIGNED32", 0},
    {D_VB_UNSIGNED32, "TRANSFERCOUNT", "D_VB_UNSIGNED32", 0},
    {D_VB_UNSIGNED32, "TRANSFERSLEEP", "D_VB_UNSIGNED32", 0},
    {D_VB_OCTETSTRING, " FILE_FULLNAME", "D_VB_OCTETSTRING", 2},
    {D_VB_OCTETSTRING, " USER", "D_VB_OCTETSTRING", 2},
    {D_VB_OCTETSTRING, " GROUP", "D_VB_OCTETSTRING", 2},
    {D_VB_OCTETSTRING, " PERMISSION", "D_VB_OCTETSTRING", 2},
    {D_VB_UNSIGNED32, "FILE_TYPE", "D_VB_UNSIGNED32", 0},
    {D_VB_UNSIGNED32, "STATUS", "D_VB_UNSIGNED32", 0},
    {D_VB_NLONG64, "F_GS_OFFSET", "D_VB_NLONG64", 0},
    {D_VB_UNSIGNED32, "TRANS_LENGTH", "D_VB_UNSIGNED32", 0},
    {D_VB_NLONG64, "TOTAL_SIZE", "D_VB_NLONG64", 0},
    {0, "", "", 0},
    {D_VB_UNSIGNED32, "OVERWRITE", "D_VB_UNSIGNED32", 0},
};

// Copies text into a field of size bytes: false when it does not fit whole.
bool Fits(char* field, size_t size, const std::string& text) {
  if (text.size() >= size) return false;
  std::memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

// Splits the full name at its last "/" into the job's path and name: false when a part does
// not fit its field.
bool SplitName(_ST_PLU_F_TF_INFO* job) {
  const std::string full = job->m_strFileFullName;
  const size_t slash = full.rfind('/');
  if (slash == std::string::npos) return Fits(job->m_strFileName, sizeof(job->m_strFileName), full);
  return Fits(job->m_strFilePath, sizeof(job->m_strFilePath), full.substr(0, slash + 1)) &&
         Fits(job->m_strFileName, sizeof(job->m_strFileName), full.substr(slash + 1));
}

// Stores one item's value: false when it does not fit (the SET is then refused).
bool Store(_ST_PLU_F_TF_INFO* job, int item, const jobs::Binding& b, CQapData* request, int position) {
  const unsigned long long number = std::strtoull(b.value.c_str(), nullptr, 10);
  switch (item) {
    case 1: job->m_nIndex = static_cast<unsigned int>(number); return true;
    case 2: {
      char packet[64] = {};
      int length = 0;
      char oid[256];
      request->get_vb(position, oid, sizeof(oid), packet, sizeof(packet), &length);
      if (length < 4) return false;  // a control block under 4 bytes is not one
      job->m_nRequestCode = static_cast<signed char>(packet[0]);
      job->m_nTimeOut = (static_cast<unsigned char>(packet[2]) << 8) | static_cast<unsigned char>(packet[3]);
      return true;
    }
    case 3: return Fits(job->m_strServerIP, sizeof(job->m_strServerIP), b.value);
    case 4: job->m_nServerPort = static_cast<int>(number); return true;
    case 5: job->m_nTransferCnt = static_cast<int>(number); return true;
    case 6: job->m_nTransferSleep = static_cast<int>(number * 1000); return true;
    case 7: return Fits(job->m_strFileFullName, sizeof(job->m_strFileFullName), b.value);
    case 8: return Fits(job->m_strUser, sizeof(job->m_strUser), b.value);
    case 9: return Fits(job->m_strGroup, sizeof(job->m_strGroup), b.value);
    case 10: return Fits(job->m_strPermission, sizeof(job->m_strPermission), b.value);
    case 11: job->m_nFileType = static_cast<int>(number); return job->m_nFileType == 0 || SplitName(job);
    case 12: job->m_nStatus = static_cast<int>(number); return true;
    case 13: job->m_lOffSet = number; return true;
    case 14: job->m_nTransLength = static_cast<unsigned int>(number); return true;
    case 15: job->m_lTotalSize = number; return true;
    case 17: job->m_nOverWriteFlag = static_cast<int>(number); return true;
    default: return true;
  }
}

bool NumericAddress(const char* text) {
  unsigned char buf[16];
  return ::inet_pton(AF_INET, text, buf) == 1 || ::inet_pton(AF_INET6, text, buf) == 1;
}

}  // namespace

int CPLUFileTransferLabor::fSetOID(CQapData* request, int pos, int* count, CQapData* reply) {
  if (request == nullptr || count == nullptr || reply == nullptr) {
    ORV_CMD_LOGE("%s labor SET failed : arg error(recv qapdata : %p, count buffer : %p, send qapdata : %p)", fGetCode(),
                 static_cast<void*>(request), static_cast<void*>(count), static_cast<void*>(reply));
    return -1;
  }
  if (request->getPduType() == D_PDU_RESPONSE) return -1;
  _ST_PLU_F_TF_INFO scratch;
  std::snprintf(scratch.m_strManagerID, sizeof(scratch.m_strManagerID), "%s",
                jobs::fgRequesterKey(m_pclPropManager, fGetCode(), static_cast<unsigned char>(request->getManagerID())).c_str());
  scratch.m_nRequestID = static_cast<int>(request->getRequestID());

  int matched = 0;
  int place = 0;
  bool kill = false;
  for (; place < kItems; ++place) {
    const jobs::Binding b = jobs::ReadBinding(request, pos + place);
    if (b.type == D_QAP_NO_VB) break;
    const int item = ItemAt(b.oid, place);
    if (item == 0) continue;
    const ItemRule& rule = kRules[item];
    const bool typed = item == 16 || (b.type == rule.type && b.value.size() >= rule.minText);
    if (!typed || !Store(&scratch, item, b, request, pos + place)) {
      ORV_CMD_LOGE("%s labor SET failed : index[%d],%s[%s:%d] is error(request value type[%d])", fGetCode(), pos + place,
                   rule.token, rule.typeName, static_cast<unsigned char>(rule.type), static_cast<unsigned char>(b.type));
      if (item == 2) {
        scratch.m_nRequestCode = 0;
        scratch.m_nErrCode = 2;
        scratch.m_nTimeOut = 10;
      }
      matched = 0;
      break;
    }
    ++matched;
    if (item == 2 && scratch.m_nRequestCode == 3) {
      kill = true;
      break;
    }
  }
  if (kill) {
    *count = kItems - 1;
    fKill(scratch, reply);
    return 1;
  }
  *count = place;
  if (matched != kItems) {
    ORV_CMD_LOGE("%s labor oid count no match", fGetCode());
    char text[64];
    std::snprintf(text, sizeof(text), "oid count no match[%d]", matched);
    fRefuse(&scratch, 2, text);
    return 1;
  }
  // The full name is where the client writes or reads, the server where it connects: a
  // relative name would land beside the agent's own files, a host name is not what the
  // clients take.
  if (scratch.m_strFileFullName[0] != '/') {
    fRefuse(&scratch, 2, "file full name is not an absolute path");
    return 1;
  }
  if (scratch.m_nFileType == 0) {
    int result = -1;
    if (scratch.m_nRequestCode == 2) {
      std::string dir = scratch.m_strFileFullName;
      if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      result = fMakeDirectory(dir.c_str());
      ORV_CMD_LOGN("fMakeDirectory ->[%d]", result);
    }
    ORV_CMD_LOGN("m_nFileType = 0 -> l_nReturn = [%d]", result);
    if (result == 0) {
      scratch.m_nErrCode = 0;
      fPutAnswer(scratch, reply, true);
    } else if (result > 0) {
      const std::string text = std::system_category().message(result);
      fRefuse(&scratch, 1, text.c_str(), true);
    } else {
      fRefuse(&scratch, 2, "Transfer Type is inconsistent", true);
    }
    return 1;
  }
  if (!NumericAddress(scratch.m_strServerIP)) {
    fRefuse(&scratch, 2, "server address is not a numeric address");
    return 1;
  }
  fStart(&scratch);
  return 1;
}

void CPLUFileTransferLabor::fRefuse(_ST_PLU_F_TF_INFO* scratch, int errCode, const char* text, bool keepStatus) {
  scratch->m_nErrCode = errCode;
  std::snprintf(scratch->m_strErrorMsg, sizeof(scratch->m_strErrorMsg), "%s", text);
  if (!keepStatus) scratch->m_nStatus = 4;
  fSendAnswer(*scratch, false);
}

void CPLUFileTransferLabor::fKill(const _ST_PLU_F_TF_INFO& scratch, CQapData* reply) {
  ORV_CMD_LOGN("kill transfer job start");
  int errByte = 0;
  bool found = false;
  {
    std::lock_guard<std::mutex> hold(m_clLock);
    for (_ST_PLU_F_TF_INFO* job : m_stST_PLU_F_TF_INFO) {
      if (job == nullptr || job->m_nIndex != scratch.m_nIndex) continue;
      found = true;
      job->m_nErrCode = 3;
      // Only a client this job started and has not reaped; a job not started yet never starts.
      if (job->m_nChildState == 1) {
        const int r = cmdjob::fgKillGroup(job->m_nPid);
        ORV_CMD_LOGN("kill Return [%d]", r);
        errByte = r < 0 ? 1 : 0;
      }
      break;
    }
  }
  if (!found) ORV_CMD_LOGE("%s kill job Information does not exist", fGetCode());
  const char control[4] = {3, static_cast<char>(errByte), static_cast<char>((scratch.m_nTimeOut >> 8) & 0xFF),
                           static_cast<char>(scratch.m_nTimeOut & 0xFF)};
  reply->set_vb(("4.61.1.1." + std::to_string(scratch.m_nIndex)).c_str(), D_VB_UNSIGNED32,
                std::to_string(scratch.m_nIndex).c_str());
  reply->set_vb_packet(("4.61.1.2." + std::to_string(scratch.m_nIndex)).c_str(), control, 4);
  ORV_CMD_LOGN("kill transfer job end");
}

void CPLUFileTransferLabor::fStart(_ST_PLU_F_TF_INFO* scratch) {
  std::lock_guard<std::mutex> hold(m_clLock);
  int jobs = 0;
  int free = -1;
  for (size_t slot = 0; slot < m_stST_PLU_F_TF_INFO.size(); ++slot) {
    const _ST_PLU_F_TF_INFO* job = m_stST_PLU_F_TF_INFO[slot];
    if (job == nullptr) {
      if (free < 0) free = static_cast<int>(slot);
      continue;
    }
    ++jobs;
    if (scratch->m_lOffSet == 0 && job->m_nIndex == scratch->m_nIndex) {
      ORV_CMD_LOGE("same index -> error");
      fRefuse(scratch, 2, "same index");
      return;
    }
  }
  if ((scratch->m_lOffSet == 0 && jobs >= SlotCount()) || free < 0) {
    ORV_CMD_LOGE("file job overflow");
    fRefuse(scratch, 2, "file transfer job overflow");
    return;
  }
  g_nSETRespSkip = 1;
  auto* job = new _ST_PLU_F_TF_INFO(*scratch);
  job->m_nStatus = 1;
  job->m_nErrCode = 0;
  job->m_nThreadRunFlag = 0;
  job->m_nDone = 0;
  job->m_nPid = 0;
  job->m_nChildState = 0;
  job->vpPLUFileTransferLabor = this;
  m_stST_PLU_F_TF_INFO[static_cast<size_t>(free)] = job;
  fPLUAddVB(*job);
  ORV_CMD_LOGN("file job start");
  try {
    m_clThreads[static_cast<size_t>(free)] = std::thread(vgPLUFileTransferTh, job);
    ORV_CMD_LOGN("Index[%d][%u][%d] Thread Creation success", free, job->m_nIndex, job->m_nRequestID);
  } catch (const std::system_error& e) {
    ORV_CMD_LOGE("Index[%u], Thread Creation Failed [%s]", job->m_nIndex, e.what());
    job->m_nErrCode = 1;
    job->m_nStatus = 4;
    std::snprintf(job->m_strErrorMsg, sizeof(job->m_strErrorMsg), "%s", e.code().message().c_str());
    job->m_nDone = 1;
    fPLUUpdateStatus(*job);
  }
  ORV_CMD_LOGN("file job end");
}
