// The cache of decoded attribute values: what a play-back gives back, which
// unit and declaration a kept entry answers for, its bounds; and the walk
// over types reached many times, with the trace turned on part-way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dwarf/attribute_cache.h"
#include "elf/compressed.h"
#include "trace/names.h"
#include "walk_fixture.h"

namespace vetrasc {
namespace {

using namespace testing;

// A value as a decode leaves it: `bytes` from the start of the value bytes,
// the rest zero, and `text`.
AttributeValue MakeValue(const std::vector<uint8_t>& bytes, const std::string& text) {
  AttributeValue value;
  value.Clear();
  if (!bytes.empty()) std::memcpy(value.bytes, bytes.data(), bytes.size());
  value.MarkWritten(bytes.size());
  std::memcpy(value.text, text.c_str(), text.size() + 1);
  return value;
}

// A value left by an earlier attribute: a long block and a long text.
AttributeValue DirtyValue() { return MakeValue(std::vector<uint8_t>(200, 0xEE), std::string(200, 'z')); }

AttributeCache::Unit UnitAt(size_t start) { return {start, start + 0x100, 1, 4, ReferenceSemantics::Standard}; }

struct RestoreCase {
  const char* what;
  uint32_t form;
  std::vector<uint8_t> bytes;
  std::string text;
  bool block;
};

TEST(AttributeCacheTest, PlayBackGivesTheValueAsDecoded) {
  std::vector<uint8_t> long_block(40);
  for (size_t i = 0; i < long_block.size(); ++i) long_block[i] = static_cast<uint8_t>(0x10 + i);
  const std::vector<RestoreCase> cases = {
      {"data4", DW_FORM_data4, {0x78, 0x56, 0x34, 0x12}, "", false},
      {"string", DW_FORM_strp, {0x20, 0x01, 0x00, 0x00}, "counter", false},
      {"longest text", DW_FORM_string, {}, std::string(255, 'n'), false},
      {"short block", DW_FORM_block1, {0x03, 0x00, 0x20, 0x00, 0x00}, "", true},
      {"block past the fixed bytes", DW_FORM_exprloc, long_block, "", true},
      {"flag_present", DW_FORM_flag_present, {0x01}, "", false},
      {"sixteen bytes", DW_FORM_data16, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, "", false},
  };
  for (const RestoreCase& c : cases) {
    SCOPED_TRACE(c.what);
    const AttributeValue decoded = MakeValue(c.bytes, c.text);
    LocationOperand operand;
    operand.Clear();
    operand.bytes[0] = 0x03;
    operand.bytes[2] = 0x20;
    operand.following = 0x9F;

    AttributeCache cache;
    cache.Enter(UnitAt(0x40));
    {
      DraftScope draft(cache);
      AttributeCache::Record(draft.Draft(), DW_AT_location, c.form, c.form, c.block, decoded, operand, 7);
      cache.Keep(0x50, 0x900, 0x57, draft.Draft());
    }
    const AttributeCache::Entry* kept = cache.Find(0x50, 0x900);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->end, 0x57u);
    ASSERT_EQ(kept->count, 1u);
    const CachedAttribute& a = cache.Attribute(*kept, 0);
    EXPECT_EQ(a.name, static_cast<uint32_t>(DW_AT_location));
    EXPECT_EQ(a.form, c.form);
    EXPECT_EQ(a.after, 7u);

    AttributeValue value = DirtyValue();
    LocationOperand played;
    played.Clear();
    played.bytes[9] = 0x55;  // what an earlier block left
    cache.Restore(a, value, played);
    EXPECT_EQ(std::string(value.text), c.text);
    EXPECT_EQ(std::memcmp(value.bytes, decoded.bytes, sizeof value.bytes), 0);
    EXPECT_EQ(value.written, decoded.written);
    if (c.block) {
      EXPECT_EQ(std::memcmp(played.bytes, operand.bytes, sizeof played.bytes), 0);
      EXPECT_EQ(played.following, 0x9F);
    } else {
      // Only a block sets the operand.
      EXPECT_EQ(played.bytes[9], 0x55);
      EXPECT_EQ(played.bytes[0], 0);
    }
  }
}

TEST(AttributeCacheTest, KeptEntryAnswersOnlyForItsUnitAndDeclaration) {
  const AttributeCache::Unit unit = UnitAt(0x40);
  struct Case {
    const char* what;
    AttributeCache::Unit other;
  };
  AttributeCache::Unit other_start = unit, other_end = unit, reloaded = unit, other_version = unit,
                       other_rules = unit;
  other_start.start = 0x30;
  other_end.end = 0x200;
  reloaded.tableLoads = 2;
  other_version.version = 2;
  other_rules.semantics = ReferenceSemantics::ProducerRules;
  const std::vector<Case> cases = {{"another unit", other_start},
                                   {"a longer unit", other_end},
                                   {"its table loaded again", reloaded},
                                   {"another version", other_version},
                                   {"other reference rules", other_rules}};
  const AttributeValue value = MakeValue({0x04}, "");
  LocationOperand operand;
  operand.Clear();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AttributeCache cache;
    cache.Enter(unit);
    {
      DraftScope draft(cache);
      AttributeCache::Record(draft.Draft(), DW_AT_byte_size, DW_FORM_data1, DW_FORM_data1, false, value, operand, 1);
      cache.Keep(0x50, 0x900, 0x51, draft.Draft());
    }
    // A draft begun in one unit keeps nothing once the cache serves another.
    {
      AttributeCache moved;
      moved.Enter(unit);
      DraftScope draft(moved);
      AttributeCache::Record(draft.Draft(), DW_AT_byte_size, DW_FORM_data1, DW_FORM_data1, false, value, operand, 1);
      moved.Enter(c.other);
      moved.Keep(0x50, 0x900, 0x51, draft.Draft());
      EXPECT_EQ(moved.Find(0x50, 0x900), nullptr);
    }
    // The same position read with another declaration is another entry.
    EXPECT_EQ(cache.Find(0x50, 0x904), nullptr);
    cache.Enter(unit);
    EXPECT_NE(cache.Find(0x50, 0x900), nullptr);
    cache.Enter(c.other);
    EXPECT_EQ(cache.Find(0x50, 0x900), nullptr);
    EXPECT_EQ(cache.EntryCount(), 0u);
  }
}

