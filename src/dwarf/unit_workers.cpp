#include "dwarf/unit_workers.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "base/messages.h"
#include "dwarf/attributes.h"
#include "dwarf/producer.h"
#include "dwarf/units.h"
#include "dwarf/walk_run.h"
#include "platform/platform.h"
#include "symbols/symbol_table.h"

namespace vetrasc {

UnitWorkerCount DefaultUnitWorkers() {
  if (const char* chosen = std::getenv("VETRASC_THREADS")) {
    unsigned count = 0;
    const char* end = chosen + std::strlen(chosen);
    if (std::from_chars(chosen, end, count).ptr == end && end != chosen)
      return {std::min(count, kMaxUnitWorkers), true};
  }
  return {std::clamp(platform::UsableProcessors(), 1u, kMaxDefaultUnitWorkers), false};
}

UnitWorkerCount UnitWorkersOf(const WalkRun& run) {
  return run.unitWorkers != 0 ? UnitWorkerCount{run.unitWorkers, true} : DefaultUnitWorkers();
}

unsigned WorkersForUnits(std::vector<size_t> sizes, unsigned most) {
  std::sort(sizes.begin(), sizes.end(), std::greater<>());
  size_t total = 0;
  for (size_t size : sizes) total += size;
  size_t first = 0;  // of the largest units, as many as there are walks
  unsigned workers = 0;
  while (workers < most && workers < sizes.size()) {
    if (workers >= kDefaultUnitWorkers && (first + sizes[workers]) > total / 4) break;
    first += sizes[workers];
    ++workers;
  }
  return std::max(workers, std::min(most, kDefaultUnitWorkers));
}

namespace {

// The switches of a walk apart: those of the run without the trace and
// without the host mailbox (its messages go to the run, which gives them).
WalkOptions QuietOptions(const WalkOptions& options) {
  WalkOptions quiet = options;
  quiet.Trace = false;
  quiet.UseMailbox = false;
  return quiet;
}

}  // namespace

// A walk of its own: the run's image, labels and location sections, its own
// tables (the labels and their index it reads from the run). Its messages go to `sink` while one is given, else nowhere.
struct UnitWorkers::Worker {
  WalkOptions options;
  std::vector<std::string>* sink = nullptr;
  Messages messages;
  WalkRun run;

  Worker(const WalkRun& main, const ImageRange& info, const std::vector<UnitTableEntry>& table)
      : options(QuietOptions(main.options)),
        messages(options,
                 [this](std::string_view text) {
                   if (sink != nullptr) sink->emplace_back(text);
                 }),
        run(options, messages) {
    run.InputKind = main.InputKind;
    run.elf = main.elf;
    run.labelsFrom = &main;
    run.locations = main.locations;
    run.reported = main.reported;
    run.symbols.memberTablePresent = main.symbols.memberTablePresent;
    run.typeCache.verify = main.typeCache.verify;
    BeginUnitWalks(run, info);
    run.units.units = table;
  }

  // Walks unit `number` at `start` into `capture`, from the state a unit
  // starts from when the unit before left nothing behind.
  void Walk(uint32_t number, size_t start, UnitCapture& capture) {
    UnitState& units = run.units;
    UnitTableEntry& entry = units.units[number];
    // As in the run's table while the unit is walked; the walk leaves no
    // capture or sink behind, however it ends.
    struct Restore {
      Worker& worker;
      UnitTableEntry& entry;
      const uint32_t last;
      ~Restore() {
        entry.unit_last = last;
        worker.run.capture = nullptr;
        worker.sink = nullptr;
      }
    } restore{*this, entry, entry.unit_last};
    entry.unit_last = 0;
    units.CurrentUnit = number;
    run.walk = WalkState{};
    units.walker = WalkerState{};
    sink = nullptr;  // the run gives the messages of the header itself
    OpenUnit(run, start);
    if (units.walker.unitSkipped) {
      capture.walkAgain = true;
    } else {
      const size_t reported = run.reported.size();
      const TypeWalkStatistics before = run.typeCache.statistics;
      sink = &capture.messages;
      run.capture = &capture;
      const uint32_t began = platform::TickCount();
      WalkUnitEntries(run);
      capture.walkMs = platform::TickCount() - began;
      if (run.reported.size() != reported || !units.info.Standard()) capture.walkAgain = true;
      TakeLeftovers(capture);
      capture.typeWalks.hits = run.typeCache.statistics.hits - before.hits;
      capture.typeWalks.kept = run.typeCache.statistics.kept - before.kept;
      capture.typeWalks.mismatches = run.typeCache.statistics.mismatches - before.mismatches;
    }
    capture.listsByKey.clear();
  }

