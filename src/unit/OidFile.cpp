// The object-identifier file lines and the file writer.
#include "unit/OidFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/CommonUtil.h"
#include "common/ProcessFlags.h"
#include "messaging/CVBList.h"
#include "messaging/QapTypes.h"
#include "unit/CLaborAbstract.h"
#include "unit/UnitLog.h"

namespace {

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

// What follows a value: the line end and the terminating zero, after a cut "..." too.
constexpr size_t kEndTail = 2;
constexpr size_t kCutTail = 5;

}  // namespace

size_t fgFormatOidLine(const ST_VB_LNKLST_& rec, const ST_OID_LINE_FORM& form, char* out, size_t size) {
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
      if (form.signedLong64) {
        tail = std::snprintf(at, room, "%lld\n", static_cast<long long>(NumberOf<int64_t>(rec)));
      } else {
        tail = std::snprintf(at, room, "%llu\n", static_cast<unsigned long long>(NumberOf<uint64_t>(rec)));
      }
      break;
    default: {  // OCTET_STRING, IP_ADDRESS: text
      const bool text = type == D_VB_OCTETSTRING;
      bool cut = text && form.textWhole >= 0 && rec.m_nLength > form.textWhole;
      size_t limit = cut ? static_cast<size_t>(form.textCut) : static_cast<size_t>(rec.m_nLength);
      // Bounded by the longest line: what is left of it after the head, "..." and the end.
      const size_t lineRoom = form.lineMax + 1 < size ? form.lineMax + 1 : size;
      if (text && static_cast<size_t>(head) + limit + (cut ? kCutTail : kEndTail) > lineRoom) {
        if (static_cast<size_t>(head) + kCutTail > lineRoom) return 0;
        limit = lineRoom - static_cast<size_t>(head) - kCutTail;
        cut = true;
      }
      if (room < limit + (cut ? kCutTail : kEndTail)) return 0;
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

int fgOidFileWrite(CLaborAbstract* labor, const char* home, const char* ext, bool withInventory,
                   bool withPerformance, const ST_OID_LINE_FORM& form, const char* echo,
                   int (*hidden)(const char* oid)) {
  if (labor == nullptr) {
    ORV_UNI_LOGE("oid file write failed : labor is null");
    return 0;
  }
  char path[1024];
  std::snprintf(path, sizeof(path), "%saproc/inv/%s%s", fgDirPrefix(home).c_str(), labor->fGetCode(), ext);
  FILE* fp = std::fopen(path, "we");
  if (fp == nullptr) {
    ORV_UNI_LOGE("[%s] oid file create failed : %s", path, std::strerror(errno));
    return 0;
  }
  CVBList* table = labor->fGetVBList();
  if (table != nullptr) {
    CVBList::Guard guard(*table);
    std::vector<char> line(form.lineMax + 1);
    table->fMoveFirst();
    while (ST_VB_LNKLST_* rec = table->fMoveNext()) {
      const bool wanted = (withInventory && rec->m_nGtrFlag == 1) || (withPerformance && rec->m_nGtrFlag == 3);
      if (!wanted || (hidden != nullptr && hidden(rec->m_strOID) == 1)) continue;
      const size_t len = fgFormatOidLine(*rec, form, line.data(), line.size());
      if (len == 0) continue;
      if (std::fwrite(line.data(), 1, len, fp) != len) {
        line[len - 1] = '\0';
        ORV_UNI_LOGE("msg(%s) oid file write failed : %s", line.data(), std::strerror(errno));
        break;
      }
      if (g_nPrint == 1) std::fprintf(stderr, "%s%s", echo, line.data());
    }
  }
  if (std::fclose(fp) != 0) ORV_UNI_LOGE("[%s] oid file close failed : %s", path, std::strerror(errno));
  return 1;
}
