// One QAP message: the 22-byte header and its list of variable bindings, built, serialised
// and parsed; OCTET_STRING values are protected ("E7EM") when the message is marked.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "messaging/CVb.h"
#include "messaging/QapSettings.h"
#include "messaging/QapTypes.h"

constexpr int D_QAP_HEADER_SIZE = 22;
// Header byte 18 of a message whose OCTET_STRING values are protected.
constexpr char D_QAP_ENC_MARK = static_cast<char>(0xFF);
// Code pages of header byte 20.
constexpr unsigned char D_QAP_CP_EUCKR = 4;
constexpr unsigned char D_QAP_CP_UTF8 = 79;
// What the readers return for a position outside the bindings (the byte 0xFF).
constexpr char D_QAP_NO_VB = static_cast<char>(0xFF);

// A message owns one block of bytes, the 22-byte header followed by every binding encoded
// (received bindings stay as they arrived, added ones are encoded onto the end), and an array
// of where each binding ends in that block. A binding is decoded only when it is read, so a
// parsed message costs its bytes plus four bytes per binding. A binding added whose identifier
// or value text does not read back from its encoding as given (a value its type cannot carry
// whole, an identifier the encoding normalises) keeps the given texts in a side table, so the
// builder reads back what it set while a peer gets what the bytes say. Used by one thread at
// a time; only the request counter is shared between threads.
class CQapData {
 public:
  // A new message: version 0, the next request id, time 0, protection mark from
  // g_nPacketEncMode, code page from fLocaleCheck.
  CQapData();
  // Parses a whole received message of `size` bytes from a copy of buf. Below 22 bytes the
  // message is empty. Parsing stops at the first binding that does not fit the received
  // bytes; the bindings before it stay. Nothing is read past `size` bytes.
  CQapData(const char* buf, int size);
  // The same, taking over the received bytes (all of them form the message) without a copy.
  explicit CQapData(std::vector<char>&& bytes);
  // Parses the 22-byte header alone (buf must hold 22 bytes); getTotalLength() then says how
  // many bytes the whole message has.
  explicit CQapData(const char* header);
  virtual ~CQapData();
  CQapData(const CQapData&) = delete;
  CQapData& operator=(const CQapData&) = delete;

  char getVersion() const { return m_ver; }
  void setVersion(char v) { m_ver = v; }
  int getTotalLength() const { return m_length; }
  int getSysTime() const { return m_systime; }
  // Stores t only while the time is still 0: the first time given to a message stays.
  void setSysTime(int t) {
    if (m_systime == 0) m_systime = t;
  }
  char getProcessID() const { return m_process_id; }
  void setProcessID(char id) { m_process_id = id; }
  char getPduType() const { return m_pdu_type; }
  void setPduType(char t) { m_pdu_type = t; }
  unsigned int getRequestID() const { return m_req_id; }
  void setRequestID(unsigned int id) { m_req_id = id; }
  char getErrorStatus() const { return m_error_status; }
  void setErrorStatus(char s) { m_error_status = s; }
  unsigned char getErrorIndex() const { return m_error_index; }
  void setErrorIndex(unsigned char i) { m_error_index = i; }
  char getManagerID() const { return m_manager_id; }
  void setManagerID(char id) { m_manager_id = id; }

  // Copies the four reserved header bytes to out; returns 1.
  int getReserved(char* out) const;
  // Replaces the four reserved header bytes from in.
  void setReserved(const char* in);
  // 0xFF when the OCTET_STRING values of this message are protected.
  char getPacketEncMode() const { return m_packetEncMode; }
  // The code page of header byte 20 (4, 79, or 0 when nothing decided it).
  unsigned char getPacketCharSet() const { return m_uszCodePage; }
  // 4 and 79 set the code page; any other value leaves it.
  void setPacketCharSet(int cp);

  // Appends a binding whose value is given as text (an empty text for NULL). A non-empty
  // OCTET_STRING is protected when g_nPacketEncMode is 1. Returns the binding's position
  // (0 for the first), or -1 when a value that must be protected cannot be (no key constant
  // held, or the protection failed): nothing is appended then, a value is never sent in clear.
  int set_vb(const char* oid, char type, const char* value);
  // Appends an N_PACKET binding of len raw bytes; returns its position. The time is untouched.
  int set_vb_packet(const char* oid, const char* bytes, int len);

  // The value type of the binding at index, with *len = the length a reader must expect (for
  // a protected OCTET_STRING its plain length). D_QAP_NO_VB for a position outside the
  // bindings (*len untouched).
  char get_vb_value_info(int index, int* len) const;

