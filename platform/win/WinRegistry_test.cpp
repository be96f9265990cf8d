/*
 * Tests the registry that is read from a REGEDIT4 text file, by two routes: through the Reg*
 * handle functions, which read a temporary file that QOR_REGISTRY points at, and through
 * RegistryFile::Parse called directly on a string. The fixture creates the path and sets the
 * variable before each test and removes both afterwards. Each open of a root key reads the file
 * again, so a test must Write before its first open. SubKeys and Query wrap enumeration and value
 * reads in 260-byte buffers. The Parse tests check the 1-based numbers of skipped lines, the
 * handling of both encodings, and that random input never crashes the reader.
 */
#include "WinRegistry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace win {
namespace {

// Lines end in CRLF, and Trim drops the '\r'. The Server text unescapes to C:\data\"dest", which
// is 14 bytes plus a NUL. Big's hex list goes on after a trailing backslash, and "@" sets the
// default value.
const char* const kClients =
    "REGEDIT4\r\n"
    "\r\n"
    "; two client configurations\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QODBCLIENTS\\ugyfel]\r\n"
    "\"Service\"=\"qordb\"\r\n"
    "\"Server\"=\"C:\\\\data\\\\\\\"dest\\\"\"\r\n"
    "\"Timeout\"=dword:0000001e\r\n"
    "\"UseBlob\"=hex:01,00\r\n"
    "\"Big\"=hex:00,01,02,03,\\\r\n"
    "  04,05\r\n"
    "@=\"default\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QODBCLIENTS\\Kelvado]\r\n"
    "\"Service\"=\"qordb\"\r\n"
    "\"Megjegyzés\"=\"árvíztűrő\"\r\n"
    "\"Paths\"=hex(7):41,00,42,00,00\r\n";

// Writes a registry file and points QOR_REGISTRY at it for one test.
class RegistryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep concurrent runs and tests from sharing one file.
    path_ = std::filesystem::temp_directory_path() /
            ("winreg_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".reg");
    // The file does not exist yet, so an open before Write sees an empty registry; the
    // missing-file test relies on this.
    setenv("QOR_REGISTRY", path_.c_str(), 1);
  }
  void TearDown() override {
    // This keeps a later test that uses no fixture from reading a path that no longer exists.
    unsetenv("QOR_REGISTRY");
    std::filesystem::remove(path_);
  }
  // Binary mode keeps "\r\n" as written. The temporary stream is closed at the end of the
  // statement, so the next open reads the complete file.
  void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

  std::filesystem::path path_;
};

std::vector<std::string> SubKeys(HKEY key) {
  std::vector<std::string> names;
  char name[260];
  // The loop stops at the first status other than ERROR_SUCCESS, which is normally
  // ERROR_NO_MORE_ITEMS past the last index.
  for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof name) == ERROR_SUCCESS; ++i) names.push_back(name);
  return names;
}

std::vector<BYTE> Query(HKEY key, const char* name, DWORD* type = nullptr) {
  BYTE data[260];
  // size goes in as the buffer's capacity and comes back as the value's length, so the returned
  // vector holds exactly the value's bytes.
  DWORD size = sizeof data;
  EXPECT_EQ(RegQueryValueExA(key, name, nullptr, type, data, &size), ERROR_SUCCESS) << name;
  return {data, data + size};
}

