// Utility object of the metric readers and labors: shares and differences of counters, page
// and time conversions, whole-file reading, bounded copies and token skipping.
#pragma once

#include <sys/time.h>

#include <ctime>
#include <string>

// One per reader or labor that needs it; keeps the time of its previous elapsed-time call
// and the result texts of the two time formatters. Used by one thread.
class CSSUtil {
 public:
  CSSUtil();

  // Per-mille shares of the n counter deltas now[i] - old[i] (unsigned 64-bit): out[i] =
  // (delta * 1000 + total / 2) / total, total taken as 1 when it is 0. old[] takes now[].
  // Returns the total as a 32-bit int (1 for n below 1, nothing touched then).
  int fGetCpuPct(int n, unsigned long long* out, const unsigned long long* now, unsigned long long* old);
  // out[i] = now[i] - old[i] taken as a 32-bit int; old[] takes now[]. Returns the sum of the
  // deltas (0 for n below 1, nothing touched then).
  int fGetAddition(int n, int* out, const long* now, long* old);
  // Pages to KB by the page-size shift.
  unsigned long fPage2k(unsigned long pages) const;
  // Seconds since the previous call on the clock seam (since the epoch on the first call).
  double fGetElapsedTime();
  // Seconds from *last to now on the clock seam (whole seconds plus microseconds); *last
  // takes now.
  static double fElapsedSince(struct timeval* last);
  // Duration text ("00:01:00", "1 days 01:01:01") in m_strHtime; negative counts as 0.
  char* fFormatTime(int seconds);
  // Local time "%-4d-%.2d-%.2d %.2d:%.2d:%.2d" in m_strStime.
  char* fGetLocalTime(time_t when);

  // Reads at most size - 1 bytes of the file into buffer (zeroed first) and NUL-terminates;
  // in a path that contains "cmdline" NUL bytes become blanks. Returns the byte count, 0 when
  // the file can't be opened or read.
  static int fFile2Buff(const char* path, char* buffer, int size);
  // Reads the whole file into *out (its capacity is kept from call to call), never trusting
  // st_size. Returns the byte count, 0 when the file can't be opened or read, or is empty.
  static long fFile2Str(const char* path, std::string* out);
  // Zeroes size bytes of dest and copies src cut to size - 1 characters. Returns the count.
  static int fStr2Str(char* dest, const char* src, int size);
  // Skips white space, then one token; returns the position after it.
  static const char* fSkipToken(const char* text);

  int m_nPGShift;            // log2(page size) - 10
  char m_strHtime[36];       // result of fFormatTime
  char m_strStime[36];       // result of fGetLocalTime
  struct timeval m_stOldTime;  // time of the previous fGetElapsedTime
};
