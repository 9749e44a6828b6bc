// LogOffsetHold: per-row holds on saved offsets.
#include "labors/logmon/LogOffsetHold.h"

#include <iterator>

void CLogOffsetHold::fHold(int row, unsigned long long start, unsigned long long end) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_mapHold[row].emplace(end, Entry{start, false});
}

void CLogOffsetHold::fDrop(int row, unsigned long long end) {
  std::lock_guard<std::mutex> hold(m_lock);
  auto it = m_mapHold.find(row);
  if (it == m_mapHold.end()) return;
  auto at = it->second.find(end);
  if (at != it->second.end()) it->second.erase(at);
  if (it->second.empty()) m_mapHold.erase(it);
}

void CLogOffsetHold::fStage(int row, unsigned long long end) {
  std::lock_guard<std::mutex> hold(m_lock);
  auto it = m_mapHold.find(row);
  if (it == m_mapHold.end()) return;
  auto range = it->second.equal_range(end);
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

unsigned long long CLogOffsetHold::fLimit(int row, unsigned long long offset) const {
  std::lock_guard<std::mutex> hold(m_lock);
  auto it = m_mapHold.find(row);
  if (it == m_mapHold.end() || it->second.empty()) return offset;
  const unsigned long long start = it->second.begin()->second.m_lStart;
  return start < offset ? start : offset;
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