std::vector<BYTE> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST_F(RegistryFileTest, ReadsTheClientConfigurationsWithoutRegardToCase) {
  Write(kClients);
  HKEY clients = nullptr;
  // The path's case differs from the file's in every part; NameLess still finds both keys.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\QoDbClients", 0, KEY_READ, &clients), ERROR_SUCCESS);
  // Byte order of the upper-cased names, as first written; not file order.
  EXPECT_EQ(SubKeys(clients), (std::vector<std::string>{"Kelvado", "ugyfel"}));

  HKEY ugyfel = nullptr;
  ASSERT_EQ(RegOpenKeyExA(clients, "UGYFEL", 0, KEY_READ, &ugyfel), ERROR_SUCCESS);
  DWORD type = 0;
  // "qordb" is 5 bytes, plus the terminating NUL makes 6.
  EXPECT_EQ(Query(ugyfel, "service", &type), Bytes(std::string_view("qordb\0", 6)));
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(Query(ugyfel, "Server"), Bytes(std::string_view("C:\\data\\\"dest\"\0", 15)));
  // dword:0000001e is 0x1e, stored as 4 little-endian bytes.
  EXPECT_EQ(Query(ugyfel, "TIMEOUT", &type), (std::vector<BYTE>{0x1e, 0, 0, 0}));
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(Query(ugyfel, "UseBlob", &type), (std::vector<BYTE>{1, 0}));
  EXPECT_EQ(type, REG_BINARY);
  // The two physical lines are joined after the backslash is dropped: "00,01,02,03," followed by
  // "04,05".
  EXPECT_EQ(Query(ugyfel, "Big"), (std::vector<BYTE>{0, 1, 2, 3, 4, 5}));
  // A null name looks up "", which the "@" line filled.
  EXPECT_EQ(Query(ugyfel, nullptr), Bytes(std::string_view("default\0", 8)));
  EXPECT_EQ(RegCloseKey(ugyfel), ERROR_SUCCESS);

  HKEY kelvado = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\QODBCLIENTS\\KELVADO", 0, KEY_READ, &kelvado),
            ERROR_SUCCESS);
  // Only a to z fold, so the é must match exactly while the ASCII letters match in any case.
  EXPECT_EQ(Query(kelvado, "MEGJEGYZéS"), Bytes(std::string_view("árvíztűrő\0", 10)));
  // hex(7) sets the type to 7, and the bytes are kept as listed.
  EXPECT_EQ(Query(kelvado, "Paths", &type), (std::vector<BYTE>{0x41, 0, 0x42, 0, 0}));
  EXPECT_EQ(type, REG_MULTI_SZ);
  EXPECT_EQ(RegCloseKey(kelvado), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(clients), ERROR_SUCCESS);
}

TEST_F(RegistryFileTest, QueryAnswersSizesAndShortBuffersAsWindowsDoes) {
  Write(kClients);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\QODBCLIENTS\\UGYFEL", &key), ERROR_SUCCESS);
  DWORD size = 0, type = 0;
  // With data null the call only reports the size: 6 for "qordb" and its NUL.
  EXPECT_EQ(RegQueryValueExA(key, "Service", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 6u);
  BYTE small[3] = {9, 9, 9};
  size = sizeof small;
  // 3 is less than 6, so the call fails with the needed size and leaves the buffer untouched.
  EXPECT_EQ(RegQueryValueExA(key, "Service", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 6u);
  // The name is looked up before any buffer check, so a missing value fails first.
  EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, nullptr, small, &size), ERROR_FILE_NOT_FOUND);
  // A data buffer without a size pointer is refused.
  EXPECT_EQ(RegQueryValueExA(key, "Service", nullptr, nullptr, small, nullptr), ERROR_INVALID_PARAMETER);

  char name[4];
  HKEY clients = nullptr;
  ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\QODBCLIENTS", &clients), ERROR_SUCCESS);
  EXPECT_EQ(RegEnumKeyA(clients, 0, name, sizeof name), ERROR_MORE_DATA);  // "Kelvado" needs 8
  // There are two sub-keys, so index 2 is past the last one.
  EXPECT_EQ(RegEnumKeyA(clients, 2, name, sizeof name), ERROR_NO_MORE_ITEMS);
  RegCloseKey(clients);
  RegCloseKey(key);
}