  void TakeLeftovers(UnitCapture& capture) const {
    const WalkState& walk = run.walk;
    capture.semantics = run.units.info.semantics;
    capture.cxxUnit = run.units.cxxUnit;
    capture.functionEnd = walk.FunctionEnd;
    std::memcpy(capture.functionName, walk.FunctionName, sizeof capture.functionName);
    capture.unitNameSet = walk.unitNameSet;
    std::memcpy(capture.unitName, walk.UnitName, sizeof capture.unitName);
    capture.memberTypeRefSet = walk.memberTypeRefSet;
    capture.memberTypeRef = walk.MemberTypeRef;
    capture.carriedMemberTypeRefRead = walk.carriedMemberTypeRefRead;
  }
};

UnitWorkers::UnitWorkers(WalkRun& run, const ImageRange& info, unsigned workers, bool fit_to_units) {
  if (workers < 2 || !Plan(run, info)) {
    units_.clear();
    jobs_.clear();
    return;
  }
  if (fit_to_units) {
    std::vector<size_t> sizes;
    for (const Job& job : jobs_) sizes.push_back(job.size);
    workers = WorkersForUnits(std::move(sizes), workers);
  }
  window_ = static_cast<size_t>(workers) + 2;
  size_t total = 0;
  sizesBefore_.push_back(0);
  for (const Job& job : jobs_) sizesBefore_.push_back(total += job.size);
  windowBytes_ = total / 8;
  for (size_t job = 0; job < jobs_.size(); ++job)
    if (jobs_[job].size * 4 * workers >= total) large_.push_back(job);
  // The label index is read by every walk: made before they begin.
  IndexLabels(run);
  // Made here, while the run's tables stand still; each thread then
  // touches only its own.
  std::vector<std::unique_ptr<Worker>> made;
  for (unsigned i = 0; i < workers; ++i) made.push_back(std::make_unique<Worker>(run, info, unitTable_));
  for (std::unique_ptr<Worker>& worker : made)
    threads_.emplace_back([this, w = std::shared_ptr<Worker>(std::move(worker))] {
      for (;;) {
        size_t job = 0;
        std::unique_ptr<UnitCapture> capture;
        {
          std::unique_lock lock(mutex_);
          std::optional<size_t> next;
          changed_.wait(lock, [&] { return stopping_ || (next = NextJob()).has_value(); });
          if (stopping_) return;
          job = *next;
          jobs_[job].started = true;
          if (!spare_.empty()) {
            capture = std::move(spare_.back());
            spare_.pop_back();
          }
        }
        if (capture == nullptr) capture = std::make_unique<UnitCapture>();
        try {
          w->Walk(jobs_[job].number, jobs_[job].start, *capture);
        } catch (...) {
          // Out of memory, say: the run walks the unit itself.
          capture = std::make_unique<UnitCapture>();
          capture->walkAgain = true;
        }
        {
          std::lock_guard lock(mutex_);
          jobs_[job].capture = std::move(capture);
          jobs_[job].done = true;
        }
        changed_.notify_all();
      }
    });
}

UnitWorkers::~UnitWorkers() { Stop(); }

void UnitWorkers::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  units_.clear();
}

