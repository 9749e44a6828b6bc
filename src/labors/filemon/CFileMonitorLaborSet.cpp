// CFileMonitorLabor: the SET of one row: reading its bindings, then the add, update or delete.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/ProcessFlags.h"
#include "labors/filemon/CFileMonitorLabor.h"
#include "labors/filemon/FileMonLog.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "unit/QapBinding.h"

namespace {

enum Action { kNone = 0, kAdd = 1, kDelete = 2 };
// Bindings one SET reads at most.
constexpr int kMaxBindings = 4;
// The longest registered name or backup directory (its field holds one more byte).
constexpr size_t kMaxName = 511;
// The longest identifier the labor reads.
constexpr size_t kMaxOidText = 128;

// One item a SET may carry: its column, its mark, its type and its two error texts.
struct SetItem {
  const char* column;
  int mark;
  char type;
  const char* typeText;   // code, position, expected type, received type
  const char* indexText;  // code, position, identifier received, identifier expected
};

const SetItem kItems[] = {
    {"4.18.1.1", 1, D_VB_UNSIGNED32,
     "%s labor SET failed : index[%d], FileMonitor index vaule type[D_VB_UNSIGNED32:%d] is error(request value "
     "type[%d])",
     "%s labor SET failed : index[%d], request set index oid[%s] not equal set index oid[%s] error."},
    {"4.18.1.2", 2, D_VB_OCTETSTRING,
     "%s labor SET failed : index[%d], file name vaule type[D_VB_OCTETSTRING:%d] is error(request value type[%d])",
     "%s labor SET failed : index[%d], request set fault file name oid index[%s] is not equal file name oid "
     "index[%s] error."},
    {"4.18.1.3", 4, D_VB_BOOLEAN,
     "%s labor SET failed : index[%d], Create type vaule type[D_VB_BOOLEAN:%d] is error(request value type[%d])",
     "%s labor SET failed : index[%d], request set Create type oid index[%s] is not equal Create type oid "
     "index[%s] error."},
    {"4.18.1.4", 8, D_VB_OCTETSTRING,
     "%s labor SET failed : index[%d], BackupPath vaule type[D_VB_OCTETSTRING:%d] is error(request value type[%d])",
     "%s labor SET failed : index[%d], request set fault BackupPath oid index[%s] is not equal BackupPath oid "
     "index[%s] error."},
};

int TypeCode(char type) { return static_cast<int>(static_cast<unsigned char>(type)); }

}  // namespace

// What the bindings of one SET asked for.
struct CFileMonitorLabor::SetRequest {
  int action = kNone;
  int marks = 0;
  int index = 0;
  std::string fileName;
  std::string backupPath;
  int createType = 0;
};

int CFileMonitorLabor::fSetRead(CQapData* request, int pos, int* count, CQapData* reply, SetRequest* set) {
  int read = 0;
  for (int i = pos; i < pos + kMaxBindings; ++i) {
    QapBinding binding = fgReadQapBinding(request, i);
    const char type = binding.type;
    if (type == D_QAP_NO_VB) break;
    // The labor reads an identifier's first 128 characters, and echoes a refused one so.
    binding.oid[kMaxOidText] = '\0';
    const char* oid = binding.oid;
    const std::string& text = binding.value;
    if (g_nPrint == 1) {
      std::fprintf(stderr, "[%s] oid check [%d] : oid[%s], type[%d], value[%s], flag[%d]\n", fGetCode(), i, oid,
                   TypeCode(type), text.c_str(), set->marks);
    }
    const char* failure = nullptr;  // set when this binding fails the SET
    if (i == pos) {
      const char* dot = std::strrchr(oid, '.');
      set->index = dot != nullptr ? std::atoi(dot + 1) : 0;
      if (set->index < 1) {
        FM_LOGE("%s labor SET failed : index[%d], get oid index failed(%s)", fGetCode(), i, oid);
        failure = oid;
      }
    }
    const SetItem* item = nullptr;
    if (failure == nullptr) {
      for (const SetItem& s : kItems) {
        if (std::strncmp(oid, s.column, 8) == 0) {
          item = &s;
          break;
        }
      }
      // Another labor's or another row's bindings follow; as the first binding, nothing was
      // asked of this labor.
      if (item == nullptr && read > 0) break;
    }
    if (failure == nullptr && item == nullptr) {
      failure = oid;
    } else if (failure == nullptr) {
      char expected[64];
      std::snprintf(expected, sizeof(expected), "%s.%d", item->column, set->index);
      if (std::strcmp(oid, expected) != 0) {
        FM_LOGE(item->indexText, fGetCode(), i, oid, expected);
        failure = oid;
      } else if (type != item->type && type != D_VB_NULL) {
        FM_LOGE(item->typeText, fGetCode(), i, TypeCode(item->type), TypeCode(type));
        failure = oid;
      } else if (type == D_VB_NULL && item->mark == 1) {
        set->action = kDelete;
        set->marks |= 1;
        reply->set_vb(oid, D_VB_NULL, "");
        break;  // a delete is not counted
      } else if ((item->mark == 2 || item->mark == 8) && type != D_VB_NULL && text.size() > kMaxName) {
        FM_LOGE("file name size overflow");
        failure = oid;
      }
    }
    if (failure != nullptr) {
      *count = read;
      reply->set_vb(oid, type, text.c_str());
      FM_LOGE("%s labor SET failed : unknown action type[%d]", fGetCode(), 0);
      set->action = kNone;
      return 0;
    }
    set->marks |= item->mark;
    set->action = kAdd;
    if (type != D_VB_NULL) {
      reply->set_vb(oid, type, text.c_str());
      if (item->mark == 2) set->fileName = text;
      if (item->mark == 4) set->createType = std::atoi(text.c_str());
      if (item->mark == 8) set->backupPath = text;
    }
    ++read;
  }
  *count = read;
  return 1;
}

