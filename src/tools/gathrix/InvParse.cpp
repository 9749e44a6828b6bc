// The CPU, disk and HBA table builders.
#include "tools/gathrix/InvParse.h"

#include <set>
#include <vector>

#include "tools/gathrix/InvTable.h"

namespace gathrix {

const char kCpuHeader[] =
    "NAME%sVENDOR%sMODEL%sTYPE%sSPEED%sPHYSICALCPU%sPHYSICALCORE%sLOGICALCORE%sHYPERTHREADING%sFPU%s";
const char kDiskHeader[] = "INDEX%sDISKNAME%sVENDOR%sTYPE%sTOTALSIZE%s";
const char kDiskAllHeader[] = "INDEX%sDISKNAME%sVENDORMODEL%sTYPE%sTOTALSIZE%s";
const char kHbaCardHeader[] = "INDEX%sNAME%sMODEL%sMODEL_DESC%sVEN_ID%sSERIALNO%sPORT_CNT%sPORT_WWN_LIST%s";
const char kHbaPortHeader[] = "INDEX%sPORT_WWN%sNAME%sNODE_WWN%sTYPE%sSPEED%sSUPPORTED_SPEED%s";

namespace {

// A decimal number at the start of a text (after blanks, with an optional sign), as atoi
// reads it; 0 when there is none. Saturates instead of overflowing.
long long LeadingInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool neg = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
  long long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (v < 1000000000000LL) v = v * 10 + (text[i] - '0');
  }
  return neg ? -v : v;
}

// An unsigned decimal number as strtoull reads it in base 10: blanks, an optional sign (a "-"
// negates as unsigned), digits; 0 when there is none, the largest value on overflow.
unsigned long long LeadingUnsigned(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool neg = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
  unsigned long long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const unsigned d = static_cast<unsigned>(text[i] - '0');
    if (v > (~0ULL - d) / 10) return ~0ULL;
    v = v * 10 + d;
  }
  return neg ? 0ULL - v : v;
}

void AddIndex(std::string* table, unsigned index) {
  fgAddRow(table);
  table->append(std::to_string(index)).append(kFieldSep, 3);
}

}  // namespace

int fgCpuTable(std::string_view data, std::string* table, int* badCount) {
  std::vector<std::string_view> last;
  bool kept = false;
  fgForEachDataLine(data, [&](const std::vector<std::string_view>& fields) {
    last = fields;
    kept = true;
  });
  if (!kept || last.size() != 9) {
    *badCount = kept ? static_cast<int>(last.size()) + 1 : 0;
    return 0;
  }
  std::string out = fgHeader(kCpuHeader);
  const long long n = LeadingInt(last[6]);
  if (n > 0) {
    out.reserve(out.size() + 64 + static_cast<size_t>(n) * 48);
    fgAddRow(&out);
    fgAddFields(&out, {"CPUS", last[0], last[1], last[2], last[3], last[4], last[5], last[6], last[7], last[8]});
    for (long long i = 1; i <= n; ++i) {
      fgAddRow(&out);
      out.append("CPU").append(std::to_string(i)).append(kFieldSep, 3);
      for (int d = 0; d < 9; ++d) out.append("-").append(kFieldSep, 3);
    }
  }
  *table = std::move(out);
  return 1;
}

void fgDiskTable(std::string_view data, int gatherType, std::string* table) {
  std::string out = fgHeader(gatherType == 2 ? kDiskAllHeader : kDiskHeader);
  unsigned index = 0;
  if (gatherType == 1 || gatherType == 2) {
    const size_t want = gatherType == 1 ? 2 : 6;
    fgForEachDataLine(data, [&](const std::vector<std::string_view>& f) {
      if (f.size() != want || f[0] != "ZARVDSK") return;
      AddIndex(&out, ++index);
      if (gatherType == 1) {
        fgAddFields(&out, {f[1], "-", "-", "-"});
      } else {
        fgAddFields(&out, {f[1], f[2], f[3], std::to_string(LeadingUnsigned(f[5]))});
      }
    });
  } else if (gatherType == 3) {
    std::set<std::string_view> names;
    fgForEachDataLine(data, [&](const std::vector<std::string_view>& f) {
      if (f.size() == 5) names.insert(f[0]);
    });
    for (std::string_view n : names) out.append(n.data(), n.size());
  }
  *table = std::move(out);
}

void fgWwnList(std::string_view list, std::string* out) {
  for (char c : list) {
    if (c == ',') {
      out->append(kListSep, 3);
    } else {
      out->push_back(c);
    }
  }
}

void fgHbaCardTable(std::string_view data, std::string* table) {
  std::string out = fgHeader(kHbaCardHeader);
  unsigned index = 0;
  fgForEachDataLine(data, [&](const std::vector<std::string_view>& f) {
    if (f.size() < 7 || f[0] != "ZARVCARD") return;
    AddIndex(&out, ++index);
    fgAddFields(&out, {f[1], f[2], f[3], f[4], f[5], f[6]});
    if (f.size() > 7) fgWwnList(f[7], &out);
    out.append(kFieldSep, 3);
  });
  *table = std::move(out);
}

void fgHbaPortTable(std::string_view data, std::string* table) {
  std::string out = fgHeader(kHbaPortHeader);
  unsigned index = 0;
  fgForEachDataLine(data, [&](const std::vector<std::string_view>& f) {
    if (f.size() < 6 || f[0] != "ZARVPORT") return;
    AddIndex(&out, ++index);
    fgAddFields(&out, {f[3], f[1], f[2], f[4], f[5], f.size() > 6 ? f[6] : std::string_view()});
  });
  *table = std::move(out);
}

}  // namespace gathrix
