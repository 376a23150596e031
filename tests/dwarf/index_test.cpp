// The entry index's look-ups and the cycle check against a straightforward
// implementation: first-match linear search over the index arrays, and the
// chain walk of every entry step by step.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "driver/run.h"
#include "dwarf/units.h"

namespace vetrasc {
namespace {

struct LinearIndex {
  std::vector<uint32_t> info, unit, type;
};

uint32_t LinearResolve(const LinearIndex& index, uint32_t& reference, int nest, std::string& trace) {
  const std::vector<uint32_t>& keys = nest == 0 ? index.info : index.unit;
  // Index of the first equal key, plus 1; 0 when none.
  int k = static_cast<int>(std::find(keys.begin(), keys.end(), reference) - keys.begin()) + 1;
  if (k > static_cast<int>(keys.size())) k = 0;
  if (k != 0) {
    trace += nest == 0 ? FormatText("/==abs[0x%04X] entry{0x%04X} nest[%d] \n", index.info[k - 1], reference, nest)
                       : FormatText("/==abs{0x%04X} entry[0x%04X] nest[%d] \n", index.info[k - 1], reference, nest);
    reference = index.info[k - 1];
    return static_cast<uint32_t>(k);
  }
  trace += FormatText("/__not{0x0000} entry[0x%04X] entry check\n", reference);
  reference = 0;
  return 0;
}

int LinearCheck(const LinearIndex& index, uint32_t i, std::string& trace) {
  const uint32_t start = index.info[i];
  const uint32_t count = static_cast<uint32_t>(index.info.size());
  for (int nest = 0; nest <= 1; ++nest) {
    uint32_t current = i, steps = 0;
    for (;;) {
      uint32_t reference = index.type[current];
      if (reference == 0) break;
      uint32_t k = LinearResolve(index, reference, nest, trace);
      if (k == 0) break;
      current = k - 1;
      if (reference == start) return 0;
      if (++steps == count) return 0;
    }
  }
  return 1;
}

class IndexTest : public ::testing::Test {
 protected:
  IndexTest() : messages(options, [this](std::string_view t) { console.append(t); }), run(options, messages) {}

  void Load(const LinearIndex& linear) {
    run.units.index.Reset();
    for (size_t k = 0; k < linear.info.size(); ++k) run.units.index.Store(linear.info[k], linear.unit[k], linear.type[k]);
  }

  ConversionOptions options;
  std::string console;
  Messages messages;
  Conversion run;
};

// Random indexes shaped like those of real images: section offsets are
// distinct, unit offsets repeat across units, and type references point at
// either kind of offset, just past one, at nothing, or are absent. Offsets
// can also repeat (never in a well-formed image) or lie far apart (entries
// with large values between them).
enum class Layout { Packed, Repeated, Sparse };

LinearIndex RandomIndex(std::mt19937& random, uint32_t count, Layout layout) {
  LinearIndex index;
  uint32_t offset = 11;
  for (uint32_t k = 0; k < count; ++k) {
    offset += 1 + random() % 5;
    if (k % 17 == 16) offset += 11;  // a new unit
    if (layout == Layout::Sparse && random() % 4 == 0) offset += 100000 + random() % 200000;
    index.info.push_back(layout != Layout::Repeated ? offset : 11 + random() % (count * 2));
    index.unit.push_back(11 + random() % (count * 2));
  }
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t pick = random() % 10;
    uint32_t other = random() % count;
    if (pick < 2) index.type.push_back(0);
    else if (pick < 4) index.type.push_back(index.info[other]);
    else if (pick < 5) index.type.push_back(index.info[other] + 1);
    else if (pick < 8) index.type.push_back(index.unit[other]);
    else index.type.push_back(random() % (count * 8));
  }
  return index;
}

TEST_F(IndexTest, FastPathsGiveTheResultsAndTraceOfTheLinearSearch) {
  std::mt19937 random(12345);
  int cycles_seen = 0, ends_seen = 0;
  for (int round = 0; round < 300; ++round) {
    const uint32_t count = 1 + random() % 60;
    const Layout layout = round % 10 == 9 ? Layout::Repeated : round % 10 == 8 ? Layout::Sparse : Layout::Packed;
    LinearIndex linear = RandomIndex(random, count, layout);
    // Now and then a long chain, so that the step limit is reached.
    if (round % 7 == 0)
      for (uint32_t k = 0; k + 1 < count; ++k) linear.type[k] = linear.info[k + 1];
    Load(linear);
    SCOPED_TRACE(round);
    for (uint32_t i = 0; i < count; ++i) {
      for (int nest = 0; nest <= 1; ++nest) {
        uint32_t fast_ref = linear.type[i], slow_ref = linear.type[i];
        std::string slow_trace;
        options.Trace = true;
        console.clear();
        EXPECT_EQ(ResolveReference(run, nullptr, fast_ref, nest), LinearResolve(linear, slow_ref, nest, slow_trace));
        EXPECT_EQ(fast_ref, slow_ref);
        EXPECT_EQ(console, slow_trace);
      }
      if (linear.type[i] == 0) continue;
      std::string slow_trace;
      const int expected = LinearCheck(linear, i, slow_trace);
      (expected == 0 ? cycles_seen : ends_seen)++;
      options.Trace = false;
      console.clear();
      EXPECT_EQ(CheckTypeCycles(run, nullptr, i), expected) << "entry " << i;
      EXPECT_EQ(console, "");
      options.Trace = true;
      EXPECT_EQ(CheckTypeCycles(run, nullptr, i), expected) << "entry " << i;
      EXPECT_EQ(console, slow_trace);
    }
  }
  // The cases exercised both answers.
  EXPECT_GT(cycles_seen, 100);
  EXPECT_GT(ends_seen, 100);
}

TEST_F(IndexTest, DuplicateOffsetsResolveToTheFirstIndexedEntry) {
  // Two units whose entries sit at the same unit offsets: a unit offset
  // resolves to the earlier unit's entry.
  LinearIndex linear{{0x0B, 0x20, 0x10B, 0x120}, {0x0B, 0x20, 0x0B, 0x20}, {0, 0, 0, 0x20}};
  Load(linear);
  uint32_t reference = 0x20;
  EXPECT_EQ(ResolveReference(run, nullptr, reference, 1), 2u);
  EXPECT_EQ(reference, 0x20u);
  reference = 0x120;
  EXPECT_EQ(ResolveReference(run, nullptr, reference, 0), 4u);
  EXPECT_EQ(reference, 0x120u);
  reference = 0x121;
  EXPECT_EQ(ResolveReference(run, nullptr, reference, 0), 0u);
  EXPECT_EQ(reference, 0u);
}

TEST_F(IndexTest, CheckOfALongChainIsLinear) {
  // 50,000 entries in one chain (each pointing at the next, the last at
  // nothing): checking every entry must not take quadratic time.
  const uint32_t count = DieIndex::kCapacity;
  run.units.index.Reset();
  for (uint32_t k = 0; k < count; ++k)
    run.units.index.Store(11 + 2 * k, 11 + 2 * k, k + 1 < count ? 11 + 2 * (k + 1) : 0);
  for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(CheckTypeCycles(run, nullptr, i), 1) << i;
  // Closing the chain into a ring makes every entry fail.
  run.units.index.Reset();
  for (uint32_t k = 0; k < count; ++k) run.units.index.Store(11 + 2 * k, 11 + 2 * k, 11 + 2 * ((k + 1) % count));
  for (uint32_t i = 0; i < count; i += 997) ASSERT_EQ(CheckTypeCycles(run, nullptr, i), 0) << i;
}

}  // namespace
}  // namespace vetrasc
