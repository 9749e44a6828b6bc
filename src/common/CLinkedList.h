// The one doubly linked list every table of the agents is kept in: head, end and cursor, an
// order type that places new nodes, a duplicate rule, a recorded maximum count and the error of
// the last failure. A named list (CObjectList, CModuleAgentList, the labors' record lists) is
// this template on its own record and key; a derived class adds only its constructors'
// defaults and the operations of its own.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

// Order types of a list.
enum {
  D_LIST_APPEND = 1,      // after the end
  D_LIST_PREPEND = 2,     // before the head
  D_LIST_ASCENDING = 3,   // ascending by key, after the nodes with an equal key
  D_LIST_DESCENDING = 4,  // descending by key, after the nodes with an equal key
};

// Key rule on a numeric or char field of the record: compared as the field's declared type
// (a plain char field is compared as a signed byte).
template <class Rec, class K, K Rec::*Field>
struct TFieldKey {
  using Key = K;
  static constexpr bool kOrdered = true;
  static Key key(const Rec& r) { return r.*Field; }
  static int compare(Key a, Key b) {
    if constexpr (std::is_same<K, char>::value) {
      signed char x = static_cast<signed char>(a), y = static_cast<signed char>(b);
      return x < y ? -1 : (x > y ? 1 : 0);
    } else {
      return a < b ? -1 : (a > b ? 1 : 0);
    }
  }
};

// Key rule on a text field of the record (a char array): compared byte by byte as strcmp does.
// With Ordered false the list handles only append and prepend and appends for orders 3 and 4.
template <class Rec, size_t N, char (Rec::*Field)[N], bool Ordered = true>
struct TTextKey {
  using Key = const char*;
  static constexpr bool kOrdered = Ordered;
  static Key key(const Rec& r) { return r.*Field; }
  static int compare(Key a, Key b) { return std::strcmp(a, b); }
};

// Rec: a plain record whose last two fields are the links m_pstNext and m_pstPrev.
// KeyRule: TFieldKey or TTextKey (or any type with Key, kOrdered, key() and compare()).
// Count: the type of the counts (long for most lists, int for a few).
//
// The list owns its nodes: every insertion copies the caller's record into a fresh zeroed node,
// and nodes are freed by fDeleteNode, fFreeAll and the destructor. Payload pointers inside a
// record are never freed. No locking: one list is used by one thread at a time, and the cursor
// is shared state (a lookup that walks with it disturbs a walk in progress).
template <class Rec, class KeyRule, class Count = long>
class CLinkedList {
 public:
  using Key = typename KeyRule::Key;

  CLinkedList(const CLinkedList&) = delete;
  CLinkedList& operator=(const CLinkedList&) = delete;
  ~CLinkedList() { fFreeAll(); }

  // Inserts a copy of the record where the order type places it. 1 inserted; 0 refused as a
  // duplicate (nothing changes, the error stays as it was); -1 for a null record or exhausted
  // memory (code and text set, the list unchanged).
  int fAddNode(const Rec* node) {
    if (node == nullptr) {
      fSetError(-1, "[-1] Add node is NULL");
      return -1;
    }
    Rec* position = nullptr;
    if (fSearchInsertPosition(node, &position) == 0) return 0;
    return fInsertAt(node, position);
  }

  // Removes every node with the key. A cursor on a removed head moves to its successor; on any
  // other removed node to that node's predecessor. 1 when one or more were removed, else 0.
  int fDeleteNode(Key key) {
    return fDeleteMatching([key](const Rec& r) { return KeyRule::compare(KeyRule::key(r), key) == 0; },
                           [](Rec&) {});
  }

  // Frees every node; head, end, cursor and count are cleared. Returns the number freed.
  Count fFreeAll() {
    Count freed = 0;
    Rec* node = m_pstHead;
    while (node != nullptr) {
      Rec* next = node->m_pstNext;
      delete node;
      ++freed;
      node = next;
    }
    m_pstHead = m_pstEnd = m_pstCurPosition = nullptr;
    m_lNodeCnt = 0;
    return freed;
  }