TEST_F(RegistryFileTest, BadHandlesAndMissingKeysFailCleanly) {
  Write(kClients);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\NOPE", &key), ERROR_FILE_NOT_FOUND);
  // The open clears *result before it can fail.
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "NOPE\\QODBCLIENTS", &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
  // Names match without regard to case; empty parts of the path are skipped.
  ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "\\software\\\\qodbclients\\", &key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // A null result pointer fails before the parent is resolved.
  EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE", nullptr), ERROR_INVALID_PARAMETER);
  ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE", &key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // The handle is gone now; nothing may read through it.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  char name[16];
  // The closed handle is no longer in the open set, so Resolve refuses it without reading the
  // deleted object.
  EXPECT_EQ(RegEnumKeyA(key, 0, name, sizeof name), ERROR_INVALID_HANDLE);
  DWORD size = sizeof name;
  EXPECT_EQ(RegQueryValueExA(key, "x", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &size),
            ERROR_INVALID_HANDLE);
  HKEY sub = nullptr;
  EXPECT_EQ(RegOpenKeyA(key, "QODBCLIENTS", &sub), ERROR_INVALID_HANDLE);
  // Closing a root key succeeds and leaves it usable.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  // A pointer that no open returned is neither a root nor in the open set.
  EXPECT_EQ(RegEnumKeyA(reinterpret_cast<HKEY>(name), 0, name, sizeof name), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryFileTest, RootKeysReadTheFileDirectly) {
  // The bare [HKEY_LOCAL_MACHINE] line makes the root itself current, so "v" becomes a value of
  // the root.
  Write("REGEDIT4\n[HKEY_CURRENT_USER\\Console]\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n[HKEY_LOCAL_MACHINE]\n\"v\"=\"x\"\n");
  EXPECT_EQ(SubKeys(HKEY_LOCAL_MACHINE), (std::vector<std::string>{"SOFTWARE"}));
  EXPECT_EQ(SubKeys(HKEY_CURRENT_USER), (std::vector<std::string>{"Console"}));
  // The file has no line for HKEY_USERS; Resolve gives it an empty key rather than failing.
  EXPECT_EQ(SubKeys(HKEY_USERS), (std::vector<std::string>{}));
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "V"), Bytes(std::string_view("x\0", 2)));
}

TEST_F(RegistryFileTest, MissingFileOrVariableIsAnEmptyRegistry) {
  // The first pass has the variable set but no file written; the second has the variable unset.
  // Both give an empty registry.
  for (bool unset : {false, true}) {
    if (unset) unsetenv("QOR_REGISTRY");  // else the file was never written
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\QODBCLIENTS", &key), ERROR_FILE_NOT_FOUND);
    // An empty path descends nowhere and returns the root, which always exists.
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "", &key), ERROR_SUCCESS);
    char name[16];
    EXPECT_EQ(RegEnumKeyA(key, 0, name, sizeof name), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
  }
}

TEST_F(RegistryFileTest, AnOpenKeyKeepsItsSnapshotAndTheNextOpenSeesAChangedFile) {
  Write(kClients);
  HKEY before = nullptr;
  // The handle holds a shared pointer to the file as it was parsed at this open.
  ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\QODBCLIENTS", &before), ERROR_SUCCESS);
  Write("REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\QODBCLIENTS\\Other]\n");
  EXPECT_EQ(SubKeys(before), (std::vector<std::string>{"Kelvado", "ugyfel"}));
  HKEY after = nullptr;
  ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\QODBCLIENTS", &after), ERROR_SUCCESS);
  // "after" opens from the root, which rereads the new file.
  EXPECT_EQ(SubKeys(after), (std::vector<std::string>{"Other"}));
  RegCloseKey(before);
  RegCloseKey(after);
}

// This copies the char8_t code units byte for byte into a plain string.
std::string Utf8(std::u8string_view text) { return {text.begin(), text.end()}; }

// The same configuration as an editor writes it in either encoding (a narrow
// literal is Windows-1250 here); hex data is bytes, whatever the encoding.
constexpr const char8_t* kHungarianUtf8 =
    u8"REGEDIT4\r\n"
    u8"; ügyfelek\r\n"
    u8"[HKEY_LOCAL_MACHINE\\SOFTWARE\\QODBCLIENTS\\Ügyfél]\r\n"
    u8"\"Server\"=\"ügyfél.qdb\"\r\n"
    u8"\"Megjegyzés\"=\"Árvíztűrő tükörfúrógép ŐŰ\"\r\n"
    u8"\"Bin\"=hex:c3,a9\r\n";
// This relies on narrow literals being encoded in Windows-1250, as the comment above says.
constexpr const char* kHungarian1250 =
    "REGEDIT4\r\n"
    "; ügyfelek\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QODBCLIENTS\\Ügyfél]\r\n"
    "\"Server\"=\"ügyfél.qdb\"\r\n"
    "\"Megjegyzés\"=\"Árvíztűrő tükörfúrógép ŐŰ\"\r\n"
    "\"Bin\"=hex:c3,a9\r\n";

