// CTimeSchedule: one schedule of the master agent, either a number of seconds between
// firings or a list of times of day (HH:MM), with the fired-list that makes every listed
// minute fire once although the caller asks many times a minute.
#pragma once

#include <ctime>
#include <string>

// Owns the fired-list and the last recorded entry. One thread uses one schedule.
class CTimeSchedule {
 public:
  CTimeSchedule();

  // Due check of the schedule text at now; last is the caller's time of its last firing
  // (read by an interval). A text holding ':' is a time list: due when it holds the current
  // local "HH:MM" and the fired-list does not. Any other text is an interval, its leading
  // decimal number: due when that is not 0 and more than that many seconds lie between last
  // and now. Afterwards a recorded entry of an earlier minute (for an interval: any) leaves
  // the fired-list. 1 due, 0 not.
  int fDue(const char* text, time_t last, time_t now) { return fDue(text, last, now, now); }
  // The same with the interval counted on one clock (last and now, monotonic) and the time of
  // day read from another (wallNow): a wall clock set back or forward moves no interval.
  int fDue(const char* text, time_t last, time_t now, time_t wallNow);
  // Records the local HH:MM of when. 1 recorded, 0 when it was already in the fired-list.
  int fSave(time_t when);
  // Removes one entry with the comma that follows it (or, for the last entry, the one before
  // it). 1 removed, 0 without a fired-list or without that entry.
  int fRemove(const char* entry);
  // Forgets the fired-list (a new run starts without one).
  void fReset();

  // The fired-list text, or null before the first record.
  const char* fGetFired() const { return m_nHasFired != 0 ? m_strFired.c_str() : nullptr; }
  // The bytes the fired-list may hold before it grows (256 at its creation, 256 more a step).
  size_t fGetCapacity() const { return m_nCapacity; }
  // The entry of the last successful record, empty when cleared.
  const char* fGetLast() const { return m_strLast; }

  // When fDue may next answer 1, as monotonic microseconds: for a time list the start of the
  // wall clock's next minute (wallUs), for an interval the start of second last + interval + 1,
  // for a text without interval (0) never (LLONG_MAX). monoUs and wallUs are the same instant
  // on the two clocks.
  static long long fgNextDueUs(const char* text, time_t last, long long monoUs, long long wallUs);
  // "HH:MM" of the local time of t into out (6 bytes).
  static void fgHourMinute(time_t t, char out[6]);
  // 1 when the text is a time list (it holds a ':').
  static int fgIsTimeList(const char* text);

 private:
  std::string m_strFired;
  int m_nHasFired;
  size_t m_nCapacity;
  char m_strLast[6];
};
