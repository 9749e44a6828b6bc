// Diagnostic dumps of the QAP sockets.
#include "messaging/SocketDump.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "messaging/SocketLog.h"

namespace {

// The key items: served to managers, never dumped. The master's key, and the managers' keys
// under the prefix (one item per session index).
const char kKeyItem[] = "2.1.4.0";
const char kManagerKeyPrefix[] = "2.3.1.3.";

const char kHashLine[] = "#####################################################################";

const char* TypeName(char type) {
  switch (type) {
    case D_VB_BOOLEAN: return "BOOLEAN";
    case D_VB_INTEGER: return "INTEGER";
    case D_VB_OCTETSTRING: return "OCTET_STRING";
    case D_VB_NULL: return "NULL";
    case D_VB_OBJECTID: return "OBJECT_ID";
    case D_VB_REAL: return "REAL";
    case D_VB_IPADDRESS: return "IP_ADDRESS";
    case D_VB_UNSIGNED32: return "UNSIGNED32";
    case D_VB_TIMETICKS: return "TIMETICKS";
    case D_VB_NPACKET: return "N_PACKET";
    case D_VB_NLONG64: return "N_LONG64";
    case D_VB_NOBJECTID: return "N_OBJECT_ID";
    default: return "UNKNOWN";
  }
}

void AppendHex(std::string& out, const char* bytes, int count) {
  static const char kHex[] = "0123456789ABCDEF";
  out.reserve(out.size() + static_cast<size_t>(count) * 3 + 2);
  for (int i = 0; i < count; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
    out += ' ';
  }
}

}  // namespace

bool fgSocketHiddenPduType(int pduType) { return pduType == D_PDU_AUTH || pduType == D_PDU_SET; }

namespace {
// Number of CSocketDumpHidden the thread holds.
thread_local int t_nDumpHidden = 0;
}  // namespace

CSocketDumpHidden::CSocketDumpHidden() { ++t_nDumpHidden; }
CSocketDumpHidden::~CSocketDumpHidden() { --t_nDumpHidden; }
int fgSocketDumpHidden() { return t_nDumpHidden > 0 ? 1 : 0; }

int fgSocketHiddenPdu(const char* bytes, int count) {
  if (count < D_QAP_HEADER_SIZE) return 0;
  if (t_nDumpHidden > 0) return 1;
  if (fgSocketHiddenPduType(bytes[10])) return 1;
  return fgSocketHoldsKey(bytes + D_QAP_HEADER_SIZE, count - D_QAP_HEADER_SIZE);
}

int fgSocketKeyOid(const char* oid) {
  if (oid == nullptr) return 0;
  if (std::strcmp(oid, kKeyItem) == 0) return 1;
  return std::strncmp(oid, kManagerKeyPrefix, sizeof(kManagerKeyPrefix) - 1) == 0 ? 1 : 0;
}

int fgSocketHoldsKey(const char* bytes, int count) {
  if (count < 1 || (g_nPrint != 1 && fgLogOn(LOG_DEBUG, LOG_MOD_TCP, LOG_ITEM_TCP_LIB) != 1)) return 0;
  const size_t n = static_cast<size_t>(count);
  // The master's key item's identifier element: tag N_OBJECT_ID, length 4, the arcs 2 1 4 0.
  static const char kKeyOid[] = {static_cast<char>(0xC2), 4, 2, 1, 4, 0};
  if (::memmem(bytes, n, kKeyOid, sizeof(kKeyOid)) != nullptr) return 1;
  // A manager's key item: tag N_OBJECT_ID, a length of 5 or more (the index arcs follow, in
  // base 128), the arcs 2 3 1 3.
  static const char kManagerArcs[] = {2, 3, 1, 3};
  const char* at = bytes;
  const char* end = bytes + n;
  while (at < end) {
    const void* found = ::memmem(at, static_cast<size_t>(end - at), kManagerArcs, sizeof(kManagerArcs));
    if (found == nullptr) break;
    const char* arcs = static_cast<const char*>(found);
    if (arcs - bytes >= 2 && static_cast<unsigned char>(arcs[-2]) == 0xC2 && static_cast<unsigned char>(arcs[-1]) >= 5 &&
        static_cast<unsigned char>(arcs[-1]) < 0x80) {
      return 1;
    }
    at = arcs + 1;
  }
  return 0;
}

