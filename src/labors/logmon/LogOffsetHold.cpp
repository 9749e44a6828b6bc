// LogOffsetHold: per-row holds on saved offsets.
#include "labors/logmon/LogOffsetHold.h"

#include <iterator>

void CLogOffsetHold::fHold(int row, unsigned long file, unsigned long long start, unsigned long long end) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_mapHold[row].emplace(Key(file, end), Entry{start, false, m_lNextSeq++});
}

void CLogOffsetHold::fDrop(int row, unsigned long file, unsigned long long end) {
  std::lock_guard<std::mutex> hold(m_lock);
  auto it = m_mapHold.find(row);
  if (it == m_mapHold.end()) return;
  auto at = it->second.find(Key(file, end));
  if (at != it->second.end()) it->second.erase(at);
  if (it->second.empty()) m_mapHold.erase(it);
}

void CLogOffsetHold::fStage(int row, unsigned long file, unsigned long long end) {
  std::lock_guard<std::mutex> hold(m_lock);
  auto it = m_mapHold.find(row);
  if (it == m_mapHold.end()) return;
  auto range = it->second.equal_range(Key(file, end));
  for (auto at = range.first; at != range.second; ++at) {
    if (!at->second.m_bStaged) {
      at->second.m_bStaged = true;
      return;
    }
  }
}

void CLogOffsetHold::fNextRound() {
  std::lock_guard<std::mutex> hold(m_lock);
  for (auto it = m_mapHold.begin(); it != m_mapHold.end();) {
    for (auto at = it->second.begin(); at != it->second.end();) {
      at = at->second.m_bStaged ? it->second.erase(at) : std::next(at);
    }
    it = it->second.empty() ? m_mapHold.erase(it) : std::next(it);
  }
}

unsigned long long CLogOffsetHold::fLimit(int row, unsigned long file, unsigned long long offset) const {
  std::lock_guard<std::mutex> hold(m_lock);
  auto it = m_mapHold.find(row);
  if (it == m_mapHold.end()) return offset;
  auto first = it->second.lower_bound(Key(file, 0));
  if (first == it->second.end() || first->first.first != file) return offset;
  const unsigned long long start = first->second.m_lStart;
  return start < offset ? start : offset;
}

int CLogOffsetHold::fOtherFile(int row, unsigned long file, unsigned long* other, unsigned long long* start) const {
  std::lock_guard<std::mutex> hold(m_lock);
  auto it = m_mapHold.find(row);
  if (it == m_mapHold.end()) return 0;
  // A file's first entry is its oldest held line (its lines are read in order): one look per
  // file, the one read first wins.
  const std::multimap<Key, Entry>& lines = it->second;
  const Entry* oldest = nullptr;
  for (auto at = lines.begin(); at != lines.end(); at = lines.upper_bound(Key(at->first.first, ~0ULL))) {
    if (at->first.first == file) continue;
    if (oldest == nullptr || at->second.m_lSeq < oldest->m_lSeq) {
      oldest = &at->second;
      *other = at->first.first;
    }
  }
  if (oldest == nullptr) return 0;
  *start = oldest->m_lStart;
  return 1;
}

void CLogOffsetHold::fForget(int row) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_mapHold.erase(row);
}

int CLogOffsetHold::fHeldCount(int row) const {
  std::lock_guard<std::mutex> hold(m_lock);
  auto it = m_mapHold.find(row);
  return it == m_mapHold.end() ? 0 : static_cast<int>(it->second.size());
}
