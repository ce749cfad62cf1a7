/*
 * Checks the command line's handling: how a flag's value is found, which action a set of arguments
 * selects, and the exact bytes of the probe reply. The first two are tables of argument lists, and
 * a failing row prints its list.
 */
#include <gtest/gtest.h>

#include "app/flags.h"

using Args = std::vector<std::string>;

// A missing flag and a flag without a value both give an empty string, so callers cannot tell them
// apart here.
TEST(FlagValue, Table) {
  struct Case {
    Args args;
    const char* name;
    const char* want;
  } cases[] = {
      {{"--dir", "C:\\x"}, "--dir", "C:\\x"},
      {{"--dir=C:\\x\\"}, "--dir", "C:\\x\\"},
      {{"--dir", "--silent"}, "--dir", "--silent"},  // the next argument, whatever it is
      {{"--update"}, "--update", ""},                // last argument does not qualify
      {{"--update="}, "--update", ""},
      {{"--dir", "a", "--dir=b"}, "--dir", "a"},     // first qualifier decides
      {{"--dir=b", "--dir", "a"}, "--dir", "b"},
      {{"x", "--dir"}, "--dir", ""},
      {{"--directory", "a"}, "--dir", ""},           // a longer name is another flag
      {{"--dirx=a"}, "--dir", ""},
      {{"--update", "--update", "src"}, "--update", "--update"},
      {{}, "--dir", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(flags::flagValue(c.args, c.name), c.want) << ::testing::PrintToString(c.args);
  }
}

TEST(Dispatch, FirstRowWins) {
  using A = flags::Action;
  // Rank decides, not position: help beats probe, probe beats install and install beats uninstall.
  // An update without a value falls through to the host.
  struct Case {
    Args args;
    A want;
  } cases[] = {
      {{"--probe", "--install"}, A::Probe},
      {{"--install", "--probe"}, A::Probe},
      {{"--version", "--uninstall"}, A::Version},
      {{"--uninstall", "--install"}, A::Install},
      {{"--no-window", "--install", "--silent"}, A::Install},
      {{"--uninstall"}, A::Uninstall},
      {{"--update", "http://x/version.json"}, A::Update},
      {{"--update"}, A::Host},
      {{"--update="}, A::Host},
      {{"--probe=1"}, A::Host},  // only the whole argument counts
      {{"--bogus", "-x", ""}, A::Host},
      {{"--install", "--silent", "--help"}, A::Help},
      {{"--probe", "--help"}, A::Help},
      {{"--help=1"}, A::Host},
      {{"-h"}, A::Host},
      {{}, A::Host},
  };
  for (const auto& c : cases) EXPECT_EQ(flags::dispatch(c.args), c.want) << ::testing::PrintToString(c.args);
}

TEST(ProbeLine, ExactBytesAndQuoting) {
  EXPECT_EQ(flags::probeLine("deskloom", "1.9.0"), R"({"app":"deskloom","version":"1.9.0"})");
  // The expected side is a raw string, so its backslashes are literal: a newline becomes backslash
  // and n, byte 1 becomes four characters.
  EXPECT_EQ(flags::quote("a\"b\\c\n\x01"), R"("a\"b\\c\n\x01")");
  EXPECT_EQ(flags::quote("工作台"), "\"工作台\"");
}