void fgSocketDumpBytes(const char* bytes, int count) {
  const bool log = fgLogOn(LOG_DEBUG, LOG_MOD_TCP, LOG_ITEM_TCP_LIB) == 1;
  if (!log && g_nPrint != 1) return;
  std::string pairs;
  AppendHex(pairs, bytes, count);
  if (log) {
    fgLogCode(LOG_NORMAL, "LIB", "%s ]", pairs.c_str());
    fgLogCode(LOG_NORMAL, "LIB", "%s", kHashLine);
  }
  if (g_nPrint == 1) std::fprintf(stderr, "%s]\n%s\n", pairs.c_str(), kHashLine);
}

void fgSocketDumpHeader(CQapData* message, int send) {
  if (send == 1) {
    std::fprintf(stderr, "[%ld]################# SEND DATA(HEAD:%d Bytes) ###################\n",
                 static_cast<long>(fgClockNow()), D_QAP_HEADER_SIZE);
  } else {
    std::fprintf(stderr, "\n############# RECEIVED DATA(HEAD:%d Bytes) #############\n", D_QAP_HEADER_SIZE);
  }
  char r[4];
  message->getReserved(r);
  std::fprintf(stderr,
               "     Version : %d\n Total Length: %d\n System Time : %d\n  Process ID : %d\n    PDU Type : %d\n"
               "  Request ID : %d\nError Status : %d\n Error Index : %d\n  Manager ID : %d\n"
               "    Reserved : %02X %02X %02X %02X\n###############################################\n",
               message->getVersion(), message->getTotalLength(), message->getSysTime(), message->getProcessID(),
               message->getPduType(), static_cast<int>(message->getRequestID()), message->getErrorStatus(),
               message->getErrorIndex(), message->getManagerID(), static_cast<unsigned char>(r[0]),
               static_cast<unsigned char>(r[1]), static_cast<unsigned char>(r[2]), static_cast<unsigned char>(r[3]));
}

void fgSocketDumpMessage(CQapData* message, int send) {
  fgSocketDumpHeader(message, send);
  fgSocketDumpBindings(message, send);
}

void fgSocketDumpBindings(CQapData* message, int send) {
  const bool log = fgLogOn(LOG_DEBUG, LOG_MOD_TCP, LOG_ITEM_TCP_LIB) == 1;
  const bool print = g_nPrint == 1;
  const int count = message->getVBLength();
  if (log && (send == 0 || print)) {
    fgLogLine(LOG_NORMAL, __LINE__, "NSocket", "%s DATA - VB count : %d", send == 1 ? "SEND" : "RECEIVED", count);
  }
  if (!print) return;
  if (send == 1) {
    std::fprintf(stderr, "\n[%ld]############# SEND DATA(VB:%d cnt) #############\n", static_cast<long>(fgClockNow()),
                 count);
  } else {
    std::fprintf(stderr, "\n############# RECEIVED DATA(VB:%d cnt) #############\n", count);
  }
  if (fgSocketHiddenPduType(message->getPduType()) || t_nDumpHidden > 0) return;
  char oid[256];
  // No value is longer than its message.
  std::vector<char> value(static_cast<size_t>(message->getTotalLength()) + 1);
  std::string data;
  for (int i = 0; i < count; ++i) {
    int stored = 0;
    value[0] = '\0';
    const char type = message->get_vb(i, oid, sizeof(oid), value.data(), value.size(), &stored);
    data.clear();
    if (fgSocketKeyOid(oid) == 1) {
      data.assign("(not shown)");
    } else if (type == D_VB_NPACKET) {
      AppendHex(data, value.data(), stored);
    } else {
      data.assign(value.data());
    }
    std::fprintf(stderr, "OID[%03d/%03d] : %s \nVALUE TYPE : 0x%02X(%s) \n    LENGTH : %d \n      DATA : %s \n", i + 1,
                 count, oid, static_cast<unsigned char>(type), TypeName(type), stored, data.c_str());
    if (log) {
      fgLogLine(LOG_NORMAL, __LINE__, "NSocket", "OID[%03d/%03d] : %s VALUE TYPE : 0x%02X(%s) LENGTH : %d DATA : %s",
                i + 1, count, oid, static_cast<unsigned char>(type), TypeName(type), stored, data.c_str());
    }
  }
}
