/*
 * Feeds argument lists to ParseOptions and checks the options, the file names, the command echo
 * and any message it emits. Parse builds an argv, captures the console text and hands all results
 * back in one Parsed, so a test needs a single call. The later tests pin down the length limit:
 * once the echo would grow past it, parsing stops and the results hold what was read up to then.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/japanese_texts.h"
#include "base/messages.h"
#include "driver/options.h"

namespace vetrasc {
namespace {

struct Parsed {
  ConversionOptions options;
  CommandLine command;
  std::string console;
};

// The argv entries point into args and program, which outlive the call. There is no null entry at
// the end, unlike in main, so the parser has to go by the count.
Parsed Parse(const std::vector<std::string>& args, const std::string& program = "vetrasc") {
  Parsed parsed;
  Messages messages(parsed.options, [&parsed](std::string_view text) { parsed.console.append(text); });
  std::vector<const char*> argv{program.c_str()};
  for (const std::string& a : args) argv.push_back(a.c_str());
  ParseOptions(messages, parsed.options, parsed.command, static_cast<int>(argv.size()), argv.data());
  return parsed;
}

// Each switch word (in any case) sets exactly its own field.
TEST(ParseOptions, EachSwitchSetsItsField) {
  struct Case {
    const char* word;
    std::function<void(ConversionOptions&)> expect;
  };
  // Each lambda changes a default ConversionOptions, which is then compared as a whole, so a
  // switch that also touched another field would fail. "-P", "-R" and "-s" turn off something that
  // is on by default.
  const Case cases[] = {
      {"-d", [](ConversionOptions& o) { o.Trace = true; }},
      {"-P", [](ConversionOptions& o) { o.TraceEcho = false; }},
      {"-a", [](ConversionOptions& o) { o.SRecords = true; }},
      {"-Adef", [](ConversionOptions& o) { o.UseMailbox = true; }},
      {"-ADEF", [](ConversionOptions& o) { o.UseMailbox = true; }},
      {"-2", [](ConversionOptions& o) { o.PointerWidth = 2; }},
      {"-R", [](ConversionOptions& o) { o.DirectoryInfo = false; }},
      {"-s", [](ConversionOptions& o) { o.SortLines = false; }},
      {"-g", [](ConversionOptions& o) { o.StaticAsGlobal = true; }},
      {"-i", [](ConversionOptions& o) { o.InlineDelete = true; }},
      {"-f", [](ConversionOptions& o) { o.AllIncludes = true; }},
      {"-M", [](ConversionOptions& o) { o.ViewMerge = true; }},
      {"-l", [](ConversionOptions& o) { o.NoLocals = true; }},
      {"-X", [](ConversionOptions& o) { o.NoLocalStructs = true; }},
      {"-z", [](ConversionOptions& o) { o.NoMembers = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    Parsed parsed = Parse({c.word, "in.elf"});
    ConversionOptions expected;
    c.expect(expected);
    EXPECT_TRUE(parsed.options == expected);
    EXPECT_EQ(parsed.command.InputName, "in.elf");
    EXPECT_EQ(parsed.command.OutputBase, "");
  }
}

TEST(ParseOptions, FileNamesAndTraceStart) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string output;
    bool traceUnit;
    uint32_t position;
  };
  // The last input name and the last "-o" name win, and an "-o" with nothing after it leaves the
  // output empty. "-?" takes hex digits with or without "0x": nine digits saturate to 0xFFFFFFFF,
  // and "zz" gives position 0 but still turns the unit trace on.
  const Case cases[] = {
      {{"-o", "out.elf", "in.elf"}, "in.elf", "out.elf", false, 0},
      {{"in.elf", "-o"}, "in.elf", "", false, 0},
      {{"a.elf", "b.elf"}, "b.elf", "", false, 0},
      {{"-o", "a", "-o", "b", "x"}, "x", "b", false, 0},
      {{"-O", "-d", "out", "in"}, "in", "out", false, 0},  // switches may precede the output name
      {{"-adefx"}, "-adefx", "", false, 0},                // switch words are exact
      {{"-dd"}, "-dd", "", false, 0},
      {{"-sw"}, "-sw", "", false, 0},
      {{"-?0x1A2B"}, "", "", true, 0x1A2B},
      {{"-?00001a2b"}, "", "", true, 0x1A2B},
      {{"-?123456789"}, "", "", true, 0xFFFFFFFF},
      {{"-?"}, "", "", true, 0},
      {{"-?zz", "p.elf"}, "p.elf", "", true, 0},
      {{"a%s%n.elf"}, "a%s%n.elf", "", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Parsed parsed = Parse(c.args);
    EXPECT_EQ(parsed.command.InputName, c.input);
    EXPECT_EQ(parsed.command.OutputBase, c.output);
    EXPECT_EQ(parsed.options.TraceUnit, c.traceUnit);
    EXPECT_EQ(parsed.options.TraceUnitPosition, c.position);
    EXPECT_EQ(parsed.console, "");
  }
}

TEST(ParseOptions, InlineDeleteTurnsViewMergeOff) {
  // Both orders are tried: "-i" has to win even when "-m" comes after it.
  for (auto args : {std::vector<std::string>{"-i", "-m", "x.elf"}, std::vector<std::string>{"-m", "-I", "x.elf"}}) {
    Parsed parsed = Parse(args);
    EXPECT_TRUE(parsed.options.InlineDelete);
    EXPECT_FALSE(parsed.options.ViewMerge);
  }
  EXPECT_TRUE(Parse({"-m", "x.elf"}).options.ViewMerge);
}

TEST(ParseOptions, EchoHoldsProgramAndEveryArgument) {
  // The echo has no line end here, and a "%d" in an argument is copied as plain text.
  EXPECT_EQ(Parse({}).command.CommandEcho, "/usage: vetrasc");
  EXPECT_EQ(Parse({"-o", "o%d", "in.elf", "-d"}, "bin/vetrasc").command.CommandEcho,
            "/usage: bin/vetrasc -o o%d in.elf -d");
}

// "/usage: vetrasc" is 15 characters; each argument adds a blank.
TEST(ParseOptions, LongCommandLineStopsParsing) {
  // 15 + 1 + 238 = 254 characters: still accepted.
  Parsed fits = Parse({std::string(238, 'a')});
  EXPECT_EQ(fits.console, "");
  EXPECT_EQ(fits.command.InputName, std::string(238, 'a'));
  EXPECT_EQ(fits.command.CommandEcho.size(), 254u);

  // One more character reaches 255: the message, and this argument and the
  // rest are not interpreted; "-i" no longer cancels "-m".
  Parsed over = Parse({"-m", "-i", "first.elf", std::string(239 - 16, 'b'), "-d", "last.elf"});
  // The count: 15 for the program part, 3 + 3 for the switches and 10 for " first.elf" make 31; a
  // blank and 223 letters bring it to 255.
  EXPECT_EQ(over.console, texts::kCommandTooLong);
  EXPECT_EQ(over.command.InputName, "first.elf");
  EXPECT_FALSE(over.options.Trace);
  // Both flags are set although "-i" was read after "-m", so the cancelling is a step after the
  // last argument, which the early stop skips.
  EXPECT_TRUE(over.options.ViewMerge);
  EXPECT_TRUE(over.options.InlineDelete);
  EXPECT_LE(over.command.CommandEcho.size(), kCommandEchoLimit);
  // The argument that did not fit still shows in the echo, at least with its first letter.
  EXPECT_EQ(over.command.CommandEcho.rfind("/usage: vetrasc -m -i first.elf b", 0), 0u);
}

TEST(ParseOptions, OverlongProgramPathIsCutAndStopsAtTheFirstArgument) {
  std::string program(300, 'p');
  // A long program path alone is cut without a message; the limit is reported when an argument has
  // to be added.
  Parsed none = Parse({}, program);
  EXPECT_EQ(none.command.CommandEcho.size(), kCommandEchoLimit);
  EXPECT_EQ(none.console, "");

  Parsed one = Parse({"in.elf"}, program);
  EXPECT_EQ(one.console, texts::kCommandTooLong);
  // The argument that triggers the message is not taken as the input name, though it is short
  // itself.
  EXPECT_EQ(one.command.InputName, "");
  EXPECT_EQ(one.command.CommandEcho.size(), kCommandEchoLimit);
}

}  // namespace
}  // namespace vetrasc