  // The first node from the head with the key, or null.
  Rec* fGetNode(Key key) const {
    for (Rec* node = m_pstHead; node != nullptr; node = node->m_pstNext) {
      if (KeyRule::compare(KeyRule::key(*node), key) == 0) return node;
    }
    return nullptr;
  }
  // The node at the cursor.
  Rec* fGetNode() const { return m_pstCurPosition; }
  Rec* fGetHeadNode() const { return m_pstHead; }
  Rec* fGetEndNode() const { return m_pstEnd; }

  // Cursor to the head or the end: 1 when that node exists, else 0.
  int fMoveFirst() {
    m_pstCurPosition = m_pstHead;
    return m_pstCurPosition != nullptr ? 1 : 0;
  }
  int fMoveLast() {
    m_pstCurPosition = m_pstEnd;
    return m_pstCurPosition != nullptr ? 1 : 0;
  }
  // The node at the cursor, the cursor moving on to its successor (predecessor); null with the
  // cursor unchanged when the cursor is null. A walk is fMoveFirst, then fMoveNext until null;
  // the node handed out may be deleted during the walk.
  Rec* fMoveNext() {
    Rec* node = m_pstCurPosition;
    if (node != nullptr) m_pstCurPosition = node->m_pstNext;
    return node;
  }
  Rec* fMovePrev() {
    Rec* node = m_pstCurPosition;
    if (node != nullptr) m_pstCurPosition = node->m_pstPrev;
    return node;
  }

  Count fGetNodeCnt() const { return m_lNodeCnt; }
  Count fGetNodeMaxCnt() const { return m_lNodeMaxCnt; }
  int fGetErrorCode() const { return m_nErrorCode; }
  const char* fGetErrorMsg() const { return m_strErrorMsg; }

  // The highest free record number from 1 to count + 1: the first of count + 1, count, ... 1
  // that no node uses as m_nIndex; 0 when all are used. For lists whose records carry a
  // number beside their key (sessions, module agents).
  int fGetNextIndex() const {
    if (m_lNodeCnt < 0) return 0;
    const long top = static_cast<long>(m_lNodeCnt) + 1;
    std::vector<char> used(static_cast<size_t>(top) + 1, 0);
    for (const Rec* node = m_pstHead; node != nullptr; node = node->m_pstNext) {
      if (node->m_nIndex >= 1 && node->m_nIndex <= top) used[static_cast<size_t>(node->m_nIndex)] = 1;
    }
    for (long candidate = top; candidate >= 1; --candidate) {
      if (used[static_cast<size_t>(candidate)] == 0) return static_cast<int>(candidate);
    }
    return 0;
  }

 protected:
  // Links a fresh copy of the record in before position (null: after the end), with no rule
  // checked. 1, or -1 for exhausted memory (code and text set, the list unchanged).
  int fInsertAt(const Rec* node, Rec* position) {
    Rec* fresh = new (std::nothrow) Rec();
    if (fresh == nullptr) {
      fSetError(ENOMEM, nullptr);
      return -1;
    }
    *fresh = *node;
    fresh->m_pstNext = nullptr;
    fresh->m_pstPrev = nullptr;
    if (m_pstHead == nullptr) {
      m_pstHead = m_pstEnd = m_pstCurPosition = fresh;
    } else if (position == nullptr) {
      fresh->m_pstPrev = m_pstEnd;
      m_pstEnd->m_pstNext = fresh;
      m_pstEnd = fresh;
    } else {
      fresh->m_pstNext = position;
      fresh->m_pstPrev = position->m_pstPrev;
      if (position->m_pstPrev != nullptr) {
        position->m_pstPrev->m_pstNext = fresh;
      } else {
        m_pstHead = fresh;
      }
      position->m_pstPrev = fresh;
    }
    fNodeCntInc();
    return 1;
  }

  // Removes every node that match(node) accepts, calling release(node) first (a list whose
  // records own payloads frees them there). Cursor rules and result as fDeleteNode.
  template <class Match, class Release>
  int fDeleteMatching(Match match, Release release) {
    int removed = 0;
    Rec* node = m_pstHead;
    while (node != nullptr) {
      Rec* next = node->m_pstNext;
      if (match(*node)) {
        release(*node);
        fRemoveNode(node);
        removed = 1;
      }
      node = next;
    }
    return removed;
  }

