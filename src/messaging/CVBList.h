// A labor's binding table: one record per object identifier the labor answers for, kept
// contiguous in gather order (or in identifier order after fQSort), with a hash index on the
// identifier text and a lock shared between the labor's threads and the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

// One binding as a labor stores it. Plain data: the table copies records in and out whole.
struct ST_VB_LNKLST_ {
  char m_strOID[128];   // identifier text, zero-terminated (at most 127 characters)
  char m_chValueType;   // value type code (D_VB_*)
  int m_nLength;        // value length in bytes
  int m_nGtrFlag;       // gather flag: 1 fixed value, 3 gathered this round, 2 not gathered, 0 none
  int m_vnOID[4];       // numeric sort key: four arcs of the identifier, -1 where there is none
  void* m_pvdValue;     // the value when it is 128 bytes or longer (length + 1 bytes, ends in 0)
  char m_strValue[128]; // the value when it is shorter than 128 bytes
};

// Longest value the table stores; longer ones (and negative lengths) are refused.
constexpr int D_VB_MAX_VALUE_LENGTH = 20 * 1024 * 1024;

// Record order used by fQSort: the four key arcs as signed numbers, then the identifiers in
// numeric arc order (NOidCmp), then byte order, so two distinct records never compare equal.
// Returns -1, 1 or 0.
int fVBComp(const void* a, const void* b);

// The table owns its record array, the heap values of long records and its hash index.
//
// Threads: every operation takes the table's lock, so a labor thread adding, updating or
// deleting never races the structure itself. A record pointer handed out (fGetNode,
// fSearchOIDPosition, fGetHeadNode, fMoveNext, fGetVALUEtoOID) points into the table and is
// only safe to read while the reader holds a CVBList::Guard taken before the lookup: a writer
// on another thread then waits, so no value is freed or half written under the reader.
// Hold one guard across a lookup and the use of its record, or across a whole walk
// (fMoveFirst, then fMoveNext until none), since the cursor is shared too. The lock is
// recursive: the thread holding a guard may also change the table.
class CVBList {
 public:
  // Holds the table's lock for its lifetime.
  class Guard {
   public:
    explicit Guard(const CVBList& list) : m_list(&list), m_lock(list.m_mutex) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    // 1 when this guard holds the lock of list.
    bool fHolds(const CVBList& list) const { return m_list == &list && m_lock.owns_lock(); }

   private:
    const CVBList* m_list;
    std::unique_lock<std::recursive_mutex> m_lock;
  };

  CVBList();
  ~CVBList();
  CVBList(const CVBList&) = delete;
  CVBList& operator=(const CVBList&) = delete;

  // Frees every heap value and empties the table; the capacity stays. Returns 1.
  int fFreeAll();
  int fClearLinkedList() { return fFreeAll(); }

  // Appends a copy of rec. 1 added; 0 when the identifier is already held (nothing changes);
  // -1 for an absent rec, a value length below 0 or above D_VB_MAX_VALUE_LENGTH, or no memory,
  // with the error code and text set.
  int fAddNode(const ST_VB_LNKLST_* rec);
  // Replaces type, gather flag, length and value of the record with rec's identifier; the
  // identifier and sort key stay. 1 done; -2 no such record; -1 for an absent rec ("[-1] Add
  // node is NULL"), a refused length or no memory.
  int fUpdateNode(const ST_VB_LNKLST_* rec);
  // The same for a short value (length 0 to 127) at a position the caller found before
  // (fSearchOIDPosition), without a search: 1 done; -2 when that position no longer holds oid
  // (the table changed since: look it up again); -1 for a refused length or a missing value.
  int fUpdateAt(int pos, const char* oid, char type, int length, const void* value, int gtrFlag);
  // The same under a guard the caller holds on this table (a writer updating many items in a
  // row takes the lock once); a guard of another table, or none, takes the lock as above.
  int fUpdateAt(const Guard& held, int pos, const char* oid, char type, int length, const void* value, int gtrFlag) {
    if (!held.fHolds(*this)) return fUpdateAt(pos, oid, type, length, value, gtrFlag);
    return fUpdateAtHeld(pos, oid, type, length, value, gtrFlag);
  }
  // Removes the record with that identifier and returns its position; 0 when there is none.
  int fDeleteNode(const char* oid);