int CFileMonitorLabor::fSetDelete(const SetRequest& set) {
  if (m_pclFileMonitor->fGetNode(set.index) == nullptr) {
    FM_LOGE("%s labor SET failed : delete oid[4.18.1.1.%d] not found", fGetCode(), set.index);
    return 0;
  }
  char oid[64];
  for (int item = 1; item <= 18; ++item) {
    std::snprintf(oid, sizeof(oid), "4.18.1.%d.%d", item, set.index);
    m_pclVBList->fDeleteNode(oid);
  }
  m_pclFileMonitor->fDelFile(set.index);
  --m_nRegFMCount;
  FM_LOGN("FM-UnREG(cnt:%d, index:%d)", m_nRegFMCount, set.index);
  return 1;
}

int CFileMonitorLabor::fSetUpdate(_ST_FILEMON_INFO* row, const SetRequest& set) {
  const int n = set.index;
  if ((set.marks & 8) != 0 && !set.backupPath.empty()) {
    // A row registered without a directory has no binding: the table keeps none.
    char oid[64];
    std::snprintf(oid, sizeof(oid), "4.18.1.4.%d", n);
    if (m_pclVBList->fSearchOIDPosition(oid, nullptr) >= 0) fPutText(4, n, set.backupPath.c_str(), 1);
    std::snprintf(row->m_strBackupPath, sizeof(row->m_strBackupPath), "%s", set.backupPath.c_str());
  }
  if ((set.marks & 4) != 0 && (set.createType == 0 || set.createType == 1)) {
    const char create = static_cast<char>(set.createType);
    fPutItem(3, n, D_VB_BOOLEAN, &create, 1, 1);
    row->m_chType = create;
  }
  if ((set.marks & 2) != 0) {
    fPutText(2, n, set.fileName.c_str(), 1);
    std::snprintf(row->m_strFileName, sizeof(row->m_strFileName), "%s", set.fileName.c_str());
    row->m_strRealFileName[0] = '\0';
    fgFileMonClearAttributes(row);
    for (int item = 5; item <= 17; ++item) fPutEmpty(item, n);
  }
  return 1;
}

int CFileMonitorLabor::fSetAdd(int pos, int count, const SetRequest& set) {
  if (set.marks != 7 && set.marks != 15) {
    FM_LOGE("%s labor SET failed : index[%d], set item count is not equal[flag:%d]", fGetCode(), pos + count,
            set.marks);
    return 0;
  }
  const int n = set.index;
  const char create = static_cast<char>(set.createType);
  if (m_pclFileMonitor->fAddFile(n, set.fileName.c_str(), set.backupPath.c_str(), create) != 1) {
    FM_LOGE("%s labor SET failed : index[%d], %s", fGetCode(), n, m_pclFileMonitor->fGetErrorMsg());
    return 0;
  }
  fPutNumber(1, n, D_VB_UNSIGNED32, static_cast<unsigned int>(n), 1);
  fPutText(2, n, set.fileName.c_str(), 1);
  if (set.createType == 0 || set.createType == 1) {
    fPutItem(3, n, D_VB_BOOLEAN, &create, 1, 1);
  } else {
    fPutEmpty(3, n, 0);
  }
  if (!set.backupPath.empty()) fPutText(4, n, set.backupPath.c_str(), 1);
  for (int item = 5; item <= 17; ++item) fPutEmpty(item, n);
  fPutNumber(18, n, D_VB_UNSIGNED32, 2, 3);
  m_pclVBList->fQSort();
  ++m_nRegFMCount;
  FM_LOGN("FM-REG(cnt:%d, index:%d)", m_nRegFMCount, n);
  return 1;
}

int CFileMonitorLabor::fSetOID(CQapData* request, int pos, int* count, CQapData* reply) {
  if (request == nullptr || count == nullptr || reply == nullptr) {
    FM_LOGE("%s labor SET failed : arg error(recv qapdata : %p, count buffer : %p, send qapdata : %p)", fGetCode(),
            static_cast<void*>(request), static_cast<void*>(count), static_cast<void*>(reply));
    return -1;
  }
  if (request->getPduType() == 7) return -1;
  FM_LOGN("SET event received");
  SetRequest set;
  if (fSetRead(request, pos, count, reply, &set) != 1) return 0;
  if (set.action == kNone) {
    FM_LOGE("%s labor SET failed : unknown action type[%d]", fGetCode(), 0);
    return 0;
  }
  if (set.action == kDelete) return fSetDelete(set);
  _ST_FILEMON_INFO* row = m_pclFileMonitor->fGetNode(set.index);
  if (row != nullptr) return fSetUpdate(row, set);
  return fSetAdd(pos, *count, set);
}
