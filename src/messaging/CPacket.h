// Byte buffer (CPacket) and byte string (CString) beneath the QAP binding codec.
#pragma once

#include <cstdint>

class CString;

// A byte buffer that owns its bytes. `length` bytes at `data` are the content; the buffer
// may hold spare room behind them so that appends do not reallocate per byte. Small
// contents (most encoded bindings and their parts) live inside the object, without a heap
// block.
class CPacket {
 public:
  int length = 0;
  char* data = m_inline;

  CPacket() = default;
  CPacket(const char* bytes, int len);
  explicit CPacket(char byte);
  explicit CPacket(int64_t number);  // its 8 big-endian bytes
  CPacket(const CPacket& other);
  CPacket(CPacket&& other) noexcept;
  CPacket& operator=(const CPacket& other);
  CPacket& operator=(CPacket&& other) noexcept;
  virtual ~CPacket();

  CPacket& operator+=(const CPacket& other);
  CPacket operator+(const CPacket& other) const;
  bool operator==(const CPacket& other) const;
  bool operator!=(const CPacket& other) const { return !(*this == other); }

  void append(const char* bytes, int len);
  void append(char byte);
  void reserve(int capacity);  // room for `capacity` bytes without a later reallocation
  void init();                 // empty (keeps the room)
  void subpacket(int n);       // drops the first n bytes in place

  // Removes redundant leading bytes of a buffer of at most 8 bytes: the pad byte is 0xFF
  // when the first byte's top bit is set, else 0x00; one pad byte remains when all are pads.
  void trim();
  // Removes leading 0x00 bytes; one remains when nothing else does.
  void atrim();

  // Text form of this element content for the value type (see CVb). Returns 1, -1 for an
  // IP_ADDRESS of another length than 4, -2 for empty content, 0 for an unknown type.
  int decode(int type, CString& out) const;
  // The content as big-endian numbers: 4-byte unsigned, 4-byte signed, 8-byte unsigned.
  int decode(unsigned int& out) const;
  int decode(int& out) const;
  int decode(unsigned long long& out) const;

 private:
  static constexpr int kInline = 48;
  void release();
  int m_cap = kInline;
  char m_inline[kInline];
};

// A byte string that owns its bytes and always keeps a terminating zero behind them.
// Short strings live inside the object.
class CString {
 public:
  int length = 0;
  char* data = m_inline;

  CString();
  CString(const char* text);  // NOLINT: texts convert implicitly, as in the codec's callers
  CString(const char* bytes, int len);
  CString(const CString& other);
  CString(CString&& other) noexcept;
  CString& operator=(const CString& other);
  CString& operator=(CString&& other) noexcept;
  CString& operator=(const char* text);
  virtual ~CString();

  CString& operator+=(const CString& other);
  CString& operator+=(const char* text);
  CString& operator+=(unsigned int number);  // appended as "%u"
  CString& operator+=(char ch);
  bool operator==(const CString& other) const;
  bool operator!=(const CString& other) const { return !(*this == other); }
  bool operator==(const char* text) const;

  void assign(const char* bytes, int len);
  void append(const char* bytes, int len);

 private:
  static constexpr int kInline = 32;
  void release();
  int m_cap = kInline;
  char m_inline[kInline];
};
