// The gather units' file lines and event sending.
#include "tavagent/GatherOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/CConfManager.h"
#include "common/Clock.h"
#include "common/ProcessFlags.h"
#include "messaging/CQapData.h"
#include "messaging/CVBList.h"
#include "messaging/CVorMsg.h"
#include "messaging/QapTypes.h"
#include "unit/CAbstractUnitIF.h"
#include "unit/CLaborAbstract.h"
#include "unit/UnitLog.h"

namespace {

// Longest text value written whole; a longer one is cut to kTextCut characters and "...".
constexpr int kTextWhole = 511;
constexpr int kTextCut = 512;
// The largest manager number that receives the gather units' events.
constexpr int kLastEventManager = 49;

const char* ValueOf(const ST_VB_LNKLST_& rec) {
  return rec.m_nLength < static_cast<int>(sizeof(rec.m_strValue)) ? rec.m_strValue
                                                                   : static_cast<const char*>(rec.m_pvdValue);
}

// The first bytes of the value as a number of type T (missing bytes read as 0).
template <class T>
T NumberOf(const ST_VB_LNKLST_& rec) {
  T v{};
  const char* value = ValueOf(rec);
  if (value != nullptr) std::memcpy(&v, value, rec.m_nLength < static_cast<int>(sizeof(T)) ? rec.m_nLength : sizeof(T));
  return v;
}

// Copies the text of a value (up to its zero, at most limit bytes) into out, line feeds as
// blanks. Returns its length.
size_t CopyText(const ST_VB_LNKLST_& rec, size_t limit, char* out) {
  const char* value = ValueOf(rec);
  if (value == nullptr) return 0;
  const size_t n = strnlen(value, limit);
  for (size_t i = 0; i < n; ++i) out[i] = value[i] == '\n' ? ' ' : value[i];
  return n;
}

// The text of a positive snprintf result that fitted, else 0.
size_t Fitted(int written, size_t size) {
  return (written > 0 && static_cast<size_t>(written) < size) ? static_cast<size_t>(written) : 0;
}

// Calls fn(n, id) for every manager n (1 to 49) that receives events; returns how many did.
template <class Fn>
int ForEventManagers(CConfManager* managerInfo, Fn fn) {
  if (managerInfo == nullptr) return 0;
  managerInfo->fReFresh();
  int count = 0;
  char key[64];
  for (int n = 1; n <= kLastEventManager; ++n) {
    std::snprintf(key, sizeof(key), "MANAGER%d_ID", n);
    const char* id = managerInfo->fGetOpt(key);
    if (id == nullptr) continue;
    std::snprintf(key, sizeof(key), "MANAGER%d_EVENT_FLAG", n);
    const char* flag = managerInfo->fGetOpt(key);
    if (flag == nullptr || std::strtol(flag, nullptr, 10) == 0) continue;
    ++count;
    fn(n, static_cast<int>(std::strtol(id, nullptr, 10)));
  }
  return count;
}

}  // namespace

size_t fgFormatOidLine(const ST_VB_LNKLST_& rec, char* out, size_t size) {
  const char type = rec.m_chValueType;
  switch (type) {
    case D_VB_BOOLEAN:
    case D_VB_INTEGER:
    case D_VB_OCTETSTRING:
    case D_VB_REAL:
    case D_VB_IPADDRESS:
    case D_VB_UNSIGNED32:
    case D_VB_TIMETICKS:
    case D_VB_NLONG64:
      break;
    default:
      return 0;
  }
  const int typeNo = static_cast<signed char>(type);
  if (rec.m_nLength <= 0) return Fitted(std::snprintf(out, size, "%s:%d:%d:NULL\n", rec.m_strOID, typeNo, rec.m_nLength), size);

  const int head = std::snprintf(out, size, "%s:%d:%d:", rec.m_strOID, typeNo, rec.m_nLength);
  if (Fitted(head, size) == 0) return 0;
  char* at = out + head;
  const size_t room = size - static_cast<size_t>(head);
  int tail = 0;
  switch (type) {
    case D_VB_BOOLEAN:
      tail = std::snprintf(at, room, "%d\n", static_cast<int>(static_cast<signed char>(ValueOf(rec)[0])));
      break;
    case D_VB_INTEGER:
    case D_VB_TIMETICKS:
      tail = std::snprintf(at, room, "%d\n", NumberOf<int32_t>(rec));
      break;
    case D_VB_UNSIGNED32:
      tail = std::snprintf(at, room, "%u\n", NumberOf<uint32_t>(rec));
      break;
    case D_VB_REAL:
      tail = std::snprintf(at, room, "%f\n", static_cast<double>(NumberOf<float>(rec)));
      break;
    case D_VB_NLONG64:
      tail = std::snprintf(at, room, "%llu\n", static_cast<unsigned long long>(NumberOf<uint64_t>(rec)));
      break;
    default: {  // OCTET_STRING, IP_ADDRESS: text
      const bool cut = type == D_VB_OCTETSTRING && rec.m_nLength > kTextWhole;
      const size_t limit = cut ? kTextCut : static_cast<size_t>(rec.m_nLength);
      // Room for the text, "..." and the line end.
      if (room < limit + 5) return 0;
      size_t n = CopyText(rec, limit, at);
      if (cut) {
        std::memcpy(at + n, "...", 3);
        n += 3;
      }
      at[n++] = '\n';
      at[n] = '\0';
      tail = static_cast<int>(n);
      break;
    }
  }
  return Fitted(tail, room) == 0 ? 0 : static_cast<size_t>(head + tail);
}

