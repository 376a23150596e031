// The walk state: the structure visit list that stops a structure from
// being expanded inside itself, and the type names.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "dwarf/walk_state.h"

namespace vetrasc {
namespace {

TEST(WalkState, StructureIsNotExpandedBelowItself) {
  auto w = std::make_unique<WalkState>();
  EXPECT_TRUE(w->ShouldExpandStruct(0x10, 1));  // empty list
  w->RememberStruct(0x10, 1);
  w->RememberStruct(0x40, 3);
  EXPECT_FALSE(w->ShouldExpandStruct(0x10, 2));
  EXPECT_FALSE(w->ShouldExpandStruct(0x10, 9));
  EXPECT_TRUE(w->ShouldExpandStruct(0x10, 1));  // the same nest is not lower
  EXPECT_TRUE(w->ShouldExpandStruct(0x10, 0));
  EXPECT_TRUE(w->ShouldExpandStruct(0x20, 5));
  EXPECT_FALSE(w->ShouldExpandStruct(0x40, 4));
  EXPECT_TRUE(w->ShouldExpandStruct(0x40, 2));
}

TEST(WalkState, VisitListHoldsTheFirst2000) {
  auto w = std::make_unique<WalkState>();
  for (int i = 0; i < WalkState::kMaxStructVisits; ++i) w->RememberStruct(0x1000 + i, 1);
  w->RememberStruct(0x10, 1);  // ignored: the list is full
  EXPECT_EQ(w->visitCount, WalkState::kMaxStructVisits);
  EXPECT_TRUE(w->ShouldExpandStruct(0x10, 2));
  EXPECT_FALSE(w->ShouldExpandStruct(0x1000, 2));
  EXPECT_FALSE(w->ShouldExpandStruct(0x1000 + WalkState::kMaxStructVisits - 1, 2));
}

TEST(WalkState, ClearTypeNamesEmptiesBoth) {
  auto w = std::make_unique<WalkState>();
  std::strcpy(w->CurrentStructName, "point");
  std::strcpy(w->PendingTypeName, "point_t");
  std::strcpy(w->FunctionName, "f");
  w->ClearTypeNames();
  EXPECT_STREQ(w->CurrentStructName, "");
  EXPECT_STREQ(w->PendingTypeName, "");
  EXPECT_STREQ(w->FunctionName, "f");
}

}  // namespace
}  // namespace vetrasc
