// CKeyIF: the root of every unit and every labor, an object with a code name.
#pragma once

class CVorMsg;

// Owns its code text (a heap copy). The code is read and changed by the thread that drives
// the object; no locking.
class CKeyIF {
 public:
  // The code starts as "ENABLE"; subclasses set their own ("TMU", "EVU", "4.3", ...).
  CKeyIF();
  virtual ~CKeyIF();
  CKeyIF(const CKeyIF&) = delete;
  CKeyIF& operator=(const CKeyIF&) = delete;

  // Handles or passes on an envelope; the meaning of the result is the subclass's.
  virtual int fEventListen(CVorMsg* msg) = 0;

  // The code text (owned by the object; never null).
  char* fGetCode() { return m_pclCode; }
  // Stores a copy of code in place of the old text (a null code stores ""). Returns 1, or 0
  // when no memory was left (the old code stays).
  int fSetCode(const char* code);

 private:
  char* m_pclCode;
};
