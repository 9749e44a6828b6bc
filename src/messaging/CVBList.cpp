// A labor's binding table: contiguous records, hash index on the identifier, one lock.
#include "messaging/CVBList.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/NStringLib.h"
#include "messaging/QapTypes.h"

namespace {

constexpr int kInlineSize = static_cast<int>(sizeof(ST_VB_LNKLST_::m_strValue));
constexpr size_t kMaxOidLength = sizeof(ST_VB_LNKLST_::m_strOID) - 1;

uint32_t HashOid(const char* oid, size_t len) {
  uint64_t h = 1469598103934665603ULL;  // FNV-1a, folded to 32 bits
  for (size_t i = 0; i < len; ++i) {
    h ^= static_cast<unsigned char>(oid[i]);
    h *= 1099511628211ULL;
  }
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// Smallest power of two that holds twice the capacity plus one empty slot.
int IndexSlotsFor(int capacity) {
  int slots = 64;
  while (slots <= 2 * capacity) slots *= 2;
  return slots;
}

bool OidEquals(const ST_VB_LNKLST_& rec, const char* oid, size_t len) {
  return memcmp(rec.m_strOID, oid, len) == 0 && rec.m_strOID[len] == '\0';
}

}  // namespace

int fVBComp(const void* a, const void* b) {
  const ST_VB_LNKLST_* x = static_cast<const ST_VB_LNKLST_*>(a);
  const ST_VB_LNKLST_* y = static_cast<const ST_VB_LNKLST_*>(b);
  for (int i = 0; i < 4; ++i) {
    if (x->m_vnOID[i] < y->m_vnOID[i]) return -1;
    if (x->m_vnOID[i] > y->m_vnOID[i]) return 1;
  }
  int c = NOidCmp(x->m_strOID, y->m_strOID);
  if (c == 0) c = strncmp(x->m_strOID, y->m_strOID, sizeof(x->m_strOID));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

CVBList::CVBList() {
  m_pstData = static_cast<ST_VB_LNKLST_*>(calloc(static_cast<size_t>(m_nNodeSize), sizeof(ST_VB_LNKLST_)));
  fIndexResize(IndexSlotsFor(m_nNodeSize));
}

CVBList::~CVBList() {
  fFreeValues();
  free(m_pstData);
  free(m_pstIndex);
}

int CVBList::fSetError(int code, const char* fmt, ...) {
  m_nErrorCode = code;
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(m_strErrorMsg, sizeof(m_strErrorMsg), fmt, ap);
  va_end(ap);
  return -1;
}

int CVBList::fSetSysError(int e) {
  char err[128];
  return fSetError(e, "[%d] %s", e, strerror_r(e, err, sizeof(err)));
}

int CVBList::fCheckLength(int length) {
  if (length < 0 || length > D_VB_MAX_VALUE_LENGTH) {
    return fSetError(-1, "[-1] Value length %d out of range", length);
  }
  return 0;
}

void CVBList::fFreeValue(ST_VB_LNKLST_* rec) {
  free(rec->m_pvdValue);
  rec->m_pvdValue = nullptr;
}

// Fills dst's value from src for the given length (dst holds no heap value on entry).
// A long length without a source value leaves dst without value and with length 0, so no
// reader ever takes a length for bytes that are not there. -1 when memory can't be had.
int CVBList::fCopyValue(ST_VB_LNKLST_* dst, const ST_VB_LNKLST_* src, int length) {
  if (length < kInlineSize) {
    memmove(dst->m_strValue, src->m_strValue, sizeof(dst->m_strValue));
    dst->m_strValue[kInlineSize - 1] = '\0';
    dst->m_nLength = length;
    return 0;
  }
  memset(dst->m_strValue, 0, sizeof(dst->m_strValue));
  if (src->m_pvdValue == nullptr) {
    dst->m_nLength = 0;
    return 0;
  }
  char* copy = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
  if (copy == nullptr) return -1;
  memcpy(copy, src->m_pvdValue, static_cast<size_t>(length));
  copy[length] = '\0';
  dst->m_pvdValue = copy;
  dst->m_nLength = length;
  return 0;
}

// Moves the index to a table of the given number of slots, rehoming every entry by its kept
// hash (no record is read).
int CVBList::fIndexResize(int slots) {
  IndexSlot* index = static_cast<IndexSlot*>(malloc(static_cast<size_t>(slots) * sizeof(IndexSlot)));
  if (index == nullptr) {
    return fSetSysError(errno);
  }
  for (int i = 0; i < slots; ++i) index[i].pos = -1;
  IndexSlot* old = m_pstIndex;
  int oldSlots = m_nIndexSlots;
  m_pstIndex = index;
  m_nIndexSlots = slots;
  for (int i = 0; i < oldSlots; ++i) {
    if (old[i].pos >= 0) fIndexInsert(old[i].pos, old[i].hash);
  }
  free(old);
  return 0;
}

void CVBList::fIndexInsert(int pos, uint32_t hash) {
  size_t mask = static_cast<size_t>(m_nIndexSlots) - 1;
  size_t h = hash & mask;
  while (m_pstIndex[h].pos >= 0) h = (h + 1) & mask;
  m_pstIndex[h] = IndexSlot{pos, hash};
}

// Takes the entry of the record at pos out (shifting back the entries probed past it) and
// lowers the positions above pos by one, as the records after it move forward.
void CVBList::fIndexRemove(int pos, uint32_t hash) {
  size_t mask = static_cast<size_t>(m_nIndexSlots) - 1;
  size_t hole = hash & mask;
  while (m_pstIndex[hole].pos != pos) hole = (hole + 1) & mask;
  for (size_t j = (hole + 1) & mask; m_pstIndex[j].pos >= 0; j = (j + 1) & mask) {
    size_t home = m_pstIndex[j].hash & mask;
    // The entry at j may fill the hole when its home is not cyclically within (hole, j].
    bool between = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
    if (!between) {
      m_pstIndex[hole] = m_pstIndex[j];
      hole = j;
    }
  }
  m_pstIndex[hole].pos = -1;
  for (int i = 0; i < m_nIndexSlots; ++i) {
    if (m_pstIndex[i].pos > pos) --m_pstIndex[i].pos;
  }
}

int CVBList::fFindIndex(const char* oid, size_t len, uint32_t* hash) const {
  uint32_t h32 = HashOid(oid, len);
  if (hash != nullptr) *hash = h32;
  if (m_pstIndex == nullptr || len > kMaxOidLength) return -1;
  size_t mask = static_cast<size_t>(m_nIndexSlots) - 1;
  for (size_t h = h32 & mask;; h = (h + 1) & mask) {
    const IndexSlot& slot = m_pstIndex[h];
    if (slot.pos < 0) return -1;
    if (slot.hash == h32 && OidEquals(m_pstData[slot.pos], oid, len)) return slot.pos;
  }
}

// Raises the capacity by the growth step (half the capacity once that is larger), keeping
// the records and clearing the new slots; the index follows the capacity.
int CVBList::fGrow() {
  int step = std::max(m_nIncSize, m_nNodeSize / 2);
  if (m_nNodeSize > INT_MAX / 4 - step) return fSetError(-1, "[-1] Table is full (%d records)", m_nNodeCnt);
  int size = m_nNodeSize + step;
  // The index first: it must never be smaller than the capacity asks for.
  if (fIndexResize(IndexSlotsFor(size)) < 0) return -1;
  void* data = realloc(m_pstData, static_cast<size_t>(size) * sizeof(ST_VB_LNKLST_));
  if (data == nullptr) return fSetSysError(errno);
  m_pstData = static_cast<ST_VB_LNKLST_*>(data);
  memset(m_pstData + m_nNodeSize, 0, static_cast<size_t>(step) * sizeof(ST_VB_LNKLST_));
  m_nNodeSize = size;
  return 0;
}

void CVBList::fFreeValues() {
  for (int i = 0; i < m_nNodeCnt; ++i) fFreeValue(&m_pstData[i]);
}

int CVBList::fFreeAll() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  fFreeValues();
  if (m_pstData != nullptr) memset(m_pstData, 0, static_cast<size_t>(m_nNodeCnt) * sizeof(ST_VB_LNKLST_));
  for (int i = 0; i < m_nIndexSlots; ++i) m_pstIndex[i].pos = -1;
  m_nNodeCnt = 0;
  m_nCurIndex = -1;
  m_bAscending = true;
  return 1;
}

int CVBList::fAddNode(const ST_VB_LNKLST_* rec) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (rec == nullptr) return fSetError(-1, "[-1] Add node is NULL");
  size_t len = strnlen(rec->m_strOID, kMaxOidLength);
  uint32_t hash = 0;
  if (fFindIndex(rec->m_strOID, len, &hash) >= 0) return 0;
  if (fCheckLength(rec->m_nLength) < 0) return -1;
  if ((m_pstData == nullptr || m_pstIndex == nullptr || m_nNodeCnt + 1 >= m_nNodeSize) && fGrow() < 0) return -1;

