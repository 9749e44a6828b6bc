// CRealData: one push packet, "XQ" header of 12 bytes and a text payload.
//
// Layout (numbers big-endian): 0-1 "XQ", 2 the sender's process id, 3-6 the payload length n
// (at least 1), 7-10 the time the values were collected (seconds since the epoch), 11 zero,
// then n payload bytes without a terminating zero.
#pragma once

#include <vector>

// Owns the payload copy and the serialised packet. Used by one thread at a time.
class CRealData {
 public:
  CRealData();
  virtual ~CRealData();
  CRealData(const CRealData&) = delete;
  CRealData& operator=(const CRealData&) = delete;

  // Replaces the payload with a copy of length bytes (a zero byte is kept after it). Returns
  // length; a null value or a negative length clears the payload and returns 0.
  int setData(const char* value, int length);
  void setSysTime(int t) { m_systime = t; }
  void setProcessID(char id) { m_process_id = id; }
  void setReserved(char r) { m_reserved = r; }
  // Kept on the object only; the packet never carries it.
  void setEncryptionMode(char mode) { m_encryption = mode; }
  int getSysTime() const { return m_systime; }
  char getProcessID() const { return m_process_id; }
  char getReserved() const { return m_reserved; }
  char getEncryptionMode() const { return m_encryption; }
  int getDataLength() const { return m_data_length; }
  int getTotalLength() const { return m_tot_length; }
  // The payload (zero-terminated), or null when there is none.
  char* getData() { return m_data.empty() ? nullptr : m_data.data(); }
  // The packet of the last makePacket, or null.
  char* getPacketData() { return m_packet.empty() ? nullptr : m_packet.data(); }

  // Serialises the packet (reserved byte set to 0) and returns it, or null when there is no
  // payload (the previous packet is dropped either way).
  char* makePacket();

 private:
  std::vector<char> m_packet;
  std::vector<char> m_data;
  int m_tot_length;
  int m_data_length;
  int m_systime;
  char m_process_id;
  char m_reserved;
  char m_encryption;
  char m_identify_key[3];
  [[maybe_unused]] char m_fault;  // parse state of a received packet; the send side leaves it 0
};
