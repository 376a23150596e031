// The line programs read beside the walk of the units. Nothing the walk
// does reaches them when the trace is off and no version 5 header reads a
// form with what the walk leaves (a unit's bases, the type units) or a
// string offset that would be reported (once per run, in order with the
// walk's reports): then a thread of its own reads them into the intermediate line file,
// closes it while the units are walked, and makes the line file from it
// once they are (its header gives the DWARF version the walk leaves).
// Their messages are kept and given where the run would give them, in the
// same order: those of the line programs after "GetDebugLineAll()", that
// of closing the intermediate file after the symbol file is closed, those
// of the line file where it would be made.
#pragma once

#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/messages.h"
#include "base/output_file.h"
#include "dwarf/forms.h"

namespace vetrasc {

struct Conversion;

class LinesBeside {
 public:
  // Whether `run`'s line programs may be read beside its walk, with
  // `walks` walks of the units.
  static bool Possible(Conversion& run, unsigned walks);

  // Starts on `lxx`, open with its header written; it is this thread's
  // until Join.
  LinesBeside(Conversion& run, OutputFile& lxx);
  ~LinesBeside();
  LinesBeside(const LinesBeside&) = delete;
  LinesBeside& operator=(const LinesBeside&) = delete;

  // The walk of the units is over: the line file may be made.
  void WalkDone();
  // Waits for each step, then gives its messages.
  void GiveLineMessages();
  void GiveCloseMessages();
  void GiveLineFileMessages();
  // Waits for the thread to end, then adds the files that failed to the
  // run's. Called before the run looks at its files.
  void Join();

 private:
  enum Step { kLines, kClose, kLineFile, kSteps };
  enum class Walk { kOn, kDone, kAbandoned };
  struct Abandoned {};
  void Run();
  void Finish(Step step);
  void Give(Step step);

  Conversion& run_;
  OutputFile& lxx_;
  MessageOptions quiet_;
  std::vector<std::string> kept_[kSteps];
  Step step_ = kLines;  // the step whose messages are being kept
  Messages messages_;
  FormContext forms_;  // taken before the walk begins
  std::vector<std::string> failed_;
  std::exception_ptr error_;
  std::mutex mutex_;
  std::condition_variable finished_;
  int stepsDone_ = 0;
  Walk walk_ = Walk::kOn;
  std::thread thread_;
};

}  // namespace vetrasc
