// Flattens a document parsed by json-parser into records of (object name, attribute name,
// value as text, JSON type), the form in which the regular-expression log monitor reads its
// item definitions.
#pragma once

#include <map>

#include <json-parser/json.h>

// One record. Names longer than 31 characters are cut to fit their fields.
struct _json_data {
  char l_pstrObjectName[32] = {};     // the object (member of the root) the value belongs to
  char l_strAttributeName[32] = {};   // member name, the object name again, or "empty"
  char l_strValue[1024] = {};         // the value as text; empty when l_nPtrFlag is 1
  char* l_pstrValue = nullptr;        // heap copy of a string longer than 1023 characters
  int l_nPtrFlag = 0;                 // 1 when the value lies in l_pstrValue
  json_type l_stJsonType = json_none; // json_integer, json_double, json_string or json_boolean

  _json_data() = default;
  ~_json_data() { delete[] l_pstrValue; }
  _json_data(const _json_data&) = delete;
  _json_data& operator=(const _json_data&) = delete;
};

// Owns its records. The map's keys are the object names as they lie in the parsed document
// (ordered by address, which follows the document's order), so the document must outlive
// the records: fReleaseJson frees both together. The owner's thread only.
class JsonReader {
 public:
  std::multimap<const char*, _json_data*> m_JsonMap;

  ~JsonReader();

  // Adds the records of a value and everything below it. The owner passes the root with
  // depth 0 and no names. Members of the root name the objects; members of an object under
  // the root are its attributes; array elements get the attribute "empty" at any depth;
  // objects deeper than that are skipped with all they hold; a null value is reported on
  // standard error and skipped. Returns 1; 0 when a value without an object name is not an
  // object (a root that is not an object: nothing is stored); -1 for no value.
  int fJsonConvertValue(const json_value* value, int depth, const char* objectName,
                        const char* attributeName);
  // Writes the records of the named object (all records for null) to standard error.
  void fPintJsonData(const char* objectName) const;
  // Deletes every record, empties the map and frees the document (when not null).
  void fReleaseJson(json_value* root);

 private:
  void fAddScalar(const json_value* value, const char* objectName, const char* attributeName);
  void fDeleteRecords();
};