TEST(AttributeCacheTest, NestedDraftsKeepTheirOwnEntries) {
  AttributeCache cache;
  cache.Enter(UnitAt(0x40));
  LocationOperand operand;
  operand.Clear();
  {
    // The walk of the outer entry walks the inner one between its first
    // and second value.
    DraftScope outer(cache);
    AttributeCache::Record(outer.Draft(), DW_AT_name, DW_FORM_string, DW_FORM_string, false, MakeValue({}, "pair"),
                           operand, 5);
    {
      DraftScope inner(cache);
      AttributeCache::Record(inner.Draft(), DW_AT_name, DW_FORM_string, DW_FORM_string, false, MakeValue({}, "int"),
                             operand, 4);
      AttributeCache::Record(inner.Draft(), DW_AT_byte_size, DW_FORM_data1, DW_FORM_data1, false,
                             MakeValue({0x04}, ""), operand, 5);
      cache.Keep(0x80, 0x910, 0x85, inner.Draft());
    }
    AttributeCache::Record(outer.Draft(), DW_AT_byte_size, DW_FORM_data1, DW_FORM_data1, false, MakeValue({0x08}, ""),
                           operand, 6);
    cache.Keep(0x60, 0x900, 0x66, outer.Draft());
  }
  struct Expected {
    size_t pos, spec;
    std::string name;
    uint8_t size;
  };
  for (const Expected& e : std::vector<Expected>{{0x60, 0x900, "pair", 8}, {0x80, 0x910, "int", 4}}) {
    SCOPED_TRACE(e.name);
    const AttributeCache::Entry* kept = cache.Find(e.pos, e.spec);
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(kept->count, 2u);
    AttributeValue value = DirtyValue();
    LocationOperand played;
    cache.Restore(cache.Attribute(*kept, 0), value, played);
    EXPECT_EQ(std::string(value.text), e.name);
    cache.Restore(cache.Attribute(*kept, 1), value, played);
    EXPECT_EQ(value.text[0], '\0');
    EXPECT_EQ(value.Value(), e.size);
  }
}

