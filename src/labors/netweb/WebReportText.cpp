// The text of the web monitor's result file: the interval's figures, the four top lists and the
// rows read from the gather script's output.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "labors/netweb/WebReport.h"

namespace {

constexpr const char* C = D_WEB_COL_SEP;
constexpr const char* R = D_WEB_ROW_SEP;
// Longest line of the script output that is looked at; the rest of a longer line is ignored.
constexpr size_t kScriptLineMax = 511;
// Width of one field of a chain row; a longer field is cut there.
constexpr size_t kChainFieldMax = 127;
constexpr int kChainFields = 7;
constexpr long kTopRows = 10;

// "%.2f" of a value rounded to single precision first.
void AppendFloat(std::string& out, double value) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%.2f", static_cast<double>(static_cast<float>(value)));
  out += buf;
}

void AppendLine(std::string& out, const char* label, double value) {
  out += label;
  AppendFloat(out, value);
  out += '\n';
}

// A response time in milliseconds: seconds (m_nExtFlag 0) times 1000, microseconds divided.
double ToMillis(const _ST_QOD_JOB_INFO& job, double time) { return job.m_nExtFlag == 1 ? time / 1000.0 : time * 1000.0; }

// The rows a top list shows: its record count, at most ten.
template <class List>
long Shown(const List* list) {
  const long n = list != nullptr ? list->fGetNodeCnt() : 0;
  return n < kTopRows ? n : kTopRows;
}

// Appends "<name>:<name>" C n C R <header>, then one row per shown record through row(out,
// index, record), or the empty row when there is none.
template <class List, class Row>
void AppendTop(std::string& out, const char* name, const char* header, const List* list, const char* emptyRow, Row row) {
  const long n = Shown(list);
  out += name;
  out += ':';
  out += name;
  out += C + std::to_string(n) + C + R + header;
  if (n == 0) {
    out += R;
    out += emptyRow;
  } else {
    long index = 0;
    for (const auto* r = list->fGetHeadNode(); r != nullptr && index < n; r = r->m_pstNext, ++index) {
      out += R + std::to_string(index) + C;
      row(out, *r);
    }
  }
  out += '\n';
}

// The fields of a size or time row after its index: IP, URL and the value ("%.2f").
void AppendIpUrlRow(std::string& out, const char* ip, const char* url, double value) {
  char v[64];
  std::snprintf(v, sizeof(v), "%.2f", value);
  ((((out += ip) += C) += url) += C) += v;
  out += C;
}

// The text after the first run of ':' of line (empty when there is no ':').
std::string_view AfterColons(std::string_view line) {
  size_t pos = line.find(':');
  if (pos == std::string_view::npos) return {};
  pos = line.find_first_not_of(':', pos);
  return pos == std::string_view::npos ? std::string_view() : line.substr(pos);
}

// The gather script's rows, built as its output is read.
struct ScriptTexts {
  std::string fileSystems;
  int fileSystemCnt = 0;
  std::string httpCnt;
  std::string chains;
  int chainCnt = 0;
};

void TakeScriptLine(ScriptTexts& t, std::string_view line) {
  if (line.find("FILE_SYSTEMS") != std::string_view::npos) {
    const std::string_view rest = AfterColons(line);
    const size_t comma = rest.find(',');
    std::string_view name = rest.substr(0, comma), rate;
    if (comma != std::string_view::npos) {
      const size_t next = rest.find_first_not_of(',', comma);
      if (next != std::string_view::npos) rate = rest.substr(next);
    }
    ++t.fileSystemCnt;
    t.fileSystems += R + std::to_string(t.fileSystemCnt) + C;
    t.fileSystems.append(name) += C;
    t.fileSystems.append(rate) += C;
  }
  if (line.find("HTTP_CNT") != std::string_view::npos) t.httpCnt.append(AfterColons(line));
  if (line.find("CHAIN_S") != std::string_view::npos) {
    std::string_view rest = AfterColons(line);
    t.chains += R + std::to_string(t.chainCnt) + C;
    for (int f = 0; f < kChainFields; ++f) {
      const size_t start = rest.find_first_not_of(',');
      rest = start == std::string_view::npos ? std::string_view() : rest.substr(start);
      const size_t end = rest.find(',');
      const std::string_view field = rest.substr(0, end);
      t.chains.append(field.substr(0, kChainFieldMax)) += C;
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    ++t.chainCnt;
  }
}

}  // namespace

