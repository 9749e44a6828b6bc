// CSwdLabor: labor "2.5", the software distribution labor: a manager places a file on the host
// in pieces through SETs, asks how far it got, then installs or discards it.
#pragma once

#include <sys/types.h>

#include <string>

#include "unit/CLaborAbstract.h"
#include "unit/CLaborLinks.h"

class CQapData;

// Longest target folder (item "2.5.1.0") and file name (item "2.5.2.0") taken; a longer one is
// refused, never cut.
constexpr size_t D_SWD_MAX_DIR = 255;
constexpr size_t D_SWD_MAX_NAME = 127;
// Longest temporary folder (with its "/").
constexpr size_t D_SWD_MAX_TEMP_DIR = 127;

// The only state between requests is the temporary file "<m_strTempDir><file name>": each
// write request adds a piece, an install moves it to its target, a discard deletes it.
//
// Owns the names of the current request (freed before and after each one). Not owned: the
// configuration registry. Main thread only: the event unit hands it one SET at a time.
class CSwdLabor : public CLaborAbstract, public CLaborPropLink {
 public:
  // Code "2.5", gather type 0, no bindings; the temporary folder from "../conf/MasterAgent.conf"
  // (fInitSwdPath).
  CSwdLabor();
  ~CSwdLabor() override;

  // No gathering: -1.
  int fTAVGatherStart(CQapData* msg) override;
  int fINVGatherStart(CQapData* msg) override;
  // The labor keeps no bindings: 0 with no record for "2.5.1.0" to "2.5.5.0" and any leading
  // part of one ("2.5", "2.5.1"); -1 otherwise.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // Reads five bindings from pos on (the items by their identifiers, in any order; *count 5)
  // and carries out action "2.5.4.0": 1 write the piece "2.5.5.0" (item "2.5.3.0" 0 starts the
  // file over, another value appends), 2 report the size reached, 3 install the file into the
  // folder "2.5.1.0", 4 discard it. Its answer ("1", "0" or the size) goes into reply with the
  // other answer bindings. 1 whatever the action's result; -1 for a RESPONSE, a missing
  // argument, an empty folder or file name, a folder over 255 characters, or a file name that
  // is no plain name (over 127 characters, holding "/", "." or ".."), with nothing written.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // The temporary folder, ending in "/".
  const char* fGetTempDir() const { return m_strTempDir; }

  // Makes path and its missing parents, each mode 0770. 1 when it exists (EPERM counts as
  // existing) or was made; -1 otherwise ("mkdir fail[path][reason]" logged when creating fails).
  int fMakeDirectory(const char* path);

 private:
  // Sets m_strTempDir from SWD_TEMP_PATH and MASTER_AGENT_HOME_PATH: an absolute setting as it
  // is (with a "/" added when it has none at its end), a relative one as "<home>aproc/temp/"
  // when the home is longer than one character, otherwise "../aproc/temp/". A setting too long
  // for the field is logged and the default used. 1.
  int fInitSwdPath();
  // Frees the names of the request.
  void fFreeAll();
  // Action 1: "1" when the piece was written whole, "0" when the file could not be opened or is
  // not the labor's own plain file, or when there was no piece.
  const char* fWritePiece(int startFlag, const char* piece, int length, bool hasPiece);
  // Action 2: the temporary file's size in decimal, or "0" when there is none.
  std::string fTempSize();
  // Action 3: moves the temporary file to the target; 1 when the target then exists, else 0.
  int fMoveFile();
  // Action 4: 1 when the temporary file was deleted, else 0.
  int fRemoveTemp();

  std::string m_pstrOriPath;           // target folder of the request
  std::string m_pstrFullPathNameOri;   // target file: folder and file name
  std::string m_pstrFullPathNameTemp;  // temporary file: temporary folder and file name
  char m_strTempDir[D_SWD_MAX_TEMP_DIR + 1] = {};
};
