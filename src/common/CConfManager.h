// CConfManager: one configuration file of key=value lines, loaded under the file's lock,
// refreshed when the file changes and rewritten whole through a private temporary copy and
// a backup.
//
// Format: lines end with a newline; leading spaces (not tabs) are skipped; "#" starts a
// comment; a line without "=" is not a setting. The key runs up to the first "=", the value
// starts after the whole run of "=" that follows and keeps everything else (blanks, a
// carriage return). Case matters; the first of several lines with one key counts.
// Beside the file: "<file>_lock" (the writer's pid) while a reader or writer works on it,
// "<file>_<pid>" while a rewrite is written, "<file>_b" holding the previous content.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

#include <sys/stat.h>

#include "common/CConfLock.h"
#include "common/CObjectBuffer.h"

// Owns: both option maps and the value texts in them (key copies belong to the maps); the
// read stream and the temporary copy's descriptor while a step runs. No locking: one object
// is used by one thread at a time (its maps move shared cursors).
class CConfManager {
 public:
  CConfManager();
  virtual ~CConfManager();
  CConfManager(const CConfManager&) = delete;
  CConfManager& operator=(const CConfManager&) = delete;

  // Drops all options, binds the object to path (section null or empty: plain mode) and
  // loads the file under its lock. 1 when loaded; 0 when path is null, the lock can't be
  // taken or the file can't be read (the path stays set, so a later fFileWrite creates it).
  int fFileInfoSet(const char* path, const char* section);
  // Reloads when the file's modification time differs from the one last seen (added options
  // not yet written are dropped). 1 when reloaded; 0 when unchanged, when the file can't be
  // examined, or on failure.
  int fReFresh();
  // Rewrites the file from the options under its lock: kept lines as they stand, setting
  // lines with their current value (or left out when the key was deleted), added options
  // appended. The old content goes to "<file>_b" first. 1 when the file was replaced; 0 with
  // the file as it was when anything fails.
  int fFileWrite();
  // Sets one key in the file itself (plain mode only): under the file's lock the file is read
  // again, every setting line of key gets value (the line "key=value" is appended when none
  // has it) and every other line stays as it stands; the file is then replaced as fFileWrite
  // replaces it (private copy with the file's mode and owner, backup, rename). The loaded
  // options take the value too. 1 when the file was replaced; 0 with the file as it was when
  // anything fails, for a missing file, an empty key or section mode.
  int fFileSetOpt(const char* key, const char* value);
  // The value of key among the loaded options, else the added ones, else null. The text
  // stays owned by the object.
  char* fGetOpt(const char* key);
  // Adds key with a copy of value (null counts as empty) to the added options, without
  // looking for an existing key. Its index in that map (1 and up), 0 for a null key.
  int fAddOpt(const char* key, const char* value);
  // Replaces the value of a loaded key, else an added key, by a copy. 1 when replaced, 0
  // when the key is in neither map.
  int fUpdateOpt(const char* key, const char* value);
  // Removes the key (every entry of it, freeing the values) from the loaded options, else
  // from the added ones. 1 when removed, 0 when absent.
  int fDeleteOpt(const char* key);
  // Frees every value and empties both maps; forgets the file's modification time. Returns 1.
  int fRemoveBuffer();

 private:
  int fOpen(const char* mode);
  int fClose(const char* mode);
  int fFileRead();
  int fReName();
  // With the lock held: writes content to the private copy and renames it over the file.
  // 1, or 0 with the file as it was.
  int fReplaceWith(const std::string& content);
  int fSyncLock();
  int fSyncUnLock();
  void fNoteFileTime(const struct stat& st);
  void fLoadLine(const char* line, size_t len);
  std::string fRewrite(const std::string& old, bool fileExists);

  int m_nIsFile;                       // 1 once a load succeeded
  char m_strFileName[1024];            // the path
  char m_strSubKey[256];               // the section name, empty in plain mode
  time_t m_tFileReadTime;              // the file's modification time when last opened/closed
  long m_nFileReadNsec;                // its nanoseconds, so two changes in one second differ
  FILE* m_pstFd;                       // the read stream while open
  int m_nWriteFd;                      // the temporary copy while open, 0 when closed
  CObjectBuffer* m_pclObjectBuffer;    // loaded options: key -> heap value text
  CObjectBuffer* m_pclAddBuffer;       // added options not yet written
  std::string m_strTempName;           // the temporary copy's name while a rewrite runs
  CConfLock m_clLock;                  // the file's lock while a step holds it
};