  // Unlinks and frees one node of this list (payloads are the caller's), with the cursor rules
  // of fDeleteNode.
  void fRemoveNode(Rec* node) {
    fUnlinkNode(node);
    delete node;
    fNodeCntDec();
  }

  // Moves one node of this list after the end, as a removal followed by an append of the same
  // node would: the cursor rules of fDeleteNode, then the cursor on it when it is alone.
  void fMoveToEnd(Rec* node) {
    fUnlinkNode(node);
    node->m_pstNext = nullptr;
    node->m_pstPrev = m_pstEnd;
    if (m_pstEnd == nullptr) {
      m_pstHead = m_pstEnd = m_pstCurPosition = node;
    } else {
      m_pstEnd->m_pstNext = node;
      m_pstEnd = node;
    }
  }

  // Takes one node out of the links (the count stays), with the cursor rules of fDeleteNode.
  void fUnlinkNode(Rec* node) {
    if (m_pstCurPosition == node) {
      m_pstCurPosition = (node == m_pstHead) ? node->m_pstNext : node->m_pstPrev;
    }
    if (node->m_pstPrev != nullptr) {
      node->m_pstPrev->m_pstNext = node->m_pstNext;
    } else {
      m_pstHead = node->m_pstNext;
    }
    if (node->m_pstNext != nullptr) {
      node->m_pstNext->m_pstPrev = node->m_pstPrev;
    } else {
      m_pstEnd = node->m_pstPrev;
    }
  }

  // order is taken when it is 1 to 4 (else defaultOrder); dup 0 or 1 is taken, any other
  // value counts as 1.
  CLinkedList(int order, Count max, int dup, int defaultOrder)
      : m_nListOrderType(order >= D_LIST_APPEND && order <= D_LIST_DESCENDING ? order : defaultOrder),
        m_lNodeMaxCnt(max),
        m_nDupFlag(dup == 0 ? 0 : 1) {
    m_strErrorMsg[0] = '\0';
  }

  // Finds where a new node goes: *position is the node it goes before, or null for after the
  // end. Returns 1 when the node may go in, 0 when duplicates are refused and its key exists.
  int fSearchInsertPosition(const Rec* node, Rec** position) const {
    const Key key = KeyRule::key(*node);
    *position = nullptr;
    if (m_nDupFlag == 0 && fGetNode(key) != nullptr) return 0;
    int order = m_nListOrderType;
    if (!KeyRule::kOrdered && order != D_LIST_PREPEND) order = D_LIST_APPEND;
    switch (order) {
      case D_LIST_PREPEND:
        *position = m_pstHead;
        break;
      case D_LIST_ASCENDING:
      case D_LIST_DESCENDING: {
        const int sign = order == D_LIST_ASCENDING ? 1 : -1;
        for (Rec* cur = m_pstHead; cur != nullptr; cur = cur->m_pstNext) {
          if (sign * KeyRule::compare(KeyRule::key(*cur), key) > 0) {
            *position = cur;
            break;
          }
        }
        break;
      }
      default:
        break;
    }
    return 1;
  }

  void fNodeCntInc() { ++m_lNodeCnt; }
  void fNodeCntDec() { --m_lNodeCnt; }

  // Text null: "[%d] %s" from the system error number.
  void fSetError(int code, const char* text) {
    m_nErrorCode = code;
    if (text != nullptr) {
      std::snprintf(m_strErrorMsg, sizeof(m_strErrorMsg), "%s", text);
    } else {
      std::snprintf(m_strErrorMsg, sizeof(m_strErrorMsg), "[%d] %s", code, std::strerror(code));
    }
  }

  int m_nErrorCode = 0;
  char m_strErrorMsg[256];
  Rec* m_pstHead = nullptr;
  Rec* m_pstEnd = nullptr;
  Rec* m_pstCurPosition = nullptr;
  int m_nListOrderType;
  Count m_lNodeCnt = 0;
  Count m_lNodeMaxCnt;
  int m_nDupFlag;
};
