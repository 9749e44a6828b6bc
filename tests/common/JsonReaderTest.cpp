// JSON reader: flattening of parsed documents into records, printing and release.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/DebugDetail.h"
#include "common/JsonReader.h"

namespace {

json_value* Parse(const std::string& text) {
  json_settings settings;
  std::memset(&settings, 0, sizeof(settings));
  char error[json_error_max] = {};
  json_value* v = json_parse_ex(&settings, text.data(), text.size(), error);
  EXPECT_NE(v, nullptr) << error;
  return v;
}

struct Rec {
  std::string object, attribute, value;
  int type;
  bool operator==(const Rec& o) const {
    return object == o.object && attribute == o.attribute && value == o.value && type == o.type;
  }
};

std::ostream& operator<<(std::ostream& os, const Rec& r) {
  return os << "(" << r.object << "," << r.attribute << "," << r.value << "," << r.type << ")";
}

std::vector<Rec> Records(const JsonReader& reader) {
  std::vector<Rec> out;
  for (const auto& r : reader.m_JsonMap) {
    const _json_data* d = r.second;
    out.push_back({d->l_pstrObjectName, d->l_strAttributeName,
                   d->l_nPtrFlag ? d->l_pstrValue : d->l_strValue, static_cast<int>(d->l_stJsonType)});
  }
  return out;
}

// Converts the whole document, returns the records and releases everything.
std::vector<Rec> Flatten(const std::string& text, int* rc = nullptr) {
  JsonReader reader;
  json_value* root = Parse(text);
  if (root == nullptr) return {};
  const int r = reader.fJsonConvertValue(root, 0, nullptr, nullptr);
  if (rc != nullptr) *rc = r;
  std::vector<Rec> out = Records(reader);
  reader.fReleaseJson(root);
  return out;
}

}  // namespace

TEST(JsonReader, FlattensDocumentInOrder) {
  const std::vector<Rec> want = {
      {"A", "A", "1", json_integer},      {"B", "x", "s", json_string},
      {"B", "y", "2.5", json_double},     {"B", "empty", "1", json_integer},
      {"B", "empty", "2", json_integer},  {"C", "empty", "1", json_boolean},
      {"C", "empty", "t", json_string},
  };
  int rc = 0;
  EXPECT_EQ(Flatten(R"({"A":1,"B":{"x":"s","y":2.5,"z":[1,2]},"C":[true,"t"],"D":{"E":{"F":1}}})", &rc),
            want);
  EXPECT_EQ(rc, 1);
}

TEST(JsonReader, ValueForms) {
  struct Case { const char* doc; Rec want; } cases[] = {
      {R"({"n":4294967297})", {"n", "n", "1", json_integer}},  // low 32 bits
      {R"({"n":2147483648})", {"n", "n", "-2147483648", json_integer}},
      {R"({"n":-7})", {"n", "n", "-7", json_integer}},
      {R"({"d":3.0})", {"d", "d", "3.0", json_double}},
      {R"({"d":-0.25e1})", {"d", "d", "-2.5", json_double}},
      {R"({"b":false})", {"b", "b", "0", json_boolean}},
      {R"({"s":"a\tb"})", {"s", "s", "a\tb", json_string}},
      {R"({"o":{"s":""}})", {"o", "s", "", json_string}},
  };
  for (const Case& c : cases) EXPECT_EQ(Flatten(c.doc), std::vector<Rec>{c.want}) << c.doc;
}

TEST(JsonReader, LongStringGoesToHeapCopy) {
  for (size_t len : {1023u, 1024u, 5000u}) {
    JsonReader reader;
    json_value* root = Parse("{\"s\":\"" + std::string(len, 'v') + "\"}");
    ASSERT_NE(root, nullptr);
    reader.fJsonConvertValue(root, 0, nullptr, nullptr);
    ASSERT_EQ(reader.m_JsonMap.size(), 1u);
    const _json_data* d = reader.m_JsonMap.begin()->second;
    if (len <= 1023) {
      EXPECT_EQ(d->l_nPtrFlag, 0);
      EXPECT_EQ(d->l_pstrValue, nullptr);
      EXPECT_EQ(std::string(d->l_strValue), std::string(len, 'v'));
    } else {
      EXPECT_EQ(d->l_nPtrFlag, 1);
      EXPECT_STREQ(d->l_strValue, "");
      EXPECT_EQ(std::string(d->l_pstrValue), std::string(len, 'v'));
    }
    reader.fReleaseJson(root);
  }
}