std::string fWebReportText(const _ST_QOD_JOB_INFO& job, const WebTopLists& tops, const std::string& scriptOutput) {
  const int n = job.m_nTotalRequestCnt;
  const double timeSum = ToMillis(job, static_cast<double>(job.m_ullTotalResponseTime));
  double rate = 100.0;
  if (n > 0) {
    rate = static_cast<double>(n - job.m_nTotalErrorCnt) / n * 100.0;
    if (rate < 0) rate = 100.0;
  }
  std::string out;
  out.reserve(4096);
  char buf[128];
  std::snprintf(buf, sizeof(buf), "TOTAL REQUEST:%d\nEXCEPT REQUEST:%d\nERROR REQUEST:%d\nCHECK REQUEST:%d\n", n,
                job.m_nTotalExceptCnt, job.m_nTotalErrorCnt, job.m_nTotalCheckCnt);
  out += buf;
  AppendLine(out, "TOTAL TRANSFER SIZE:", static_cast<double>(job.m_ullTotalTransterSize) / 1000.0);
  AppendLine(out, "AVG TRANSFER SIZE:",
             n > 0 ? static_cast<double>(job.m_ullTotalTransterSize / static_cast<uint64_t>(n)) / 1000.0 : 0.0);
  AppendLine(out, "MAX TRANSFER SIZE:", static_cast<double>(job.m_ullMaxTransterSize) / 1000.0);
  AppendLine(out, "TOTAL RESPONSE TIME:", timeSum);
  AppendLine(out, "MAX RESPONSE TIME:", ToMillis(job, static_cast<double>(job.m_ullMaxResponseTime)));
  AppendLine(out, "AVG RESPONSE:", n > 0 ? timeSum / n : 0.0);
  AppendLine(out, "COMPLETE RATE:", rate);

  const std::string cc(C);
  AppendTop(out, "REQ_IP_TOP10", (std::string("INDEX") + C + "IP" + C + "COUNT" + C).c_str(), tops.ip,
            (std::string("0") + C + "-" + C + "0" + C).c_str(), [&](std::string& o, const _ST_IP_INFO& r) {
              o.append(r.m_strIP) += cc + std::to_string(r.m_nCount) + cc;
            });
  AppendTop(out, "TRANSFER_URL_TOP10", (std::string("INDEX") + C + "IP" + C + "URL" + C + "SIZE" + C).c_str(),
            tops.transfer, (std::string("0") + C + "-" + C + "-" + C + "0" + C).c_str(),
            [&](std::string& o, const _ST_WEB_DATA_TRANSFER_INFO& r) {
              AppendIpUrlRow(o, r.m_pstrIP, r.m_pstrURL, r.m_nTransferSize / 1000.0);
            });
  AppendTop(out, "RESPONSE_URL_TOP10", (std::string("INDEX") + C + "IP" + C + "URL" + C + "TIME" + C).c_str(),
            tops.response, (std::string("0") + C + "-" + C + "-" + C + "0" + C).c_str(),
            [&](std::string& o, const _ST_WEB_RESPONSE_INFO& r) {
              AppendIpUrlRow(o, r.m_pstrIP, r.m_pstrURL, ToMillis(job, r.m_nResponseTime));
            });
  AppendTop(out, "REQ_COUNT_TOP10", (std::string("INDEX") + C + "URL" + C + "COUNT" + C).c_str(), tops.url,
            (std::string("-") + C + "0" + C).c_str(), [&](std::string& o, const _ST_WEBURL_INFO& r) {
              o.append(r.m_pstrURL) += cc + std::to_string(r.m_nCount) + cc;
            });

  ScriptTexts t;
  size_t pos = 0;
  while (pos < scriptOutput.size()) {
    size_t end = scriptOutput.find('\n', pos);
    if (end == std::string::npos) end = scriptOutput.size();
    std::string_view line(scriptOutput.data() + pos, end - pos);
    TakeScriptLine(t, line.substr(0, kScriptLineMax));
    pos = end + 1;
  }
  out += std::string("FILESYSTEMS:FILESYSTEMS") + C + "2" + C + R + "INDEX" + C + "NAME" + C + "USERATE" + C;
  out += t.fileSystems + '\n';
  out += "HTTPCNT:" + t.httpCnt + '\n';
  out += std::string("CHAINS:JVMS") + C + std::to_string(t.chainCnt) + C + R + "INDEX" + C + "JVMNAME" + C +
         "ISLANDNAME" + C + "CONIDS" + C + "PCPU" + C + "MEM" + C + "MEMRATE" + C + "THD" + C;
  out += t.chains + '\n';
  return out;
}
