// The hypervisor's performance sample file (esxtop's comma-separated batch output) as the two
// probes read it: the column names of line 1 and the values of line 3, walked in step.
#pragma once

#include <string>

// The sample file that hvperf has esxtop write and vmprocperf reads, from the agent's bin.
extern const char* const g_strEsxSampleFile;

// Reads the sample at path: line 1 (the column names) into *header and line 3 (the second
// sample) into *data, both without their line ends; line 2 and later lines are dropped. Lines
// of any length are read. Returns 1, 0 when line 1 or line 3 is missing or empty (both left
// empty then), or -1 when the file cannot be opened.
int fgEsxSampleRead(const char* path, std::string* header, std::string* data);

// The number in a value field, which opens with its quote: the text from the field's second
// character read as a decimal number; 0 for a field shorter than two characters or one that
// holds no number.
double fgEsxFieldValue(const char* field);

// Walks the column names and the values of a sample in step, cutting both at "," the way the
// agents' tokenizer does (a run of commas is one cut; an empty field at the start or the end
// of a line is a field of its own). Owns copies of both lines.
class CEsxColumns {
 public:
  CEsxColumns(const std::string& header, const std::string& data);
  CEsxColumns(const CEsxColumns&) = delete;
  CEsxColumns& operator=(const CEsxColumns&) = delete;

  // Moves to the next column; false (and nothing current) once either line runs out.
  bool fNext();
  // The current column's name and value field (valid until the next fNext).
  const char* fName() const { return m_pName; }
  const char* fField() const { return m_pField; }

 private:
  std::string m_strHeader;
  std::string m_strData;
  char* m_pNameRest = nullptr;
  char* m_pDataRest = nullptr;
  bool m_bStarted = false;
  const char* m_pName = nullptr;
  const char* m_pField = nullptr;
};
