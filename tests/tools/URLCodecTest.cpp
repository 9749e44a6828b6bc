// The query-value encoder and decoder: the tables of their rules, and a cross-check of both
// against Python's urllib.parse.unquote_to_bytes.
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UpdateTree.h"
#include "support/TempDir.h"
#include "tools/shared/URLCodec.h"

namespace {

struct CodecCase {
  const char* name;
  std::string input;
  std::string expected;
};

std::ostream& operator<<(std::ostream& out, const CodecCase& c) { return out << c.name; }

const std::string kUnsafe = " \"<>%\\^[]`+$,@:;/!#?=&()";

const CodecCase kEncodeCases[] = {
    {"Blank", "a b", "a%20b"},
    {"EqualsAndAmpersand", "x=y&z", "x%3Dy%26z"},
    {"Tilde", "~", "%7E"},
    {"SafePunctuationAndAlphanumerics", "azAZ09.-_'*", "azAZ09.-_'*"},
    {"Empty", "", ""},
    {"TheTwentyFourInOrder", kUnsafe, "%20%22%3C%3E%25%5C%5E%5B%5D%60%2B%24%2C%40%3A%3B%2F%21%23%3F%3D%26%28%29"},
    {"LineEndAndHighByte", "a\n\xC3", "a%0A%C3"},
    {"BracesBarAndDelete", "{|}\x7F", "%7B%7C%7D%7F"},
    {"MacAddress", "00:11:22:33:44:55", "00%3A11%3A22%3A33%3A44%3A55"},
};

const CodecCase kDecodeCases[] = {
    {"TwoDigits", "a%20b", "a b"},
    {"EitherCase", "%4a%4A%c3", "JJ\xC3"},
    {"OneLastDigitAlone", "x%4", "x\x04"},
    {"PercentAtTheEnd", "x%", "x"},
    {"ZeroAddsNothing", "a%00b", "ab"},
    {"NoHexDigitCountsZero", "%zz%G1%1G", "\x01\x10"},
    {"PlusStays", "a+b", "a+b"},
    {"Empty", "", ""},
};

class EncodeTable : public ::testing::TestWithParam<CodecCase> {};
class DecodeTable : public ::testing::TestWithParam<CodecCase> {};

TEST_P(EncodeTable, Encodes) {
  CURLEncode enc;
  EXPECT_EQ(std::string(enc.fURLEncode(GetParam().input.c_str())), GetParam().expected);
  EXPECT_EQ(std::string(enc.fGetEncodeStr()), GetParam().expected);
}

TEST_P(DecodeTable, Decodes) {
  CURLDecode dec;
  EXPECT_EQ(std::string(dec.fDecode(GetParam().input.c_str())), GetParam().expected);
  EXPECT_EQ(std::string(dec.fGetDecodeStr()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, EncodeTable, ::testing::ValuesIn(kEncodeCases),
                         [](const ::testing::TestParamInfo<CodecCase>& i) { return std::string(i.param.name); });
INSTANTIATE_TEST_SUITE_P(Table, DecodeTable, ::testing::ValuesIn(kDecodeCases),
                         [](const ::testing::TestParamInfo<CodecCase>& i) { return std::string(i.param.name); });

// Every byte value: below 33, above 122 and the 24 characters encoded, everything else kept.
TEST(URLEncode, EveryByteValue) {
  CURLEncode enc;
  for (int v = 1; v < 256; ++v) {
    const char c = static_cast<char>(v);
    const bool unsafe = v < 33 || v > 122 || kUnsafe.find(c) != std::string::npos;
    EXPECT_EQ(enc.fIsUnSafe(c), unsafe ? 1 : 0) << v;
    char hex[4];
    std::snprintf(hex, sizeof(hex), "%%%02X", v);
    EXPECT_EQ(std::string(enc.fURLEncode(std::string(1, c).c_str())), unsafe ? std::string(hex) : std::string(1, c))
        << v;
  }
}

TEST(URLCodec, DigitHelpers) {
  char out[9];
  const struct {
    int value;
    int radix;
    const char* digits;
  } kRows[] = {{0, 16, "00"}, {15, 16, "0F"}, {255, 16, "FF"}, {0xC3, 16, "C3"}, {5, 2, "101"}, {255, 2, "11111111"},
               {7, 10, "07"}, {200, 10, "200"}, {9, 1, "00"}};
  for (const auto& r : kRows) {
    fDecToHex(static_cast<char>(r.value), r.radix, out);
    EXPECT_STREQ(out, r.digits) << r.value << " radix " << r.radix;
  }
  char conv[4] = {};
  EXPECT_EQ(fConvert('\n', conv), conv + 3);
  EXPECT_STREQ(conv, "%0A");
  EXPECT_EQ(CURLDecode::fConvertToDec("ff"), 255u);
  EXPECT_EQ(CURLDecode::fConvertToDec("1A"), 26u);
  EXPECT_EQ(CURLDecode::fConvertToDec("x7"), 7u);
  EXPECT_EQ(CURLDecode::fConvertToDec(""), 0u);
  EXPECT_EQ(CURLDecode::fConvertToDec(nullptr), 0u);
  for (const auto& r : {std::make_pair('7', "7"), std::make_pair('b', "11"), std::make_pair('F', "15"),
                        std::make_pair('z', "0")}) {
    char dec[3];
    CURLDecode::fGetAsDec(r.first, dec);
    EXPECT_STREQ(dec, r.second) << r.first;
  }
  CURLEncode enc;
  EXPECT_STREQ(enc.fGetEncodeStr(), "");
  EXPECT_STREQ(enc.fURLEncode(nullptr), "");
  CURLDecode dec;
  EXPECT_STREQ(dec.fDecode(nullptr), "");
}

// Python's unquote_to_bytes of each line of texts, as bytes, in order.
std::vector<std::string> PythonUnquote(const TempDir& dir, const std::vector<std::string>& texts) {
  std::string lines;
  for (const std::string& t : texts) lines += t + "\n";
  const std::string in = dir.write("quoted.txt", lines);
  const std::string out = dir.file("unquoted.txt");
  EXPECT_EQ(Sh("python3 " ORV_SOURCE_DIR "/tests/tools/url_unquote.py " + in + " " + out), 0);
  std::vector<std::string> result;
  std::string hex;
  for (const char c : ReadFile(out)) {
    if (c != '\n') {
      hex += c;
      continue;
    }
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    result.push_back(bytes);
    hex.clear();
  }
  return result;
}

// The encoder's output decodes back to its input under Python's decoder, for every byte value
// and for random texts; the decoder agrees with Python on well-formed escapes.
TEST(URLCodec, AgreesWithPython) {
  TempDir dir;
  std::mt19937 rng(45);
  std::vector<std::string> inputs;
  for (int v = 1; v < 256; ++v) inputs.push_back(std::string(1, static_cast<char>(v)));
  std::uniform_int_distribution<int> len(0, 64);
  std::uniform_int_distribution<int> byte(1, 255);
  for (int i = 0; i < 300; ++i) {
    std::string s(static_cast<size_t>(len(rng)), ' ');
    for (char& c : s) c = static_cast<char>(byte(rng));
    inputs.push_back(s);
  }
  CURLEncode enc;
  CURLDecode dec;
  std::vector<std::string> encoded;
  for (const std::string& s : inputs) {
    encoded.push_back(enc.fURLEncode(s.c_str()));
    EXPECT_EQ(std::string(dec.fDecode(encoded.back().c_str())), s);
  }
  // Well-formed escapes of values 1 to 255 in either case, among characters kept as they are.
  const std::string kept = "abcXYZ019.-_+=&~ ";
  const char* kHex[] = {"0123456789ABCDEF", "0123456789abcdef"};
  std::vector<std::string> wellFormed;
  std::uniform_int_distribution<int> pick(0, 2);
  for (int i = 0; i < 300; ++i) {
    std::string s;
    const int parts = len(rng) / 4;
    for (int p = 0; p < parts; ++p) {
      if (pick(rng) == 0) {
        s += kept[static_cast<size_t>(byte(rng)) % kept.size()];
        continue;
      }
      const int v = byte(rng);
      const char* digits = kHex[byte(rng) % 2];
      s += '%';
      s += digits[v / 16];
      s += digits[v % 16];
    }
    wellFormed.push_back(s);
  }
  std::vector<std::string> all = encoded;
  all.insert(all.end(), wellFormed.begin(), wellFormed.end());
  const std::vector<std::string> python = PythonUnquote(dir, all);
  ASSERT_EQ(python.size(), all.size());
  for (size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(python[i], inputs[i]) << "encoded " << encoded[i];
  for (size_t i = 0; i < wellFormed.size(); ++i) {
    EXPECT_EQ(std::string(dec.fDecode(wellFormed[i].c_str())), python[inputs.size() + i]) << wellFormed[i];
  }
}

}  // namespace
