// Top selection of the web monitor's statistics lists: the largest records of one interval's
// list copied into a second list of the same kind, sorted from the largest down.
#pragma once

#include "labors/netweb/WebStatLists.h"

// Window of every selection: the report prints ten rows of each top list.
constexpr long D_WEB_TOP_WINDOW = 10;

// Whether a record has a URL to show (IP records need none).
inline bool fWebHasUrl(const _ST_IP_INFO&) { return true; }
template <class Rec>
bool fWebHasUrl(const Rec& r) {
  return r.m_pstrURL != nullptr && r.m_pstrURL[0] != '\0';
}

// Bounded insertion of source into target (an empty list of the same class), keyed by the
// list's fKeyValue (count, size or time). The source is walked once from its head; a threshold
// passes over records that can no longer reach the first `window` places. The target comes out
// sorted from the largest key down, a later source record first among equal keys; its first
// `window` records are the `window` largest of the source, and records that were appended or
// inserted on the way stay behind them. Each source record is compared with at most `window`
// target records and the target's last one. With needsUrl, a record with an empty URL is not
// inserted within the window. Returns 1, or -1 when a copy fails (the target then holds what
// was copied before; the error is the target's).
template <class List>
int fWebTopSelect(const List& source, List& target, long window, bool needsUrl) {
  using Rec = typename List::Record;
  long threshold = 0;
  long n = 0;
  for (const Rec* s = source.fGetHeadNode(); s != nullptr; s = s->m_pstNext) {
    ++n;
    const long key = List::fKeyValue(*s);
    if (target.fGetHeadNode() == nullptr) {
      if (target.fInsertCopy(*s, nullptr) != 1) return -1;
      continue;
    }
    if (n > window && key < threshold) continue;
    // The target is sorted from the largest down, so a record q with key >= key(q) exists
    // exactly when key >= key(last); only the first `window` places are looked at.
    Rec* end = target.fGetEndNode();
    if (key < List::fKeyValue(*end)) {
      if (target.fInsertCopy(*s, nullptr) != 1) return -1;
      continue;
    }
    if (n == window) threshold = List::fKeyValue(*end);
    Rec* q = target.fGetHeadNode();
    long k = 1;
    while (k <= window && key < List::fKeyValue(*q)) {
      q = q->m_pstNext;
      ++k;
    }
    if (k > window) continue;
    if (!needsUrl || fWebHasUrl(*s)) {
      if (target.fInsertCopy(*s, q) != 1) return -1;
    }
    if (key > threshold && n > window) threshold = target.fGetLimit(window);
  }
  return 1;
}

// The four selections the report uses; each returns as fWebTopSelect.
int fQSort(const CWebIPList& source, CWebIPList& target);
int fQSort(const CWebUrlList& source, CWebUrlList& target);
int fQSort2(const CWebDataTransferList& source, CWebDataTransferList& target);
int fQSort3(const CWebResponseList& source, CWebResponseList& target);
