// The symbol table clears, scans and writes only the slots in use, and finds
// member lists, structure variables and labels through indexes. Here the
// same generated entries go through it and through a plain reference that
// zeroes and scans every slot and searches every table linearly; the SYM
// and MEB output must be the same byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "symbols/records.h"
#include "symbols/symbol_table.h"
#include "symbols_fixture.h"

namespace vetrasc {
namespace {

using testing::SymbolsFixture;

// The straightforward version: every slot, every table entry, in order.
class ReferenceTable {
 public:
  explicit ReferenceTable(Conversion& writer) : writer_(writer), slots_(kSymbolSlots) { ZeroAll(); }

  // Hands out the slots themselves, so the test writes entries straight into the storage that
  // FinishTypes and Emit work on.
  std::vector<SymbolRecord>& slots() { return slots_; }
  // Copied from the fast table's mark after each member written. ResetEntry clears up to and
  // including this slot, so a mark of 0 still clears slot 0.
  int highWater = 0;
  int staticCopies = 0;
  std::string currentStructName;

  // Starts a unit with blank slots and zero counters. The stored members, their lists and the
  // remembered structure variables stay, so a structure in a later unit can still match one from
  // an earlier unit.
  void ResetUnit() {
    ZeroAll();
    highWater = staticCopies = 0;
  }
  // Clears slots 0 to highWater, then looks through the whole area from kEntrySlots on for named
  // static copies. It relies on highWater covering each member slot written; a slot above the mark
  // would leak into the next entry.
  void ResetEntry() {
    for (int i = 0; i <= highWater && i < kEntrySlots; ++i) slots_[i].Clear();
    for (int i = kEntrySlots; i < kSymbolSlots; ++i)
      if (slots_[i].HasName()) slots_[i].Clear();
    highWater = staticCopies = 0;
  }

  // Runs before Emit, because the sizes and type names set here are compared and stored there. The
  // type name is settled first, from the size as read: a pointer with type "double" and one_byte 4
  // becomes "float", and then its one_byte is replaced by the address size.
  void FinishTypes() {
    for (SymbolRecord& r : slots_) {
      if (!r.HasName()) continue;
      if (MatchToken(r.typen, "double")) {
        if (r.one_byte == 4) CopyText(r.typen, sizeof r.typen, "float");
      } else if (MatchToken(r.typen, "long double")) {
        CopyText(r.typen, sizeof r.typen, r.one_byte == 4 ? "float" : r.one_byte == 8 ? "double" : "Ldouble");
      }
      if (r.ident == MEMBER) {
        r.fstart = slots_[0].fstart;
        r.fend = slots_[0].fend;
      }
      // Bit-fields leave the loop here, so their one_byte and total_byte stay as they came.
      if (r.kind & BIT) continue;
      if (r.kind & POINTER) r.one_byte = static_cast<int32_t>(writer_.elf.directory.AddressSize);
      r.total_byte = (r.kind & ARRAY) ? r.one_byte * ArrayElementCount(r) : r.one_byte;
    }
  }