  // Position of the record with exactly that identifier (the record through *rec when rec is
  // given), or -1.
  int fSearchOIDPosition(const char* oid, ST_VB_LNKLST_** rec);
  // The record with that identifier, or null.
  ST_VB_LNKLST_* fGetNode(const char* oid);
  // The first record, or null; the cursor does not move.
  ST_VB_LNKLST_* fGetHeadNode();
  // The first record in table order whose identifier is greater than oid (NOidCmp), or null;
  // the cursor does not move. A table whose identifiers stand in strictly ascending order
  // (as fQSort leaves well-formed ones, or as gathered in order) is searched by halving, any
  // other table record by record: the answer is the same.
  ST_VB_LNKLST_* fGetNextNode(const char* oid);
  // Where the records whose identifiers begin with oid's text and a dot stand. 1 when the
  // table is in strictly ascending order: [*first, *last) then holds every such record, found
  // by halving; records of the range may still differ from oid by text (an arc written "02"
  // reads as 2), so the caller tests each one. 0 when the table is in no such order, or oid
  // is null or ends in a dot (a run of dots reads as one cut, so "1.2." + ".3" does not lie
  // below "1.2."): [*first, *last) is then the whole table. Positions hold while the caller
  // keeps a Guard taken before the call.
  int fChildRange(const char* oid, int* first, int* last);
  // Cursor before the first record: 1, or 0 for an empty table.
  int fMoveFirst();
  // Advances the cursor and returns the record there, or null past the last record.
  ST_VB_LNKLST_* fMoveNext();
  // Cursor before position pos (below 0 counts as 0), so that fMoveNext returns the record
  // at pos: 1, or 0 when no record stands there (fMoveNext then returns null).
  int fMoveTo(int pos);

  // Sorts by fVBComp and sets the cursor before the first record. Returns 1 (-1 when the
  // scratch memory can't be had; the table is then unchanged).
  int fQSort();
  // Marks the performance records stale: every flag with the bit of value 2 becomes 2.
  // Returns 1.
  int fTavInit();
  // First record in table order that is an OCTET_STRING with gather flag exactly 1 and whose
  // value text equals text: 1 with the record in *rec, or 0 with null.
  int fGetVALUEtoOID(const char* text, ST_VB_LNKLST_** rec);

  int fGetNodeCnt() const;
  int fGetNodeSize() const;
  int fGetErrorCode() const;
  const char* fGetErrorMsg() const { return m_strErrorMsg; }

 private:
  // Sets the error code and text; returns -1.
  int fSetError(int code, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  // Code e and "[e] <system text>"; returns -1.
  int fSetSysError(int e);
  int fCheckLength(int length);
  // fUpdateAt's work, with the lock held.
  int fUpdateAtHeld(int pos, const char* oid, char type, int length, const void* value, int gtrFlag);
  int fGrow();
  // First position at or after lo whose identifier is greater than oid (NOidCmp), or the
  // record count; for a table in ascending order only.
  int fFirstAbove(const char* oid, int lo) const;
  int fFindIndex(const char* oid, size_t len, uint32_t* hash) const;
  void fIndexInsert(int pos, uint32_t hash);
  void fIndexRemove(int pos, uint32_t hash);
  int fIndexResize(int slots);
  void fFreeValues();
  static void fFreeValue(ST_VB_LNKLST_* rec);
  static int fCopyValue(ST_VB_LNKLST_* dst, const ST_VB_LNKLST_* src, int length);

  int m_nErrorCode = 0;
  char m_strErrorMsg[256] = {};
  ST_VB_LNKLST_* m_pstData = nullptr;  // m_nNodeSize records, those past m_nNodeCnt cleared
  int m_nNodeCnt = 0;
  int m_nNodeSize = 20;
  int m_nIncSize = 500;  // smallest growth step; larger tables grow by half their size
  int m_nCurIndex = -1;
  // True while every record's identifier is greater (NOidCmp) than the one before it.
  bool m_bAscending = true;

  // Open-addressed index of record positions by identifier text (linear probing), each slot
  // with the identifier's hash so that probing and resizing need not touch the records;
  // m_nIndexSlots is a power of two kept above twice the capacity.
  struct IndexSlot {
    int pos;        // record position, -1 for an empty slot
    uint32_t hash;  // hash of the record's identifier
  };
  IndexSlot* m_pstIndex = nullptr;
  int m_nIndexSlots = 0;

  mutable std::recursive_mutex m_mutex;
};
