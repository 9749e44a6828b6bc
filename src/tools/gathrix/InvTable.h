// The inventory table files of gathrix: separators, the one-line file layout, the line rule of
// the gather scripts' data files, and the writer that publishes a table through its "_" twin.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace gathrix {

// Row separator (before every data row), field separator (after every field of a row and
// between header names) and list separator (between WWNs inside one field).
extern const char kRowSep[4];
extern const char kFieldSep[4];
extern const char kListSep[4];

// Appends each field followed by the field separator.
void fgAddFields(std::string* table, std::initializer_list<std::string_view> fields);
// Appends the row separator.
inline void fgAddRow(std::string* table) { table->append(kRowSep, 3); }

// The header made from a format whose every "%s" is one field separator.
std::string fgHeader(const char* format);

// The line rule of the scripts' data files. Calls each(fields) for every line that holds a
// lower-case letter a to z, after cutting its last character when that is a line feed and
// splitting it at "|" (a run of "|" is one separator; a leading "|" gives an empty first
// field, a trailing run one empty last field). Lines and fields are never cut short. The
// views point into text; the vector is reused from line to line.
template <typename Each>
void fgForEachDataLine(std::string_view text, Each each);

// Splits a text at a separator character as fgForEachDataLine splits a line at "|": a run of
// separators is one, a leading one gives an empty first field, a trailing run one empty last.
void fgSplitRuns(std::string_view line, char sep, std::vector<std::string_view>* fields);

// One table file: the final name and its "_" twin. The file holds one line: the marker word,
// "|", the table and "\n".
class CInvTableFile {
 public:
  explicit CInvTableFile(const char* path) : m_strPath(path), m_strTmpPath(std::string(path) + "_") {}
  // Writes marker "|" table "\n" to the twin (the twin is removed first, then created anew,
  // never through a symbolic link). 0 written, -1 when it cannot be created or written (errno
  // set; a partly written twin is removed).
  int fWrite(const char* marker, const std::string& table) const;
  // Moves the twin onto the final name in one rename: the rename's result (0, or -1 with errno,
  // also when there is no twin).
  int fRename() const;
  const std::string& path() const { return m_strPath; }
  const std::string& tmpPath() const { return m_strTmpPath; }

 private:
  std::string m_strPath;
  std::string m_strTmpPath;
};

// The two files of a two-table kind: the first is written whole before the second, and when
// it cannot be created the second is not written either. 0, or -1 with failText logged with
// the errno ("%d").
int fgWritePair(const CInvTableFile& first, const char* firstMarker, const std::string& firstTable,
                const CInvTableFile& second, const char* secondMarker, const std::string& secondTable,
                const char* failText);
// Renames the first twin, then the second: the second rename's result.
int fgRenamePair(const CInvTableFile& first, const CInvTableFile& second);

// Runs a gather script line with the shell from the working directory; its status is not used
// (what counts is the data file it leaves).
void fgRunScript(const std::string& command);

// ---- inline ----

template <typename Each>
void fgForEachDataLine(std::string_view text, Each each) {
  std::vector<std::string_view> fields;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = next;
    bool lower = false;
    for (char c : line) {
      if (c >= 'a' && c <= 'z') {
        lower = true;
        break;
      }
    }
    if (!lower) continue;
    fgSplitRuns(line, '|', &fields);
    each(fields);
  }
}

}  // namespace gathrix
