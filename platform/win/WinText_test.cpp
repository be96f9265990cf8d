/*
 * Tests the Windows-1250 conversions: full byte round trips, agreement with iconv where iconv
 * knows the code page, strict UTF-8 reading with a table of cases, and the Windows return-value
 * contract of the two entry points. The tests that use iconv skip themselves when the system has
 * no CP1250 converter.
 */
#include "WinText.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>

namespace win {
namespace {

TEST(WinText, EveryByteSurvivesTheRoundTrip) {
  // Covers all 256 bytes, the five undefined ones included, since they map to their own number and
  // back.
  for (int b = 0; b < 256; ++b) {
    char16_t u = Cp1250ToUnicode(static_cast<unsigned char>(b));
    EXPECT_EQ(UnicodeToCp1250(u), b) << b;
  }
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(Utf16ToCp1250(Cp1250ToUtf16(all)), all);
}

// The system's own converter is an independent reading of the code page.
TEST(WinText, AgreesWithTheSystemConverterOnEveryDefinedByte) {
  iconv_t cd = iconv_open("UTF-16LE", "CP1250");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP1250 converter on this system";
  int compared = 0;
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    char out[4] = {};
    char* pin = &in;
    char* pout = out;
    size_t inLeft = 1, outLeft = sizeof out;
    // Null arguments reset the converter's shift state, so each byte is converted afresh.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &pin, &inLeft, &pout, &outLeft) == static_cast<size_t>(-1)) {
      // Undefined in the code page: ours keeps the byte's own number.
      EXPECT_EQ(Cp1250ToUnicode(static_cast<unsigned char>(b)), static_cast<char16_t>(b)) << b;
      continue;
    }
    // UTF-16LE puts the low byte first.
    auto u = static_cast<char16_t>(static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8));
    EXPECT_EQ(Cp1250ToUnicode(static_cast<unsigned char>(b)), u) << b;
    ++compared;
  }
  iconv_close(cd);
  // 256 bytes minus the five undefined ones leaves 251.
  EXPECT_GE(compared, 251);
}

TEST(WinText, HungarianLettersAndUnmappableCharacters) {
  EXPECT_EQ(Cp1250ToUtf16("Bejelentkezés"), u"Bejelentkezés");
  EXPECT_EQ(Cp1250ToUtf16("őŐűŰ"), u"őŐűŰ");
  EXPECT_EQ(Utf16ToCp1250(u"Mégse"), "Mégse");
  // U+4E2D is one unit and the emoji is a surrogate pair; each becomes a single '?'.
  EXPECT_EQ(Utf16ToCp1250(u"a\u4e2db\U0001F600c"), "a?b?c");  // a pair is one character
  EXPECT_EQ(UnicodeToCp1250(0x110000), -1);
  EXPECT_EQ(UnicodeToCp1250(0x00F5), -1);  // õ is not Windows-1250
}

// Copies the char8_t units byte for byte into a std::string, so results can be compared with
// narrow text.
std::string Utf8(std::u8string_view text) { return {text.begin(), text.end()}; }

// File names: every defined byte as the system's own converter writes it in
// UTF-8, and back; the undefined ones name no character either way.
TEST(WinText, FileNamesBetweenWindows1250AndUtf8) {
  iconv_t cd = iconv_open("UTF-8", "CP1250");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP1250 converter on this system";
  for (int b = 1; b < 256; ++b) {
    const std::string in(1, static_cast<char>(b));
    char out[8] = {};
    char* pin = const_cast<char*>(in.data());
    char* pout = out;
    size_t inLeft = 1, outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &pin, &inLeft, &pout, &outLeft) == static_cast<size_t>(-1)) {
      EXPECT_EQ(Cp1250ToUtf8(in), std::nullopt) << b;
      // For bytes 0x80..0xBF, C2 followed by the byte is the UTF-8 form of the C1 control with
      // that number. For example, C2 81 encodes U+0081.
      EXPECT_EQ(Utf8ToCp1250(std::string{'\xC2', static_cast<char>(b)}), std::nullopt)
          << b << ": its C1 control";
      continue;
    }
    // The bytes iconv wrote run from out up to pout.
    const std::string utf8(out, pout);
    EXPECT_EQ(Cp1250ToUtf8(in), utf8) << b;
    EXPECT_EQ(Utf8ToCp1250(utf8), in) << b;
  }
  iconv_close(cd);
  EXPECT_EQ(Cp1250ToUtf8("ügyfél/Árvíztűrő tükörfúrógép.qdb"),
            Utf8(u8"ügyfél/Árvíztűrő tükörfúrógép.qdb"));
  EXPECT_EQ(Cp1250ToUtf8("ok\x81"), std::nullopt);
  EXPECT_EQ(Cp1250ToUtf8(""), "");
}

