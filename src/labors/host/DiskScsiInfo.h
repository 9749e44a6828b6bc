// Pure pieces of the disk inventory: the entries of /proc/scsi/scsi by SCSI address, the
// vendor and type texts the labor takes from an entry, and the address a disk's sysfs device
// link names. None touches a file.
#pragma once

#include <string>
#include <unordered_map>

// One device of /proc/scsi/scsi: the vendor word and the type text of its entry.
struct ST_SCSI_ENTRY {
  std::string m_strVendor;  // "N/S" when the entry has no Vendor line (or it has no ':')
  std::string m_strType;    // "SCSI", "IDE" or "N/S"
};

// Entries by address, the four numbers of "Host: scsiH Channel: C Id: I Lun: L" packed by
// fgScsiKey.
typedef std::unordered_map<unsigned long long, ST_SCSI_ENTRY> SCSI_MAP;

// Packs an address; each number is taken modulo 65536.
unsigned long long fgScsiKey(int host, int channel, int id, int lun);

// Reads /proc/scsi/scsi text: every "Host:" line opens an entry, its "Vendor" line gives the
// vendor and its "Type" line the type; lines outside an entry are ignored, and a second entry
// of the same address keeps the first. Returns the number of entries in *out (emptied first).
int fgParseScsiList(const char* text, SCSI_MAP* out);

// The vendor of a "Vendor" line: the text after the first ':', the blanks after it skipped, up
// to the next blank, a trailing ',' removed; "N/S" when the line has no ':' or nothing follows.
std::string fgScsiVendor(const char* line, size_t len);

// The type of a "Type" line: "SCSI" when it holds "SCSI" or "scsi", else "IDE" when it holds
// "IDE" or "ide", else "N/S".
const char* fgScsiType(const char* line, size_t len);

// The SCSI address of a device link (the last part of the link's text, "H:C:I:L"): 1 with the
// key in *key, 0 for any other shape (virtio, NVMe and device-mapper disks have none).
int fgScsiLinkKey(const char* link, unsigned long long* key);
