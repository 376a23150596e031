#include "base/hash_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace vetrasc {
namespace {

// A hash that sends many keys to the same slots, so that probing runs long.
struct CrowdedHash {
  size_t operator()(uint64_t key) const { return key % 7; }
};

template <typename Hash>
void CheckAgainstMap(const char* what) {
  SCOPED_TRACE(what);
  HashTable<uint64_t, int, Hash> table;
  std::mt19937_64 random(7);
  std::vector<uint64_t> ever;
  // Rounds of different sizes, each after a Clear: large rounds take the
  // whole-table clear, small ones after a large one the slot-by-slot one.
  for (size_t round_size : {3000u, 40u, 5u, 2500u, 0u, 70u}) {
    table.Clear();
    std::map<uint64_t, int> expected;
    std::vector<std::pair<uint64_t, int*>> held;
    for (size_t i = 0; i < round_size; ++i) {
      // Keys drawn from a small range repeat; some are near each other.
      const uint64_t key = random() % (round_size * 2 + 1) * 64 + (i % 3);
      bool added = false;
      int& value = table.FindOrAdd(key, added);
      const bool was_new = expected.count(key) == 0;
      ASSERT_EQ(added, was_new) << key;
      if (was_new) {
        ASSERT_EQ(value, 0) << "a new value is value-initialized, even where an earlier round left one";
        value = static_cast<int>(i) + 1;
        expected[key] = value;
        held.push_back({key, &value});
        ever.push_back(key);
      } else {
        ASSERT_EQ(value, expected[key]);
      }
    }
    ASSERT_EQ(table.Size(), expected.size());
    // Values stay where they were made while the table grew.
    for (const auto& [key, where] : held) {
      ASSERT_EQ(table.Find(key), where);
      ASSERT_EQ(*where, expected[key]);
    }
    // Every key of this round and the rounds before, and keys never used.
    for (uint64_t key = 0; key < 200; key += 5) ever.push_back(key);
    for (const uint64_t key : ever) {
      const int* found = table.Find(key);
      const auto it = expected.find(key);
      ASSERT_EQ(found != nullptr, it != expected.end()) << key;
      if (found != nullptr) {
        ASSERT_EQ(*found, it->second);
      }
    }
  }
}

TEST(HashTable, FindsWhatAMapFindsThroughGrowthAndClears) {
  CheckAgainstMap<std::hash<uint64_t>>("identity hash");
  CheckAgainstMap<CrowdedHash>("seven hash values");
}

TEST(HashTable, ClearResetsTheValuesAndFreesWhatTheyOwn) {
  HashTable<int, std::unique_ptr<int>, std::hash<int>> table;
  auto shared = std::make_shared<int>(1);
  bool added = false;
  for (int i = 0; i < 100; ++i) table.FindOrAdd(i, added) = std::make_unique<int>(i);
  std::weak_ptr<int> watch = shared;
  HashTable<int, std::shared_ptr<int>, std::hash<int>> owners;
  owners.FindOrAdd(1, added) = std::move(shared);
  owners.Clear();
  EXPECT_TRUE(watch.expired());
  table.Clear();
  EXPECT_EQ(table.Size(), 0u);
  EXPECT_EQ(table.Find(5), nullptr);
  EXPECT_EQ(table.FindOrAdd(5, added), nullptr);
  EXPECT_TRUE(added);
}

}  // namespace
}  // namespace vetrasc
