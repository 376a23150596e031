// libFuzzer target: one whole conversion of the input image. The first byte
// of the fuzz input selects the switches, the rest is the image; the output
// files go to a scratch folder made once per process.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run.h"

namespace {

const std::string& ScratchFolder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/vetrasc-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    return std::string(made);
  }();
  return folder;
}

// One switch per bit of the selector byte; bit 7 adds the switches that
// only change details of the output.
std::vector<std::string> SwitchesOf(uint8_t selector) {
  static const char* const kBits[] = {"-d", "-a", "-l", "-x", "-z", "-g", "-i"};
  std::vector<std::string> switches;
  for (int bit = 0; bit < 7; ++bit)
    if (selector & (1u << bit)) switches.emplace_back(kBits[bit]);
  if (selector & 0x80) {
    for (const char* word : {"-2", "-r", "-f", "-m", "-p"}) switches.emplace_back(word);
  }
  return switches;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string& folder = ScratchFolder();
  const std::string input = folder + "/image.elf";
  std::FILE* file = std::fopen(input.c_str(), "wb");
  if (file == nullptr) return 0;
  if (size > 1) std::fwrite(data + 1, 1, size - 1, file);
  std::fclose(file);

  std::vector<std::string> words = {"vetrasc", input};
  for (std::string& word : SwitchesOf(data[0])) words.push_back(std::move(word));
  words.push_back("-o");
  words.push_back(folder + "/out");
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());

  vetrasc::RunEnvironment environment;
  environment.console = [](std::string_view) {};
  vetrasc::RunConverter(static_cast<int>(argv.size()), argv.data(), environment);
  return 0;
}
