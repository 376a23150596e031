// The packed member table: a record comes back byte for byte as it went
// in, and two members are the same packed exactly when SameMember says so
// of the records themselves.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "symbols/member_table.h"
#include "symbols/symbol_table.h"

namespace vetrasc::testing {
namespace {

MemberRecord Member(const char* name) {
  MemberRecord r;
  std::memset(static_cast<void*>(&r), 0, sizeof r);
  std::strcpy(r.name, name);
  std::strcpy(r.typen, "Uint");
  r.nest = 1;
  r.ident = MEMBER;
  r.kind = POINTER | STRUCT;
  r.location = 0x10;
  r.one_byte = 4;
  r.total_byte = 4;
  r.struct_len = 24;
  r.mebtop = 7;
  r.mebend = 9;
  return r;
}

bool SameBytes(const MemberRecord& a, const MemberRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Change {
  const char* what;
  std::function<void(MemberRecord&)> change;
};

// Changes of one field each, compared or not by SameMember.
const std::vector<Change>& Changes() {
  static const std::vector<Change> changes = {
      {"nothing", [](MemberRecord&) {}},
      {"nest", [](MemberRecord& r) { r.nest = 2; }},
      {"structure name", [](MemberRecord& r) { std::strcpy(r.struct_name, "node_t"); }},
      {"name", [](MemberRecord& r) { std::strcpy(r.name, "nexT"); }},
      {"longer name", [](MemberRecord& r) { std::strcpy(r.name, "next_node"); }},
      {"byte after the name's end", [](MemberRecord& r) { r.name[200] = 'x'; }},
      {"last byte of the name field", [](MemberRecord& r) { r.name[kSymbolNameSize - 1] = 'x'; }},
      {"type name", [](MemberRecord& r) { std::strcpy(r.typen, "Uchar"); }},
      {"last byte of the type field", [](MemberRecord& r) { r.typen[kTypeNameSize - 1] = '!'; }},
      {"kind", [](MemberRecord& r) { r.kind = POINTER; }},
      {"dimension", [](MemberRecord& r) { r.ele[5] = 3; }},
      {"bit size", [](MemberRecord& r) { r.bit_size = 3; }},
      {"range", [](MemberRecord& r) { r.fstart = 0x100; }},
      {"member list", [](MemberRecord& r) { r.mebend = 12; }},
      {"register text", [](MemberRecord& r) { std::strcpy(r.regn, "R4"); }},
      {"register operand", [](MemberRecord& r) { r.regop2 = -8; }},
  };
  return changes;
}

TEST(MemberTable, RecordsComeBackAsTheyWentIn) {
  MemberTable table;
  std::vector<MemberRecord> records;
  for (const Change& c : Changes()) {
    MemberRecord r = Member("next");
    c.change(r);
    records.push_back(r);
  }
  // A name written over a longer one keeps the longer one's end.
  MemberRecord over = Member("previous");
  std::memcpy(over.name, "pr\0", 3);
  records.push_back(over);
  table.Append(records.data(), records.size());
  ASSERT_EQ(table.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) EXPECT_TRUE(SameBytes(table[i], records[i])) << i;
  // Kept short: far less than a record's size.
  EXPECT_LT(table.SizeBytes(), records.size() * sizeof(MemberRecord) / 3);
  table.Truncate(3);
  ASSERT_EQ(table.size(), 3u);
  table.Append(Member("tail"));
  EXPECT_TRUE(SameBytes(table[3], Member("tail")));
  EXPECT_TRUE(SameBytes(table[2], records[2]));
}

TEST(MemberTable, SameMemberAsTheRecordsTell) {
  const MemberRecord base = Member("next");
  MemberTable table;
  table.Append(base);
  for (const Change& c : Changes()) {
    SCOPED_TRACE(c.what);
    MemberRecord other = base;
    c.change(other);
    MemberTable others;
    others.Append(other);
    const bool expected = SameMember(base, other);
    EXPECT_EQ(table.SameMember(0, others, 0), expected);
    EXPECT_EQ(table.SameMember(0, other), expected);
    EXPECT_EQ(others.SameMember(0, base), expected);
  }
}

}  // namespace
}  // namespace vetrasc::testing