// Goes over the unit headers as the unit loop will (quietly, on a walk of
// its own) and plans a job for each unit to walk. False when the units may
// not be walked apart.
bool UnitWorkers::Plan(const WalkRun& run, const ImageRange& info) {
  if (run.Tracing() || run.options.Trace || run.options.TraceUnit || !DefersMemberTypes(run.elf.Processor()))
    return false;
  Worker scout(run, info, {});
  UnitState& units = scout.run.units;
  size_t pos = info.begin;
  for (uint32_t number = 0; pos < info.end; ++number) {
    units.CurrentUnit = number;
    units.units.push_back({static_cast<uint32_t>(pos - info.begin), 0});
    const size_t end = OpenUnit(scout.run, pos);
    if (end == 0) break;
    units.units[number].unit_last = static_cast<uint32_t>(end - info.begin - 1);
    PlannedUnit& planned = units_.emplace_back();
    planned.start = pos;
    if (!units.walker.unitSkipped) {
      const UnitContext& unit = *units.current;
      if (DetectUnitSemantics(scout.run, nullptr, unit.firstEntry, unit.unitEnd) != ReferenceSemantics::Standard)
        return false;
      planned.job = static_cast<int32_t>(jobs_.size());
      jobs_.push_back({number, pos, end - pos, nullptr, false, false});
    }
    pos = end;
  }
  unitTable_ = units.units;
  return jobs_.size() >= 2;
}

std::optional<size_t> UnitWorkers::NextJob() {
  for (size_t job : large_)
    if (!jobs_[job].started) return job;
  while (nextJob_ < jobs_.size() && jobs_[nextJob_].started) ++nextJob_;
  if (nextJob_ >= jobs_.size()) return std::nullopt;
  // A few jobs ahead of the run, more while they are small.
  const size_t first = std::min(taken_, jobs_.size());
  if (nextJob_ < taken_ + window_ || sizesBefore_[nextJob_ + 1] - sizesBefore_[first] <= windowBytes_)
    return nextJob_;
  return std::nullopt;
}

bool UnitWorkers::Usable(const WalkRun& run, const UnitCapture& capture) const {
  const WalkState& walk = run.walk;
  if (capture.walkAgain || walk.memberTableFull) return false;
  // Writing the unit must not fill the member table: from that entry on
  // the walk drops members.
  if (static_cast<uint64_t>(std::max(run.symbols.MemberCount, 0)) + capture.MemberBound() >=
      static_cast<uint64_t>(kMemberLimit))
    return false;
  // What the unit before left and the walk read.
  if (run.options.StaticAsGlobal && walk.FunctionEnd != 0) return false;
  if (capture.carriedMemberTypeRefRead && walk.MemberTypeRef != 0) return false;
  return true;
}

bool UnitWorkers::TakeUnit(WalkRun& run, OutputFile* sym_file, uint32_t number, size_t unit_start,
                           uint32_t& walk_ms) {
  if (!Active()) return false;
  if (number >= units_.size() || units_[number].start != unit_start) {
    // Not the units planned: the run walks the rest itself.
    Stop();
    return false;
  }
  const int32_t job = units_[number].job;
  if (job < 0) return false;
  std::unique_ptr<UnitCapture> capture;
  {
    std::unique_lock lock(mutex_);
    // The jobs before this one are no longer wanted: the workers may go on
    // past them.
    taken_ = std::max(taken_, static_cast<size_t>(job));
    changed_.notify_all();
    changed_.wait(lock, [&] { return jobs_[static_cast<size_t>(job)].done; });
    capture = std::move(jobs_[static_cast<size_t>(job)].capture);
    taken_ = static_cast<size_t>(job) + 1;
  }
  changed_.notify_all();
  const bool usable = Usable(run, *capture);
  if (usable) {
    CommitCapturedUnit(run, sym_file, *capture);
    walk_ms = capture->walkMs;
  } else if (run.walk.memberTableFull) {
    Stop();
    return false;
  }
  capture->Reset();
  {
    std::lock_guard lock(mutex_);
    spare_.push_back(std::move(capture));
  }
  return usable;
}

}  // namespace vetrasc
