// Pure parts of the process reader: the parsers of a process's stat, statm, io and cmdline
// texts, the row value rules (state letter, trimmed command line) and the rate computation.
#include <cstring>

#include "metrics/CMM_PROC_Info.h"

namespace {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A bounded cursor over [p, end).
struct Cursor {
  const char* p;
  const char* end;
  void SkipBlanks() {
    while (p < end && IsBlank(*p)) ++p;
  }
  // One decimal number, optionally negative (kept in two's complement); saturates at
  // 2^64 - 1. 1, or 0 when no digit is there (the cursor then stays after the blanks).
  int Number(unsigned long long* value) {
    SkipBlanks();
    const char* s = p;
    bool negative = false;
    if (s < end && *s == '-') {
      negative = true;
      ++s;
    }
    if (s >= end || !IsDigit(*s)) return 0;
    unsigned long long v = 0;
    for (; s < end && IsDigit(*s); ++s) {
      unsigned d = static_cast<unsigned>(*s - '0');
      v = (v > (~0ULL - d) / 10) ? ~0ULL : v * 10 + d;
    }
    // A number runs up to a blank or the line's end; "12x" is not a number.
    if (s < end && !IsBlank(*s) && *s != '\n') return 0;
    *value = negative ? ~v + 1 : v;
    p = s;
    return 1;
  }
};

inline int AsInt(unsigned long long v) { return static_cast<int>(static_cast<long long>(v)); }

}  // namespace

int CMM_PROC_Info::fMStat2Proc(const char* text, size_t len, proc_t* out) {
  if (text == nullptr || out == nullptr) return 0;
  const char* end = text + len;
  const char* open = static_cast<const char*>(std::memchr(text, '(', len));
  if (open == nullptr) return 0;
  const char* close = nullptr;
  for (const char* q = end; q > open + 1;) {
    --q;
    if (*q == ')') {
      close = q;
      break;
    }
  }
  if (close == nullptr) return 0;
  Cursor head{text, open};
  unsigned long long pid = 0;
  if (!head.Number(&pid)) return 0;
  head.SkipBlanks();
  if (head.p != open) return 0;
  size_t nameLen = static_cast<size_t>(close - open - 1);
  if (nameLen > PROC_NAME_MAX) nameLen = PROC_NAME_MAX;
  std::memcpy(out->cmd, open + 1, nameLen);
  out->cmd[nameLen] = '\0';
  out->pid = AsInt(pid);

  Cursor c{close + 1, end};
  c.SkipBlanks();
  if (c.p >= end || IsBlank(*c.p) || *c.p == '\n') return 0;
  out->state = *c.p++;
  if (c.p < end && !IsBlank(*c.p)) return 0;
  unsigned long long v[32];
  for (int i = 0; i < 32; ++i) {
    if (!c.Number(&v[i])) return 0;
  }
  out->ppid = AsInt(v[0]);
  out->pgrp = AsInt(v[1]);
  out->session = AsInt(v[2]);
  out->tty = AsInt(v[3]) == 0 ? -1 : AsInt(v[3]);
  out->tpgid = AsInt(v[4]);
  out->flags = v[5];
  out->min_flt = v[6];
  out->cmin_flt = v[7];
  out->maj_flt = v[8];
  out->cmaj_flt = v[9];
  out->utime = v[10];
  out->stime = v[11];
  out->cutime = static_cast<long long>(v[12]);
  out->cstime = static_cast<long long>(v[13]);
  out->priority = AsInt(v[14]);
  out->nice = AsInt(v[15]);
  out->num_threads = v[16];
  out->it_real_value = v[17];
  out->start_time = v[18];
  out->vsize = v[19];
  out->rss = v[20];
  out->rss_rlim = v[21];
  out->start_code = v[22];
  out->end_code = v[23];
  out->start_stack = v[24];
  out->kstk_esp = v[25];
  out->kstk_eip = v[26];
  out->signal = v[27];
  out->blocked = v[28];
  out->sigignore = v[29];
  out->sigcatch = v[30];
  out->wchan = v[31];
  return 1;
}

int CMM_PROC_Info::fMStatm2Proc(const char* text, size_t len, proc_t* out) {
  if (text == nullptr || out == nullptr) return 0;
  Cursor c{text, text + len};
  unsigned long long v[7];
  for (int i = 0; i < 7; ++i) {
    if (!c.Number(&v[i])) return 0;
  }
  long long* dst[7] = {&out->size, &out->resident, &out->share, &out->trs, &out->lrs, &out->drs, &out->dt};
  for (int i = 0; i < 7; ++i) *dst[i] = static_cast<long long>(v[i]);
  return 1;
}

