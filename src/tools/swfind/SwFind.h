// swfind: finds the install folders of known middleware and database products below the home
// folders of their accounts in the password file, one "TAG|path" line per matching account.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>

// One product: its account, the tag of its output line, the file only it installs, how the
// file is recognised and how many trailing components of the found path are cut off.
struct SwProduct {
  const char* account;
  const char* tag;
  const char* sought;
  int mode;   // 1: the entry's name equals sought; 2: the entry's full path contains it
  int token;  // fMakePath's token: token + 1 trailing components are removed
};

// The product table, in the order accounts are looked up.
extern const SwProduct g_stSwProducts[];
extern const size_t g_nSwProductCount;

// The product of an account name (compared exactly), or null.
const SwProduct* fgSwProduct(const char* account);

// Cuts the last token + 1 components off path in place, keeping the "/" before them: walks from
// the last character back to the second, counting "/", and ends the text at the leftmost
// character where the count equals token. 1 when more than one "/" was counted, else -1 (path
// then unchanged).
int fMakePath(std::string& path, int token);

// Splits a password-file line (without its newline) at every ":"; an empty field counts. 1 with
// field 1 in *user and field 6 in *home, 0 when the line has fewer than six fields (*user still
// set), -1 for an empty line.
int fgSwPasswdFields(const std::string& line, std::string* user, std::string* home);

// The search. Owns the folders already entered (device and inode), so that a symbolic link to
// a folder already walked, an ancestor above all, is not walked again. One thread.
class CSwFind {
 public:
  // root: the host root prefixed to every host path (empty in production).
  explicit CSwFind(std::string root = "") : m_strRoot(std::move(root)) {}

  // Depth-first search below home (a host path, without the root) in the order the folders
  // list their entries, for an entry matching sought by mode; passes over "." and ".." and the
  // names that begin with doc, man, help, include, manual, locale, samples, udataobj,
  // cobinclude or lib. 1 with the matched path (without the root) cut by fMakePath in *result;
  // -1 when nothing matched, home cannot be opened or the first match cannot be cut.
  int fFindFile(const std::string& home, const char* sought, int token, int mode, std::string* result);

  // Reads the password file and writes one "TAG|path\n" line ("TAG|NULL\n" when nothing was
  // found) for each account of the product table, in password-file order, to out. 1 after the
  // file was read; -1 when it cannot be opened (the reason on standard error).
  int fRun(FILE* out);

 private:
  // 1 found (result set), 0 nothing below dir, -1 the match could not be cut (search ends).
  int fWalk(std::string& path, size_t rootLen, const char* sought, int token, int mode, std::string* result);

  std::string m_strRoot;
  std::set<std::pair<dev_t, ino_t>> m_setEntered;
};