  ST_VB_LNKLST_* slot = &m_pstData[m_nNodeCnt];
  memcpy(slot->m_strOID, rec->m_strOID, len);
  slot->m_strOID[len] = '\0';
  slot->m_nGtrFlag = rec->m_nGtrFlag;
  slot->m_chValueType = rec->m_chValueType;
  memcpy(slot->m_vnOID, rec->m_vnOID, sizeof(slot->m_vnOID));
  if (fCopyValue(slot, rec, rec->m_nLength) < 0) {
    int e = errno;
    memset(slot, 0, sizeof(*slot));
    return fSetSysError(e);
  }
  fIndexInsert(m_nNodeCnt, hash);
  if (m_nNodeCnt > 0 && m_bAscending) m_bAscending = NOidCmp(m_pstData[m_nNodeCnt - 1].m_strOID, slot->m_strOID) < 0;
  ++m_nNodeCnt;
  return 1;
}

int CVBList::fUpdateNode(const ST_VB_LNKLST_* rec) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (rec == nullptr) return fSetError(-1, "[-1] Add node is NULL");
  int pos = fFindIndex(rec->m_strOID, strnlen(rec->m_strOID, kMaxOidLength), nullptr);
  if (pos < 0) return -2;
  if (fCheckLength(rec->m_nLength) < 0) return -1;
  ST_VB_LNKLST_* node = &m_pstData[pos];
  // The caller may pass the stored record itself, or a copy still pointing at its value.
  ST_VB_LNKLST_ src;
  memcpy(&src, rec, sizeof(src));
  int length = src.m_nLength;

  if (length >= kInlineSize && src.m_pvdValue != nullptr) {
    if (node->m_pvdValue != nullptr && length == node->m_nLength) {
      // Same size: the buffer is reused (nothing to copy when it is the source itself).
      if (src.m_pvdValue != node->m_pvdValue) memmove(node->m_pvdValue, src.m_pvdValue, static_cast<size_t>(length));
    } else {
      char* copy = static_cast<char*>(calloc(static_cast<size_t>(length) + 1, 1));
      if (copy == nullptr) {
        return fSetSysError(errno);
      }
      // A buffer shared with the stored value holds only the stored length's bytes.
      int avail = src.m_pvdValue == node->m_pvdValue ? std::min(length, node->m_nLength) : length;
      memcpy(copy, src.m_pvdValue, static_cast<size_t>(avail));
      fFreeValue(node);
      node->m_pvdValue = copy;
    }
    memset(node->m_strValue, 0, sizeof(node->m_strValue));
    node->m_nLength = length;
  } else {
    fFreeValue(node);
    fCopyValue(node, &src, length);  // inline or none: allocates nothing
  }
  node->m_nGtrFlag = src.m_nGtrFlag;
  node->m_chValueType = src.m_chValueType;
  return 1;
}

