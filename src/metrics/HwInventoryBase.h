// Shared pieces of the hardware inventory readers: the host root and the reader's current
// path, the listing of one class of the hardware list, and the items that hold name texts
// of a fixed width.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "common/FileIo.h"
#include "common/HostRoot.h"
#include "metrics/CSSUtil.h"
#include "metrics/HwParsers.h"

// One name text of N bytes, zeroed when built. The setter zeroes it and copies the argument
// cut to N - 1 characters; both return the text.
template <size_t N>
class CHwText {
 public:
  CHwText() : m_str{} {}
  char* Get() { return m_str; }
  char* Set(const char* text) {
    CSSUtil::fStr2Str(m_str, text, static_cast<int>(N));
    return m_str;
  }

 private:
  char m_str[N];
};

// An inventory item named by one model text of N bytes.
template <size_t N>
class CHwModel {
 public:
  char* ModelName() { return m_cpModelName.Get(); }
  char* ModelName(const char* name) { return m_cpModelName.Set(name); }

 private:
  CHwText<N> m_cpModelName;
};

// The host root of a hardware reader (empty: the real host), the path its owner gives it
// (kept, not used), and the listing of one class of the hardware list.
class CHwReaderBase {
 public:
  CHwReaderBase() : m_strCurrentPath{} {}
  void fSetHostRoot(const char* root) { m_strHostRoot = root != nullptr ? root : ""; }
  // Keeps at most 511 characters of the path. Returns 1.
  int fSetCurrentPath(const char* path) {
    CSSUtil::fStr2Str(m_strCurrentPath, path, static_cast<int>(sizeof m_strCurrentPath));
    return 1;
  }

 protected:
  std::string fHostPath(const char* path) const { return fgHostPath(m_strHostRoot, path); }

  // Lines of the hardware list that contain "class: <cls>"; 0 when it can't be read.
  unsigned int fCountHwconf(const char* cls) const {
    std::string text;
    return fgReadWholeFile(fHostPath("/etc/sysconfig/hwconf").c_str(), &text) == 1
               ? fgCountLinesWith(text.c_str(), (std::string("class: ") + cls).c_str())
               : 0;
  }

  // Rebuilds *items for the hardware list's class cls: *count = its counted lines, one item
  // each, named in order by the "desc" values of its sections (at most one per item). The
  // first item, or null when there are none or the list can't be read.
  template <class T>
  T* fListHwconf(const char* cls, unsigned int* count, std::vector<T>* items) const {
    items->clear();
    *count = 0;
    std::string text;
    if (fgReadWholeFile(fHostPath("/etc/sysconfig/hwconf").c_str(), &text) != 1) return nullptr;
    *count = fgCountLinesWith(text.c_str(), (std::string("class: ") + cls).c_str());
    if (*count == 0) return nullptr;
    items->resize(*count);
    std::vector<std::string> names;
    fgHwconfModels(text.c_str(), cls, &names);
    for (size_t i = 0; i < names.size() && i < items->size(); ++i) (*items)[i].ModelName(names[i].c_str());
    return items->data();
  }

  std::string m_strHostRoot;
  char m_strCurrentPath[512];
};
