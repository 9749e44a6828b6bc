// Fuzz target: JSON text parsed by json-parser, flattened into records, printed and released.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/JsonReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  json_settings settings;
  std::memset(&settings, 0, sizeof(settings));
  char error[json_error_max];
  json_value* root = json_parse_ex(&settings, reinterpret_cast<const json_char*>(data), size, error);
  if (root == nullptr) return 0;
  JsonReader reader;
  reader.fJsonConvertValue(root, 0, nullptr, nullptr);
  // The first object's records only, to keep the output small.
  if (!reader.m_JsonMap.empty()) reader.fPintJsonData(reader.m_JsonMap.begin()->second->l_pstrObjectName);
  reader.fReleaseJson(root);
  return 0;
}