TEST(AttributeCacheTest, BoundsOnWhatIsKept) {
  LocationOperand operand;
  operand.Clear();
  const AttributeValue value = MakeValue({0x01}, "");
  AttributeCache cache;
  cache.Enter(UnitAt(0x40));
  // An entry with more values than one entry may keep.
  {
    DraftScope draft(cache);
    for (size_t i = 0; i <= AttributeCache::kMaxEntryAttributes; ++i)
      AttributeCache::Record(draft.Draft(), DW_AT_byte_size, DW_FORM_data1, DW_FORM_data1, false, value, operand,
                             i + 1);
    cache.Keep(0x50, 0x900, 0x50 + AttributeCache::kMaxEntryAttributes + 1, draft.Draft());
  }
  EXPECT_EQ(cache.Find(0x50, 0x900), nullptr);
  // An attribute or form code above 0xFFFF (a vendor's, or a form known by
  // its low eight bits).
  struct Code {
    uint32_t name, form;
  };
  for (const Code& code : std::vector<Code>{{0x12345, DW_FORM_data1}, {DW_AT_byte_size, 0x1000B}}) {
    DraftScope draft(cache);
    AttributeCache::Record(draft.Draft(), code.name, code.form, code.form, false, value, operand, 1);
    cache.Keep(0x58, 0x900, 0x59, draft.Draft());
  }
  EXPECT_EQ(cache.Find(0x58, 0x900), nullptr);
  // An entry whose values hold more text than one entry may keep: 40
  // names of 255 characters.
  {
    const AttributeValue name = MakeValue({}, std::string(255, 'x'));
    DraftScope draft(cache);
    for (size_t i = 0; i < 40; ++i)
      AttributeCache::Record(draft.Draft(), DW_AT_name, DW_FORM_string, DW_FORM_string, false, name, operand,
                             256 * (i + 1));
    cache.Keep(0x5C, 0x900, 0x5C + 256 * 40, draft.Draft());
  }
  EXPECT_EQ(cache.Find(0x5C, 0x900), nullptr);
  // The first values kept for a position stay.
  for (uint8_t size : {2, 3}) {
    DraftScope draft(cache);
    AttributeCache::Record(draft.Draft(), DW_AT_byte_size, DW_FORM_data1, DW_FORM_data1, false,
                           MakeValue({size}, ""), operand, 1);
    cache.Keep(0x60, 0x900, 0x61, draft.Draft());
  }
  ASSERT_NE(cache.Find(0x60, 0x900), nullptr);
  EXPECT_EQ(cache.Attribute(*cache.Find(0x60, 0x900), 0).bytes[0], 2);
  // A full cache keeps no more entries, until another unit empties it.
  for (size_t pos = 0x1000; !cache.Full(); ++pos) {
    DraftScope draft(cache);
    AttributeCache::Record(draft.Draft(), DW_AT_byte_size, DW_FORM_data1, DW_FORM_data1, false, value, operand, 1);
    cache.Keep(pos, 0x900, pos + 1, draft.Draft());
  }
  EXPECT_LE(cache.EntryCount(), AttributeCache::kMaxEntries);
  {
    DraftScope draft(cache);
    AttributeCache::Record(draft.Draft(), DW_AT_byte_size, DW_FORM_data1, DW_FORM_data1, false, value, operand, 1);
    cache.Keep(0x70, 0x900, 0x71, draft.Draft());
  }
  EXPECT_EQ(cache.Find(0x70, 0x900), nullptr);
  cache.Enter(UnitAt(0x8000));
  EXPECT_FALSE(cache.Full());
  EXPECT_EQ(cache.EntryCount(), 0u);
}

// ---------------------------------------------------------------------------
// The walk

// A structure "pair" { int a at 0; char b at 4 } of 8 bytes.
void Pair(InfoWriter& w) {
  Base(w, "int", "int", 4);
  Base(w, "char", "char", 1);
  StructHead(w, "pair", "pair_end", 8);
  Member(w, "a", "int", 0);
  Member(w, "b", "char", 4);
  w.Null();
  w.Entry(kBase, "pair_end").w().String("long").U8(4).U8(5);
}

