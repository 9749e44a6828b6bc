// CSelfFilterList: the repeated-message filter of the log and user-event labors: one record per
// distinct event text with the time it last passed, so a repeat within AGENT_FILTERING_INTERVAL
// seconds is dropped.
#pragma once

#include <ctime>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "common/CLinkedList.h"

// One distinct text. The list allocates and frees the record and its text.
struct _ST_FILTER_INFO {
  int m_nMessagesType;     // always 0
  int m_nCount;            // repeats dropped since the text last passed
  time_t m_nTime;          // caller's time stamp of the last pass
  char* m_pstrMessages;    // the text, a heap copy owned by the record
  _ST_FILTER_INFO* m_pstNext;
  _ST_FILTER_INFO* m_pstPrev;
};

// The whole text, compared byte for byte; new texts are appended (order of first appearance).
struct FilterTextKey {
  using Key = const char*;
  static constexpr bool kOrdered = false;
  static Key key(const _ST_FILTER_INFO& r) { return r.m_pstrMessages != nullptr ? r.m_pstrMessages : ""; }
  static int compare(Key a, Key b);
};

// The index's key: a view of a record's text with the text's hash, taken once per question.
struct FilterIndexKey {
  std::string_view m_text;
  size_t m_nHash;
};
struct FilterIndexHash {
  size_t operator()(const FilterIndexKey& k) const noexcept { return k.m_nHash; }
};
struct FilterIndexEqual {
  bool operator()(const FilterIndexKey& a, const FilterIndexKey& b) const noexcept {
    return a.m_nHash == b.m_nHash && a.m_text == b.m_text;
  }
};

// Owns its records and their texts, and a hash index from text to record beside the list so
// the question does not walk the list. Several monitor threads of one labor share a filter:
// every public operation takes the filter's lock (the cursor operations included), so the
// question, the purge and the purge time test never run at the same time. At the recorded
// maximum (1000) a new text makes the oldest record go: a full filter lets repeats through and
// never drops a first occurrence; the oldest record and its text buffer are reused for the new
// text, so a full filter asked about new texts allocates nothing. Each text buffer carries its
// hash, length and capacity in a small head before the text.
class CSelfFilterList : public CLinkedList<_ST_FILTER_INFO, FilterTextKey, long> {
 public:
  using Rec = _ST_FILTER_INFO;

  CSelfFilterList();
  ~CSelfFilterList();

  // The filter question for a text about to be sent at time now: 1 first occurrence (send), 0
  // passed again after more than g_nFilteringInterval seconds (send, window restarts), -1 a
  // repeat within the window (drop; the record counts it), or -1 when the record cannot be
  // made (error code and text set).
  int fAddFilter(long now, const char* text);
  // Removes every record with a non-empty text that last passed more than g_nFilteringInterval
  // seconds before the clock's now. 1.
  int fDelFilter();
  // The owner's periodic purge: when now minus *filterTime is greater than the interval, runs
  // the purge and sets *filterTime to now, all under the filter's lock. 1 purged, 0 not due.
  int fDelFilterDue(time_t now, time_t* filterTime);

  // The work behind fAddFilter: node's text is looked up and, when new, appended as a copy
  // (type 0, count 0, node's time). 1 appended, 0 the text is present (nothing changes), -1
  // null node or no memory.
  int fAddNode(const Rec* node);
  // 1 when node's text is new (*where null: append), 0 when a record holds it (*where is it).
  int fSearchInsertPosition(const Rec* node, Rec** where);
  // Removes the record with the text. 1 removed, 0 none.
  int fDeleteNode(const char* text);
  // The record holding the text, or null.
  Rec* fGetNode(const char* text);
  Rec* fGetNode();
  // Frees every record and text; returns how many.
  long fFreeAll();
  long fClearLogFile() { return fFreeAll(); }

  int fMoveFirst();
  int fMoveLast();
  Rec* fMoveNext();
  Rec* fMovePrev();

 private:
  using Base = CLinkedList<_ST_FILTER_INFO, FilterTextKey, long>;
  int fAddNodeLocked(const FilterIndexKey& key, time_t time);
  void fRemoveLocked(Rec* node);
  void fDelFilterLocked();

  std::mutex m_mutex;
  // Views into the records' own texts.
  std::unordered_map<FilterIndexKey, Rec*, FilterIndexHash, FilterIndexEqual> m_mapIndex;
};
