// Helpers of the line tests: a conversion whose image is a crafted
// ".debug_line" section, with its console captured and its LXX text read
// back (line ends shown as "\n").
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/run.h"
#include "lines/line_program.h"
#include "support/test_support.h"

namespace vetrasc::testing {

// "\r\n" -> "\n"; a lone "\n" is left visible as "<LF>" so a missing "\r"
// shows up in a comparison.
inline std::string ShowLineEnds(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += '\n';
      ++i;
    } else if (text[i] == '\n') {
      out += "<LF>";
    } else {
      out += text[i];
    }
  }
  return out;
}

struct LinesRun {
  LinesRun() = default;

  // Decodes `section` as the whole ".debug_line" section and returns what
  // the LXX file holds (no header lines are written here).
  std::string Decode(const std::vector<uint8_t>& section) {
    // The section sits after some padding, in a block of exactly the image
    // size, so a read past it is caught by the sanitizers.
    run.input.assign(16, 0xEE);
    run.input.insert(run.input.end(), section.begin(), section.end());
    run.input.shrink_to_fit();
    run.elf.data = run.input.data();
    run.elf.size = run.input.size();
    std::string name = dir.File("t.LXX");
    OutputFile lxx;
    EXPECT_TRUE(lxx.Create(name));
    DecodeLineSection(run.Lines(), &lxx, ImageRange{16, run.input.size()});
    EXPECT_TRUE(lxx.Close());
    return ShowLineEnds(ReadFile(name));
  }

  // Runs `write` with an LXX file open and returns what it wrote.
  template <typename Write>
  std::string Capture(Write write) {
    std::string name = dir.File("c.LXX");
    OutputFile lxx;
    EXPECT_TRUE(lxx.Create(name));
    write(&lxx);
    EXPECT_TRUE(lxx.Close());
    return ShowLineEnds(ReadFile(name));
  }

  ConversionOptions options;
  std::string console;
  Messages messages{options, [this](std::string_view text) { console.append(text); }};
  Conversion run{options, messages};
  TempDir dir;
};

}  // namespace vetrasc::testing
