// Storing one reply of the update server as it arrives in blocks, by the reader the tool uses:
// the body that "Content-Length" gives, the whole reply, or the reply whose first block, typed
// application/x-tar, loses its header. The data go to a private temporary file beside the
// target that replaces the target only when the reply is stored.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

// Results of CReplyStore::fFinish.
constexpr int D_STORE_WRITTEN = 1;    // the target holds the stored data
constexpr int D_STORE_NO_LENGTH = 0;  // the reply gave no body length: the target is as it was
constexpr int D_STORE_FAILED = -1;    // a file could not be written: the target is as it was

class CStoredFile;

// One reply's storage. Owns its temporary files, removed unless committed. One thread.
class CReplyStore {
 public:
  // reader: D_READ_* of UpdateExchange.h; target: the file the reply ends up in.
  CReplyStore(int reader, const char* target);
  ~CReplyStore();
  CReplyStore(const CReplyStore&) = delete;
  CReplyStore& operator=(const CReplyStore&) = delete;

  // Creates the temporary file ("<target>_<pid>", never through a link). 1, or -1.
  int fOpen();
  // Takes the next block of the reply. 1, or -1 when it could not be written.
  int fFeed(const char* p, size_t n);
  // The reply ended: the temporary file, trimmed to the body for the Content-Length reader,
  // replaces the target. D_STORE_*.
  int fFinish();
  // What came so far replaces the target as it is. 1, or -1.
  int fCommitAsIs();
  // Bytes of the header kept at the start of the stored data (the tar-block reader stores the
  // header of a reply of another type; 0 otherwise or when its end was not seen).
  long fBodyOffset() const { return m_lBodyOffset; }

 private:
  class CLengthMatch;
  class CHeaderEndMatch;

  int m_nReader;
  std::string m_strTarget;
  std::unique_ptr<CStoredFile> m_pclStored;
  std::unique_ptr<CLengthMatch> m_pclLength;
  std::unique_ptr<CHeaderEndMatch> m_pclHeaderEnd;
  std::string m_strPrefix;   // reply bytes held in memory (the header) before the file's
  bool m_bPrefixDone;
  bool m_bHeaderKept = false;  // tar-block reader: the stored data begin with the header
  bool m_bHeaderSeen = false;
  bool m_bFirst = true;
  long m_lBodyOffset = 0;
};