TEST(AttributeCacheTest, TypesReachedByManySymbolsGiveTheSameRecords) {
  InfoWriter w;
  w.BeginUnit();
  Cu(w, "many.c");
  Pair(w);
  const std::vector<std::string> names = {"p1", "p2", "p3", "p4"};
  uint32_t address = 0x2000;
  for (const std::string& name : names) {
    Global(w, name, "pair", address);
    address += 0x10;
  }
  Global(w, "n", "int", 0x3000);
  w.Null().EndUnit();
  for (const std::vector<std::string>& switches : std::vector<std::vector<std::string>>{{}, {"-d"}}) {
    SCOPED_TRACE(switches.empty() ? "no switch" : switches[0]);
    Converted c = Convert(Image(w), switches);
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      Record r = c.One(name);
      EXPECT_EQ(r["kind"], "STRUCT ");
      EXPECT_EQ(r["struct_len"], "8");
      EXPECT_EQ(r["mebtop"], "0");
      EXPECT_EQ(r["mebend"], "1");
    }
    Record n = c.One("n");
    EXPECT_EQ(n["typen"], "int");
    EXPECT_EQ(n["one_byte"], "4");
    ASSERT_EQ(c.members.size(), 2u);
    EXPECT_EQ(c.members[0]["name"], "a");
    EXPECT_EQ(c.members[0]["typen"], "int");
    EXPECT_EQ(c.members[0]["location"], "0x0");
    EXPECT_EQ(c.members[1]["name"], "b");
    EXPECT_EQ(c.members[1]["typen"], "char");
    EXPECT_EQ(c.members[1]["location"], "0x4");
  }
}

TEST(AttributeCacheTest, TraceTurnedOnLaterShowsEveryValueOfTypesWalkedBefore) {
  InfoWriter w;
  w.BeginUnit();
  Cu(w, "late.c");
  Pair(w);
  Global(w, "first", "pair", 0x2000);
  Global(w, "second", "pair", 0x2010);
  w.Null().EndUnit();
  // The trace begins at "second": "pair", "int" and "char" were walked
  // without it for "first".
  Converted c = Convert(Image(w), {FormatText("-?%X", static_cast<unsigned>(w.Offset("second")))});
  EXPECT_EQ(c.One("second")["kind"], "STRUCT ");
  const std::string base_tag = TagName(DW_TAG_base_type);
  const std::string struct_tag = TagName(DW_TAG_structure_type);
  // An attribute's trace line from its tag on: value text, then what the
  // trace adds to it.
  auto line = [](const std::string& tag, uint32_t name, uint32_t form, const std::string& text,
                 const std::string& extra = "") {
    return FormatText("] Tag[%s] %s %s %s %s", tag.c_str(), AttributeName(name).c_str(), FormName(form).c_str(),
                      text.c_str(), extra.c_str());
  };
  const std::vector<std::string> expected = {
      // The size of "pair" as its bytes stand, then that of each member's
      // type with its encoding's name.
      line(struct_tag, DW_AT_byte_size, DW_FORM_data1, "0x08 "),
      line(base_tag, DW_AT_byte_size, DW_FORM_data1, "0x04 "),
      line(base_tag, DW_AT_encoding, DW_FORM_data1, "0x05 ", EncodingName(5)),
      line(base_tag, DW_AT_byte_size, DW_FORM_data1, "0x01 "),
  };
  const std::vector<std::string> lines = TraceLines(c.sym, "/<0x");
  size_t at = 0;
  for (const std::string& want : expected) {
    while (at < lines.size() && lines[at].find(want) == std::string::npos) ++at;
    EXPECT_LT(at, lines.size()) << "no line " << want << " in order in\n" << c.sym;
  }
}

// A SYM or MEB text without what only the trace writes: its own lines and
// the symbol table it lists.
std::string WithoutTrace(const std::string& text) { return WithoutLines(text, {"/", "#"}); }


// Under the trace every value is decoded where it stands; without it the
// types met again are played back. Both write the same records.
TEST(AttributeCacheTest, EveryImageWritesTheSameRecordsWithTheTraceAsWithout) {
  const std::vector<std::string> images = CommittedImages();
  ASSERT_GE(images.size(), 50u);
  for (const std::string& name : images) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> image = ReadBytes(FixturePath(name));
    const Converted plain = Convert(image, {});
    const Converted traced = Convert(image, {"-d"});
    EXPECT_EQ(plain.status, traced.status);
    // An image of zstd-compressed sections gives no records where the build
    // cannot read zstd (the Windows build).
    if (ZstdAvailable() || name.find("zstd") == std::string::npos) {
      EXPECT_FALSE(plain.records.empty());
    }
    EXPECT_EQ(WithoutTrace(plain.sym), WithoutTrace(traced.sym));
    EXPECT_EQ(WithoutTrace(plain.meb), WithoutTrace(traced.meb));
  }
}

}  // namespace
}  // namespace vetrasc