TEST(JsonReader, LongNamesAreCutTo31Characters) {
  const std::string obj(40, 'o'), attr(35, 'a');
  const auto recs = Flatten("{\"" + obj + "\":{\"" + attr + "\":1},\"" + obj + "x\":2}");
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].object, obj.substr(0, 31));
  EXPECT_EQ(recs[0].attribute, attr.substr(0, 31));
  EXPECT_EQ(recs[1].object, obj.substr(0, 31));
  EXPECT_EQ(recs[1].attribute, obj.substr(0, 31));
}

TEST(JsonReader, NullIsReportedAndSkipped) {
  testing::internal::CaptureStderr();
  const auto recs = Flatten(R"({"a":null,"b":{"c":null,"d":1},"e":[null]})");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(recs, (std::vector<Rec>{{"b", "d", "1", json_integer}}));
  EXPECT_EQ(err, "json value null, none....\njson value null, none....\njson value null, none....\n");
}

TEST(JsonReader, RootThatIsNotAnObjectStoresNothing) {
  for (const char* doc : {"[1,2,{\"a\":1}]", "5", "\"s\"", "true"}) {
    int rc = -2;
    EXPECT_TRUE(Flatten(doc, &rc).empty()) << doc;
    EXPECT_EQ(rc, 0) << doc;
  }
  JsonReader reader;
  EXPECT_EQ(reader.fJsonConvertValue(nullptr, 0, nullptr, nullptr), -1);
}

TEST(JsonReader, DeeplyNestedArraysAreWalkedWithoutRecursion) {
  const int depth = 200000;
  const std::string doc = "{\"a\":" + std::string(depth, '[') + "7" + std::string(depth, ']') + "}";
  EXPECT_EQ(Flatten(doc), (std::vector<Rec>{{"a", "empty", "7", json_integer}}));
}

TEST(JsonReader, PrintsRecordsOfOneObjectOrAll) {
  JsonReader reader;
  json_value* root = Parse(R"({"A":{"s":"x","d":2.5,"i":-3,"b":true},"B":1})");
  ASSERT_NE(root, nullptr);
  reader.fJsonConvertValue(root, 0, nullptr, nullptr);
  testing::internal::CaptureStderr();
  reader.fPintJsonData("A");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "json_string[A][s][x]\njson_double[A][d][2.5]\njson_integer[A][i][-3]\njson_integer[A][b][1]\n");
  testing::internal::CaptureStderr();
  reader.fPintJsonData(nullptr);
  const std::string all = testing::internal::GetCapturedStderr();
  EXPECT_NE(all.find("json_integer[B][B][1]\n"), std::string::npos);
  EXPECT_NE(all.find("json_string[A][s][x]\n"), std::string::npos);
  reader.fReleaseJson(root);
  EXPECT_TRUE(reader.m_JsonMap.empty());
  EXPECT_NE(std::strstr(fgDebugDetail(), "(DEBUG NO : 50006)"), nullptr);
}

TEST(JsonReader, SecondDocumentAddsToTheSameMap) {
  JsonReader reader;
  json_value* one = Parse(R"({"a":1})");
  json_value* two = Parse(R"({"b":"x"})");
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  reader.fJsonConvertValue(one, 0, nullptr, nullptr);
  reader.fJsonConvertValue(two, 0, nullptr, nullptr);
  EXPECT_EQ(reader.m_JsonMap.size(), 2u);
  reader.fReleaseJson(one);
  EXPECT_TRUE(reader.m_JsonMap.empty());
  json_value_free(two);
}
