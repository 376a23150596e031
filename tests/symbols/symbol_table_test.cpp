// The symbol table: clearing, type completion, the output rules for type
// names, pointer width and register pairs, the emit decision, member-list
// sharing and structure-variable duplicates, on records built here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "symbols/records.h"
#include "symbols/symbol_table.h"
#include "symbols_fixture.h"

namespace vetrasc {
namespace {

using testing::SymbolsFixture;

// Builds symbol records by hand in a fixture's run, calls the table's functions on them, and
// checks the records left behind or the text traced to the console. Slot 0 holds the entry, later
// slots below kEntrySlots its members, and slots from kEntrySlots on the static copies. Slot,
// Named and StructVariable fill those records in place of the walker. EmitAndClear then completes,
// emits and clears one entry, in that order, so that several entries can go through one run while
// its staged members and remembered structure variables build up.
SymbolRecord& Slot(SymbolsFixture& f, int index) {
  SymbolTable& t = f.run.symbols.table;
  // Static copies lie beyond the entry slots and do not move the mark; a test that fills them sets
  // StaticCopyCount itself.
  if (index < kEntrySlots && index > t.HighWaterSlot) t.HighWaterSlot = index;
  return t.slots[index];
}

// Sets just these three fields and returns the slot itself, not a copy, so a caller can set more
// fields and later read what the tested function changed there. Both texts must fit the record's
// arrays, since strcpy checks no length.
SymbolRecord& Named(SymbolsFixture& f, int index, const char* name, const char* typen, uint32_t ident) {
  SymbolRecord& r = Slot(f, index);
  std::strcpy(r.name, name);
  std::strcpy(r.typen, typen);
  r.ident = ident;
  return r;
}

// Slot 0 a structure variable of `struct_name` with members, as the walker
// leaves it.
void StructVariable(SymbolsFixture& f, const char* name, uint32_t location,
                    std::initializer_list<const char*> members, const char* struct_name = "pt_t") {
  SymbolRecord& v = Named(f, 0, name, struct_name, VARIABLE);
  v.kind = STRUCT;
  v.location = location;
  // Every member is a 4-byte int, so {"x", "y"} makes a structure of 8 bytes and an empty list one
  // of 0.
  v.one_byte = v.total_byte = v.struct_len = 4 * static_cast<int>(members.size());
  // A start other than zero lets a test see whether the range is passed on to the members or
  // dropped from them.
  v.fstart = 0x100;
  int i = 1;
  for (const char* m : members) {
    SymbolRecord& r = Named(f, i, m, "int", MEMBER);
    r.nest = 1;
    // Members start at slot 1, so slot 1 gets offset 0 and slot 2 offset 4.
    r.location = 4 * (i - 1);
    r.one_byte = r.total_byte = 4;
    ++i;
  }
  std::strcpy(f.run.walk.CurrentStructName, struct_name);
}

// Compares the whole record byte by byte with one that went through Clear, so a field left over by
// a reset shows up even if no test names it.
bool AllZero(const SymbolRecord& r) {
  SymbolRecord zero;
  zero.Clear();
  return std::memcmp(&r, &zero, sizeof r) == 0;
}

// ---- clearing ----

TEST(ResetSymbolTable, UnitClearsSlotsAndTheUnitsWalkState) {
  SymbolsFixture f;
  WalkState& w = f.run.walk;
  Named(f, 0, "x", "int", VARIABLE);
  Named(f, 3, "m", "int", MEMBER);
  Named(f, kEntrySlots + 1, "x@f", "int", VARIABLE);
  // Two copies cover kEntrySlots and kEntrySlots + 1, which puts the slot filled above inside the
  // counted range.
  f.run.symbols.table.StaticCopyCount = 2;
  f.run.symbols.table.SlotAdvanceCount = 5;
  w.UnitLowPc = w.UnitHighPc = w.FuncLowPc = w.FuncHighPc = w.FrameBaseList = 1;
  w.FrameBaseCode = w.FrameBaseOp1 = w.FrameBaseOp2 = 2;
  w.FunctionEnd = 0x40;
  std::strcpy(w.FunctionName, "f");
  std::strcpy(w.UnitName, "u.c");
  std::strcpy(w.CurrentStructName, "s");
  std::strcpy(w.PendingTypeName, "t");
  w.RememberStruct(0x10, 1);

  ResetSymbolTable(f.run, ResetMode::Unit);
  const SymbolTable& t = f.run.symbols.table;
  // Slot 3 lies behind the empty slots 1 and 2, so a reset that stopped at the first empty slot
  // would fail here.
  for (int i : {0, 3, kEntrySlots + 1}) EXPECT_TRUE(AllZero(t.slots[i])) << i;
  EXPECT_EQ(t.HighWaterSlot, 0);
  EXPECT_EQ(t.StaticCopyCount, 0);
  EXPECT_EQ(t.SlotAdvanceCount, 0);
  // The OR is zero only if each of the values is, so one check covers them all; the next line does
  // the same for the frame base codes.
  EXPECT_EQ(w.UnitLowPc | w.UnitHighPc | w.FuncLowPc | w.FuncHighPc | w.FrameBaseList, 0u);
  EXPECT_EQ(w.FrameBaseCode | w.FrameBaseOp1 | w.FrameBaseOp2, 0);
  EXPECT_STREQ(w.FunctionName, "");
  EXPECT_EQ(w.FunctionEnd, 0x40u);  // kept across units
  EXPECT_STREQ(w.UnitName, "u.c");
  EXPECT_STREQ(w.CurrentStructName, "");
  EXPECT_STREQ(w.PendingTypeName, "");
  EXPECT_EQ(w.visitCount, 0);
}

TEST(ResetSymbolTable, EntryKeepsTheUnitsWalkState) {
  SymbolsFixture f;
  WalkState& w = f.run.walk;
  Named(f, 0, "x", "int", VARIABLE).fstart = 7;
  Slot(f, 2).nest = 3;  // a nameless slot below the high-water mark
  Named(f, kEntrySlots, "x@f", "int", VARIABLE);
  f.run.symbols.table.StaticCopyCount = 1;
  w.FuncLowPc = 0x100;
  std::strcpy(w.FunctionName, "f");
  std::strcpy(w.PendingTypeName, "t");
  w.RememberStruct(0x10, 1);

  ResetSymbolTable(f.run, ResetMode::Entry);
  const SymbolTable& t = f.run.symbols.table;
  EXPECT_TRUE(AllZero(t.slots[0]));
  EXPECT_TRUE(AllZero(t.slots[2]));
  EXPECT_TRUE(AllZero(t.slots[kEntrySlots]));
  EXPECT_EQ(w.FuncLowPc, 0x100u);
  EXPECT_STREQ(w.FunctionName, "f");
  EXPECT_STREQ(w.PendingTypeName, "");
  // Structure 0x10 was remembered before the reset; the next entry must be free to expand it
  // again.
  EXPECT_TRUE(w.ShouldExpandStruct(0x10, 5));
}

// A member that claims a slot and never follows a type leaves the walker's
// high-water mark below its slot; the slot is cleared all the same, so it
// cannot turn up in the next entry.
TEST(ResetSymbolTable, ClearsTheSlotsClaimSlotHandedOut) {
  SymbolsFixture f;
  Named(f, 0, "s", "s_t", VARIABLE);
  int cursor = 0;
  ClaimSlot(f.run, cursor);
  ASSERT_EQ(cursor, 1);
  // Written straight into the slot, because Named would raise HighWaterSlot to 1 and the case
  // under test would be gone.
  std::strcpy(f.run.symbols.table.slots[1].name, "last");
  f.run.symbols.table.slots[1].ident = MEMBER;
  EXPECT_EQ(f.run.symbols.table.HighWaterSlot, 0);
  ResetSymbolTable(f.run, ResetMode::Entry);
  EXPECT_TRUE(AllZero(f.run.symbols.table.slots[1]));
}

TEST(ClaimSlot, MovesPastANamedSlotAndStopsAtTheEnd) {
  SymbolsFixture f;
  int cursor = 0;
  ClaimSlot(f.run, cursor);  // slot 0 has no name: the cursor stays
  EXPECT_EQ(cursor, 0);
  Named(f, 0, "s", "s_t", VARIABLE);
  ClaimSlot(f.run, cursor);
  EXPECT_EQ(cursor, 1);
  EXPECT_EQ(f.run.symbols.table.SlotAdvanceCount, 1);
  EXPECT_EQ(f.console, "");

  cursor = kEntrySlots - 1;
  Named(f, kEntrySlots - 1, "m", "int", MEMBER);
  // Stands for 8190 earlier advances; the next one makes 8191, the number the message shows.
  f.run.symbols.table.SlotAdvanceCount = 8190;
  ClaimSlot(f.run, cursor);
  // The cursor still moves on, to one past the last entry slot. That is the index where the static
  // copies begin, so a caller must not take it for a free entry slot.
  EXPECT_EQ(cursor, kEntrySlots);
  EXPECT_EQ(f.console, "/Struct Symbol Table heep over flow !! (8191)\n");
}

// ---- type completion ----

struct FinishCase {
  const char* typen;
  int32_t one_byte;
  // Flag bits that can be combined: POINTER | ARRAY is an array of pointers.
  uint32_t kind;
  const char* want_typen;
  // A wanted total of 99 means the total is left alone, since the test presets total_byte to 99.
  int32_t want_one, want_total;
};

TEST(FinishTypes, FloatingNamesPointersArraysAndBitFields) {
  // The size picks the floating name: 4 bytes give float, 8 give double, and a long double of 10
  // or 12 gives Ldouble. For an array of pointers the element size is replaced before the total is
  // worked out, so char with 2 x 3 elements gives 2 * 6 = 12 and not 1 * 6. A bit field still has
  // its name changed, but keeps its sizes even when POINTER is set.
  const FinishCase cases[] = {
      {"double", 4, 0, "float", 4, 4},
      {"double", 8, 0, "double", 8, 8},
      {"DOUBLE", 4, 0, "float", 4, 4},
      {"double x", 4, 0, "float", 4, 4},  // the token may be followed by a blank
      {"doubles", 4, 0, "doubles", 4, 4},
      {"long double", 4, 0, "float", 4, 4},
      {"long double", 8, 0, "double", 8, 8},
      {"long double", 10, 0, "Ldouble", 10, 10},
      {"long double", 12, 0, "Ldouble", 12, 12},
      {"int", 4, ARRAY, "int", 4, 4 * 2 * 3},
      {"char", 1, POINTER, "char", 2, 2},  // the address size, 2 here
      {"char", 1, POINTER | ARRAY, "char", 2, 2 * 2 * 3},
      {"int", 4, BIT | POINTER, "int", 4, 99},  // a bit field stops after the names
      {"double", 4, BIT, "float", 4, 99},
  };
  for (const FinishCase& c : cases) {
    SCOPED_TRACE(std::string(c.typen) + " " + std::to_string(c.one_byte) + " kind " + std::to_string(c.kind));
    SymbolsFixture f;
    // Differs from the fixture's 4 and from the sizes in the pointer rows, so a result of 2 can
    // come only from the address size.
    f.run.elf.directory.AddressSize = 2;
    SymbolRecord& r = Named(f, 0, "v", c.typen, VARIABLE);
    r.one_byte = c.one_byte;
    r.total_byte = 99;
    r.kind = c.kind;
    // The dimensions are set in every case but count only with ARRAY: a plain double of 4 bytes
    // keeps a total of 4, not 24.
    r.dim_count = 2;
    r.ele[0] = 2;
    r.ele[1] = 3;
    FinishTypes(f.run);
    EXPECT_STREQ(r.typen, c.want_typen);
    EXPECT_EQ(r.one_byte, c.want_one);
    EXPECT_EQ(r.total_byte, c.want_total);
  }
}

TEST(FinishTypes, MembersTakeTheEntrysRangeAndStaticCopiesAreCompleted) {
  SymbolsFixture f;
  SymbolRecord& v = Named(f, 0, "s", "s_t", VARIABLE);
  v.fstart = 0x100;
  v.fend = 0x200;
  // Slots 1 to 4 stay empty, so the pass over the members has to go on past empty slots to reach
  // this one.
  SymbolRecord& m = Named(f, 5, "m", "double", MEMBER);
  m.one_byte = 4;
  // Slot raises the high-water mark to 6, so this record is within the range in use and is passed
  // over for its missing name alone.
  SymbolRecord& nameless = Slot(f, 6);
  nameless.one_byte = 4;
  nameless.ident = MEMBER;
  SymbolRecord& copy = Named(f, kEntrySlots, "s@f", "long double", VARIABLE);
  copy.one_byte = 8;
  f.run.symbols.table.StaticCopyCount = 1;
  FinishTypes(f.run);
  EXPECT_EQ(m.fstart, 0x100u);
  EXPECT_EQ(m.fend, 0x200u);
  EXPECT_STREQ(m.typen, "float");
  EXPECT_EQ(m.total_byte, 4);
  EXPECT_EQ(nameless.fstart, 0u);  // slots without a name are left alone
  EXPECT_EQ(nameless.total_byte, 0);
  EXPECT_STREQ(copy.typen, "double");
  EXPECT_EQ(copy.total_byte, 8);
}

TEST(ArrayElementCount, ProductOfTheDimensions) {
  SymbolRecord r;
  r.Clear();
  // Without dimensions the product is empty and gives 1, so a plain variable counts as one
  // element.
  EXPECT_EQ(ArrayElementCount(r), 1);
  r.dim_count = 3;
  r.ele[0] = 2;
  r.ele[1] = 3;
  r.ele[2] = 4;
  // Lies beyond dim_count and must not be read as a dimension: 2 * 3 * 4 = 24, not 2400.
  r.ele[3] = 100;
  EXPECT_EQ(ArrayElementCount(r), 24);
}

// ---- output rules ----

struct TypeNameCase {
  const char* source;
  const char* target;
};

TEST(PrepareRecordForOutput, BaseTypeNameTable) {
  // The whole text must match, so a trailing blank keeps "unsigned char " as it is, unlike the
  // double token in FinishTypes. Signed and unsigned 64-bit names both become int64, and int64
  // itself passes through unchanged.
  const TypeNameCase rows[] = {
      {"unsigned char", "Uchar"},        {"uint8_t", "Uchar"},           {"signed char", "char"},
      {"int8_t", "char"},                {"unsigned short", "Ushort"},   {"uint16_t", "Ushort"},
      {"signed short", "short"},         {"int16_t", "short"},           {"short unsigned int", "Ushort"},
      {"short int", "short"},            {"unsigned int", "Uint"},       {"uint32_t", "Uint"},
      {"signed int", "int"},             {"int32_t", "int"},             {"unsigned long", "Ulong"},
      {"signed long", "long"},           {"long unsigned int", "Ulong"}, {"long int", "long"},
      {"unsigned long long", "int64"},   {"signed long long", "int64"},  {"long long", "int64"},
      {"long long int", "int64"},        {"long long signed int", "int64"},
      {"long long unsigned int", "int64"}, {"int64_t", "int64"},         {"uint64_t", "int64"},
      // case is ignored; anything else stays as it is
      {"Unsigned Char", "Uchar"},        {"UINT64_T", "int64"},          {"unsigned char ", "unsigned char "},
      {"char", "char"},                  {"int", "int"},                 {"float", "float"},
      {"point_t", "point_t"},            {"", ""},                       {"int64", "int64"},
  };
  for (const TypeNameCase& row : rows) {
    SymbolsFixture f;
    SymbolRecord r;
    r.Clear();
    std::strcpy(r.typen, row.source);
    PrepareRecordForOutput(f.run, r);
    EXPECT_STREQ(r.typen, row.target) << row.source;
  }
}

TEST(PrepareRecordForOutput, PointerWidthTwo) {
  struct Case {
    uint32_t width, kind;
    int32_t one_byte;
    int32_t want_one, want_total;
  } cases[] = {
      {2, POINTER, 4, 2, 2},
      {2, POINTER | ARRAY, 4, 2, 24},  // 3 x 4 pointers
      {2, ARRAY, 4, 4, 48},            // not a pointer: unchanged
      {2, POINTER | ARRAY, 2, 2, 48},  // already 2: unchanged
      {4, POINTER | ARRAY, 4, 4, 48},
  };
  for (const Case& c : cases) {
    SymbolsFixture f;
    f.options.PointerWidth = c.width;
    SymbolRecord r;
    r.Clear();
    r.kind = c.kind;
    r.one_byte = c.one_byte;
    // This is 3 x 4 elements of 4 bytes. A row that wants 48 therefore shows that the total was
    // not worked out again; for the pointers already 2 wide a new total would have been 24.
    r.total_byte = 48;
    r.dim_count = 2;
    r.ele[0] = 3;
    r.ele[1] = 4;
    PrepareRecordForOutput(f.run, r);
    EXPECT_EQ(r.one_byte, c.want_one) << c.kind << " " << c.width;
    EXPECT_EQ(r.total_byte, c.want_total) << c.kind << " " << c.width;
  }
}

// An 8-byte local whose location positions are all empty. The caller picks the class and adds the
// register code, register text or positions its case needs.
SymbolRecord LongLongLocal(uint32_t ident) {
  SymbolRecord r;
  r.Clear();
  std::strcpy(r.name, "ll");
  std::strcpy(r.typen, "long long");
  r.ident = ident;
  r.one_byte = r.total_byte = 8;
  return r;
}

// Fills one position of the location list. start and end give the address range in which the
// operation holds; pieces can form a pair only within one such range.
void SetOperation(SymbolRecord& r, int j, int32_t code, int32_t op1, uint32_t start, uint32_t end) {
  r.floc[j].code = code;
  r.floc[j].op1 = op1;
  r.floc[j].start = start;
  r.floc[j].end = end;
}

TEST(RegisterPairs, PiecesOfOneRangeBecomeAPairButKeepTheirText) {
  for (bool big : {false, true}) {
    SymbolsFixture f(kProcessorSuperH, big);
    SymbolRecord r = LongLongLocal(LOCAL_R);
    std::strcpy(r.regn, "R4");
    r.regcode = 0x54;
    // Two 4-byte halves of one value: register 0x54 and its piece operation, then register 0x55
    // and its own, all for one range.
    SetOperation(r, 0, 0x54, 0, 0x100, 0x120);
    SetOperation(r, 1, 0x93, 4, 0x100, 0x120);
    SetOperation(r, 2, 0x55, 0, 0x100, 0x120);
    SetOperation(r, 3, 0x93, 4, 0x100, 0x120);
    PrepareRecordForOutput(f.run, r);
    // Packs two register codes into one number, a byte each, with the register of the upper half
    // in the high byte. The first piece, 0x54, is the upper half in a big-endian image and the
    // lower half in a little-endian one.
    const int32_t pair = big ? 0x5455 : 0x5554;
    EXPECT_STREQ(r.typen, "int64");
    EXPECT_EQ(r.regcode, pair);
    // Both register operations take the pair code, while the piece operation between them stays.
    EXPECT_EQ(r.floc[0].code, pair);
    EXPECT_EQ(r.floc[1].code, 0x93);
    EXPECT_EQ(r.floc[2].code, pair);
    EXPECT_STREQ(r.regn, "R4");  // position 4 empty: PairSingleRegister decides, and sees a pair
  }
}

TEST(RegisterPairs, SingleEightByteRegisterBecomesAPair) {
  SymbolsFixture f;
  SymbolRecord r = LongLongLocal(LOCAL_R);
  std::strcpy(r.regn, "R5");
  // No location position is set, so the register code alone is there to go by. It is joined with
  // the register below it: 0x55 in the high byte and 0x54 in the low byte give 0x5554.
  r.regcode = 0x55;
  PrepareRecordForOutput(f.run, r);
  EXPECT_EQ(r.regcode, 0x5554);
  EXPECT_STREQ(r.regn, "R5<R4");

  SymbolsFixture h8s(kProcessorH8S);
  SymbolRecord e = LongLongLocal(LOCAL_F);
  std::strcpy(e.regn, "ER5");
  e.regcode = 0x55;
  PrepareRecordForOutput(h8s.run, e);
  EXPECT_STREQ(e.regn, "ER5<ER4");
}

TEST(RegisterPairs, FullListAndTheRulesThatKeepRecordsOut) {
  SymbolsFixture f;
  // 48 positions without an empty one: two pairs, the count decides.
  SymbolRecord r = LongLongLocal(LOCAL_F);
  r.regcode = 0x91;
  // Fills every position with a code that is neither register nor piece, in a range of its own, so
  // no empty position ends the scan early.
  for (int j = 0; j < kLocationSlots; ++j) SetOperation(r, j, 0x96, 0, 0x300, 0x310);
  SetOperation(r, 0, 0x52, 0, 0x100, 0x120);
  SetOperation(r, 1, 0x93, 4, 0x100, 0x120);
  SetOperation(r, 2, 0x53, 0, 0x200, 0x220);  // another range: not the partner
  // The partner need not be adjacent: positions 2 to 4 are passed over because none holds a
  // register of the range 0x100 to 0x120.
  SetOperation(r, 5, 0x53, 0, 0x100, 0x120);
  SetOperation(r, 7, 0x56, 0, 0x200, 0x220);
  SetOperation(r, 8, 0x93, 4, 0x200, 0x220);
  SetOperation(r, 9, 0x57, 0, 0x200, 0x220);
  // The result says whether a pair was made, not how many: it is 1 here although two pairs are
  // formed.
  EXPECT_EQ(PairRegisters(f.run, r), 1);
  EXPECT_EQ(r.floc[0].code, 0x5352);
  EXPECT_EQ(r.floc[5].code, 0x5352);
  EXPECT_EQ(r.floc[2].code, 0x53);  // the scan went on at position 7
  EXPECT_EQ(r.floc[7].code, 0x5756);
  EXPECT_EQ(r.floc[9].code, 0x5756);
  EXPECT_EQ(r.regcode, 0x91);  // only LOCAL_R takes the pair code

  // No register piece and no empty position: no pair.
  SymbolRecord none = LongLongLocal(LOCAL_R);
  for (int j = 0; j < kLocationSlots; ++j) SetOperation(none, j, 0x96, 0, 0x300, 0x310);
  EXPECT_EQ(PairRegisters(f.run, none), 0);

  // Other classes take no part, and a 4-byte register is not paired.
  SymbolRecord global = LongLongLocal(VARIABLE);
  // The register code and size are those that give a pair for LOCAL_R above, so the class alone
  // keeps this record out.
  global.regcode = 0x55;
  EXPECT_EQ(PairRegisters(f.run, global), 0);
  EXPECT_EQ(global.regcode, 0x55);
  SymbolRecord small = LongLongLocal(LOCAL_R);
  // total_byte stays 8, which shows that the size that counts is one_byte.
  small.one_byte = 4;
  small.regcode = 0x55;
  EXPECT_EQ(PairRegisters(f.run, small), 0);
  EXPECT_EQ(small.regcode, 0x55);
}

// ---- the emit decision ----

struct EmitCase {
  const char* what;
  uint32_t ident, kind, location;
  const char* typen;
  bool no_local_structs;
  bool emit;
};

TEST(ShouldEmitEntry, Rules) {
  // An address settles the matter first: the first row is emitted although it has no type. Without
  // one, the record needs a class and a type name or kind. Variables, NON, static locals and both
  // program classes must then find a label, whereas register locals, LOCAL_F and units need none.
  const EmitCase cases[] = {
      {"address", LOCAL_R, 0, 0x10, "", false, true},
      {"no class", 0, 0, 0, "int", false, false},
      {"no type", LOCAL_R, 0, 0, "", false, false},
      {"kind without type name", LOCAL_R, POINTER, 0, "", false, true},
      {"local structure with -x", LOCAL_F, STRUCT, 0, "s_t", true, false},
      {"local structure", LOCAL_F, STRUCT, 0, "s_t", false, true},
      {"global structure with -x, no label", VARIABLE, STRUCT, 0, "s_t", true, false},
      {"register local", LOCAL_R, 0, 0, "int", false, true},
      {"unit", UNIT, 0, 0, "int", false, true},
      {"variable without label", VARIABLE, 0, 0, "int", false, false},
      {"NON without label", NON, 0, 0, "int", false, false},
      {"static without label", LOCAL_S, 0, 0, "int", false, false},
      {"program without label", PROGRAM, 0, 0, "int", false, false},
      {"static program without label", S_PROGRAM, 0, 0, "int", false, false},
      {"variable with label", VARIABLE, 0, 0, "int", false, true},
  };
  for (const EmitCase& c : cases) {
    SCOPED_TRACE(c.what);
    SymbolsFixture f;
    f.options.NoLocalStructs = c.no_local_structs;
    // Keeps the label table from being empty, so the rows without a label fail on the name and not
    // on an empty table.
    f.run.labels.entries.push_back({"other", kLabelData, 4, 0x500});
    // The row is recognised by its text, so renaming it in the table means changing it here too.
    if (std::string(c.what) == "variable with label") f.run.labels.entries.push_back({"v", kLabelData, 4, 0x600});
    SymbolRecord& r = Named(f, 0, "v", c.typen, c.ident);
    r.kind = c.kind;
    r.location = c.location;
    EXPECT_EQ(ShouldEmitEntry(f.run), c.emit);
  }
}

// A label of the symbol's own name gives its address, the first in table
// order; a label that merely begins with the name belongs to another symbol.
TEST(ResolveFromLabels, FirstLabelInTableOrderOfTheSymbolsOwnName) {
  SymbolsFixture f;
  auto& labels = f.run.labels.entries;
  // The comparison respects case: "main" skips "Main" at 0x20 and takes 0x40, and the second
  // "main" at 0x70 is not reached.
  labels = {{"Main", kLabelCode, 0, 0x20}, {"main_loop", kLabelCode, 0, 0x30}, {"mainframe_x", kLabelData, 0, 0x10},
            {"main", kLabelCode, 0, 0x40}, {"ma", kLabelCode, 0, 0x50},         {"main", kLabelData, 0, 0x70}};
  SymbolRecord& r = Named(f, 0, "main", "int", PROGRAM);
  EXPECT_TRUE(ResolveFromLabels(f.run));
  EXPECT_EQ(r.location, 0x40u);  // not main_loop, which comes first in the table
  std::strcpy(r.name, "Main");
  EXPECT_TRUE(ResolveFromLabels(f.run));
  EXPECT_EQ(r.location, 0x20u);
  for (const char* prefix_only : {"mainf", "Mai", "m"}) {
    std::strcpy(r.name, prefix_only);
    // Set again in each round, so a failed lookup that wrote an address would be noticed.
    r.location = 7;
    EXPECT_FALSE(ResolveFromLabels(f.run)) << prefix_only;
    EXPECT_EQ(r.location, 7u) << prefix_only;  // nothing changed
  }
  // A label added later is found too.
  std::strcpy(r.name, "mainz");
  // Lookups have already run on the shorter table, so anything kept between calls to speed them up
  // must notice that the table has grown.
  labels.push_back({"mainz", kLabelCode, 0, 0x60});
  EXPECT_TRUE(ResolveFromLabels(f.run));
  EXPECT_EQ(r.location, 0x60u);
}

// ---- emitting, member lists and structure variables ----

// The record block of the symbol `name` in written output.
std::string BlockOf(const std::string& out, const std::string& name) {
  // The closing bracket and line end keep "a" from matching a longer name. An unknown name gives
  // an empty block, in which the callers' searches fail.
  size_t at = out.find("+ name[" + name + "]\n");
  if (at == std::string::npos) return {};
  // The block ends before the next "=" at a line's end; without one, the length is so large that
  // substr takes the rest of the output.
  return out.substr(at, out.find("=\n", at) - at);
}

// Emits the entry in slot 0 and clears the table as the unit loop does.
int EmitAndClear(SymbolsFixture& f) {
  // Completion comes first, so that EmitEntry sees final type names, sizes and ranges. The reset
  // comes last and clears the slots, but leaves the staged members, list starts and remembered
  // structure variables in the run.
  FinishTypes(f.run);
  int written = EmitEntry(f.run, nullptr);
  ResetSymbolTable(f.run, ResetMode::Entry);
  return written;
}

TEST(EmitEntry, VariablesOfOneStructureTypeShareTheirMemberList) {
  SymbolsFixture f;
  f.options.Trace = true;
  StructVariable(f, "a", 0x1000, {"x", "y"});
  EXPECT_EQ(EmitAndClear(f), 1);
  StructVariable(f, "b", 0x2000, {"x", "y"});
  EXPECT_EQ(EmitAndClear(f), 1);
  StructVariable(f, "c", 0x3000, {"x", "z"});
  EXPECT_EQ(EmitAndClear(f), 1);
  const SymbolState& s = f.run.symbols;
  // Variable a stages two members, b finds them and adds none, and c brings two more because its
  // second member differs despite the same type name.
  EXPECT_EQ(s.MemberCount, 4);
  ASSERT_EQ(s.listFirst.size(), 2u);
  EXPECT_STREQ(s.members[0].struct_name, "pt_t");
  // The first member alone carries the structure name, which marks where a list begins.
  EXPECT_STREQ(s.members[1].struct_name, "");
  EXPECT_STREQ(s.members[1].name, "y");
  EXPECT_EQ(s.members[0].fstart, 0u);  // staged members lose the range
  // Only slot 0 is written to the SYM file; a and b point at the same list.
  EXPECT_EQ(f.console.find("name[x]"), std::string::npos);
  // Both indexes are inclusive: two members staged from 0 on give 0 and 1, and the list of c gives
  // 2 and 3.
  EXPECT_NE(BlockOf(f.console, "a").find("+ mebtop[0]\n+ mebend[1]\n"), std::string::npos);
  EXPECT_NE(BlockOf(f.console, "b").find("+ mebtop[0]\n+ mebend[1]\n"), std::string::npos);
  EXPECT_NE(BlockOf(f.console, "c").find("+ mebtop[2]\n+ mebend[3]\n"), std::string::npos);
}

// Emits the entry and clears the table, giving the first member record of
// its list.
int EmitForList(SymbolsFixture& f) {
  FinishTypes(f.run);
  EXPECT_EQ(EmitEntry(f.run, nullptr), 1);
  const int mebtop = f.run.symbols.table.slots[0].mebtop;
  ResetSymbolTable(f.run, ResetMode::Entry);
  return mebtop;
}

TEST(EmitEntry, AListIsSharedWhenEveryComparedByteOfItsMembersIsTheSame) {
  // Two variables of a structure with members x and y (slots 1 and 2); the
  // second one's members are changed as each case says before it is
  // emitted. Listed members are compared from their structure name to
  // their bit size, as staged: the first one under the current structure
  // name, a "?" name as empty, fstart and fend dropped.
  struct Case {
    const char* what;
    void (*change)(SymbolsFixture&);
    bool shared;
  };
  const Case cases[] = {
      {"nothing changed", [](SymbolsFixture&) {}, true},
      {"the range, which is not kept", [](SymbolsFixture& f) { Slot(f, 2).fend = 0x99; }, true},
      {"the register text, after the compared bytes", [](SymbolsFixture& f) { std::strcpy(Slot(f, 1).regn, "R1"); },
       true},
      {"a byte after the end of a name", [](SymbolsFixture& f) { Slot(f, 2).name[5] = 'q'; }, false},
      {"the current structure name", [](SymbolsFixture& f) { std::strcpy(f.run.walk.CurrentStructName, "pu_t"); },
       false},
      {"the first slot's structure name, written over by the current one",
       [](SymbolsFixture& f) { std::strcpy(Slot(f, 1).struct_name, "pt"); }, true},
      {"the first slot's structure name past the current one's end",
       [](SymbolsFixture& f) { std::strcpy(Slot(f, 1).struct_name, "pt_t_long"); }, false},
      {"the second slot's structure name", [](SymbolsFixture& f) { std::strcpy(Slot(f, 2).struct_name, "pt_t"); },
       false},
      {"a slot between them that is no member",
       [](SymbolsFixture& f) {
         Slot(f, 3) = Slot(f, 2);
         Slot(f, 2) = SymbolRecord{};
         Named(f, 2, "v", "int", VARIABLE);
       },
       true},
      {"the bit size", [](SymbolsFixture& f) { Slot(f, 1).bit_size = 3; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SymbolsFixture f;
    StructVariable(f, "a", 0x1000, {"x", "y"});
    const int first = EmitForList(f);
    StructVariable(f, "b", 0x2000, {"x", "y"});
    c.change(f);
    EXPECT_EQ(EmitForList(f) == first, c.shared);
  }
}

TEST(EmitEntry, UnnamedMembersAreListedWithAnEmptyName) {
  // "?" is listed as an empty name, so two variables with one unnamed
  // member share their list, and one whose member is named "?x" does not.
  SymbolsFixture f;
  StructVariable(f, "a", 0x1000, {"x", "?"});
  const int first = EmitForList(f);
  EXPECT_STREQ(f.run.symbols.members[1].name, "");
  StructVariable(f, "b", 0x2000, {"x", "?"});
  EXPECT_EQ(EmitForList(f), first);
  StructVariable(f, "c", 0x3000, {"x", "?x"});
  EXPECT_NE(EmitForList(f), first);
  EXPECT_STREQ(f.run.symbols.members[3].name, "?x");
  // The names of a shared list's members are emptied like those of a new one.
  StructVariable(f, "d", 0x4000, {"x", "?"});
  FinishTypes(f.run);
  EXPECT_EQ(EmitEntry(f.run, nullptr), 1);
  EXPECT_EQ(f.run.symbols.table.slots[0].mebtop, first);
  EXPECT_FALSE(f.run.symbols.table.slots[1].HasName());
  EXPECT_FALSE(f.run.symbols.table.slots[2].HasName());
}

TEST(EmitEntry, StructureWithoutMembersGetsAnEmptyList) {
  SymbolsFixture f;
  StructVariable(f, "a", 0x1000, {"x"});
  // Takes member 0 first, so the empty list that follows starts at 1 and differs from fields left
  // at zero.
  EmitAndClear(f);
  StructVariable(f, "e", 0x2000, {}, "empty_t");
  // Called without the reset, because the checks below read slot 0 after it was emitted.
  EXPECT_EQ(EmitEntry(f.run, nullptr), 1);
  const SymbolRecord& e = f.run.symbols.table.slots[0];
  EXPECT_EQ(e.mebtop, 1);
  EXPECT_EQ(e.mebend, 0);  // mebtop - 1
  EXPECT_EQ(f.run.symbols.MemberCount, 1);
  EXPECT_EQ(f.run.symbols.listFirst.size(), 1u);  // no list entry for it
}

TEST(EmitEntry, StructureVariableOfSeveralUnitsIsWrittenOnce) {
  SymbolsFixture f;
  StructVariable(f, "g", 0x1000, {"x"});
  EXPECT_EQ(EmitAndClear(f), 1);
  StructVariable(f, "G", 0x1000, {"x"});  // the name compares without case
  EXPECT_EQ(EmitAndClear(f), 0);
  StructVariable(f, "g", 0x1004, {"x"});  // another address
  EXPECT_EQ(EmitAndClear(f), 1);
  // Shares the address of the first g and begins with its name, yet counts as another variable.
  StructVariable(f, "gx", 0x1000, {"x"});
  EXPECT_EQ(EmitAndClear(f), 1);
  EXPECT_EQ(f.run.symbols.structVariables.size(), 3u);
  // A remembered name followed by a blank still matches the bare name.
  std::strcpy(f.run.symbols.structVariables[0].name, "g tail");
  StructVariable(f, "g", 0x1000, {"x"});
  EXPECT_EQ(EmitAndClear(f), 0);
}

TEST(EmitEntry, StructureVariableTableFullWritesButForgets) {
  SymbolsFixture f;
  for (int i = 0; i < kStructVariableCapacity; ++i) {
    StructVariable(f, ("v" + std::to_string(i)).c_str(), 0x1000 + 4 * i, {"x"});
    ASSERT_EQ(EmitAndClear(f), 1);
  }
  StructVariable(f, "late", 0x9000, {"x"});
  EXPECT_EQ(EmitAndClear(f), 1);
  StructVariable(f, "late", 0x9000, {"x"});
  EXPECT_EQ(EmitAndClear(f), 1);  // not remembered: written again
  // 20 is 4 * 5, the offset v5 got in the loop; a full table still recognises what it holds.
  StructVariable(f, "v5", 0x1000 + 20, {"x"});
  EXPECT_EQ(EmitAndClear(f), 0);
}

TEST(EmitEntry, WithoutMemberTableTheSlotsAfterTheEntryAreCleared) {
  SymbolsFixture f;
  f.options.Trace = true;
  f.run.symbols.memberTablePresent = false;
  StructVariable(f, "a", 0x1000, {"x", "y"});
  Named(f, 4, "after", "int", LOCAL_R);  // behind an empty slot: still written
  EXPECT_EQ(EmitEntry(f.run, nullptr), 1);
  EXPECT_EQ(f.run.symbols.MemberCount, 0);
  // The clearing starts at slot 1 and ends at the first empty slot, here 3. Otherwise x and y
  // would be written as records of their own.
  EXPECT_STREQ(f.run.symbols.table.slots[1].name, "");
  EXPECT_STREQ(f.run.symbols.table.slots[2].name, "");
  EXPECT_EQ(f.console.find("name[x]"), std::string::npos);
  EXPECT_NE(f.console.find(": index[4]\n+ nest[0]\n+ name[after]\n"), std::string::npos);
  EXPECT_NE(f.console.find("+ mebtop[0]\n+ mebend[0]\n"), std::string::npos);
}

TEST(EmitEntry, MemberTableFullDropsTheMembers) {
  SymbolsFixture f;
  // Leaves room for one member where two are needed; neither is staged, as a list is taken whole
  // or not at all.
  f.run.symbols.MemberCount = kMemberTableCapacity - 1;
  StructVariable(f, "a", 0x1000, {"x", "y"});
  // Marker values: they must survive, since no list was made that the indexes could point at.
  f.run.symbols.table.slots[0].mebtop = 11;
  f.run.symbols.table.slots[0].mebend = 12;
  EXPECT_EQ(EmitEntry(f.run, nullptr), 1);
  EXPECT_EQ(f.run.symbols.MemberCount, kMemberTableCapacity - 1);
  EXPECT_EQ(f.run.symbols.table.slots[0].mebtop, 11);
  EXPECT_EQ(f.run.symbols.table.slots[0].mebend, 12);
  EXPECT_TRUE(f.run.symbols.listFirst.empty());
}

TEST(EmitEntry, SuppressedEntryKeepsNothing) {
  SymbolsFixture f;
  f.options.Trace = true;
  StructVariable(f, "a", 0, {"x"});  // no address and no label
  EXPECT_EQ(EmitEntry(f.run, nullptr), 0);
  // The emit decision comes before members are staged and the variable is remembered, so a refused
  // entry leaves no trace in the run.
  EXPECT_EQ(f.run.symbols.MemberCount, 0);
  EXPECT_TRUE(f.run.symbols.structVariables.empty());
  EXPECT_EQ(f.console, "");
}

TEST(EmitEntry, WritesEverySlotInUseWithItsNumber) {
  SymbolsFixture f;
  f.options.Trace = true;
  // The address lets a static local be emitted without a label.
  Named(f, 0, "s", "int", LOCAL_S).location = 0x2000;
  Named(f, kEntrySlots, "s@f", "int", VARIABLE).location = 0x2000;
  Named(f, kEntrySlots + 1, "s@f", "int", VARIABLE).location = 0x2000;
  f.run.symbols.table.StaticCopyCount = 2;
  // Three records are traced but the result is 1: it counts the entry, not its slots.
  EXPECT_EQ(EmitEntry(f.run, nullptr), 1);
  EXPECT_NE(f.console.find(": index[0]\n+ nest[0]\n+ name[s]\n"), std::string::npos);
  EXPECT_NE(f.console.find(": index[8192]\n+ nest[0]\n+ name[s@f]\n"), std::string::npos);
  EXPECT_NE(f.console.find(": index[8193]\n"), std::string::npos);
}

TEST(EmitEntry, LabelGivesTheAddressOfAVariable) {
  SymbolsFixture f;
  f.options.Trace = true;
  f.run.labels.entries = {{"counter_base", kLabelData, 4, 0x4000}, {"counter", kLabelData, 4, 0x4100}};
  // The location stays 0, so the label has to supply it. "counter_base" comes first in the table
  // but is another name, hence 0x4100 and not 0x4000.
  Named(f, 0, "counter", "int", VARIABLE).one_byte = 4;
  EXPECT_EQ(EmitAndClear(f), 1);
  EXPECT_NE(f.console.find("+ location[0x4100]\n"), std::string::npos);
}

}  // namespace
}  // namespace vetrasc