TEST(RegistryParse, Windows1250AndUtf8FilesReadAsTheSystemsText) {
  const struct {
    const char* what;
    std::string text;
    size_t values;
  } cases[] = {
      {"Windows-1250", kHungarian1250, 3},
      // One text of it would read as UTF-8 (\xC3\xA9), the file as a whole does not.
      {"Windows-1250 with a UTF-8 look-alike",
       std::string(kHungarian1250) + "\"X\"=\"\xC3\xA9\"\r\n", 4},
      {"UTF-8", Utf8(kHungarianUtf8), 3},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + Utf8(kHungarianUtf8), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> skipped;
    const RegistryFile file = RegistryFile::Parse(c.text, &skipped);
    // Nothing is skipped in any of the four encodings, including the comment line.
    EXPECT_EQ(skipped, std::vector<int>{});
    const RegistryFile::Key* clients = file.Find("HKEY_LOCAL_MACHINE", "SOFTWARE\\QODBCLIENTS");
    ASSERT_NE(clients, nullptr);
    ASSERT_EQ(clients->subKeys.size(), 1u);
    // The sub-key keeps its name as first written, converted to Windows-1250.
    EXPECT_EQ(clients->subKeys.begin()->first, "Ügyfél");
    // Ü matches only itself and é must be lower-case, because only a to z fold.
    const RegistryFile::Key* key = file.Find("HKEY_LOCAL_MACHINE", "SOFTWARE\\QODBCLIENTS\\ÜGYFéL");
    ASSERT_NE(key, nullptr);
    // The 10 Windows-1250 bytes plus a NUL make 11, whichever encoding the file is in.
    EXPECT_EQ(key->values.at("Server").data, Bytes(std::string_view("ügyfél.qdb\0", 11)));
    EXPECT_EQ(key->values.at("MEGJEGYZéS").data,
              Bytes(std::string_view("Árvíztűrő tükörfúrógép ŐŰ\0", 26)));
    // Hex data is bytes: the UTF-8 file's c3,a9 are not converted.
    EXPECT_EQ(key->values.at("Bin").data, (std::vector<BYTE>{0xC3, 0xA9}));
    ASSERT_EQ(key->values.size(), c.values);
    if (c.values == 4) {
      EXPECT_EQ(key->values.at("X").data, Bytes(std::string_view("\xC3\xA9\0", 3)));
    }
  }
}

// A UTF-8 file's line that the system's text cannot hold is skipped as a
// line that cannot be read, and a key line takes its values with it.
TEST(RegistryParse, AUtf8LineWithNoWindows1250FormIsSkipped) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"UTF-8", Utf8(u8"[HKEY_LOCAL_MACHINE\\K]\n"
                     u8"\"Before\"=\"ő\"\n"
                     u8"\"Señor\"=\"x\"\n"
                     u8"\"After\"=\"ñ\"\n"
                     u8"[HKEY_LOCAL_MACHINE\\Señor]\n"
                     u8"\"Lost\"=\"l\"\n"
                     u8"; señor\n"
                     u8"[HKEY_LOCAL_MACHINE\\Good]\n"
                     u8"\"Kept\"=\"ű\"\n")},
      // A byte-order mark says UTF-8 even where a line is not.
      {"a byte-order mark",
       "\xEF\xBB\xBF[HKEY_LOCAL_MACHINE\\K]\n"
       "\"Before\"=\"" +
           Utf8(u8"ő") +
           "\"\n"
           "\"Se\xF1or\"=\"x\"\n"
           "\"After\"=\"\xC3\"\n"
           "[HKEY_LOCAL_MACHINE\\Se\xF1or]\n"
           "\"Lost\"=\"l\"\n"
           "; se\xF1or\n"
           "[HKEY_LOCAL_MACHINE\\Good]\n"
           "\"Kept\"=\"" +
           Utf8(u8"ű") + "\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> skipped, unconverted;
    const RegistryFile file = RegistryFile::Parse(c.text, &skipped, &unconverted);
    EXPECT_EQ(skipped, (std::vector<int>{3, 4, 5, 6}));
    EXPECT_EQ(unconverted, (std::vector<int>{3, 4, 5}));
    const RegistryFile::Key* k = file.Find("HKEY_LOCAL_MACHINE", "K");
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->values.size(), 1u);
    EXPECT_EQ(k->values.at("Before").data, Bytes(std::string_view("ő\0", 2)));
    const RegistryFile::Key* root = file.Root("HKEY_LOCAL_MACHINE");
    ASSERT_NE(root, nullptr);
    // K and Good only; the rejected key line created no key.
    EXPECT_EQ(root->subKeys.size(), 2u) << "no key for the skipped key line";
    const RegistryFile::Key* good = file.Find("HKEY_LOCAL_MACHINE", "Good");
    ASSERT_NE(good, nullptr);
    ASSERT_EQ(good->values.size(), 1u);
    EXPECT_EQ(good->values.at("Kept").data, Bytes(std::string_view("ű\0", 2)));
  }
}

