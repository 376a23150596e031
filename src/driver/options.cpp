/*
 * Each argument is first added to the echo, then tried as a switch, and what is no switch is taken
 * as a file name. The command fields start afresh on every call, while the options keep what the
 * caller set and are only changed by switches found. An argument that would push the echo past its
 * limit ends the parsing.
 */
#include "driver/options.h"

#include <algorithm>
#include <cstring>

#include "base/japanese_texts.h"
#include "base/messages.h"
#include "base/text.h"

namespace vetrasc {

namespace {

constexpr size_t kNameLimit = 255;

// Keeps the echo within its limit; the text that would cross it is cut.
void AppendEcho(std::string& echo, const char* text) {
  // With 250 bytes in the echo, room is 4, so a longer text adds just its first 4 bytes.
  size_t room = echo.size() < kCommandEchoLimit ? kCommandEchoLimit - echo.size() : 0;
  size_t length = std::strlen(text);
  echo.append(text, length < room ? length : room);
}

}  // namespace

void ParseOptions(Messages& messages, ConversionOptions& options, CommandLine& command, int argc,
                  const char* const* argv) {
  command.InputName.clear();
  command.OutputBase.clear();
  command.CommandEcho = "/usage: ";
  AppendEcho(command.CommandEcho, argc > 0 && argv[0] ? argv[0] : "");
  bool pending_output = false;

  for (int i = 1; i < argc; ++i) {
    // A null entry counts as an empty argument. It matches no switch and so ends up as an empty
    // name.
    const char* arg = argv[i] ? argv[i] : "";
    // The echo counts the whole argument, even where the kept text is cut.
    size_t would_be = command.CommandEcho.size() + 1 + std::strlen(arg);
    AppendEcho(command.CommandEcho, " ");
    AppendEcho(command.CommandEcho, arg);
    // Stops before the switch is looked at: the argument that crosses the limit has no effect,
    // those before it keep theirs. A total of exactly 254 still passes.
    if (would_be > kCommandEchoLimit) {
      messages.PutMessage(texts::kCommandTooLong);
      return;  // the rest is not looked at; -i does not cancel -m here
    }

    struct Switch {
      const char* word;
      void (*apply)(ConversionOptions&);
    };
    static const Switch kSwitches[] = {
        {"-d", [](ConversionOptions& o) { o.Trace = true; }},
        {"-p", [](ConversionOptions& o) { o.TraceEcho = false; }},
        {"-a", [](ConversionOptions& o) { o.SRecords = true; }},
        {"-adef", [](ConversionOptions& o) { o.UseMailbox = true; }},
        {"-2", [](ConversionOptions& o) { o.PointerWidth = 2; }},
        {"-r", [](ConversionOptions& o) { o.DirectoryInfo = false; }},
        {"-s", [](ConversionOptions& o) { o.SortLines = false; }},
        {"-g", [](ConversionOptions& o) { o.StaticAsGlobal = true; }},
        {"-i", [](ConversionOptions& o) { o.InlineDelete = true; }},
        {"-f", [](ConversionOptions& o) { o.AllIncludes = true; }},
        {"-m", [](ConversionOptions& o) { o.ViewMerge = true; }},
        {"-l", [](ConversionOptions& o) { o.NoLocals = true; }},
    };
    bool matched = false;
    for (const Switch& s : kSwitches) {
      // The whole word must match, in either case, so "-a" does not take "-adef" and "-D" works as
      // "-d".
      if (MatchWhole(arg, s.word)) {
        s.apply(options);
        matched = true;
        break;
      }
    }
    if (matched) continue;

    // The number follows directly: "-?1F40" gives position 8000, and "-?" alone gives 0. Text
    // after the digits is ignored.
    if (const char* rest = MatchPrefix(arg, "-?")) {
      options.TraceUnit = true;
      ParseHex(options.TraceUnitPosition, rest);
      continue;
    }
    if (MatchWhole(arg, "-x")) {
      options.NoLocalStructs = true;
      continue;
    }
    if (MatchWhole(arg, "-z")) {
      options.NoMembers = true;
      continue;
    }
    if (MatchWhole(arg, "-o")) {
      // Stays pending across switches: in "-o -d name", `name` is still the output. With no name
      // after it, the output base remains empty.
      pending_output = true;
      continue;
    }

    std::string name(arg, std::min(std::strlen(arg), kNameLimit));
    if (pending_output) {
      command.OutputBase = name;
      pending_output = false;
    } else {
      // A later name replaces an earlier one. An unknown switch also lands here, as an input name.
      command.InputName = name;
    }
  }

  // Done after the loop, so "-i" wins over "-m" in whichever order they were given.
  if (options.InlineDelete) options.ViewMerge = false;
}

}  // namespace vetrasc
