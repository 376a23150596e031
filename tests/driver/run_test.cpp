/*
 * Runs whole conversions inside the test process and checks what a user would see: the exit
 * status, the messages and the files left behind. Two narrower tests call LoadInput and the header
 * writers directly on a Conversion built by hand. Tests that touch files work in their own
 * TempDir, and FilesIn lists it afterwards to show which outputs were kept or removed. In these
 * runs -1 stands for no usable input, -2 for a file that is not ELF and -3 for a run that found no
 * symbols.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/run.h"
#include "lines/line_file.h"
#include "support/test_support.h"

#if __has_include(<iconv.h>)
#include <iconv.h>
// Turns on ToCp932 and the three tests that compare Japanese message bytes with it; where iconv is
// absent they are left out of the build.
#define VETRASC_HAVE_ICONV 1
#endif

namespace vetrasc {
namespace {

using testing::FileExists;
using testing::MinimalElf;
using testing::ReadFile;
using testing::RunInProcess;
using testing::TempDir;
using testing::WriteFile;

// Shown right after the command echo, so a normal run has it as messages[1].
constexpr char kBanner[] = "IAR-ICC ELF/Dwarf Symbol Converter Tool Ver4.00D\n";

#ifdef VETRASC_HAVE_ICONV
// The code page 932 bytes of a UTF-8 text, converted by the C library: an
// oracle for the message bytes kept in the program.
std::string ToCp932(const std::string& utf8) {
  // iconv_open takes the target encoding first and the source second.
  iconv_t converter = iconv_open("CP932", "UTF-8");
  EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1));
  // Large enough for any input: a CP932 character takes at most two bytes and a UTF-8 one at least
  // one.
  std::string out(utf8.size() * 2, '\0');
  // iconv wants a non-const pointer to the input, although it only moves that pointer and leaves
  // the text alone.
  char* in_ptr = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* out_ptr = out.data();
  size_t out_left = out.size();
  // The call counts out_left down as it writes. A character that CP932 cannot encode would make it
  // return -1 and fail the test here.
  EXPECT_NE(iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left), static_cast<size_t>(-1));
  iconv_close(converter);
  // The buffer size less the room left is the number of bytes written.
  out.resize(out.size() - out_left);
  return out;
}
#endif

// Returns the plain names in the top level of the folder. They are sorted because
// directory_iterator promises no order; capitals come first, so "prog.MEB" stands before
// "prog.elf" in the expected lists.
std::vector<std::string> FilesIn(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Whether `wanted` occur in `messages` in this order (others may lie between).
::testing::AssertionResult InOrder(const std::vector<std::string>& messages, const std::vector<std::string>& wanted) {
  // Index of the first wanted message not seen yet. One pass is enough: each match moves it on by
  // one, and if it stops short it names the message to report.
  size_t next = 0;
  for (const std::string& m : messages)
    if (next < wanted.size() && m == wanted[next]) ++next;
  if (next == wanted.size()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "missing or out of order: " << wanted[next];
}

#ifdef VETRASC_HAVE_ICONV
TEST(RunConverter, NoArgumentsShowsUsageAndEndsMinusOne) {
  const std::string usage = ToCp932(
      "ファイル名が入力されていません。\n"
      ">Vetrasc Dir\\FileName [-sw][-o Dir\\OutFileName]\n"
      " [-r] ディレクトリ情報を作成しない。\n"
      " [-i] 重複モジュール情報(Inline関数等)を削除する。\n"
      " [-g] スタティック変数をグローバル化する。\n"
      " [-f] 使用しているインクルードファイルを全てTavixに登録する。\n"
      " [-m] 重複情報をTavixにマージする。[-i]時は無効になる。\n"
      " [-s] ラインシンボル情報をソートしない。\n"
      " [-l] ローカルの全シンボル情報を作成しない。\n"
      " [-x] ローカルの構造体シンボル情報を作成しない。\n"
      " [-z] 構造体メンバ-のシンボル情報は作成しない。\n");
  auto result = RunInProcess({});
  EXPECT_EQ(result.status, -1);
  // Without a name the run still prints the echo and the banner before the usage text.
  EXPECT_EQ(result.console, std::string("/usage: vetrasc\n") + kBanner + usage);
  // Only switches and "-o" given: still no input name.
  EXPECT_EQ(RunInProcess({"-d", "-o", "x"}).status, -1);
}

TEST(RunConverter, MissingOrEmptyInputEndsMinusOne) {
  TempDir dir;
  WriteFile(dir.File("empty.elf"), "");
  struct Case {
    std::string arg;
    std::string shown;  // the name in the message
  };
  // A name without an extension gets ".x" before the file is looked for, so "nofile" is reported
  // as "nofile.x" and a path ending in "/" as "/.x". An existing but empty file gets the same
  // message as a missing one.
  const Case cases[] = {
      {dir.File("nofile"), dir.File("nofile.x")},
      {dir.File("missing.elf"), dir.File("missing.elf")},
      {dir.File("empty.elf"), dir.File("empty.elf")},
      {dir.path().string() + "/", dir.path().string() + "/.x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    auto result = RunInProcess({c.arg});
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.messages.back(), c.shown + ToCp932(" ファイルが有りません！！\n"));
  }
  // A failed load must leave no output file behind.
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"empty.elf"});
}

TEST(RunConverter, NonElfInputEndsMinusTwoWithoutOutputFiles) {
  TempDir dir;
  WriteFile(dir.File("notes.txt"), "just some text\n");
  // Three bytes, one short of the ELF magic. The literal is split because "E" is a hex digit and
  // would join the escape.
  WriteFile(dir.File("short.elf"), "\x7F" "EL");
  for (const char* name : {"notes.txt", "short.elf"}) {
    SCOPED_TRACE(name);
    auto result = RunInProcess({dir.File(name), "-a", "-d"});
    EXPECT_EQ(result.status, -2);
    EXPECT_EQ(result.messages.back(), ToCp932("指定ファイルはELF/Dwarf2フォーマットでありません。\n"));
  }
  // "-a" and "-d" ask for files that a normal run keeps, so their absence shows that the format is
  // checked before outputs are made.
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"notes.txt", "short.elf"}));
}
#endif

TEST(LoadInput, DerivesNamesAndInputKind) {
  struct Case {
    std::string input;
    std::string output;
    bool srecords;
    std::string readName;
    std::string base;  // expected output names are base + ".LXX" and so on
    std::string mot;
    uint32_t kind;
  };
  // An extension counts only after the last separator, so "old.dir\\b" has none and gets ".x" for
  // reading. A name given with "-o" loses its own extension as well: "out\\b.txt" gives the base
  // "out\\b". The .mot name stays empty unless S-records are asked for.
  const Case cases[] = {
      {"dir\\prog", "", false, "dir\\prog.x", "dir\\prog", "", 1},
      {"a.elf", "out\\b.txt", true, "a.elf", "out\\b", "out\\b.mot", 2},
      {"old.dir\\b", "", false, "old.dir\\b.x", "old.dir\\b", "", 1},
      {"build.d/prog", "", false, "build.d/prog.x", "build.d/prog", "", 1},  // '/' separates too
      {"prog.ELF", "", true, "prog.ELF", "prog", "prog.mot", 2},
      {"p.Abs", "", false, "p.Abs", "p", "", 4},
      {"p.out", "q", false, "p.out", "q", "", 8},
      {"p.x", "", false, "p.x", "p", "", 1},
      {"p.bin", "", false, "p.bin", "p", "", 0},
      {"p.elf2", "", false, "p.elf2", "p", "", 0},
      {"p.", "", false, "p.", "p", "", 0},
      {".hidden", "", false, ".hidden", "", "", 0},  // the whole name is the extension
      {"x.y.z", "o.d/n", false, "x.y.z", "o.d/n", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + " -o " + c.output);
    ConversionOptions options;
    options.SRecords = c.srecords;
    // The sink drops the messages; this test looks at the derived names alone.
    Messages messages(options, [](std::string_view) {});
    Conversion run(options, messages);
    run.command.InputName = c.input;
    run.command.OutputBase = c.output;
    EXPECT_FALSE(LoadInput(run));  // none of these files exists
    EXPECT_EQ(run.names.InputName, c.readName);
    EXPECT_EQ(run.names.LxxName, c.base + ".LXX");
    EXPECT_EQ(run.names.LinName, c.base + ".LIN");
    EXPECT_EQ(run.names.SymName, c.base + ".SYM");
    EXPECT_EQ(run.names.MebName, c.base + ".MEB");
    EXPECT_EQ(run.names.MotName, c.mot);
  }

  // InputKind is known once the file is opened.
  TempDir dir;
  // The extension is matched in any case, and an unknown one such as ".o" gives kind 0 but still
  // loads.
  for (const auto& [name, kind] : {std::pair{"a.ELF", 2u}, {"a.abs", 4u}, {"a", 1u}, {"a.out", 8u}, {"a.o", 0u}}) {
    // The file has to exist under the name LoadInput will open, which for "a" is "a.x".
    std::string read_name = dir.File(name) + (std::string(name) == "a" ? ".x" : "");
    WriteFile(read_name, MinimalElf());
    ConversionOptions options;
    Messages messages(options, [](std::string_view) {});
    Conversion run(options, messages);
    run.command.InputName = dir.File(name);
    ASSERT_TRUE(LoadInput(run)) << name;
    EXPECT_EQ(run.InputKind, kind) << name;
    EXPECT_EQ(run.elf.size, MinimalElf().size());
  }
}

TEST(HeaderLines, EachFileKind) {
  // The "%s %d" in the echo must come out unchanged, and its "\n" must become "\r\n" in the files.
  const std::string head = "/Velmo(IAR-ELF/Dwarf)-Symbol-Converter\r\n/Ver4.00D\r\n/usage: v%s %d\r\n";
  struct Case {
    bool inlineDelete;
    bool viewMerge;
    std::string lineHeader;
  };
  // "/InlineDel=OFF" is written when inline deletion is off and left out when it is on;
  // "/ViewMerg=ON" follows it when merging is on. The symbol header is the same in all three
  // cases.
  const Case cases[] = {
      {false, false, head + "/InlineDel=OFF\r\n"},
      {true, false, head},
      {false, true, head + "/InlineDel=OFF\r\n/ViewMerg=ON\r\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    ConversionOptions options;
    options.InlineDelete = c.inlineDelete;
    options.ViewMerge = c.viewMerge;
    Messages messages(options, [](std::string_view) {});
    Conversion run(options, messages);
    run.command.CommandEcho = "/usage: v%s %d\n";
    OutputFile line_file, symbol_file;
    ASSERT_TRUE(line_file.Create(dir.File("h.LXX")));
    ASSERT_TRUE(symbol_file.Create(dir.File("h.SYM")));
    WriteLineFileHeader(line_file, options, run.command.CommandEcho);
    WriteSymbolFileHeader(run, symbol_file);
    // Both files are closed before they are read back, so that everything written has reached the
    // disk. The next case creates them again under the same names.
    ASSERT_TRUE(line_file.Close());
    ASSERT_TRUE(symbol_file.Close());
    EXPECT_EQ(ReadFile(dir.File("h.LXX")), c.lineHeader);
    EXPECT_EQ(ReadFile(dir.File("h.SYM")), head + "/MemberAdd\r\n");
  }
}

// Gives each test a folder with a minimal ELF image named prog.elf, so outputs without "-o" land
// beside it as "prog" plus an extension.
class WholeRun : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(dir_.File("prog.elf"), MinimalElf()); }
  std::string Input() const { return dir_.File("prog.elf"); }
  std::string Out(const char* extension) const { return dir_.File("prog." + std::string(extension)); }
  // Rebuilds the first message of a run from its arguments, with one blank before each and a line
  // end after the last.
  std::string Echo(const std::vector<std::string>& args) const {
    std::string echo = "/usage: vetrasc";
    for (const std::string& a : args) echo += " " + a;
    return echo + "\n";
  }
  // Takes the echo with its "\n", which is cut off here because header lines end in "\r\n".
  std::string SymbolHeader(const std::string& echo) const {
    return "/Velmo(IAR-ELF/Dwarf)-Symbol-Converter\r\n/Ver4.00D\r\n" + echo.substr(0, echo.size() - 1) +
           "\r\n/MemberAdd\r\n";
  }
  TempDir dir_;
};

// No debug data: every step is announced, no symbol results (-3), the SYM,
// LIN and LXX files go, the MEB file stays with its header.
TEST_F(WholeRun, ImageWithoutDebugDataEndsMinusThree) {
  std::vector<std::string> args{Input()};
  auto result = RunInProcess(args);
  EXPECT_EQ(result.status, -3);
  ASSERT_GE(result.messages.size(), 2u);
  EXPECT_EQ(result.messages[0], Echo(args));
  EXPECT_EQ(result.messages[1], kBanner);
  EXPECT_TRUE(InOrder(result.messages, {"GetSection()\n", "GetDebugLocAll()\n", "GetDebugSymTabAll()\n",
                                        "GetDebugInfoAll()\n", "GetDebugLineAll()\n", "GetDebugMemberAll()\n"}));
  EXPECT_EQ(result.messages.back(), "complete symbols=0 lines=0\n");
  EXPECT_EQ(FilesIn(dir_), (std::vector<std::string>{"prog.MEB", "prog.elf"}));
  // Compares the start of the file only: rfind from position 0 can match nowhere else.
  EXPECT_EQ(ReadFile(Out("MEB")).rfind(SymbolHeader(Echo(args)), 0), 0u);
}

TEST_F(WholeRun, TraceKeepsTheIntermediateLineFile) {
  // "-d" is what keeps the LXX file, and "-i" removes the "/InlineDel=OFF" line from its header.
  std::vector<std::string> args{Input(), "-d", "-p", "-i"};
  auto result = RunInProcess(args);
  EXPECT_EQ(result.status, -3);
  EXPECT_EQ(FilesIn(dir_), (std::vector<std::string>{"prog.LXX", "prog.MEB", "prog.elf"}));
  std::string echo = Echo(args);
  EXPECT_EQ(ReadFile(Out("LXX")).rfind("/Velmo(IAR-ELF/Dwarf)-Symbol-Converter\r\n/Ver4.00D\r\n" +
                                           echo.substr(0, echo.size() - 1) + "\r\n",
                                       0),
            0u);
  EXPECT_EQ(ReadFile(Out("LXX")).find("/InlineDel=OFF"), std::string::npos);
}

TEST_F(WholeRun, SwitchesChangeTheSequence) {
  auto no_locals = RunInProcess({Input(), "-l", "-a"});
  EXPECT_EQ(no_locals.status, -3);
  // "-l" drops the GetDebugLocAll step; the remaining steps keep their order.
  for (const std::string& m : no_locals.messages) EXPECT_NE(m, "GetDebugLocAll()\n");
  EXPECT_TRUE(InOrder(no_locals.messages, {"GetSection()\n", "GetDebugSymTabAll()\n", "GetDebugInfoAll()\n",
                                           "GetDebugLineAll()\n", "GetDebugMemberAll()\n"}));
  // The S-record file is never deleted.
  EXPECT_EQ(FilesIn(dir_), (std::vector<std::string>{"prog.MEB", "prog.elf", "prog.mot"}));
}

// Output files that cannot be created: the steps are skipped silently.
TEST_F(WholeRun, UncreatableOutputsSkipTheSteps) {
  std::vector<std::string> args{Input(), "-o", dir_.File("no-such-dir/out")};
  auto result = RunInProcess(args);
  // The steps are skipped; the file that could not be made is named and the
  // run ends with the output-fault status.
  EXPECT_EQ(result.status, kStatusOutputFault);
  EXPECT_EQ(result.console, Echo(args) + kBanner + "cannot create file " + dir_.File("no-such-dir/out.LXX") +
                                " (No such file or directory)\ncomplete symbols=0 lines=0\n");

  // A folder carrying the SYM name is not deleted at the end.
  std::filesystem::create_directory(Out("SYM"));
  // The file inside the folder shows that neither the folder nor its contents are removed by the
  // clean-up.
  WriteFile(Out("SYM") + "/keep", "x");
  EXPECT_EQ(RunInProcess({Input()}).status, kStatusOutputFault);
  EXPECT_TRUE(FileExists(Out("SYM") + "/keep"));
  // The LXX file is still cleaned up when creating the SYM file fails.
  EXPECT_FALSE(FileExists(Out("LXX")));
}

// An input that one of the outputs would overwrite: the run is refused
// before any file is written, and the input stays as it was.
TEST(RunConverter, OutputNamedLikeTheInputIsRefused) {
  namespace fs = std::filesystem;
  struct Case {
    const char* input;                // created in the folder
    std::vector<std::string> extra;   // switches, and "-o" names relative to the folder
    const char* clash;                // the output that would overwrite it, or "" for none
  };
  // The clash is judged by where the paths lead, not by their spelling: "sub/../sub/./in" still
  // hits "sub/in.MEB". With "-o in.elf" the extension is replaced first, which makes the symbol
  // file "in.SYM".
  const std::vector<Case> cases = {
      {"prog.SYM", {}, "prog.SYM"},
      {"prog.LXX", {}, "prog.LXX"},
      {"prog.LIN", {}, "prog.LIN"},
      {"prog.MEB", {}, "prog.MEB"},
      {"prog.mot", {"-a"}, "prog.mot"},
      {"prog.mot", {}, ""},  // no S-records asked for: no clash
      {"in.SYM", {"-o", "in.elf"}, "in.SYM"},
      {"sub/in.MEB", {"-o", "sub/../sub/./in"}, "sub/../sub/./in.MEB"},
#if defined(_WIN32)
      {"prog.sym", {}, "prog.SYM"},  // the file system ignores case
#else
      {"prog.sym", {}, ""},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    TempDir dir;
    // Needed for the case whose input lies in "sub"; for the others the folder exists already and
    // the call changes nothing.
    fs::create_directories(fs::path(dir.File(c.input)).parent_path());
    const std::string image = MinimalElf();
    WriteFile(dir.File(c.input), image);
    std::vector<std::string> args{dir.File(c.input)};
    // Only the word after "-o" is a path and gets the folder put in front; switches such as "-a"
    // pass as they are.
    for (size_t i = 0; i < c.extra.size(); ++i)
      args.push_back(i > 0 && c.extra[i - 1] == "-o" ? dir.File(c.extra[i]) : c.extra[i]);
    auto before = FilesIn(dir);
    auto result = RunInProcess(args);
    EXPECT_EQ(ReadFile(dir.File(c.input)), image);
    if (*c.clash == '\0') {
      // Without a clash the run goes on to its usual end for an image without symbols.
      EXPECT_EQ(result.status, -3);
      continue;
    }
    EXPECT_EQ(result.status, kStatusOutputFault);
    // The message shows the output name as it was put together, with any ".." still in it.
    EXPECT_EQ(result.messages.back(), "cannot create file " + dir.File(c.clash) + " (it is the input file)\n");
    EXPECT_EQ(FilesIn(dir), before);
  }
}

#if !defined(_WIN32)
// A link under an output name that leads to the input counts as the input.
TEST(RunConverter, OutputLinkedToTheInputIsRefused) {
  TempDir dir;
  const std::string image = MinimalElf();
  WriteFile(dir.File("prog.elf"), image);
  // Writing to out.LIN would go through the link and overwrite prog.elf, although the two names
  // differ.
  std::filesystem::create_symlink(dir.File("prog.elf"), dir.File("out.LIN"));
  auto result = RunInProcess({dir.File("prog.elf"), "-o", dir.File("out")});
  EXPECT_EQ(result.status, kStatusOutputFault);
  EXPECT_EQ(ReadFile(dir.File("prog.elf")), image);
  // The link itself stays too, and no other output has been created.
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"out.LIN", "prog.elf"}));
}
#endif

TEST_F(WholeRun, PercentInNamesStaysPlain) {
  // The name passes through the console echo, the output file names and the file header. Used as a
  // printf format in any of them, "%s" and "%n" would read arguments that do not exist.
  WriteFile(dir_.File("p%s%n.elf"), MinimalElf());
  std::vector<std::string> args{dir_.File("p%s%n.elf")};
  auto result = RunInProcess(args);
  EXPECT_EQ(result.status, -3);
  EXPECT_EQ(result.messages[0], Echo(args));
  EXPECT_EQ(ReadFile(dir_.File("p%s%n.MEB")).rfind(SymbolHeader(Echo(args)), 0), 0u);
}

}  // namespace
}  // namespace vetrasc