int CMM_PROC_Info::fMIo2Proc(const char* text, size_t len, proc_t* out) {
  if (out == nullptr) return 1;
  out->io_read = 0;
  out->io_write = 0;
  if (text == nullptr) return 1;
  const char* end = text + len;
  for (const char* line = text; line < end;) {
    const char* nl = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
    const char* lineEnd = nl != nullptr ? nl : end;
    size_t n = static_cast<size_t>(lineEnd - line);
    // Only the label before ":" names the counter; "cancelled_write_bytes" is not written.
    const char* colon = static_cast<const char*>(std::memchr(line, ':', n));
    if (colon != nullptr) {
      size_t label = static_cast<size_t>(colon - line);
      unsigned long long* dst = nullptr;
      if (label == 10 && std::memcmp(line, "read_bytes", 10) == 0) dst = &out->io_read;
      if (label == 11 && std::memcmp(line, "write_bytes", 11) == 0) dst = &out->io_write;
      Cursor c{colon + 1, lineEnd};
      unsigned long long value = 0;
      if (dst != nullptr && c.Number(&value)) *dst = value;
    }
    line = nl != nullptr ? nl + 1 : end;
  }
  return 1;
}

size_t CMM_PROC_Info::xfrm_cmdline(const char* raw, size_t len, char* out, size_t size) {
  if (out == nullptr || size == 0) return 0;
  size_t n = raw == nullptr ? 0 : (len < size - 1 ? len : size - 1);
  for (size_t i = 0; i < n; ++i) {
    char ch = raw[i];
    // Arguments are joined by blanks. The first byte of the table separators can't appear
    // in a row's text, or a process could forge rows and fields of the table.
    out[i] = ch == '\0' ? ' ' : (ch == '\x03' ? '?' : ch);
  }
  out[n] = '\0';
  return n;
}

void CMM_PROC_Info::fTrimArgs(char* text, size_t size) {
  size_t n = strnlen(text, size);
  while (n > 0 && text[n - 1] == ' ') --n;
  text[n] = '\0';
  if (n == 0 && size > 9) std::memcpy(text, "<defunct>", 10);
}

char CMM_PROC_Info::fStatusOf(char state) {
  switch (state) {
    case 'D':
    case 'S':
      return 'S';
    case 'R':
    case 'T':
    case 'Z':
      return state;
    default:
      return '?';
  }
}

void CMM_PROC_Info::fMNewCompute(ST_PROC_T* rec, const proc_t& proc, ST_PROC_OLD_LIST* prev, double now) {
  const bool same = prev->m_ullStartTime == proc.start_time;
  const long long oldCpu = same ? prev->m_fOldCpuTime : 0;
  const long long oldUser = same ? prev->m_fOldUserCpuTime : 0;
  const long long oldSys = same ? prev->m_fOldSysCpuTime : 0;
  const double oldIo = same ? prev->m_dIOByteCom : 0.0;
  const double elapsed = now - prev->m_dCurTime;
  auto share = [elapsed](double delta) { return (elapsed <= 0.0 || delta <= 0.0) ? 0.0 : delta / elapsed * 100.0; };
  rec->l_dPCPU = static_cast<float>(share(static_cast<double>(rec->l_nCTime - oldCpu)));
  rec->l_dPUserCpu = share(static_cast<double>(rec->l_nUTime - oldUser));
  rec->l_dPSysCpu = share(static_cast<double>(rec->l_nSTime - oldSys));
  double io = rec->l_dIOByteCom - oldIo;
  rec->l_dIOByte = io < 0.0 ? 0.0 : io;
  rec->l_dIOByteRate = share(rec->l_dIOByte);
}

int compare_allcpu(const ST_PROCALL_LIST& a, const ST_PROCALL_LIST& b) {
  if (a.l_dPCPU != b.l_dPCPU) return a.l_dPCPU < b.l_dPCPU ? 1 : 0;
  return a.l_nPid > b.l_nPid ? 1 : 0;
}

int compare_allmem(const ST_PROCALL_LIST& a, const ST_PROCALL_LIST& b) {
  if (a.l_dPMEM != b.l_dPMEM) return a.l_dPMEM < b.l_dPMEM ? 1 : 0;
  return a.l_nPid > b.l_nPid ? 1 : 0;
}

int compare_allio(const ST_PROCALL_LIST& a, const ST_PROCALL_LIST& b) {
  if (a.l_dIOByteRate != b.l_dIOByteRate) return a.l_dIOByteRate < b.l_dIOByteRate ? 1 : 0;
  return a.l_nPid > b.l_nPid ? 1 : 0;
}
