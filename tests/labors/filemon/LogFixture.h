// Helpers of the log-reading tests: a peer command's output, and a local time as seconds.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

// What the shell command prints on standard output.
inline std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Seconds since the epoch of a local date and time.
inline long long LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
  struct tm when {};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = hour;
  when.tm_min = minute;
  when.tm_sec = second;
  when.tm_isdst = -1;
  return static_cast<long long>(std::mktime(&when));
}
