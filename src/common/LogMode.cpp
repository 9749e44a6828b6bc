// Applying a LOG_MODE expression to the six log masks.
#include "common/LogMode.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/CVellLog.h"

std::atomic<int> g_nLogModERROR{0};
std::atomic<int> g_nLogModNORMAL{0};
std::atomic<int> g_nLogModDEBUG{0};
std::atomic<int> g_nLoggingERROR2{0};
std::atomic<int> g_nLoggingNORMAL2{0};
std::atomic<int> g_nLoggingDEBUG2{0};

namespace {

enum Level { kError, kNormal, kDebug, kNoLog, kUnknown };

// Masks being built; stored into the globals as each group is applied.
struct Masks {
  int mod[3] = {0, 0, 0};   // error, normal, debug
  int item[3] = {0, 0, 0};
};

Level LevelOf(const std::string& word) {
  if (word == "ERROR") return kError;
  if (word == "NORMAL") return kNormal;
  if (word == "DEBUG") return kDebug;
  if (word == "NOLOG") return kNoLog;
  return kUnknown;
}

int ModuleBit(const std::string& word) {
  if (word == "UNI") return LOG_MOD_UNI;
  if (word == "TCP") return LOG_MOD_TCP;
  if (word == "EVU") return LOG_MOD_EVU;
  if (word == "LAB") return LOG_MOD_LAB;
  return 0;
}

// The item bits a word selects under a module; 0 for a word that selects nothing.
int ItemBits(int module, const std::string& word) {
  switch (module) {
    case LOG_MOD_UNI:
      if (word == "UNI") return LOG_ITEM_UNI_UNI;
      if (word == "LIB") return LOG_ITEM_UNI_LIB;
      if (word == "ALL") return LOG_ITEM_UNI_UNI | LOG_ITEM_UNI_LIB;
      return 0;
    case LOG_MOD_TCP:
      if (word == "UNI") return LOG_ITEM_TCP_UNI;
      if (word == "LIB") return LOG_ITEM_TCP_LIB;
      if (word == "ALL") return LOG_ITEM_TCP_UNI | LOG_ITEM_TCP_LIB;
      return 0;
    case LOG_MOD_EVU:
      return (word == "UNI" || word == "ALL") ? LOG_ITEM_EVU_UNI : 0;
    case LOG_MOD_LAB: {
      if (word == "UNI") return LOG_ITEM_LAB_UNI;
      if (word == "ALL") {
        int all = LOG_ITEM_LAB_UNI;
        for (int n = 1; n <= 25; ++n) all |= LOG_ITEM_LAB(n);
        return all;
      }
      // Labor numbers are matched as exact words ("3", not "03" or " 3").
      if (word.empty() || word.size() > 2 || word[0] == '0') return 0;
      for (char c : word) {
        if (c < '0' || c > '9') return 0;
      }
      return LOG_ITEM_LAB(std::stoi(word));
    }
    default:
      return 0;
  }
}

// Calls f for every comma-separated word of list (empty words included).
template <class F>
void EachWord(const std::string& list, F f) {
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(',', start);
    f(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return;
    start = comma + 1;
  }
}

// Sets (on) or clears the bits in the masks of the listed levels (0 error, 1 normal, 2 debug).
void Apply(int* masks, int bits, std::initializer_list<int> set, std::initializer_list<int> clear) {
  for (int l : set) masks[l] |= bits;
  for (int l : clear) masks[l] &= ~bits;
}

void ApplyModule(Masks& m, Level level, int module, const std::string& items) {
  switch (level) {
    case kError: Apply(m.mod, module, {0}, {}); break;
    case kNormal: Apply(m.mod, module, {0, 1}, {}); break;
    case kDebug: Apply(m.mod, module, {0, 1, 2}, {}); break;
    default: Apply(m.mod, module, {}, {0, 1, 2}); break;
  }
  EachWord(items, [&](const std::string& word) {
    int bits = ItemBits(module, word);
    if (bits == 0) return;
    switch (level) {
      case kError: Apply(m.item, bits, {0}, {1, 2}); break;
      case kNormal: Apply(m.item, bits, {0, 1}, {2}); break;
      case kDebug: Apply(m.item, bits, {0, 1, 2}, {}); break;
      default: Apply(m.item, bits, {}, {0, 1, 2}); break;
    }
  });
}

// The module word "ALL": whole masks of every level are assigned.
void ApplyAll(Masks& m, Level level) {
  const int on[4][3] = {{-1, 0, 0}, {-1, -1, 0}, {-1, -1, -1}, {0, 0, 0}};
  for (int l = 0; l < 3; ++l) m.mod[l] = m.item[l] = on[level][l];
}

void Store(const Masks& m) {
  g_nLogModERROR.store(m.mod[0], std::memory_order_relaxed);
  g_nLogModNORMAL.store(m.mod[1], std::memory_order_relaxed);
  g_nLogModDEBUG.store(m.mod[2], std::memory_order_relaxed);
  g_nLoggingERROR2.store(m.item[0], std::memory_order_relaxed);
  g_nLoggingNORMAL2.store(m.item[1], std::memory_order_relaxed);
  g_nLoggingDEBUG2.store(m.item[2], std::memory_order_relaxed);
}

}  // namespace

// Grammar: one word (no ":"), or groups LEVEL:MODULES:ITEMS joined by "|". Faults are told on
// standard error; the groups before a fault stay applied.
int CVellLog::fSetLogModeBit(const char* expression) {
  Masks m;
  Store(m);
  if (expression == nullptr) return -1;
  const std::string text(expression);
  if (text.find(':') == std::string::npos) {
    switch (LevelOf(text)) {
      case kError: ApplyAll(m, kError); break;
      case kNormal: ApplyAll(m, kNormal); break;
      case kDebug: ApplyAll(m, kDebug); break;
      default: break;
    }
    Store(m);
    return 1;
  }
  size_t pos = 0;
  while (pos < text.size()) {
    size_t colon1 = text.find(':', pos);
    if (colon1 == std::string::npos || colon1 + 1 >= text.size()) {
      std::fputs("UNKNOWN LOG MODULE 1 : NULL\n", stderr);
      break;
    }
    size_t colon2 = text.find(':', colon1 + 1);
    if (colon2 == std::string::npos || colon2 + 1 >= text.size()) {
      std::fputs("UNKNOWN LOG MODULE 2 : NULL\n", stderr);
      break;
    }
    const std::string levelWord = text.substr(pos, colon1 - pos);
    const std::string modules = text.substr(colon1 + 1, colon2 - colon1 - 1);
    size_t bar = text.find('|', colon2 + 1);
    const std::string items =
        text.substr(colon2 + 1, bar == std::string::npos ? std::string::npos : bar - colon2 - 1);
    pos = (bar == std::string::npos) ? text.size() : bar + 1;

    const Level level = LevelOf(levelWord);
    if (level == kUnknown) {
      std::fprintf(stderr, "UNKNOWN LOG MODE : %s\n", levelWord.c_str());
      continue;
    }
    EachWord(modules, [&](const std::string& word) {
      if (word == "ALL") {
        ApplyAll(m, level);
        return;
      }
      int module = ModuleBit(word);
      if (module != 0) ApplyModule(m, level, module, items);
    });
    Store(m);
  }
  Store(m);
  return 1;
}