int CVBList::fUpdateAt(int pos, const char* oid, char type, int length, const void* value, int gtrFlag) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return fUpdateAtHeld(pos, oid, type, length, value, gtrFlag);
}

int CVBList::fUpdateAtHeld(int pos, const char* oid, char type, int length, const void* value, int gtrFlag) {
  if (oid == nullptr || pos < 0 || pos >= m_nNodeCnt || strcmp(m_pstData[pos].m_strOID, oid) != 0) return -2;
  if (length < 0 || length >= kInlineSize || (length > 0 && value == nullptr)) return -1;
  ST_VB_LNKLST_* node = &m_pstData[pos];
  if (node->m_pvdValue != nullptr) fFreeValue(node);
  if (length == 4) {
    memcpy(node->m_strValue, value, 4);  // the common case: a float or a 32-bit number
  } else if (length > 0) {
    memmove(node->m_strValue, value, static_cast<size_t>(length));
  }
  // The bytes past the value stay zero, as the other writers leave them.
  if (node->m_nLength > length) {
    memset(node->m_strValue + length, 0, static_cast<size_t>(std::min(node->m_nLength, kInlineSize) - length));
  }
  node->m_nLength = length;
  node->m_nGtrFlag = gtrFlag;
  node->m_chValueType = type;
  return 1;
}

