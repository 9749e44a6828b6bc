// Storing a reply by its reader.
#include "tools/shared/ReplyStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "common/FileIo.h"
#include "tools/shared/UpdateExchange.h"

namespace {

constexpr size_t kCopyBlock = 256 * 1024;  // one piece of a trimming copy
constexpr size_t kHeaderCap = 64 * 1024;   // header bytes held in memory at most
constexpr char kLengthText[] = "Content-Length";
constexpr size_t kLengthLen = sizeof(kLengthText) - 1;
constexpr char kTarType[] = "application/x-tar";
constexpr char kHeaderEnd[] = "\r\n\r\n";

}  // namespace

// Finds the end of an HTTP header ("\r\n\r\n") in a stream of blocks.
class CReplyStore::CHeaderEndMatch {
 public:
  // Feeds n bytes; returns the offset just after the end when it lies in them, else -1.
  long fFeed(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (p[i] == kHeaderEnd[m_nMatched]) {
        if (++m_nMatched == 4) {
          m_nMatched = 0;
          return static_cast<long>(i + 1);
        }
      } else {
        m_nMatched = p[i] == '\r' ? 1 : 0;
      }
    }
    return -1;
  }

 private:
  int m_nMatched = 0;
};

// The body length: "Content-Length" matched byte by byte across blocks, then the decimal
// number that starts two bytes after its last letter (blanks skipped). Matching goes on while
// no length of 1 or more is known.
class CReplyStore::CLengthMatch {
 public:
  void fFeed(const char* p, size_t n) {
    size_t i = 0;
    while (i < n && m_llLength < 1) {
      if (m_nPhase == kMatch && m_nMatched == 0) {
        const void* c = std::memchr(p + i, 'C', n - i);
        if (c == nullptr) return;
        i = static_cast<size_t>(static_cast<const char*>(c) - p);
      }
      fStep(p[i++]);
    }
  }
  // The reply ended: a number that runs to its end counts.
  void fEnd() {
    if (m_nPhase == kDigits) fEndNumber();
  }
  long long fLength() const { return m_llLength; }

 private:
  enum { kMatch, kSkipOne, kBlanks, kDigits };

  void fStep(char c) {
    switch (m_nPhase) {
      case kMatch:
        if (c == kLengthText[m_nMatched]) {
          if (++m_nMatched == static_cast<int>(kLengthLen)) {
            m_nMatched = 0;
            m_nPhase = kSkipOne;
          }
        } else {
          m_nMatched = c == kLengthText[0] ? 1 : 0;
        }
        return;
      case kSkipOne:
        m_nPhase = kBlanks;
        return;
      case kBlanks:
        if (c == ' ' || c == '\t') return;
        m_nPhase = kDigits;
        m_llValue = 0;
        [[fallthrough]];
      case kDigits:
        if (c >= '0' && c <= '9') {
          // Saturates: a length beyond every reply leaves an empty file, as any too large one.
          m_llValue = m_llValue > (LLONG_MAX - 9) / 10 ? LLONG_MAX : m_llValue * 10 + (c - '0');
          return;
        }
        fEndNumber();
        return;
    }
  }
  void fEndNumber() {
    m_llLength = m_llValue;
    m_nPhase = kMatch;
  }

  int m_nPhase = kMatch;
  int m_nMatched = 0;
  long long m_llValue = 0;
  long long m_llLength = 0;
};

namespace {

// Copies len bytes of src from offset to the end of dst. 1, or -1.
int fCopyRange(int src, off_t offset, long long len, int dst) {
  std::unique_ptr<char[]> buf(new char[kCopyBlock]);
  while (len > 0) {
    const size_t want = len < static_cast<long long>(kCopyBlock) ? static_cast<size_t>(len) : kCopyBlock;
    const ssize_t n = ::pread(src, buf.get(), want, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    if (fgWriteFull(dst, buf.get(), static_cast<size_t>(n)) != 1) return -1;
    offset += n;
    len -= n;
  }
  return 1;
}

}  // namespace

// A private temporary file beside the target, renamed over it when the reply is complete.
class CStoredFile {
 public:
  // tag: the temporary file is "<target><tag><pid>"; two at once need two tags.
  CStoredFile(const char* target, const char* tag) : m_strTarget(target), m_pstrTag(tag) {}
  ~CStoredFile() { fDiscard(); }
  int fOpen() {
    m_nFd = fgOpenPrivateTemp(m_strTarget.c_str(), m_pstrTag, 0600, false, &m_strTemp);
    return m_nFd >= 0 ? 1 : -1;
  }
  int fWrite(const char* p, size_t n) {
    if (n == 0) return 1;
    if (fgWriteFull(m_nFd, p, n) != 1) return -1;
    m_llSize += static_cast<long long>(n);
    return 1;
  }
  int fFd() const { return m_nFd; }
  const std::string& fTempName() const { return m_strTemp; }
  long long fSize() const { return m_llSize; }
  // Renames the temporary file over the target. 1, or -1 (removed).
  int fCommit() {
    if (m_nFd < 0) return -1;
    ::close(m_nFd);
    m_nFd = -1;
    if (::rename(m_strTemp.c_str(), m_strTarget.c_str()) != 0) {
      ::unlink(m_strTemp.c_str());
      m_strTemp.clear();
      return -1;
    }
    m_strTemp.clear();
    return 1;
  }
  // Swaps in another temporary file (the trimmed copy); the old one goes.
  void fReplaceWith(CStoredFile& other) {
    fDiscard();
    m_nFd = other.m_nFd;
    m_strTemp = other.m_strTemp;
    m_llSize = other.m_llSize;
    other.m_nFd = -1;
    other.m_strTemp.clear();
  }
  void fDiscard() {
    if (m_nFd >= 0) ::close(m_nFd);
    m_nFd = -1;
    if (!m_strTemp.empty()) ::unlink(m_strTemp.c_str());
    m_strTemp.clear();
  }