// The operator learns of such a line on the standard error, once, however
// often the file is read again.
TEST_F(RegistryFileTest, ALineSkippedForItsEncodingIsSaidOnce) {
  Write(Utf8(u8"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\QODBCLIENTS\\Señor]\n\"Server\"=\"ő\"\n"));
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\QODBCLIENTS", &key), ERROR_FILE_NOT_FOUND);
  }
  // Three opens read the file three times, but Notice keeps the text of each message and prints it
  // only once.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "registry file " + path_.string() +
                ", line 2: a character that has no Windows-1250 form; the line is skipped\n");
}

TEST(RegistryParse, SkipsEachMalformedLineAndKeepsTheRest) {
  struct Case {
    const char* line;
    bool skipped;
  } cases[] = {
      {"\"A\"=\"unterminated", true},
      {"\"A\"=\"text\" trailing", true},
      {"\"A\"=dword:", true},
      {"\"A\"=dword:123456789", true},
      {"\"A\"=dword:xyz", true},
      {"\"A\"=hex:1,,2", true},
      {"\"A\"=hex:123", true},
      {"\"A\"=hex:zz", true},
      {"\"A\"=hex(:01", true},
      {"\"A\"=hex(1234567890):01", true},
      {"\"A\"=hex(1g):01", true},
      {"\"A\"=hex(FFFFFFFF):01", false},
      {"\"A\"=dword:FfFfFfFf", false},
      {"\"A\"=hex:0a,F", false},
      {"\"A\"=other", true},
      {"\"A\"", true},
      {"\"A\"=-", true},
      {"A=\"x\"", true},
      {"\"A\"=\"\"", false},
      {"\"A\"=hex:", false},
      {"  \"A\" = \"spaced\"  ", false},
      {"; comment", false},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"Before\"=\"b\"\n") + c.line +
                             "\n\"After\"=dword:00000002\n";
    std::vector<int> skipped;
    auto file = RegistryFile::Parse(text, &skipped);
    const auto* key = file.Find("HKEY_LOCAL_MACHINE", "K");
    ASSERT_NE(key, nullptr) << c.line;
    EXPECT_EQ(key->values.count("Before"), 1u) << c.line;
    EXPECT_EQ(key->values.count("After"), 1u) << c.line;
    // Worked bounds: dword:123456789 has 9 digits and the limit is 8; hex:123 has a 3-digit item;
    // in hex(FFFFFFFF) the ')' is at index 12, which is allowed, but 10 digits put it at 14;
    // hex:0a,F accepts a single digit.
    EXPECT_EQ(skipped, c.skipped ? std::vector<int>{4} : std::vector<int>{}) << c.line;
  }
}

TEST(RegistryParse, BadKeyLinesDropTheirValuesUntilTheNextGoodKey) {
  const char* bad[] = {"[HKEY_NOWHERE\\K]", "[HKEY_LOCAL_MACHINE\\\\K]", "[-HKEY_LOCAL_MACHINE\\K]",
                       "[HKEY_LOCAL_MACHINE\\K", "[]"};
  for (const char* keyLine : bad) {
    const std::string text = std::string("\"Orphan\"=\"o\"\n") + keyLine +
                             "\n\"Lost\"=\"l\"\n[HKEY_LOCAL_MACHINE\\Good]\n\"Kept\"=\"k\"\n";
    std::vector<int> skipped;
    auto file = RegistryFile::Parse(text, &skipped);
    EXPECT_EQ(skipped, (std::vector<int>{1, 2, 3})) << keyLine;
    const auto* good = file.Find("HKEY_LOCAL_MACHINE", "GOOD");
    ASSERT_NE(good, nullptr) << keyLine;
    EXPECT_EQ(good->values.size(), 1u);
    // The rejected key line creates nothing, not even the parent path.
    EXPECT_EQ(file.Find("HKEY_LOCAL_MACHINE", "K"), nullptr) << keyLine;
  }
}

