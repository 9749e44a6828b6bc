// Fuzz target: update-server replies through every reader of the update tools, cut into
// blocks at the places the input chooses, and update lists through the entry parser and the
// decision against an installed list. The first byte chooses the reader (or the list), the
// second the block size.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/FileIo.h"
#include "tools/renewer/CRenewer.h"
#include "tools/shared/ReplyStore.h"
#include "tools/shared/UpdateExchange.h"

namespace {

// A folder of its own with a configuration of two modules, made once.
struct Tree {
  Tree() {
    char tmpl[] = "/tmp/fuzz_update_XXXXXX";
    dir = ::mkdtemp(tmpl) != nullptr ? std::string(tmpl) + "/" : std::string("/tmp/");
    conf = dir + "MasterAgent.conf";
    const std::string text = "MASTER_AGENT_HOME_PATH=" + dir + "Orvane/\nMODULE1_AGENT_ID=4\nMODULE1_AGENT_HOME_PATH=" +
                             dir + "TAVAgent/\nMODULE1_AGENT_BIN_TYPE=LINUX\nMODULE2_AGENT_ID=26\n"
                             "MODULE2_AGENT_HOME_PATH=/x\n";
    fgReplaceFile(conf.c_str(), ".tmp", text.data(), text.size(), 0600, false, false);
    renewer.fGetServerInfo(conf.c_str());
    renewer.fSetToolHome(dir.c_str());
  }
  ~Tree() {
    for (const char* f : {"MasterAgent.conf", "reply"}) ::unlink((dir + f).c_str());
    ::rmdir(dir.c_str());
  }
  std::string dir;
  std::string conf;
  CRenewer renewer{g_stRenewer3};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Tree tree;
  if (size < 2 || size > 20000) return 0;
  const int mode = data[0] % 4;
  const size_t block = 1 + data[1];
  const char* text = reinterpret_cast<const char*>(data + 2);
  const size_t len = size - 2;
  const std::string target = tree.dir + "reply";
  if (mode < 3) {
    CReplyStore store(mode + 1, target.c_str());
    if (store.fOpen() != 1) return 0;
    for (size_t at = 0; at < len; at += block) store.fFeed(text + at, len - at < block ? len - at : block);
    if (store.fFinish() == D_STORE_WRITTEN) {
      std::string stored;
      fgReadWholeFile(target.c_str(), &stored);
      if (stored.size() > len || store.fBodyOffset() > static_cast<long>(stored.size())) abort();
    }
    ::unlink(target.c_str());
    return 0;
  }
  fgReplaceFile(target.c_str(), ".tmp", text, len, 0600, false, false);
  _UPDATE_LIST_INFO_ entries[D_UPDATE_LIST_MAX];
  const int count = tree.renewer.fCheckListFile(entries, target.c_str(), "LINUX_ALL", tree.renewer.m_strToolHome,
                                                tree.dir.c_str());
  if (count > D_UPDATE_LIST_MAX) abort();
  for (int i = 0; i < count; ++i) tree.renewer.fCompareListFile(target.c_str(), entries, i);
  return 0;
}
