// The SET walk, the serialised script run, the result file and the value checks of the
// master's administration labors.
#include "orvane/labors/AdminLaborCommon.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/Clock.h"
#include "common/CmdSync.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "orvane/OrvaneCommands.h"
#include "orvane/labors/MasterLaborCommon.h"

namespace {
// Longest first line of a result file read, its line end excluded.
constexpr size_t kResultLine = 254;
}  // namespace

int fgWalkAdminSet(CQapData* request, int pos, int max, const ST_ADMIN_ITEM* items, int n, CQapData* reply,
                   int* count, const std::function<void(int, int, char)>& typeError) {
  int taken = 0;
  int result = 1;
  for (int index = pos; taken < max && index >= 0 && index < request->getVBLength(); ++index) {
    char oid[256] = {};
    request->get_vb(index, oid, sizeof(oid), nullptr, 0);
    int item = 0;
    while (item < n && std::strcmp(oid, items[item].oid) != 0) ++item;
    if (item == n) break;
    ST_SET_BINDING vb;
    fgTakeSetBinding(request, index, reply, &vb);
    ++taken;
    if (vb.type != D_VB_OCTETSTRING) {
      typeError(index, item, vb.type);
      result = 0;
      ::explicit_bzero(vb.buffer.data(), vb.buffer.size());
      break;
    }
    fgWipe(items[item].value);
    items[item].value->assign(vb.value());
    ::explicit_bzero(vb.buffer.data(), vb.buffer.size());
  }
  *count = taken;
  return result;
}

int fgRunSerialised(const char* const argv[], const std::function<void()>& waiting,
                    const std::function<void()>& announce, const std::string* input) {
  int expected = 0;
  while (g_nCmdSync.load(std::memory_order_acquire) != 0) {
    waiting();
    fgUSleep(1000000);
  }
  announce();
  while (!g_nCmdSync.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
    expected = 0;
    waiting();
    fgUSleep(1000000);
  }
  const int status = input != nullptr ? fgRunWithInput(argv, *input) : fgRunAndWait(argv);
  fgCmdSyncLeave();
  return status;
}

int fgReadScriptResult(const char* path, long* number) {
  FILE* fp = std::fopen(path, "re");
  if (fp == nullptr) return 0;
  char line[kResultLine + 2];
  const bool got = std::fgets(line, sizeof(line), fp) != nullptr;
  std::fclose(fp);
  if (!got) return 0;
  line[std::strcspn(line, "\r\n")] = '\0';
  const long value = std::strtol(line, nullptr, 10);
  *number = value == 0 ? 1 : value;
  return 1;
}

int fgClearScriptResult(const char* path) { return ::unlink(path) == 0 || errno == ENOENT ? 1 : 0; }

int fgMacText(const char* text) {
  if (text == nullptr || std::strlen(text) != 17) return 0;
  const char sep = text[2];
  if (sep != ':' && sep != '-') return 0;
  for (int i = 0; i < 17; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (i % 3 == 2 ? c != static_cast<unsigned char>(sep) : std::isxdigit(c) == 0) return 0;
  }
  return 1;
}

void fgWipe(std::string* text) {
  if (text->empty()) return;
  ::explicit_bzero(&(*text)[0], text->size());
  text->clear();
}