int CVBList::fDeleteNode(const char* oid) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (oid == nullptr) return 0;
  uint32_t hash = 0;
  int pos = fFindIndex(oid, strlen(oid), &hash);
  if (pos < 0) return 0;
  fIndexRemove(pos, hash);
  fFreeValue(&m_pstData[pos]);
  memmove(&m_pstData[pos], &m_pstData[pos + 1], static_cast<size_t>(m_nNodeCnt - pos - 1) * sizeof(ST_VB_LNKLST_));
  --m_nNodeCnt;
  memset(&m_pstData[m_nNodeCnt], 0, sizeof(ST_VB_LNKLST_));
  if (m_nCurIndex >= m_nNodeCnt) m_nCurIndex = m_nNodeCnt - 1;
  return pos;
}

int CVBList::fSearchOIDPosition(const char* oid, ST_VB_LNKLST_** rec) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  int pos = oid == nullptr ? -1 : fFindIndex(oid, strlen(oid), nullptr);
  if (rec != nullptr) *rec = pos >= 0 ? &m_pstData[pos] : nullptr;
  return pos;
}

ST_VB_LNKLST_* CVBList::fGetNode(const char* oid) {
  ST_VB_LNKLST_* rec = nullptr;
  fSearchOIDPosition(oid, &rec);
  return rec;
}

ST_VB_LNKLST_* CVBList::fGetHeadNode() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_nNodeCnt > 0 ? &m_pstData[0] : nullptr;
}

ST_VB_LNKLST_* CVBList::fGetNextNode(const char* oid) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (oid == nullptr) return nullptr;
  if (!m_bAscending) {
    for (int i = 0; i < m_nNodeCnt; ++i) {
      if (NOidCmp(m_pstData[i].m_strOID, oid) > 0) return &m_pstData[i];
    }
    return nullptr;
  }
  // Ascending: the record after oid's own, when the table holds it (a walk asks so) ...
  const int pos = fFindIndex(oid, strlen(oid), nullptr);
  if (pos >= 0) return pos + 1 < m_nNodeCnt ? &m_pstData[pos + 1] : nullptr;
  // ... else "greater than oid" holds from some position on: find the first.
  const int lo = fFirstAbove(oid, 0);
  return lo < m_nNodeCnt ? &m_pstData[lo] : nullptr;
}