  // Returns 1 when the entry was written and 0 when it was held back, either by ShouldEmit or as a
  // repeated structure variable. ShouldEmit may fill in slot 0's location from a label, so it has
  // to run before that location is compared.
  int Emit() {
    SymbolRecord& s0 = slots_[0];
    if (!ShouldEmit()) return 0;
    if (s0.kind & STRUCT) {
      if (s0.ident == VARIABLE) {
        // A structure variable counts as a repeat when name, ident, kind, location, range, both
        // sizes and regcode all agree. The return comes before any member is staged, so a repeat
        // adds nothing to the member table.
        for (const StructVariableEntry& e : vars_)
          if (MatchToken(e.name, s0.name) && e.ident == s0.ident && e.kind == s0.kind && e.location == s0.location &&
              e.fstart == s0.fstart && e.fend == s0.fend && e.one_byte == static_cast<uint32_t>(s0.one_byte) &&
              e.total_byte == static_cast<uint32_t>(s0.total_byte) && e.regcode == static_cast<uint32_t>(s0.regcode))
            return 0;
        // Once the table is full the variable is still written but no longer remembered, so a
        // later repeat of it is written too.
        if (vars_.size() < static_cast<size_t>(kStructVariableCapacity)) {
          StructVariableEntry e{};
          CopyText(e.name, sizeof e.name, s0.name);
          e.ident = s0.ident;
          e.kind = s0.kind;
          e.location = s0.location;
          e.fstart = s0.fstart;
          e.fend = s0.fend;
          e.one_byte = static_cast<uint32_t>(s0.one_byte);
          e.total_byte = static_cast<uint32_t>(s0.total_byte);
          e.regcode = static_cast<uint32_t>(s0.regcode);
          vars_.push_back(e);
        }
      }
      std::vector<SymbolRecord> staging;
      // Moves the named members out of the slots. Each is copied before its name is blanked, and
      // the copy loses its address range, which FinishTypes had taken from slot 0. The structure's
      // name goes into the first copy alone.
      for (int i = 1; i < kEntrySlots; ++i) {
        if (slots_[i].ident != MEMBER || !slots_[i].HasName()) continue;
        staging.push_back(slots_[i]);
        slots_[i].name[0] = '\0';
        staging.back().fstart = staging.back().fend = 0;
        if (staging.size() == 1)
          CopyText(staging[0].struct_name, sizeof staging[0].struct_name, currentStructName.c_str());
      }
      int found = -1;
      for (size_t l = 0; l < lists_.size() && found < 0; ++l) {
        auto [first, last] = lists_[l];
        // The pairs are inclusive, so a list from 4 to 6 has three members. An empty staging list
        // matches nothing, and each structure without members therefore gets a list of its own.
        if (last - first + 1 != static_cast<int>(staging.size()) || staging.empty()) continue;
        bool same = true;
        for (size_t j = 0; j < staging.size() && same; ++j) same = SameBytes(staging[j], members_[first + j]);
        if (same) found = static_cast<int>(l);
      }
      if (found >= 0) {
        s0.mebtop = lists_[found].first;
        // Appends the new list if it fits as a whole; otherwise mebtop and mebend keep their
        // values. With 7 members stored, a list of three gets 7 and 9, and an empty one gets 7 and
        // 6.
        s0.mebend = lists_[found].second;
      } else if (kMemberTableCapacity - static_cast<int>(members_.size()) >= static_cast<int>(staging.size())) {
        s0.mebtop = static_cast<int>(members_.size());
        members_.insert(members_.end(), staging.begin(), staging.end());
        s0.mebend = static_cast<int>(members_.size()) - 1;
        lists_.push_back({s0.mebtop, s0.mebend});  // empty lists too
      }
      for (int i = 1; i < kEntrySlots && slots_[i].HasName(); ++i) slots_[i].name[0] = '\0';
    }
    // Writes all entry slots, blank ones included, and then the static copies that lie directly
    // behind them. The loop index is passed on as the record's number.
    for (int i = 0; i < kEntrySlots + staticCopies; ++i) WriteRecord(writer_, nullptr, slots_[i], i);
    return 1;
  }

  // Changes the stored members in place while writing: a structure member's mebtop becomes the
  // next index, and a nameless member at index 5 is called "?5". The test calls it once, after the
  // last entry has been compared.
  void WriteMembers() {
    for (size_t i = 0; i < members_.size(); ++i) {
      SymbolRecord& r = members_[i];
      if (r.kind & STRUCT) r.mebtop = static_cast<int>(i) + 1;
      if (!r.HasName()) CopyText(r.name, sizeof r.name, FormatText("?%d", static_cast<int>(i)).c_str());
      WriteRecord(writer_, nullptr, r, static_cast<int>(i));
    }
  }
  size_t MemberCount() const { return members_.size(); }

  // The first label in table order whose name begins with slot 0's name.
  bool Resolve() {
    // Names repeat in the table, so the search order decides the result: the first match gives the
    // location and ends the search.
    for (const LabelEntry& label : writer_.labels.entries)
      if (label.Name == slots_[0].name) {
        slots_[0].location = label.Value;
        return true;
      }
    return false;
  }

 private:
  // Compares the raw bytes between the two offsets, so fields outside that span do not keep two
  // lists apart. Bytes are compared, not values, which is why the test clears its records before
  // filling them.
  static bool SameBytes(const SymbolRecord& a, const SymbolRecord& b) {
    return std::memcmp(reinterpret_cast<const char*>(&a) + kMemberCompareBegin,
                       reinterpret_cast<const char*>(&b) + kMemberCompareBegin,
                       kMemberCompareEnd - kMemberCompareBegin) == 0;
  }
  // The order of the checks matters. A non-zero location lets the entry through before anything
  // else is asked, so a local structure with location 0x1000 is written even under NoLocalStructs.
  bool ShouldEmit() {
    SymbolRecord& s0 = slots_[0];
    if (s0.location != 0) return true;
    if (s0.ident == 0) return false;
    if (s0.typen[0] == '\0' && s0.kind == 0) return false;
    if (writer_.options.NoLocalStructs && (s0.ident == LOCAL_S || s0.ident == LOCAL_R || s0.ident == LOCAL_F) &&
        (s0.kind & STRUCT))
      return false;
    // With location 0, these kinds need a label and take its address as a side effect of Resolve.
    // Others, such as LOCAL_R, pass with location 0.
    if (s0.ident == NON || s0.ident == VARIABLE || s0.ident == LOCAL_S || s0.ident == PROGRAM ||
        s0.ident == S_PROGRAM)
      return Resolve();
    return true;
  }
  void ZeroAll() {
    for (SymbolRecord& r : slots_) r.Clear();
  }

