// Units walked side by side. The walk of one unit reads its own entries,
// the image and the switches; what it writes into the run's tables (the
// member lists, the structure variables, the symbol file) comes after it.
// So worker threads walk the units ahead of the run, each with a walk of
// its own, into a UnitCapture, and the run, going through the units in
// order, writes each captured unit as if it had walked it itself. Where a
// captured walk could differ from the run's own (the member table about to
// fill, a name or type reference left by the unit before that the unit
// reads, a message given once per run, the time limit), the run walks that
// unit itself, so the files are the same whatever the number of threads.
//
// Units are walked apart only where nothing carries from unit to unit: no
// trace, every unit read by the standard's rules, and a processor whose
// entry index restarts with each unit.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "dwarf/unit_capture.h"
#include "dwarf/units.h"
#include "elf/elf_image.h"

namespace vetrasc {

struct WalkRun;
class OutputFile;

// The most walks side by side a run makes by default: the processors the
// system offers, at most eight. The environment variable VETRASC_THREADS,
// when set to a number, chooses it instead (1: none), at most
// kMaxUnitWorkers, and the run then makes that many.
constexpr unsigned kDefaultUnitWorkers = 4;
constexpr unsigned kMaxDefaultUnitWorkers = 8;
constexpr unsigned kMaxUnitWorkers = 16;
struct UnitWorkerCount {
  unsigned workers;
  bool chosen;  // by the environment
};
UnitWorkerCount DefaultUnitWorkers();
// The walks `run` may make: its own count (set by its owner) or the default.
UnitWorkerCount UnitWorkersOf(const WalkRun& run);
// How many of `most` walks a run makes of units of `sizes` by default. A
// walk keeps the memory its largest unit took, and the largest units are
// walked first, side by side: past four walks, no more are made than keep
// the largest units they start with within a quarter of all the units.
unsigned WorkersForUnits(std::vector<size_t> sizes, unsigned most);

class UnitWorkers {
 public:
  // Looks over the units of `info` and starts `workers` threads when they
  // may be walked apart (fewer than 2 starts none); `fit_to_units`: at most
  // as many as WorkersForUnits gives.
  UnitWorkers(WalkRun& run, const ImageRange& info, unsigned workers, bool fit_to_units = false);
  ~UnitWorkers();
  UnitWorkers(const UnitWorkers&) = delete;
  UnitWorkers& operator=(const UnitWorkers&) = delete;

  bool Active() const { return !units_.empty(); }

  // The unit loop has opened unit `number` at `unit_start` in the run: true
  // when its captured walk was written into the run (`walk_ms`: how long
  // the walk took), false when the run is to walk it itself.
  bool TakeUnit(WalkRun& run, OutputFile* sym_file, uint32_t number, size_t unit_start, uint32_t& walk_ms);

 private:
  struct PlannedUnit {
    size_t start = 0;
    int32_t job = -1;  // in jobs_, for a unit to walk
  };
  struct Job {
    uint32_t number = 0;
    size_t start = 0;
    size_t size = 0;  // bytes of the unit
    std::unique_ptr<UnitCapture> capture;
    bool started = false;
    bool done = false;
  };
  struct Worker;

  bool Plan(const WalkRun& run, const ImageRange& info);
  void Work(const WalkRun& run, const ImageRange& info);
  void Stop();
  bool Usable(const WalkRun& run, const UnitCapture& capture) const;
  // The job a worker takes next (under the lock), or none for now.
  std::optional<size_t> NextJob();

  std::vector<PlannedUnit> units_;
  std::vector<UnitTableEntry> unitTable_;  // the run's unit table, as the run fills it
  std::vector<Job> jobs_;
  // Jobs walked ahead of the run: `window_` of them, or more while the
  // units from the run's next one on to the job hold no more than
  // `windowBytes_` (an eighth of all the units' bytes): small units are
  // walked far ahead, the captures they leave being small.
  size_t window_ = 0;
  size_t windowBytes_ = 0;
  std::vector<size_t> sizesBefore_;  // the bytes of the jobs before each job

  std::mutex mutex_;
  std::condition_variable changed_;
  size_t nextJob_ = 0;   // the first job in order not started
  // The largest units, each a sixteenth of the whole or more with four
  // workers: started first, wherever they lie, since the run waits for each
  // in its turn and nothing walks them faster.
  std::vector<size_t> large_;
  size_t taken_ = 0;     // jobs the run has taken (written or not)
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  // Captures written and emptied, for the next units (their tables keep
  // their memory).
  std::vector<std::unique_ptr<UnitCapture>> spare_;
};

}  // namespace vetrasc