 private:
  std::string m_strTarget;
  const char* m_pstrTag;
  std::string m_strTemp;
  int m_nFd = -1;
  long long m_llSize = 0;
};


CReplyStore::CReplyStore(int reader, const char* target)
    : m_nReader(reader),
      m_strTarget(target),
      m_pclStored(new CStoredFile(target, "_")),
      m_pclLength(new CLengthMatch()),
      m_pclHeaderEnd(new CHeaderEndMatch()),
      m_bPrefixDone(reader != D_READ_CONTENT_LENGTH) {}

CReplyStore::~CReplyStore() = default;

int CReplyStore::fOpen() { return m_pclStored->fOpen(); }

int CReplyStore::fFeed(const char* p, size_t len) {
  CStoredFile& stored = *m_pclStored;
  switch (m_nReader) {
    case D_READ_CONTENT_LENGTH:
      m_pclLength->fFeed(p, len);
      if (!m_bPrefixDone) {
        const long end = m_pclHeaderEnd->fFeed(p, len);
        size_t take = end >= 0 ? static_cast<size_t>(end) : len;
        if (m_strPrefix.size() + take > kHeaderCap) take = kHeaderCap - m_strPrefix.size();
        m_strPrefix.append(p, take);
        p += take;
        len -= take;
        m_bPrefixDone = end >= 0 || m_strPrefix.size() >= kHeaderCap;
      }
      break;
    case D_READ_TAR_BLOCK:
      if (m_bFirst && ::memmem(p, len, kTarType, sizeof(kTarType) - 1) != nullptr) {
        // The header ends in this block: the stored data begin after it.
        const void* end = ::memmem(p, len, kHeaderEnd, 4);
        if (end != nullptr) {
          const size_t skip = static_cast<size_t>(static_cast<const char*>(end) - p) + 4;
          p += skip;
          len -= skip;
          m_bHeaderSeen = true;
        }
      }
      if (m_bFirst && !m_bHeaderSeen) m_bHeaderKept = true;
      if (m_bHeaderKept && !m_bHeaderSeen && stored.fSize() < static_cast<long long>(kHeaderCap)) {
        const long end = m_pclHeaderEnd->fFeed(p, len);
        if (end >= 0) {
          m_lBodyOffset = static_cast<long>(stored.fSize()) + end;
          m_bHeaderSeen = true;
        }
      }
      break;
    default:
      break;
  }
  m_bFirst = false;
  return stored.fWrite(p, len);
}

int CReplyStore::fCommitAsIs() { return m_pclStored->fCommit(); }

int CReplyStore::fFinish() {
  CStoredFile& stored = *m_pclStored;
  if (m_nReader == D_READ_CONTENT_LENGTH) {
    m_pclLength->fEnd();
    const long long body = m_pclLength->fLength();
    if (body < 1) return D_STORE_NO_LENGTH;
    // The target gets the last body bytes of the reply: the prefix in memory, then the file.
    const long long inFile = stored.fSize();
    const long long total = static_cast<long long>(m_strPrefix.size()) + inFile;
    if (body != inFile) {
      CStoredFile trimmed(m_strTarget.c_str(), "__");
      int ok = trimmed.fOpen();
      // The stored copy is open for writing only: read it through its name.
      const int src = ok == 1 ? ::open(stored.fTempName().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
      if (src < 0) ok = -1;
      if (ok == 1 && body < inFile) {
        ok = fCopyRange(src, static_cast<off_t>(inFile - body), body, trimmed.fFd());
      } else if (ok == 1 && body <= total) {
        const size_t fromPrefix = static_cast<size_t>(body - inFile);
        ok = fgWriteFull(trimmed.fFd(), m_strPrefix.data() + m_strPrefix.size() - fromPrefix, fromPrefix);
        if (ok == 1) ok = fCopyRange(src, 0, inFile, trimmed.fFd());
      }
      // A body length beyond the whole reply leaves an empty file.
      if (src >= 0) ::close(src);
      if (ok != 1) return D_STORE_FAILED;
      stored.fReplaceWith(trimmed);
    }
  }
  return stored.fCommit() == 1 ? D_STORE_WRITTEN : D_STORE_FAILED;
}