int fgGatherOidWrite(CLaborAbstract* labor, CConfManager* tavConf, const char* ext, bool withInventory,
                     bool withPerformance) {
  if (labor == nullptr) {
    ORV_UNI_LOGE("oid file write failed : labor is null");
    return 0;
  }
  const char* home = tavConf != nullptr ? tavConf->fGetOpt("TAV_AGENT_HOME_PATH") : nullptr;
  char path[1024];
  std::snprintf(path, sizeof(path), "%saproc/inv/%s%s", home != nullptr ? home : "", labor->fGetCode(), ext);
  FILE* fp = std::fopen(path, "we");
  if (fp == nullptr) {
    ORV_UNI_LOGE("[%s] oid file create failed : %s", path, std::strerror(errno));
    return 0;
  }
  CVBList* table = labor->fGetVBList();
  if (table != nullptr) {
    CVBList::Guard guard(*table);
    char line[1024];
    table->fMoveFirst();
    while (ST_VB_LNKLST_* rec = table->fMoveNext()) {
      const bool wanted = (withInventory && rec->m_nGtrFlag == 1) || (withPerformance && rec->m_nGtrFlag == 3);
      if (!wanted) continue;
      const size_t len = fgFormatOidLine(*rec, line, sizeof(line));
      if (len == 0) continue;
      if (std::fwrite(line, 1, len, fp) != len) {
        line[len - 1] = '\0';
        ORV_UNI_LOGE("msg(%s) oid file write failed : %s", line, std::strerror(errno));
        break;
      }
      if (g_nPrint == 1) std::fprintf(stderr, "WRITE : %s", line);
    }
  }
  if (std::fclose(fp) != 0) ORV_UNI_LOGE("[%s] oid file close failed : %s", path, std::strerror(errno));
  return 1;
}

int fgEventManagerCount(CConfManager* managerInfo) {
  return ForEventManagers(managerInfo, [](int, int) {});
}

void CGatherEventSender::fSendOne(CAbstractUnitIF* unit, CQapData* msg) {
  msg->makePacket();
  CVorMsg vor;
  int result = -1;
  if (vor.fSetQapData(msg) == 1) {
    vor.fSetCommand("SEND|AGENT_ID|2", "TMU|TMU");
    result = unit->fEventListen(&vor);
  }
  if (result >= 1) {
    if (m_nFailed > 0) {
      ORV_UNI_LOGE("[%s] %d event send(s) failed while the session to the master agent was down", unit->fGetCode(),
                   m_nFailed);
    }
    m_nFailed = 0;
    return;
  }
  if (m_nFailed == 0) {
    ORV_UNI_LOGE("[%s] event send failed : events are lost until the session to the master agent is back",
                 unit->fGetCode());
  }
  ++m_nFailed;
}

int CGatherEventSender::fSendToManagers(CAbstractUnitIF* unit, CQapData* msg, CConfManager* managerInfo) {
  const long now = static_cast<long>(fgClockNow());
  msg->setRequestID(static_cast<unsigned int>(now));
  msg->setSysTime(static_cast<int>(now));
  msg->setPduType(D_PDU_EVENT);
  msg->setVersion(1);
  return ForEventManagers(managerInfo, [&](int n, int id) {
    msg->setProcessID(static_cast<char>(id));
    msg->setManagerID(static_cast<char>(n));
    ORV_UNI_LOGE("[%s] EVENT SENDED : manager[%d] process id[%d]", unit->fGetCode(), n, id);
    fSendOne(unit, msg);
  });
}

void CGatherEventSender::fSendDefault(CAbstractUnitIF* unit, CQapData* msg) {
  msg->setProcessID(1);
  msg->setManagerID(1);
  ORV_UNI_LOGE("EVENT SEDNDED : not found manager[default send]");
  fSendOne(unit, msg);
}