TEST(WinText, Utf8IsReadStrictly) {
  struct Case {
    std::string text;
    bool wellFormed;
    std::optional<std::string> cp1250;
  } cases[] = {
      {Utf8(u8"Árvíztűrő tükörfúrógép"), true, "Árvíztűrő tükörfúrógép"},
      {"plain", true, "plain"},
      {"", true, ""},
      {Utf8(u8"señor"), true, std::nullopt},        // ñ has no Windows-1250 byte
      {Utf8(u8"a\U0001F600"), true, std::nullopt},  // nor has a character past U+FFFF
      {"\xC2\x81", true, std::nullopt},             // the C1 control of an undefined byte
      {"\xFCgyf\xE9l", false, std::nullopt},        // Windows-1250 text
      {"\xC3", false, std::nullopt},                // cut short
      {"\xC3\xA9\xA9", false, std::nullopt},        // a stray continuation byte
      {"\xC0\xAF", false, std::nullopt},            // overlong
      {"\xE0\x80\xAF", false, std::nullopt},        // overlong
      {"\xED\xA0\x80", false, std::nullopt},        // a surrogate
      {"\xF4\x90\x80\x80", false, std::nullopt},    // past U+10FFFF
      {"\xF5\x80\x80\x80", false, std::nullopt},
  };
  // Text that is not well formed must also give nullopt from Utf8ToCp1250.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsUtf8(c.text), c.wellFormed);
    EXPECT_EQ(Utf8ToCp1250(c.text), c.cp1250);
  }
}

TEST(WinText, MultiByteToWideCharFollowsTheWindowsContract) {
  WCHAR out[8] = {};
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "Jó", -1, nullptr, 0), 3);  // NUL counted
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "Jó", -1, out, 8), 3);
  EXPECT_EQ(std::u16string(out), u"Jó");
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 2, out, 8), 2);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, out, 3), 0);  // too small
  // The empty string with -1 converts only its NUL.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "", -1, out, 8), 1);
  // A length of 0 is a failure, not an empty conversion.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 0, out, 8), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, -1, out, 8), 0);
  // Any code page other than CP_ACP and CP_1250 fails.
  EXPECT_EQ(MultiByteToWideChar(65001, 0, "abc", -1, out, 8), 0);
  // A null destination with a nonzero dstLength fails instead of acting as a size query.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 8), 0);
}

TEST(WinText, WideCharToMultiByteMarksWhatItCouldNotMap) {
  char out[8] = {};
  // Starts as TRUE so the check shows the call clears it.
  BOOL usedDefault = TRUE;
  // Two UTF-16 units plus the NUL make 3 bytes.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"Ő?", -1, out, 8, nullptr, &usedDefault), 3);
  EXPECT_EQ(std::string(out), "Ő?");
  EXPECT_FALSE(usedDefault);  // a real '?' is no replacement
  // A length of 2 stops before the NUL, so the output is not terminated and is read with an
  // explicit length.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"x\u4e2d", 2, out, 8, "#", &usedDefault), 2);
  EXPECT_EQ(std::string(out, 2), "x#");
  EXPECT_TRUE(usedDefault);
  // The size query counts 3 letters plus the NUL.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abc", -1, nullptr, 0, nullptr, nullptr), 4);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abc", -1, out, 2, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace win