int CVBList::fFirstAbove(const char* oid, int lo) const {
  int hi = m_nNodeCnt;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (NOidCmp(m_pstData[mid].m_strOID, oid) > 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

int CVBList::fChildRange(const char* oid, int* first, int* last) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  *first = 0;
  *last = m_nNodeCnt;
  const size_t len = oid != nullptr ? strlen(oid) : 0;
  if (!m_bAscending || oid == nullptr || (len > 0 && oid[len - 1] == '.')) return 0;
  // A text child's arcs are oid's arcs and more: it sorts after oid, and the records whose
  // arcs go on from oid's stand together from the first record greater than oid.
  const int lo = fFirstAbove(oid, 0);
  int hi = m_nNodeCnt;
  for (int from = lo; from < hi;) {
    const int mid = from + (hi - from) / 2;
    if (NOidBelow(oid, m_pstData[mid].m_strOID)) {
      from = mid + 1;
    } else {
      hi = mid;
    }
  }
  *first = lo;
  *last = hi;
  return 1;
}

int CVBList::fMoveFirst() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_nCurIndex = -1;
  return m_nNodeCnt > 0 ? 1 : 0;
}

ST_VB_LNKLST_* CVBList::fMoveNext() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_nCurIndex < INT_MAX) ++m_nCurIndex;
  return m_nCurIndex < m_nNodeCnt ? &m_pstData[m_nCurIndex] : nullptr;
}

int CVBList::fMoveTo(int pos) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (pos < 0) pos = 0;
  if (pos > m_nNodeCnt) pos = m_nNodeCnt;
  m_nCurIndex = pos - 1;
  return pos < m_nNodeCnt ? 1 : 0;
}

int CVBList::fQSort() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_nCurIndex = -1;
  int n = m_nNodeCnt;
  if (n < 2) return 1;
  // Sort positions, not the 296-byte records, then move each record once along the cycles.
  int* order = static_cast<int*>(malloc(2 * static_cast<size_t>(n) * sizeof(int)));
  if (order == nullptr) {
    return fSetSysError(errno);
  }
  int* newPos = order + n;
  for (int i = 0; i < n; ++i) order[i] = i;
  const ST_VB_LNKLST_* data = m_pstData;
  std::sort(order, order + n, [data](int a, int b) { return fVBComp(&data[a], &data[b]) < 0; });
  for (int i = 0; i < n; ++i) newPos[order[i]] = i;

  for (int i = 0; i < n; ++i) {
    if (order[i] == i) continue;
    ST_VB_LNKLST_ held = m_pstData[i];
    int j = i;
    for (;;) {
      int from = order[j];
      order[j] = j;
      if (from == i) {
        m_pstData[j] = held;
        break;
      }
      m_pstData[j] = m_pstData[from];
      j = from;
    }
  }
  for (int s = 0; s < m_nIndexSlots; ++s) {
    if (m_pstIndex[s].pos >= 0) m_pstIndex[s].pos = newPos[m_pstIndex[s].pos];
  }
  free(order);
  m_bAscending = true;
  for (int i = 1; i < n && m_bAscending; ++i) m_bAscending = NOidCmp(m_pstData[i - 1].m_strOID, m_pstData[i].m_strOID) < 0;
  return 1;
}

int CVBList::fTavInit() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  for (int i = 0; i < m_nNodeCnt; ++i) {
    if (m_pstData[i].m_nGtrFlag & 2) m_pstData[i].m_nGtrFlag = 2;
  }
  return 1;
}

int CVBList::fGetVALUEtoOID(const char* text, ST_VB_LNKLST_** rec) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (rec != nullptr) *rec = nullptr;
  if (text == nullptr) return 0;
  for (int i = 0; i < m_nNodeCnt; ++i) {
    ST_VB_LNKLST_* r = &m_pstData[i];
    if (r->m_chValueType != D_VB_OCTETSTRING || r->m_nGtrFlag != 1) continue;
    const char* value = r->m_nLength < kInlineSize ? r->m_strValue : static_cast<const char*>(r->m_pvdValue);
    if (value != nullptr && strcmp(value, text) == 0) {
      if (rec != nullptr) *rec = r;
      return 1;
    }
  }
  return 0;
}

int CVBList::fGetNodeCnt() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_nNodeCnt;
}

int CVBList::fGetNodeSize() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_nNodeSize;
}

int CVBList::fGetErrorCode() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_nErrorCode;
}