TEST(RegistryParse, OnlyHexListsContinueOverABackslash) {
  std::vector<int> skipped;
  auto file = RegistryFile::Parse(
      "[HKEY_LOCAL_MACHINE\\K]\n"
      "\"Text\"=\"ends in \\\n"
      "[HKEY_LOCAL_MACHINE\\L]\n"
      "\"B\"=\"b\"\n"
      "\"Bin\"=hex:01,\\\n"
      "  02\n",
      &skipped);
  EXPECT_EQ(skipped, std::vector<int>{2});
  const auto* k = file.Find("HKEY_LOCAL_MACHINE", "K");
  const auto* l = file.Find("HKEY_LOCAL_MACHINE", "L");
  ASSERT_NE(k, nullptr);
  ASSERT_NE(l, nullptr);
  EXPECT_TRUE(k->values.empty()) << "the next key's values stay with it";
  ASSERT_EQ(l->values.count("B"), 1u);
  ASSERT_EQ(l->values.count("Bin"), 1u);
  EXPECT_EQ(l->values.at("Bin").data, (std::vector<BYTE>{1, 2}));
}

TEST(RegistryParse, LaterValueWinsAndParentKeysExistImplicitly) {
  auto file = RegistryFile::Parse(
      "[HKEY_LOCAL_MACHINE\\A\\B\\C]\n\"v\"=\"1\"\n[hkey_local_machine\\a\\b\\c]\n\"V\"=\"2\"\n");
  const auto* c = file.Find("HKEY_LOCAL_MACHINE", "A\\B\\C");
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->values.size(), 1u);
  EXPECT_EQ(c->values.begin()->second.data, Bytes(std::string_view("2\0", 2)));
  // Walking the key line's parts creates A and B, even though no line names them.
  ASSERT_NE(file.Find("HKEY_LOCAL_MACHINE", "A"), nullptr);
  EXPECT_EQ(file.Find("HKEY_LOCAL_MACHINE", "A")->subKeys.size(), 1u);
}

// Garbage of every kind, and valid files cut and mutated at random: the
// reader must never crash, and whatever parses must be readable.
TEST(RegistryParse, SurvivesGarbage) {
  // A fixed seed makes every run use the same inputs, so a failure can be repeated.
  std::mt19937 rng(20261210);
  const std::string alphabet = "[]\\\"=@:,;-hexdword()0123456789abcdefHKEY_LOCAL_MACHINE \t\r\n\xE9\0";
  // The self parameter lets the lambda recurse. Walking every sub-key touches each parsed node, so
  // a broken structure would show here.
  auto walk = [](const RegistryFile::Key& key, auto& self) -> size_t {
    size_t n = key.values.size();
    for (const auto& [name, sub] : key.subKeys) n += self(sub, self);
    return n;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Even rounds are random text up to 400 characters. Odd rounds overwrite 1 to 7 bytes of
    // kClients, round % 7 + 1, and then cut the text at a random length.
    if (round % 2 == 0) {
      std::uniform_int_distribution<size_t> len(0, 400);
      std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
      for (size_t n = len(rng); n > 0; --n) text.push_back(alphabet[pick(rng)]);
    } else {
      text = kClients;
      std::uniform_int_distribution<size_t> at(0, text.size() - 1);
      std::uniform_int_distribution<int> byte(0, 255);
      for (int k = round % 7 + 1; k > 0; --k) text[at(rng)] = static_cast<char>(byte(rng));
      // The cut can end the text inside a quote or right after a continuation backslash, which
      // exercises the pos < text.size() guard in Parse.
      text.resize(at(rng));
    }
    std::vector<int> skipped;
    auto file = RegistryFile::Parse(text, &skipped);
    if (const auto* root = file.Root("HKEY_LOCAL_MACHINE")) walk(*root, walk);
  }
}

}  // namespace
}  // namespace win
