#include "model/text_case.h"

#include <gtest/gtest.h>

namespace quorvil {
namespace text_case_test {

TEST(CapitalizeFirst, FullUpperCaseOfTheFirstCharacter) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"level", "Level"},
      {"\xc3\xa9"
       "clair",
       "\xc3\x89"
       "clair"},  // éclair -> Éclair
      {"1abc", "1abc"},
      {"\xc3\x9f"
       "x",
       "SSx"},  // ß -> SS
      {"\xef\xac\x81"
       "sh",
       "FIsh"},                  // ﬁ ligature -> FI
      {"istanbul", "Istanbul"},  // no Turkish dotted I
      {"\xf0\x90\x90\xa8"
       "a",
       "\xf0\x90\x90\x80"
       "a"},  // Deseret, beyond 16 bits
      {"\xff"
       "abc",
       "\xff"
       "abc"},  // invalid UTF-8 stays
      {"\xc3", "\xc3"},
      {"Already", "Already"},
  };
  for (const auto& c : cases) EXPECT_EQ(capitalize_first(c.in), c.out) << c.in;
}

TEST(LowerCase, WholeTextFullMapping) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"API-Server", "api-server"},
      {"Api-Server-7", "api-server-7"},
      {"\xc3\x84PFEL", "\xc3\xa4pfel"},                          // ÄPFEL -> äpfel
      {"\xce\xa9MEGA", "\xcf\x89mega"},                          // ΩMEGA -> ωmega
      {"\xce\xa3\xce\x99\xce\xa3", "\xcf\x83\xce\xb9\xcf\x82"},  // ΣΙΣ -> σις (final sigma)
      {"\xc4\xb0x", "i\xcc\x87x"},                               // İ grows into i + combining dot
      {"I", "i"},                                                // no Turkish dotless i
      {"\xf0\x90\x90\x80", "\xf0\x90\x90\xa8"},                  // Deseret, beyond 16 bits
      {"A\xff"
       "B",
       "a\xef\xbf\xbd"
       "b"},  // not UTF-8 -> U+FFFD
  };
  for (const auto& c : cases) EXPECT_EQ(lower_case(c.in), c.out) << c.in;
}

}  // namespace text_case_test
}  // namespace quorvil