  // Copies the identifier text to oid and the value to value, opening a protected
  // OCTET_STRING, and returns the value type; D_QAP_NO_VB for a position outside the bindings
  // (buffers untouched). NULL and empty values leave value untouched; a value that cannot be
  // opened is reported with "get_vb crypt.Run Failed\n" on standard error and left out.
  // The caller sizes the buffers: use the sized form below.
  char get_vb(int index, char* oid, char* value) const;
  // The same into buffers of oidSize and valueSize bytes: texts are cut to fit (always ended
  // by a zero), raw bytes are cut at valueSize.
  char get_vb(int index, char* oid, size_t oidSize, char* value, size_t valueSize) const;
  // The same without opening protected values, storing the value length in *len. N_PACKET
  // values are copied as *len raw bytes, every other value as text with its zero.
  char get_vb(int index, char* oid, char* value, int* len) const;
  char get_vb(int index, char* oid, size_t oidSize, char* value, size_t valueSize, int* len) const;

  // Number of bindings.
  int getVBLength() const { return m_now; }
  // Serialises header and bindings; the bytes (getTotalLength() of them) belong to the
  // message and stay valid until the next set_vb, makePacket or its deletion. The bindings
  // are already in place: only the header is written (and bytes behind the last binding a
  // received message held are dropped).
  char* makePacket();
  // The bytes as they stand: the header as last serialised or received (a new message holds
  // a zeroed scratch header) and the bindings behind it.
  char* getData() { return m_packet.empty() ? nullptr : m_packet.data(); }
  // How many serialised bytes getData() points to (a received message may hold fewer than
  // its header's total length claims).
  int getDataSize() const { return static_cast<int>(m_packet.size()); }

  // Decides the code page from "./locale.txt", "./localechk.sh" or DEFAULT_LOCALE_INFO and sets
  // g_nEnvLocale. Returns 1 when the file or script decided, 0 when the default did.
  int fLocaleCheck();

 protected:
  // Reads the header and finds the bindings of the `size` received bytes in m_packet; fewer
  // than 22 (or none held) leave an empty message whose total length is size (0 if negative).
  void parse(int size);
  // Reads the header fields from 22 bytes.
  void readHeader(const unsigned char* h);
  // Appends the len encoded bytes of a binding behind the last one (grows the array threefold
  // when full); returns its position.
  int appendVb(const char* bytes, int len);
  // Where the binding at index starts in m_packet, and where the bindings end.
  int vbStart(int index) const { return index == 0 ? D_QAP_HEADER_SIZE : m_vbEnd[index - 1]; }
  int vbsEnd() const { return m_now == 0 ? D_QAP_HEADER_SIZE : m_vbEnd[m_now - 1]; }
  // Grows the array threefold.
  void growVbs();
  // Encodes vb and appends it; returns its position.
  int addVb(CVb& vb);
  // Decodes the binding at index (a valid position) from its bytes, with the texts it was
  // given when the side table holds them.
  CVb readVb(int index) const;
  // Keeps vb's identifier and value texts for the binding at index when its encoded bytes
  // (vb already made) decode to other texts.
  void keepGivenTexts(int index, const CVb& vb);
  // Shared body of the get_vb forms.
  char copyVb(int index, char* oid, size_t oidSize, char* value, size_t valueSize, int* len,
              bool open) const;

  std::vector<char> m_packet;         // header and encoded bindings (see the class comment)
  std::unique_ptr<int[]> m_vbEnd;     // end offset in m_packet of each binding
  // Texts of added bindings that their bytes do not give back, in binding order.
  struct GivenTexts {
    int index;
    CString oid;
    CString value;
  };
  std::vector<GivenTexts> m_given;
  int m_vblength = 0;                 // capacity of m_vbEnd
  int m_now = 0;               // number of bindings
  char m_fault = 1;            // parse mark: 0 when a binding could not be read
  char m_ver = 0;
  int m_length = D_QAP_HEADER_SIZE;
  int m_systime = 0;
  char m_process_id = 0;
  char m_pdu_type = 0;
  unsigned int m_req_id = 0;
  char m_error_status = 0;
  unsigned char m_error_index = 0;
  char m_manager_id = 0;
  char m_reserved[4] = {0, 0, 0, 0};
  char m_packetEncMode = 0;
  int m_nLocale = 0;
  unsigned char m_uszCodePage = 0;

  // Numbers new messages; the first message of a process gets 100.
  static std::atomic<unsigned int> m_requestcount;
};