  Conversion& writer_;
  std::vector<SymbolRecord> slots_;
  std::vector<SymbolRecord> members_;
  // First and last index into members_, both inclusive, in the order the lists were added.
  std::vector<std::pair<int, int>> lists_;
  std::vector<StructVariableEntry> vars_;
};

// Short names over a small alphabet, so that prefixes and duplicates are
// common.
std::string RandomName(std::mt19937& rng, int max_length) {
  // Five letters, hence the range 0 to 4. Names of up to three letters give 5 + 25 + 125 = 155
  // possibilities, few enough for many repeats over 1500 entries.
  static const char kLetters[] = "abAB_";
  std::uniform_int_distribution<int> length(1, max_length), letter(0, 4);
  std::string name;
  for (int n = length(rng); n > 0; --n) name += kLetters[letter(rng)];
  return name;
}

struct MemberTemplate {
  std::vector<SymbolRecord> members;
};

// Builds twelve member lists that the entries draw from again and again, so that most structures
// meet a list already stored. Bit and dimension fields are filled only where the random kind asks
// for them.
std::vector<MemberTemplate> MakeTemplates(std::mt19937& rng) {
  static const char* const kTypes[] = {"int", "unsigned char", "double", "long long", "", "pt_t"};
  std::vector<MemberTemplate> templates;
  for (int t = 0; t < 12; ++t) {
    MemberTemplate tpl;
    int count = static_cast<int>(rng() % 5);  // some structures without members
    for (int m = 0; m < count; ++m) {
      SymbolRecord r;
      r.Clear();
      CopyText(r.name, sizeof r.name, RandomName(rng, 3).c_str());
      CopyText(r.typen, sizeof r.typen, kTypes[rng() % 6]);
      r.ident = MEMBER;
      r.nest = 1 + static_cast<int>(rng() % 2);
      r.kind = static_cast<uint32_t>(rng() % 16);
      r.location = static_cast<uint32_t>(4 * m);
      r.one_byte = (rng() % 2) ? 4 : 8;
      r.bit_off = r.kind & BIT ? 3 : 0;
      r.bit_size = r.kind & BIT ? 5 : 0;
      r.dim_count = r.kind & ARRAY ? 2 : 0;
      r.ele[0] = 2;
      r.ele[1] = 3;
      r.fstart = 0x77;  // dropped when staged
      tpl.members.push_back(r);
    }
    templates.push_back(tpl);
  }
  return templates;
}

TEST(FastPaths, SameOutputAsTheLinearReference) {
  // The fixed seed makes each run produce the same entries, so a failing entry number can be
  // reproduced.
  std::mt19937 rng(20240611);
  SymbolsFixture fast;
  SymbolsFixture reference_writer;
  fast.options.Trace = true;
  reference_writer.options.Trace = true;
  ReferenceTable reference(reference_writer.run);

  // Labels with shared prefixes, some names repeated.
  std::vector<LabelEntry> labels;
  // Addresses rise by 4 from 0x8000, so no two labels share one. Choosing the wrong one of two
  // equal names therefore shows up as a different location.
  for (int i = 0; i < 400; ++i)
    labels.push_back({RandomName(rng, 6), kLabelData, 4, 0x8000u + 4u * static_cast<uint32_t>(i)});
  fast.run.labels.entries = labels;
  reference_writer.run.labels.entries = labels;

  const std::vector<MemberTemplate> templates = MakeTemplates(rng);
  static const uint32_t kIdents[] = {VARIABLE, VARIABLE, VARIABLE, NON, LOCAL_S, LOCAL_R, LOCAL_F, PROGRAM, UNIT, 0};
  static const char* const kStructNames[] = {"pt_t", "node", ""};
  static const char* const kTypes[] = {"int", "", "long double", "unsigned char", "long long", "double"};

  for (int entry = 0; entry < 1500; ++entry) {
    SCOPED_TRACE(entry);
    // Resets the unit at entries 0, 97, 194 and so on, which mixes unit resets with the per-entry
    // reset at the end of the loop.
    if (entry % 97 == 0) {
      ResetSymbolTable(fast.run, ResetMode::Unit);
      reference.ResetUnit();
    }
    // Slot 0 and its members, written into both tables the way the walker
    // does: the high-water mark is raised before every slot it writes.
    SymbolTable& table = fast.run.symbols.table;
    auto& ref_slots = reference.slots();
    SymbolRecord top;
    top.Clear();
    CopyText(top.name, sizeof top.name, RandomName(rng, 3).c_str());
    CopyText(top.typen, sizeof top.typen, kTypes[rng() % 6]);
    top.ident = kIdents[rng() % 10];
    top.kind = (rng() % 3) ? STRUCT : static_cast<uint32_t>(rng() % 16);
    // Half of the entries have location 0 and depend on a label. The rest use one of four
    // addresses, 0x1000 to 0x1030, so equal structure variables turn up.
    top.location = (rng() % 2) ? 0 : 0x1000u + 0x10u * static_cast<uint32_t>(rng() % 4);
    top.one_byte = (rng() % 2) ? 4 : 8;
    top.fstart = (rng() % 2) ? 0x100 : 0;
    top.dim_count = top.kind & ARRAY ? 1 : 0;
    top.ele[0] = 3;
    if (top.ident == LOCAL_R && rng() % 2) {
      top.regcode = 0x55;
      CopyText(top.regn, sizeof top.regn, "R5");
    }
    table.slots[0] = top;
    ref_slots[0] = top;

    int cursor = 0;
    const MemberTemplate& tpl = templates[rng() % templates.size()];
    for (const SymbolRecord& member : tpl.members) {
      table.HighWaterSlot = std::max(table.HighWaterSlot, cursor);
      ClaimSlot(fast.run, cursor);
      table.slots[cursor] = member;
      ref_slots[cursor] = member;
      // Raised again because ClaimSlot may have moved the cursor. The reference takes over the
      // same mark, so both tables clear the same slots afterwards.
      table.HighWaterSlot = std::max(table.HighWaterSlot, cursor);
      reference.highWater = table.HighWaterSlot;
    }
    const char* struct_name = kStructNames[rng() % 3];
    CopyText(fast.run.walk.CurrentStructName, sizeof fast.run.walk.CurrentStructName, struct_name);
    reference.currentStructName = struct_name;
    // Static copies of "-g".
    for (int c = static_cast<int>(rng() % 3); c > 0; --c) {
      SymbolRecord copy = top;
      copy.ident = VARIABLE;
      std::strcat(copy.name, "@f");
      // Copies lie from kEntrySlots upwards. The counter gives the next free place here and tells
      // Emit how many to write.
      table.slots[kEntrySlots + table.StaticCopyCount++] = copy;
      ref_slots[kEntrySlots + reference.staticCopies++] = copy;
    }

    FinishTypes(fast.run);
    reference.FinishTypes();
    const int fast_written = EmitEntry(fast.run, nullptr);
    const int reference_written = reference.Emit();
    // Stops at the first difference, since later entries build on the lists and variables stored
    // by earlier ones.
    ASSERT_EQ(fast_written, reference_written);
    ASSERT_EQ(fast.console, reference_writer.console);
    ResetSymbolTable(fast.run, ResetMode::Entry);
    reference.ResetEntry();
  }
  EXPECT_EQ(static_cast<size_t>(fast.run.symbols.MemberCount), reference.MemberCount());
  // Makes sure the run stored enough lists and structure variables for the indexed searches to
  // have been exercised.
  EXPECT_GT(fast.run.symbols.listFirst.size(), 5u);
  EXPECT_GT(fast.run.symbols.structVariables.size(), 5u);

  fast.console.clear();
  reference_writer.console.clear();
  GetDebugMemberAll(fast.run, nullptr);
  reference.WriteMembers();
  EXPECT_EQ(fast.console, reference_writer.console);
}

TEST(FastPaths, LabelLookupMatchesTheLinearSearch) {
  std::mt19937 rng(7);
  SymbolsFixture fast;
  SymbolsFixture reference_writer;
  ReferenceTable reference(reference_writer.run);
  for (int round = 0; round < 3; ++round) {
    // The table grows between rounds, as a later look-up may see it.
    for (int i = 0; i < 300; ++i) {
      // Random values tell labels with equal names apart, as the search must return the earliest
      // one.
      LabelEntry label{RandomName(rng, 4), kLabelCode, 0, static_cast<uint32_t>(rng())};
      fast.run.labels.entries.push_back(label);
      reference_writer.run.labels.entries.push_back(label);
    }
    for (int q = 0; q < 500; ++q) {
      std::string name = RandomName(rng, 4);
      SymbolRecord& a = fast.run.symbols.table.slots[0];
      SymbolRecord& b = reference.slots()[0];
      // Drops the location found by the previous query, so that a name without a label is compared
      // with a cleared location on both sides.
      a.Clear();
      b.Clear();
      CopyText(a.name, sizeof a.name, name.c_str());
      CopyText(b.name, sizeof b.name, name.c_str());
      ASSERT_EQ(ResolveFromLabels(fast.run), reference.Resolve()) << name;
      ASSERT_EQ(a.location, b.location) << name;
    }
  }
}

}  // namespace
}  // namespace vetrasc
