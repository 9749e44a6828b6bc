// Flattening of a parsed JSON document into records (see JsonReader.h).
#include "common/JsonReader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/DebugDetail.h"

namespace {

// Bounded copy of a name into its field, cut to the field's size.
void CopyName(char* field, size_t size, const char* name) {
  std::snprintf(field, size, "%s", name != nullptr ? name : "");
}

// A container whose members or elements are still being converted.
struct Frame {
  const json_value* value;
  int depth;               // the depth the container was converted with
  const char* objectName;
  const char* attributeName;
  unsigned int next;       // index of the next member or element
};

}  // namespace

JsonReader::~JsonReader() { fDeleteRecords(); }

void JsonReader::fDeleteRecords() {
  for (auto& record : m_JsonMap) delete record.second;
  m_JsonMap.clear();
}

void JsonReader::fAddScalar(const json_value* value, const char* objectName,
                            const char* attributeName) {
  auto* rec = new _json_data();
  CopyName(rec->l_pstrObjectName, sizeof(rec->l_pstrObjectName), objectName);
  CopyName(rec->l_strAttributeName, sizeof(rec->l_strAttributeName),
           attributeName != nullptr ? attributeName : objectName);
  rec->l_stJsonType = value->type;
  switch (value->type) {
    case json_integer:
      // The low 32 bits, signed, as the readers of these records expect.
      std::snprintf(rec->l_strValue, sizeof(rec->l_strValue), "%d",
                    static_cast<int32_t>(static_cast<uint32_t>(value->u.integer)));
      break;
    case json_double:
      std::snprintf(rec->l_strValue, sizeof(rec->l_strValue), "%2.1f", value->u.dbl);
      break;
    case json_boolean:
      std::snprintf(rec->l_strValue, sizeof(rec->l_strValue), "%ld", static_cast<long>(value->u.boolean));
      break;
    default: {  // json_string
      const size_t len = value->u.string.length;
      if (len >= sizeof(rec->l_strValue)) {
        rec->l_pstrValue = new char[len + 1];
        std::memcpy(rec->l_pstrValue, value->u.string.ptr, len);
        rec->l_pstrValue[len] = '\0';
        rec->l_nPtrFlag = 1;
      } else {
        std::memcpy(rec->l_strValue, value->u.string.ptr, len);
        rec->l_strValue[len] = '\0';
      }
      break;
    }
  }
  m_JsonMap.emplace(objectName, rec);
}

int JsonReader::fJsonConvertValue(const json_value* value, int depth, const char* objectName,
                                  const char* attributeName) {
  if (value == nullptr) return -1;
  if (objectName == nullptr && value->type != json_object) return 0;

  // Depth-first in document order, on a stack of its own: arrays may nest as deep as the
  // document does, and that must not decide how deep this thread's stack goes.
  std::vector<Frame> frames;
  auto visit = [&](const json_value* v, int d, const char* obj, const char* attr) {
    switch (v->type) {
      case json_object:
        // The root's members and the members of objects under the root; deeper objects
        // are skipped with all they hold.
        if (d + 1 <= 2) frames.push_back(Frame{v, d, obj, attr, 0});
        break;
      case json_array:
        frames.push_back(Frame{v, d, obj, attr, 0});
        break;
      case json_integer:
      case json_double:
      case json_string:
      case json_boolean:
        if (obj != nullptr) fAddScalar(v, obj, attr);
        break;
      default:
        std::fputs("json value null, none....\n", stderr);
        break;
    }
  };

  visit(value, depth, objectName, attributeName);
  while (!frames.empty()) {
    Frame& f = frames.back();
    const json_value* v = f.value;
    const int d = f.depth + 1;
    if (v->type == json_object) {
      if (f.next >= v->u.object.length) {
        frames.pop_back();
        continue;
      }
      const json_object_entry& member = v->u.object.values[f.next++];
      if (d == 1) {
        visit(member.value, d, member.name, nullptr);
      } else {
        const char* obj = f.objectName;
        visit(member.value, d, obj, member.name);
      }
    } else {
      if (f.next >= v->u.array.length) {
        frames.pop_back();
        continue;
      }
      const json_value* element = v->u.array.values[f.next++];
      const char* obj = f.objectName;
      visit(element, d, obj, "empty");
    }
  }
  return 1;
}

void JsonReader::fPintJsonData(const char* objectName) const {
  for (const auto& record : m_JsonMap) {
    const _json_data* r = record.second;
    if (objectName != nullptr && std::strcmp(r->l_pstrObjectName, objectName) != 0) continue;
    const char* text = (r->l_nPtrFlag == 1) ? r->l_pstrValue : r->l_strValue;
    switch (r->l_stJsonType) {
      case json_string:
        std::fprintf(stderr, "json_string[%s][%s][%s]\n", r->l_pstrObjectName, r->l_strAttributeName, text);
        break;
      case json_double:
        std::fprintf(stderr, "json_double[%s][%s][%2.1f]\n", r->l_pstrObjectName, r->l_strAttributeName,
                     std::atof(text));
        break;
      default:
        std::fprintf(stderr, "json_integer[%s][%s][%d]\n", r->l_pstrObjectName, r->l_strAttributeName,
                     std::atoi(text));
        break;
    }
  }
}

void JsonReader::fReleaseJson(json_value* root) {
  ORV_DEBUG_STEP(50000, "JsonReader.cpp", "fReleaseJson");
  if (!m_JsonMap.empty()) {
    ORV_DEBUG_STEP(50001, "JsonReader.cpp", "fReleaseJson");
    for (auto& record : m_JsonMap) {
      ORV_DEBUG_STEP(50002, "JsonReader.cpp", "fReleaseJson");
      delete record.second;
      record.second = nullptr;
    }
    ORV_DEBUG_STEP(50003, "JsonReader.cpp", "fReleaseJson");
  }
  m_JsonMap.clear();
  ORV_DEBUG_STEP(50004, "JsonReader.cpp", "fReleaseJson");
  if (root != nullptr) {
    ORV_DEBUG_STEP(50005, "JsonReader.cpp", "fReleaseJson");
    json_value_free(root);
  }
  ORV_DEBUG_STEP(50006, "JsonReader.cpp", "fReleaseJson");
}
