// The XenServer labor's virtual machine table, built from the per-machine lines of
// "vm-perf.dat", and the conversion of its time fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The longest text a field of a line keeps.
constexpr size_t D_XEN_FIELD_MAX = 255;
// The fields of a line the table uses; later ones are ignored.
constexpr int D_XEN_FIELDS = 18;

// Local standard time (daylight saving off) to seconds since the epoch, as mktime with
// tm_isdst 0 gives it, for many times in a row. mktime works through the zone's rules on every
// call; this asks it only at the ends of spans of 2^21 seconds (about 24 days) of local time,
// keeps the offset of each span whose two ends agree in a small table, and asks mktime for
// every time of a span whose ends differ. A zone whose offset changes and changes back within
// one span is the only case the spans would miss; no zone does that. What it learnt holds while
// the zone setting (TZ) stays as it was, which is also when mktime keeps its own reading of the
// zone. One thread.
class CXenLocalTime {
 public:
  CXenLocalTime() { fForget(); }
  // Forgets every span when TZ is not what it was at the last check.
  void fCheckZone();
  // naive: local wall-clock seconds counted as if they were UTC. 1 with the seconds since the
  // epoch in *result; 0 when mktime refuses the time.
  int fToEpoch(long long naive, long long* result);

 private:
  enum : unsigned char { kEmpty = 0, kConstant = 1, kVaries = 2 };
  struct Span {
    long long span;
    long long offset;  // naive - epoch, while kConstant
    unsigned char state;
  };
  static constexpr int kSlots = 256;
  void fForget();
  static int fOffsetAt(long long naive, long long* offset);
  Span m_stSpans[kSlots];
  std::string m_strZone;  // TZ at the last check
  bool m_bZoneSet = false;  // TZ was set at the last check
  bool m_bChecked = false;
};

// The seconds since the epoch of a time field, written as a signed 32-bit decimal into out
// (at least 12 bytes). The field is four year digits, two month digits, two day digits, one
// separator, two hour digits, a separator, two minute digits, a separator and two second digits
// ("20230105T10:20:30Z"; characters after the seventeenth are ignored), taken as local time
// with daylight saving off. A field shorter than 17 characters, one with anything but a digit
// where a digit stands, or one mktime refuses gives "0". Returns the length written.
size_t fgXenTimeText(const char* field, size_t len, CXenLocalTime* zone, char* out);

// The word for the state letters of field 3: "dying" when they hold 'd', else "shutdown" for
// 's', "blocked" for 'b', "crashed" for 'c', "paused" for 'p', "running" for 'r', else "".
const char* fgXenStatusWord(const char* field, size_t len);

// Replaces *out with the table string of the lines in text (len bytes): the header row, then
// one row per non-empty line (ended by a newline or the end of the text, whatever its length),
// every field followed by the field mark and every row after the header preceded by the row
// mark. A line's fields are separated by ", " (each occurrence ends a field); a field keeps at
// most 255 characters. Columns: INDEX (field 1), VM_NAME (18), VMID (2), VM_STATUS (the word
// of field 3), VCPU_CNT to VBD_WR (fields 4 to 15), START_TIME (16) and LAST_SHUTDOWN_TIME (17)
// as seconds since the epoch. A missing field is empty, a missing time "0". Returns the number
// of rows after the header. zone: the time cache to use (null: one for this call alone). onLine,
// when given, sees each non-empty line first (without its newline).
typedef void (*FXENLINE)(void* context, const char* line, size_t len);
int fgXenServerTable(const char* text, size_t len, std::string* out, CXenLocalTime* zone = nullptr,
                     FXENLINE onLine = nullptr, void* context = nullptr);
