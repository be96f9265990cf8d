/*
 * Parses a database dictionary image into record, field and key tables and uses them to read and
 * write field values inside record images for tests. Read must run first. Every lookup goes
 * through Rt, which matches record names regardless of ASCII case, and FieldsOf, which takes a
 * record's fields as one run in the field table. Values are little-endian and sit at the field's
 * offset less its record's data offset.
 */
#include "TestDictionary_testutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace {

// Little-endian signed 16-bit read; bytes FF FF give -1.
int16_t I16(const char* p) {
  return static_cast<int16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
}

// Only ASCII a–z are folded; other bytes, such as UTF-8 accented letters, stay as they are.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c -= 32;
  return s;
}

}  // namespace

bool TestDictionary::Read(const char* image, size_t length) {
  *this = {};  // a handle that logs in again reads its dictionary anew
  // The header is 22 bytes, holding seven 16-bit counts from offset 8 to 22.
  if (length < 22) {
    ADD_FAILURE() << "image of " << length << " bytes has no header";
    return false;
  }
  for (int i = 0; i < 7; ++i) counts[i] = I16(image + 8 + 2 * i);
  const size_t sizes[7] = {60, 12, 20, 12, 8, 4, 8};
  // The seven tables lie back to back from offset 22, each taking its count times its entry size.
  // A negative count takes no room, and the loops below read nothing for it. Tables 0, 3, 4 and 5
  // are only stepped over.
  size_t at = 22, tables[7];
  for (int i = 0; i < 7; ++i) {
    tables[i] = at;
    at += sizes[i] * static_cast<size_t>(counts[i] < 0 ? 0 : counts[i]);
  }
  if (at > length) {
    ADD_FAILURE() << "image shorter than its tables";
    return false;
  }
  for (int r = 0; r < counts[1]; ++r) {
    const char* e = image + tables[1] + 12 * r;
    records.push_back({I16(e), I16(e + 2), I16(e + 4), I16(e + 6), I16(e + 8), I16(e + 10), ""});
  }
  for (int f = 0; f < counts[2]; ++f) {
    const char* e = image + tables[2] + 20 * f;
    fields.push_back({e[0], e[1], I16(e + 2), I16(e + 10), I16(e + 12), I16(e + 14), I16(e + 16), I16(e + 18), ""});
  }
  for (int k = 0; k < counts[6]; ++k) {
    const char* e = image + tables[6] + 8 * k;
    keys.push_back({I16(e), I16(e + 2), I16(e + 4), I16(e + 6)});
  }
  // Names follow the tables as newline-ended lines, record names first, then field names; a name
  // past the end of the image comes back empty.
  auto name = [&]() {
    std::string s;
    while (at < length && image[at] != '\n') s.push_back(image[at++]);
    if (at < length) ++at;
    return s;
  };
  for (auto& r : records) r.name = name();
  for (auto& f : fields) f.name = name();
  namesEnd = at;
  return true;
}

int TestDictionary::Rt(const std::string& record) const {
  for (size_t i = 0; i < records.size(); ++i)
    if (Upper(records[i].name) == Upper(record)) return 10000 + static_cast<int>(i);
  return -1;
}

int TestDictionary::ImageLength(const std::string& record) const {
  int rt = Rt(record);
  if (rt < 0) throw std::runtime_error("no record " + record);
  const TestRecord& r = records[rt - 10000];
  return r.slot - r.dataOffset;
}

std::vector<const TestField*> TestDictionary::FieldsOf(const std::string& record) const {
  int rt = Rt(record);
  if (rt < 0) throw std::runtime_error("no record " + record);
  std::vector<const TestField*> out;
  // A record's fields run from its firstField while each field's record index is this record's, so
  // the run ends at the first field of another record.
  for (size_t f = records[rt - 10000].firstField; f < fields.size() && fields[f].record == rt - 10000; ++f)
    out.push_back(&fields[f]);
  return out;
}

int TestDictionary::FieldNumber(const std::string& record, const std::string& field) const {
  auto fs = FieldsOf(record);
  for (size_t p = 0; p < fs.size(); ++p)
    if (Upper(fs[p]->name) == Upper(field)) return (Rt(record) - 10000) * 1000 + static_cast<int>(p);
  throw std::runtime_error("no field " + record + "." + field);
}

const TestField& TestDictionary::Field(const std::string& record, const std::string& field) const {
  // The remainder by 1000 gives the position back: 1003 % 1000 = 3.
  return *FieldsOf(record)[FieldNumber(record, field) % 1000];
}

int TestDictionary::ImageOffset(const std::string& record, const TestField& f) const {
  return f.offset - records[Rt(record) - 10000].dataOffset;
}

void TestDictionary::SetText(std::vector<char>& image, const std::string& record, const std::string& field,
                             const std::string& text) const {
  const TestField& f = Field(record, field);
  char* p = image.data() + ImageOffset(record, f);
  if (f.length == 1) {
    p[0] = text.empty() ? 0 : text[0];
    return;
  }
  std::memset(p, 0, f.length);
  // At most length-1 bytes go into the zeroed field, so it always ends in a zero; length 8 and
  // Budapest give Budapes. A one-byte field, handled above, holds one character with no
  // terminator.
  std::memcpy(p, text.data(), std::min<size_t>(text.size(), f.length - 1));
}

void TestDictionary::SetInt(std::vector<char>& image, const std::string& record, const std::string& field,
                            int64_t value) const {
  const TestField& f = Field(record, field);
  char* p = image.data() + ImageOffset(record, f);
  // Stores the low f.length bytes, least significant first; higher bytes are dropped.
  for (int i = 0; i < f.length; ++i) p[i] = static_cast<char>(value >> (8 * i));
}

void TestDictionary::SetDouble(std::vector<char>& image, const std::string& record, const std::string& field,
                               double v) const {
  const TestField& f = Field(record, field);
  char* p = image.data() + ImageOffset(record, f);
  // A type 'f' field is a 4-byte float; every other type is written as an 8-byte double.
  if (f.type == 'f') {
    float x = static_cast<float>(v);
    std::memcpy(p, &x, 4);
  } else {
    std::memcpy(p, &v, 8);
  }
}

std::string TestDictionary::Text(const char* image, const std::string& record, const std::string& field) const {
  const TestField& f = Field(record, field);
  const char* p = image + ImageOffset(record, f);
  if (f.length == 1) return std::string(1, p[0]);
  // strnlen stops a field filled to its full length from being read past its end.
  return std::string(p, strnlen(p, f.length));
}

int64_t TestDictionary::Int(const char* image, const std::string& record, const std::string& field) const {
  const TestField& f = Field(record, field);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(image + ImageOffset(record, f));
  uint64_t v = 0;
  for (int i = 0; i < f.length; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  bool isUnsigned = f.type == 'd' || (f.flags & 4) || f.type == 'c';
  // Sign-extends from the field's top bit unless the field counts as unsigned; a 2-byte FF FF
  // reads as -1 signed and 65535 unsigned.
  if (!isUnsigned && f.length < 8 && (v >> (8 * f.length - 1)) & 1) v |= ~uint64_t(0) << (8 * f.length);
  return static_cast<int64_t>(v);
}

double TestDictionary::Double(const char* image, const std::string& record, const std::string& field) const {
  const TestField& f = Field(record, field);
  const char* p = image + ImageOffset(record, f);
  if (f.type == 'f') {
    float x;
    std::memcpy(&x, p, 4);
    return x;
  }
  double d;
  std::memcpy(&d, p, 8);
  return d;
}
