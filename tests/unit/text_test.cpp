#include <gtest/gtest.h>

#include "host/text.h"

TEST(TrimSpace, AsciiAndPastedUnicodeSpaces) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  https://a.example/x \n", "https://a.example/x"},
      {"\xe3\x80\x80https://a.example/\xe3\x80\x80", "https://a.example/"},    // U+3000, from a Chinese input method
      {"\xc2\xa0" "dave\xc2\xa0", "dave"},                                   // U+00A0
      {"\xe2\x80\x83x\xe2\x80\xaf\xe2\x81\x9f", "x"},                        // U+2003, U+202F, U+205F
      {"\xe2\x80\xa8x\xe2\x80\xa9\xc2\x85", "x"},                            // U+2028, U+2029, U+0085
      {"a \xe3\x80\x80 b", "a \xe3\x80\x80 b"},                              // inside stays
      {"\xe2\x80\x8bx", "\xe2\x80\x8bx"},                                    // U+200B is not white space
      {"\xe3\x80\x81x", "\xe3\x80\x81x"},                                    // U+3001 (、) neither
      {"x\xe2\x80", "x\xe2\x80"},                                            // a cut sequence is left alone
  };
  for (const auto& c : cases) EXPECT_EQ(text::trimSpace(c.in), c.want) << c.in;
}
