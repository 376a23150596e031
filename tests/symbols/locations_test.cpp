// Location operations and location lists: the trace text and the
// LocationOperand of every operation code, and the list walk with its
// ranges, sizes and limits.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/elf_builder.h"
#include "support/test_support.h"
#include "symbols/locations.h"
#include "symbols_fixture.h"

namespace vetrasc {
namespace {

using testing::Bytes;
using testing::SymbolsFixture;

constexpr uint32_t kSh = kProcessorSuperH, kArm = kProcessorArm, kRx = kProcessorRx, kH8 = kProcessorH8300,
                   kH8S = kProcessorH8S;

// The operand area before each decode: recognisable bytes, so that what an
// operation leaves alone shows.
const std::vector<uint8_t> kBefore = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9};

// One operation and what its decode must leave behind. The text is compared exactly, trailing
// blanks included. An empty operand stands for the bytes of kBefore, not for ten zeros.
struct OperationCase {
  std::vector<uint8_t> bytes;    // the code and its operands
  std::string text;              // trace text
  std::vector<uint8_t> operand;  // the ten bytes after the decode; empty: unchanged
  uint32_t processor = kSh;
  bool big = false;
};

// Found by GoogleTest through its name and argument types; a failing case is then shown by its
// trace text instead of a dump of its bytes.
void PrintTo(const OperationCase& c, std::ostream* os) { *os << "\"" << c.text << "\""; }

// The ten bytes of a register-type operand (code, op1, op2).
std::vector<uint8_t> Register(uint16_t code, int32_t op1, int32_t op2) {
  // Builds the area as a two-byte code followed by two four-byte numbers, low byte first whatever
  // the target's byte order. Register(0x70, -4, 0) gives 70 00 FC FF FF FF 00 00 00 00.
  std::vector<uint8_t> out;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(code, 2);
  put(static_cast<uint32_t>(op1), 4);
  put(static_cast<uint32_t>(op2), 4);
  return out;
}

// A value of n bytes over the start of the area; the rest as before.
std::vector<uint8_t> Value(std::vector<uint8_t> first) {
  // Value({0xFE}) gives FE A1 A2 and so on up to A9, so a decoder that writes more bytes than the
  // value has is caught. The value may have at most the ten bytes of the area.
  std::vector<uint8_t> out = kBefore;
  for (size_t i = 0; i < first.size(); ++i) out[i] = first[i];
  return out;
}

std::vector<OperationCase> OperandCases() {
  // The trace shows fixed-size operands in image order, while the operand area holds the value low
  // byte first. The big-endian address 12 34 56 78 is thus traced as 12345678 and stored as 78 56
  // 34 12. Variable-length numbers are traced decoded: E5 8E 26 is 0x65 + (0x0E << 7) + (0x26 <<
  // 14) = 0x98765, and the single byte 0x74 read as signed is 0x74 - 0x80 = -12. Operations whose
  // last field is {} must still consume their operands.
  return {
      {{0x03, 0x78, 0x56, 0x34, 0x12}, "DW_OP_addr(0x3)[78563412]    ", Value({0x78, 0x56, 0x34, 0x12})},
      {{0x03, 0x12, 0x34, 0x56, 0x78}, "DW_OP_addr(0x3)[12345678]    ", Value({0x78, 0x56, 0x34, 0x12}), kSh, true},
      {{0x08, 0xFE}, "DW_OP_const1u(0x8)[FE] ", Value({0xFE})},
      {{0x09, 0x80}, "DW_OP_const1s(0x9)[80] ", Value({0x80})},
      {{0x0A, 0x34, 0x12}, "DW_OP_const2u(0xA)[3412] ", Value({0x34, 0x12})},
      {{0x0A, 0x12, 0x34}, "DW_OP_const2u(0xA)[1234] ", Value({0x34, 0x12}), kSh, true},
      {{0x0B, 0xFE, 0xFF}, "DW_OP_const2s(0xB)[FEFF] ", Value({0xFE, 0xFF})},
      {{0x0C, 0x01, 0x02, 0x03, 0x04}, "DW_OP_const4u(0xC)[01020304] ", Value({1, 2, 3, 4})},
      {{0x0C, 0x01, 0x02, 0x03, 0x04}, "DW_OP_const4u(0xC)[01020304] ", Value({4, 3, 2, 1}), kSh, true},
      {{0x0D, 0xFF, 0xFF, 0xFF, 0x7F}, "DW_OP_const4s(0xD)[FFFFFF7F] ", Value({0xFF, 0xFF, 0xFF, 0x7F})},
      {{0x0E, 1, 2, 3, 4, 5, 6, 7, 8}, "DW_OP_const8u(0xE)[0102030405060708] ", Value({1, 2, 3, 4, 5, 6, 7, 8})},
      // eight-byte constants are copied as they stand, whatever the byte order
      {{0x0F, 1, 2, 3, 4, 5, 6, 7, 8}, "DW_OP_const8s(0xF)[0102030405060708] ", Value({1, 2, 3, 4, 5, 6, 7, 8}),
       kSh, true},
      {{0x10, 0xE5, 0x8E, 0x26}, "DW_OP_constu(0x10)[0x98765]  ", Value({0x65, 0x87, 0x09, 0x00})},
      {{0x11, 0x7F}, "DW_OP_consts(0x11)[0xFFFFFFFF]  ", Value({0xFF, 0xFF, 0xFF, 0xFF})},
      {{0x15, 0x02}, "DW_OP_pick(0x15)[02]    ", Value({0x02})},
      {{0x23, 0x08}, "DW_OP_plus_uconst(0x23)[0x8] ", Value({0x08, 0, 0, 0})},
      {{0x28, 0xFE, 0xFF}, "DW_OP_bra(0x28)[FEFF]     ", Value({0xFE, 0xFF})},
      {{0x2F, 0x10, 0x00}, "DW_OP_skip(0x2F)[1000]    ", Value({0x10, 0x00})},
      {{0x30}, "DW_OP_lit0(0x30)       ", {}},
      {{0x37}, "DW_OP_lit7(0x37)       ", {}},
      {{0x4F}, "DW_OP_lit31(0x4F)       ", {}},
      {{0x50}, "DW_OP_regn(0x50)        R0", Register(0x50, 0, 0)},
      {{0x55}, "DW_OP_regn(0x55)        R5", Register(0x55, 0, 0)},
      {{0x55}, "DW_OP_regn(0x55)        ER5", Register(0x55, 0, 0), kH8S},
      {{0x6F}, "DW_OP_regn(0x6F)        R31", Register(0x6F, 0, 0)},
      {{0x70, 0x7C}, "DW_OP_bregn(0x70)[-4]   @(.-4+R0)", Register(0x70, -4, 0)},
      {{0x7E, 0x08}, "DW_OP_bregn(0x7E)[8]   @(.8+R14)", Register(0x7E, 8, 0)},
      {{0x7E, 0x7C}, "DW_OP_bregn(0x7E)[-4]   @(.-4+ER14)", Register(0x7E, -4, 0), kH8S},
      {{0x8F, 0x80, 0x01}, "DW_OP_bregn(0x8F)[128]   @(.128+R31)", Register(0x8F, 128, 0)},
      {{0x90, 0x05}, "DW_OP_regx(0x90)        R37", Register(0x90, 5, 0)},
      // SuperH numbers from 67 on are lowered by 35 before they are stored and named
      {{0x90, 0x42}, "DW_OP_regx(0x90)        FR34", Register(0x90, 66, 0)},
      {{0x90, 0x43}, "DW_OP_regx(0x90)        FR0", Register(0x90, 32, 0)},
      {{0x90, 0x46}, "DW_OP_regx(0x90)        FR3", Register(0x90, 35, 0)},
      {{0x90, 0x46}, "DW_OP_regx(0x90)        S6", Register(0x90, 70, 0), kArm},
      {{0x90, 0x10}, "DW_OP_regx(0x90)        ", Register(0x90, 16, 0), kH8},
      {{0x91, 0x74}, "DW_OP_fbreg(-12)       @(.-12+FB)", Register(0x91, -12, 0)},
      {{0x92, 0x0D, 0x10}, "DW_OP_bregx(0x92)[13][16] @(.16+R13)", Register(0x92, 13, 16), kArm},
      {{0x92, 0x0D, 0x10}, "DW_OP_bregx(0x92)[13][16] @(R16+R13)", Register(0x92, 13, 16), kRx},
      {{0x92, 0x0D, 0x10}, "DW_OP_bregx(0x92)[13][16] ", Register(0x92, 13, 16), kH8S},
      {{0x93, 0x04}, "DW_OP_piece(0x93)[4]   ", Register(0x93, 4, 0)},
      {{0x94, 0x02}, "DW_OP_deref_size(0x94)[0x2] ", Value({0x94, 0x00, 0x02, 0x00})},
      {{0x95, 0x04}, "DW_OP_xderef_size(0x95)[0x4] ", Value({0x95, 0x00, 0x04, 0x00})},
      {{0x97}, "DW_OP_push_object_address(0x97)", {}},
      {{0x98, 0x01, 0x02}, "DW_OP_call2(0x98)       ", {}},
      {{0x99, 0x01, 0x02, 0x03, 0x04}, "DW_OP_call4(0x99)       ", {}},
      {{0x9A, 0x01, 0x02, 0x03, 0x04}, "DW_OP_call_ref(0x9A)    ", {}},
      {{0x9B}, "DW_OP_form_tls_address(0x9B)", {}},
      {{0x9C}, "DW_OP_call_frame_cfa(0x9C)", {}},
      {{0x9D, 0x03, 0x05}, "DW_OP_bit_piece 3 byte(157)[5] ", {}},
      {{0x9E, 0x02, 0xAB, 0xCD}, "DW_OP_implicit_value 2 byte(0x9E)[ABCD] ", {}},
      {{0x9F}, "DW_OP_stack_value ", {}},
      {{0xA0, 0x01, 0x00, 0x00, 0x00, 0x7E}, "DW_OP_implicit_pointer -2 byte(0xA0)[01000000] ", {}},
      {{0xF0}, "DW_OP_GNU_uninit ", {}},
      {{0xF1, 0x11, 0x22, 0x33, 0x44}, "DW_OP_GNU_encoded_addr byte(0xF1)[11223344] ", {}},
      {{0xF2, 0x00, 0x10, 0x00, 0x00, 0x03}, "DW_OP_GNU_implicit_pointer 3 byte(0xF2)[00100000] ", {}},
      {{0xF3, 0x02, 0x50, 0x51}, "DW_OP_GNU_entry_value 2 byte(0xF3) ", {}},
      {{0xF4, 0x30, 0x04, 1, 2, 3, 4}, "DW_OP_GNU_const_type 4 byte(244)[48] ", {}},
      {{0xF5, 0x05, 0x20}, "DW_OP_GNU_regval_type 5 byte(245)[32] ", {}},
      {{0xF6, 0x04}, "DW_OP_GNU_deref_type 4 byte(246) ", {}},
      {{0xF7, 0x09}, "DW_OP_GNU_convert 9 byte(247) ", {}},
      {{0xF9, 0x09}, "DW_OP_GNU_reinterpret 9 byte(249) ", {}},
      {{0xFA, 0x01, 0x02, 0x03, 0x04}, "DW_OP_GNU_parameter_ref(0xFA) ", {}},
      // The operations of DWARF 5 that were GNU extensions before read as
      // those: the same operands and the same texts.
      {{0xA3, 0x02, 0x50, 0x51}, "DW_OP_GNU_entry_value 2 byte(0xF3) ", {}},
      {{0xA4, 0x30, 0x04, 1, 2, 3, 4}, "DW_OP_GNU_const_type 4 byte(244)[48] ", {}},
      {{0xA5, 0x05, 0x20}, "DW_OP_GNU_regval_type 5 byte(245)[32] ", {}},
      {{0xA6, 0x04}, "DW_OP_GNU_deref_type 4 byte(246) ", {}},
      {{0xA8, 0x09}, "DW_OP_GNU_convert 9 byte(247) ", {}},
      {{0xA9, 0x09}, "DW_OP_GNU_reinterpret 9 byte(249) ", {}},
      // An address of .debug_addr by its index (this image has none: 0).
      {{0xA1, 0x81, 0x01}, "DW_OP_addrx(0xA1)[129] 0x00000000 ", Value({0, 0, 0, 0})},
      {{0xA2, 0x03}, "DW_OP_addrx(0xA2)[3] 0x00000000 ", Value({0, 0, 0, 0})},
      {{0xFB, 0x03}, "DW_OP_addrx(0xFB)[3] 0x00000000 ", Value({0, 0, 0, 0})},
      {{0xFC, 0x03}, "DW_OP_addrx(0xFC)[3] 0x00000000 ", Value({0, 0, 0, 0})},
  };
}

// Fills short names up to 24 columns and leaves longer text alone: "DW_OP_dup(0x12)" has 15
// characters and gets nine blanks.
std::string Padded(std::string text) {
  if (text.size() < 24) text.append(24 - text.size(), ' ');
  return text;
}

// Operations without operands: their names, and the codes named nowhere.
std::vector<OperationCase> NoOperandCases() {
  // Together with OperandCases this list has to reach all 256 codes, which TheTablesCoverEveryCode
  // checks. A code that gains a meaning moves from the unknown list to the named ones or to
  // OperandCases.
  const std::pair<const char*, uint8_t> named[] = {
      {"deref", 0x06}, {"dup", 0x12},   {"drop", 0x13}, {"over", 0x14},    {"swap", 0x16},   {"rot", 0x17},
      {"xderef", 0x18}, {"abs", 0x19},  {"and", 0x1A},  {"div", 0x1B},     {"minus", 0x1C},  {"mod", 0x1D},
      {"mul", 0x1E},   {"neg", 0x1F},   {"not", 0x20},  {"or", 0x21},      {"plus", 0x22},   {"shl", 0x24},
      {"shr", 0x25},   {"shra", 0x26},  {"xor", 0x27},  {"eq", 0x29},      {"ge", 0x2A},     {"gt", 0x2B},
      {"le", 0x2C},    {"lt", 0x2D},    {"ne", 0x2E},   {"nop", 0x96},     {"lo_user", 0xE0}, {"hi_user", 0xFF},
  };
  std::vector<OperationCase> cases;
  for (auto [name, code] : named)
    cases.push_back({{code}, Padded(FormatText("DW_OP_%s(0x%X)", name, code)), {}});
  // Unknown codes consume just their own byte and leave the operand alone. Their text ends in six
  // fixed blanks and is not padded to a column, so Padded is not used for them.
  std::vector<int> unknown = {0x00, 0x01, 0x02, 0x04, 0x05, 0x07, 0xA7, 0xF8, 0xFD, 0xFE};
  for (int c = 0xAA; c <= 0xDF; ++c) unknown.push_back(c);
  for (int c = 0xE1; c <= 0xEF; ++c) unknown.push_back(c);
  for (int c : unknown)
    cases.push_back({{static_cast<uint8_t>(c)}, FormatText("DW_OP_%s(0x%X)      ", "??????", c), {}});
  // Covers lit1 to lit30; the ends of the range, 0x30 and 0x4F, are in OperandCases. The number is
  // the distance from 0x30, so 0x41 is lit17.
  for (int c = 0x31; c <= 0x4E; ++c)
    cases.push_back({{static_cast<uint8_t>(c)}, FormatText("DW_OP_lit%d(0x%X)       ", c - 0x30, c), {}});
  // R1 to R30, with R0 and R31 in OperandCases. The register is named from the code, while both
  // stored numbers stay 0.
  for (int c = 0x51; c <= 0x6E; ++c)
    cases.push_back({{static_cast<uint8_t>(c)}, FormatText("DW_OP_regn(0x%X)        R%d", c, c - 0x50),
                     Register(static_cast<uint16_t>(c), 0, 0)});
  // R1 to R30 again, each with the one-byte offset 2, which is stored as the first number.
  for (int c = 0x71; c <= 0x8E; ++c)
    cases.push_back({{static_cast<uint8_t>(c), 0x02},
                     FormatText("DW_OP_bregn(0x%X)[2]   @(.2+R%d)", c, c - 0x70),
                     Register(static_cast<uint16_t>(c), 2, 0)});
  return cases;
}

class DecodeOperationTest : public ::testing::TestWithParam<OperationCase> {};

// Decodes each case twice from the start of the image, with and without a trace text. The operand
// area is filled with kBefore each time, so bytes that the operation must not touch can be checked
// as well.
TEST_P(DecodeOperationTest, TracesAndFillsTheOperand) {
  const OperationCase& c = GetParam();
  SymbolsFixture f(c.processor, c.big);
  std::vector<uint8_t> image = c.bytes;
  image.push_back(0xCC);  // the next operation's code: must not be read
  f.SetImage(image);
  DataCursor cursor = f.run.elf.Cursor(0, image.size());
  LocationOperand operand;
  std::copy(kBefore.begin(), kBefore.end(), operand.bytes);
  std::string text;
  DecodeOperation(f.run, &text, operand, cursor);
  EXPECT_TRUE(cursor.Ok());
  EXPECT_EQ(text, c.text);
  // The position must equal the length of the case. This also checks the operations that store
  // nothing and merely skip their operands, such as call4 with its four bytes.
  EXPECT_EQ(cursor.Position(), c.bytes.size());
  const std::vector<uint8_t>& expected = c.operand.empty() ? kBefore : c.operand;
  EXPECT_EQ(std::vector<uint8_t>(operand.bytes, operand.bytes + 10), expected);

  // Without a text the operand and position are the same.
  DataCursor again = f.run.elf.Cursor(0, image.size());
  LocationOperand second;
  std::copy(kBefore.begin(), kBefore.end(), second.bytes);
  // The null text stands for a run without trace. Skipping the text must not skip the reading, or
  // the next operation would start at the wrong byte.
  DecodeOperation(f.run, nullptr, second, again);
  EXPECT_EQ(again.Position(), c.bytes.size());
  EXPECT_EQ(std::vector<uint8_t>(second.bytes, second.bytes + 10), expected);
}

INSTANTIATE_TEST_SUITE_P(WithOperands, DecodeOperationTest, ::testing::ValuesIn(OperandCases()));
INSTANTIATE_TEST_SUITE_P(WithoutOperands, DecodeOperationTest, ::testing::ValuesIn(NoOperandCases()));

// Codes that occur several times, such as 0x55 and 0x90, count once in the set, so 256 means that
// no value of the first byte is left out.
TEST(DecodeOperation, TheTablesCoverEveryCode) {
  std::set<int> codes;
  for (const auto& c : OperandCases()) codes.insert(c.bytes[0]);
  for (const auto& c : NoOperandCases()) codes.insert(c.bytes[0]);
  EXPECT_EQ(codes.size(), 256u);
}

TEST(DecodeOperation, OperandsReadWithTheAddressSize) {
  SymbolsFixture f;
  // With two-byte addresses, addr takes 34 12 and stops at position 3, and call_ref takes 01 02
  // and stops at 6. With the width fixed at four, addr would run into the next operation.
  f.run.elf.directory.AddressSize = 2;
  f.SetImage({0x03, 0x34, 0x12, 0x9A, 0x01, 0x02, 0x30});
  DataCursor cursor = f.run.elf.Cursor(0, 7);
  LocationOperand operand;
  operand.Clear();
  std::string text;
  DecodeOperation(f.run, &text, operand, cursor);
  EXPECT_EQ(text, "DW_OP_addr(0x3)[3412]    ");
  EXPECT_EQ(operand.Address(2), 0x1234u);
  EXPECT_EQ(cursor.Position(), 3u);
  DecodeOperation(f.run, &text, operand, cursor);  // call_ref skips two bytes
  EXPECT_EQ(cursor.Position(), 6u);
  // The second decode adds to the text already there, so one string can collect a whole
  // expression.
  EXPECT_EQ(text, "DW_OP_addr(0x3)[3412]    DW_OP_call_ref(0x9A)    ");
}

TEST(DecodeOperation, LongValueShowsWhatFitsAndMovesPastAll) {
  SymbolsFixture f;
  // The length C8 01 is 0x48 + (1 << 7) = 200. The operation is therefore 1 + 2 + 200 = 203 bytes
  // long, and the cursor must stop on the 0x96 behind it even though the text is cut.
  std::vector<uint8_t> image = {0x9E, 0xC8, 0x01};  // 200 bytes follow
  for (int i = 0; i < 200; ++i) image.push_back(0xAB);
  image.push_back(0x96);
  f.SetImage(image);
  DataCursor cursor = f.run.elf.Cursor(0, image.size());
  LocationOperand operand;
  operand.Clear();
  std::string text;
  DecodeOperation(f.run, &text, operand, cursor);
  EXPECT_EQ(cursor.Position(), 203u);
  ASSERT_EQ(text.size(), 255u);
  const std::string head = "DW_OP_implicit_value 200 byte(0x9E)[";
  EXPECT_EQ(text.substr(0, head.size()), head);
  // The head takes 36 of the 255 characters, which leaves 219 for the digits: 109 whole bytes and
  // the first digit of another. The closing bracket no longer fits.
  std::string hex;
  while (hex.size() < 255 - head.size()) hex += "AB";
  EXPECT_EQ(text.substr(head.size()), hex.substr(0, 255 - head.size()));
}

// Each case breaks off inside its operands: an address with two of four bytes, a number whose
// continuation bit promises another byte, a register without its offset, a block shorter than its
// length. A failed decode sets the cursor's failure state and must leave both text and operand as
// they were, so no half-read value is stored.
TEST(DecodeOperation, OperandsPastTheEndFailAndChangeNothing) {
  struct Case {
    std::vector<uint8_t> bytes;
  } cases[] = {{{0x03, 0x01, 0x02}}, {{0x0E, 1, 2, 3}}, {{0x10, 0x80}}, {{0x92, 0x05}}, {{0x9E, 0x05, 1}},
               {{0xF3, 0x09}},       {{0xF4, 0x01}},    {{0x94}},       {{0xFA, 1, 2}}};
  for (const Case& c : cases) {
    SymbolsFixture f;
    f.SetImage(c.bytes);
    DataCursor cursor = f.run.elf.Cursor(0, c.bytes.size());
    LocationOperand operand;
    std::copy(kBefore.begin(), kBefore.end(), operand.bytes);
    std::string text = "x";
    DecodeOperation(f.run, &text, operand, cursor);
    EXPECT_TRUE(cursor.Failed()) << int(c.bytes[0]);
    EXPECT_EQ(text, "x");
    EXPECT_EQ(std::vector<uint8_t>(operand.bytes, operand.bytes + 10), kBefore) << int(c.bytes[0]);
  }
}

// ---- location lists ----

struct ListRun {
  // What one decode leaves behind: the filled record, and the offset within the section at which
  // reading stopped.
  SymbolRecord record;
  size_t next = 0;
};

class LocationListTest : public ::testing::Test {
 protected:
  // Clears the record first, so a location still at zero was not written by the decode. The base
  // is added to the ranges, and index is the position in floc where storing begins.
  ListRun Decode(SymbolsFixture& f, size_t offset, uint32_t base = 0, int index = 0) {
    ListRun out;
    out.record.Clear();
    out.next = DecodeLocationList(f.run, nullptr, base, out.record, offset, index);
    return out;
  }
  // Turns the trace on in the fixture it is given and returns that same fixture; without it the
  // list walk writes no lines for its entries.
  static SymbolsFixture& Traced(SymbolsFixture& f) {
    f.options.Trace = true;
    return f;
  }
};

TEST_F(LocationListTest, OneRegisterEntryAsInTheTraceExample) {
  SymbolsFixture f;
  Traced(f);
  Bytes loc;
  // These 16 bytes place the list at 0x10, which shows that the traced offset counts from the
  // start of the section and not from the start of the list.
  for (int i = 0; i < 16; ++i) loc.U8(0);  // an empty list before
  loc.U32(0x1000).U32(0x1020).U16(1).U8(0x55).U32(0).U32(0);
  f.SetLocationSection(loc.data);
  ListRun r = Decode(f, 0x10);
  EXPECT_EQ(f.console, "/[0x0010] beginning[0x00001000] ending[0x00001020] DW_OP_regn(0x55)        R5\n");
  EXPECT_EQ(r.next, loc.size());
  EXPECT_EQ(r.record.floc[0].seq, 0);
  EXPECT_EQ(r.record.floc[0].start, 0x1000u);
  EXPECT_EQ(r.record.floc[0].end, 0x1020u);
  EXPECT_EQ(r.record.floc[0].code, 0x55);
  EXPECT_EQ(r.record.floc[0].op1, 0);
  // The closing pair of zeros takes no position, so the location after the last one stays cleared
  // and marks the end for a reader of floc.
  EXPECT_EQ(r.record.floc[1].start, 0u);
  EXPECT_EQ(r.record.floc[1].end, 0u);
}

TEST_F(LocationListTest, BaseSelectionIsTracedAndDoesNotMoveRanges) {
  SymbolsFixture f;
  Traced(f);
  Bytes loc;
  // A start of all ones selects a base instead of giving a range. It gets a trace line but no
  // position, and the next range is moved by the caller's base alone: 0x100 + 0x10 = 0x110,
  // without the 0x2000.
  loc.U32(0xFFFFFFFF).U32(0x2000);
  loc.U32(0x100).U32(0x110).U16(1).U8(0x54).U32(0).U32(0);
  f.SetLocationSection(loc.data);
  ListRun r = Decode(f, 0, 0x10);
  EXPECT_EQ(f.console,
            "/[0x0000] beginning[0xFFFFFFFF] ending[0x00002000]\n"
            "/[0x0008] beginning[0x00000110] ending[0x00000120] DW_OP_regn(0x54)        R4\n");
  EXPECT_EQ(r.record.floc[0].start, 0x110u);
  EXPECT_EQ(r.record.floc[0].end, 0x120u);
  EXPECT_EQ(r.record.floc[1].start, 0u);
}

// Each operation takes one position in floc and repeats the range of its expression, while seq
// counts from 0 again in each expression. The third expression has four operations in six bytes
// and fills positions 2 to 5.
TEST_F(LocationListTest, PositionsAndSequenceNumbers) {
  SymbolsFixture f;
  Traced(f);
  Bytes loc;
  loc.U32(0x100).U32(0x120).U16(1).U8(0x54);
  loc.U32(0x120).U32(0x140).U16(1).U8(0x55);
  loc.U32(0x140).U32(0x160).U16(6).Raw({0x54, 0x93, 0x04, 0x55, 0x93, 0x04});
  loc.U32(0x160).U32(0x170).U16(0);  // an empty expression: nothing
  // The literal stores nothing in the operand area, so position 7 repeats the 0x56 of the register
  // before it, with seq 1.
  loc.U32(0x170).U32(0x180).U16(2).Raw({0x56, 0x31});  // the operand is reused by lit1
  loc.U32(0).U32(0);
  f.SetLocationSection(loc.data);
  ListRun r = Decode(f, 0);
  EXPECT_EQ(r.next, loc.size());
  struct Want {
    int seq;
    uint32_t start, end;
    int code, op1;
  } want[] = {{0, 0x100, 0x120, 0x54, 0}, {0, 0x120, 0x140, 0x55, 0}, {0, 0x140, 0x160, 0x54, 0},
              {1, 0x140, 0x160, 0x93, 4}, {2, 0x140, 0x160, 0x55, 0}, {3, 0x140, 0x160, 0x93, 4},
              {0, 0x170, 0x180, 0x56, 0}, {1, 0x170, 0x180, 0x56, 0}, {0, 0, 0, 0, 0}};
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.record.floc[i].seq, want[i].seq);
    EXPECT_EQ(r.record.floc[i].start, want[i].start);
    EXPECT_EQ(r.record.floc[i].end, want[i].end);
    EXPECT_EQ(r.record.floc[i].code, want[i].code);
    EXPECT_EQ(r.record.floc[i].op1, want[i].op1);
  }
  // The first operation of an expression carries the offset and range, and the following ones show
  // dashes. The offset 0x16 is 22, the length of the two entries of 11 bytes before it.
  EXPECT_NE(f.console.find("/[0x0016] beginning[0x00000140] ending[0x00000160] DW_OP_regn(0x54)        R4\n"
                           "/[------] beginning[----------] ending[----------] DW_OP_piece(0x93)[4]   \n"
                           "/[------] beginning[----------] ending[----------] DW_OP_regn(0x55)        R5\n"),
            std::string::npos)
      << f.console;
  // An entry with an empty expression leaves no trace line either.
  EXPECT_EQ(f.console.find("0x00000160] ending[0x00000170]"), std::string::npos);
}

// A range is taken as damaged when it is wider than the whole section. The section here has 8 + 2
// + 1 + 8 = 19 bytes and the range spans 200, so nothing is stored and the returned offset is 10 +
// 19 = 29, beyond the section.
TEST_F(LocationListTest, DamagedRangeEndsTheList) {
  SymbolsFixture f;
  Bytes loc;
  loc.U32(0x100).U32(0x100 + 200).U16(1).U8(0x54);  // wider than the 19-byte section
  loc.U32(0).U32(0);
  f.SetLocationSection(loc.data);
  ListRun r = Decode(f, 0);
  EXPECT_EQ(r.next, 10 + loc.size());  // after the length, plus the section size
  EXPECT_EQ(r.record.floc[0].code, 0);
  // A range exactly as wide as the section is still read.
  Bytes ok;
  // The limit itself is allowed: a width of 19 in a section of 19 bytes is decoded as usual.
  ok.U32(0x100).U32(0x100 + 19).U16(1).U8(0x54).U32(0).U32(0);
  f.SetLocationSection(ok.data);
  EXPECT_EQ(Decode(f, 0).record.floc[0].code, 0x54);
}

// One combination of input kind, processor and DWARF version, with the number of bytes that the
// length before an expression must then have.
struct LengthSizeCase {
  uint32_t input_kind, processor, version;
  size_t size;
};

// The width of the length field depends on all three values: version 3 takes two bytes for
// kInputAbs on SuperH but one for kInputOut. A wrong width shows at once, since reading 02 93 as
// one little-endian number gives 0x9302 instead of 2 and the piece operation is lost.
TEST_F(LocationListTest, ExpressionLengthSizeByInputKindAndProcessor) {
  const LengthSizeCase cases[] = {
      {kInputAbs, kSh, 2, 1}, {kInputAbs, kRx, 2, 2},   {kInputAbs, kSh, 3, 2},  {kInputAbs, kArm, 4, 1},
      {kInputOut, kSh, 3, 1}, {kInputOut, kArm, 2, 2},  {kInputOut, kRx, 2, 2},  {kInputOut, kH8S, 2, 1},
      {kInputElf, kSh, 2, 2}, {kInputX, kSh, 2, 2},     {0, kSh, 2, 2},
  };
  for (bool big : {false, true}) {
    for (const LengthSizeCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.input_kind << " " << c.processor << " v" << c.version << " big " << big);
      SymbolsFixture f(c.processor, big);
      f.run.InputKind = c.input_kind;
      f.run.elf.directory.DwarfVersion = c.version;
      // The section is written in the target's byte order, so the two-byte lengths are checked
      // both ways round.
      Bytes loc{big, {}};
      loc.U32(0x100).U32(0x108);
      if (c.size == 1)
        loc.U8(2);
      else
        loc.U16(2);
      loc.Raw({0x93, 0x08}).U32(0).U32(0);
      f.SetLocationSection(loc.data);
      ListRun r = Decode(f, 0);
      EXPECT_EQ(r.next, loc.size());
      EXPECT_EQ(r.record.floc[0].code, 0x93);
      EXPECT_EQ(r.record.floc[0].op1, 8);
      EXPECT_EQ(r.record.floc[0].start, 0x100u);
    }
  }
}

// The record has room for positions 0 to 47. Further operations are still decoded and traced,
// because the walk has to get past them to find the next entry: 50 lines for the first expression
// and one for the second.
TEST_F(LocationListTest, MoreThan48OperationsAreTracedNotStored) {
  SymbolsFixture f;
  Traced(f);
  Bytes loc;
  loc.U32(0x100).U32(0x120).U16(50);
  for (int i = 0; i < 50; ++i) loc.U8(0x30 + (i % 32));
  loc.U32(0x200).U32(0x220).U16(1).U8(0x55);
  loc.U32(0).U32(0);
  f.SetLocationSection(loc.data);
  ListRun r = Decode(f, 0);
  EXPECT_EQ(r.next, loc.size());
  EXPECT_EQ(r.record.floc[47].seq, 47);
  EXPECT_EQ(r.record.floc[47].start, 0x100u);
  size_t lines = 0;
  for (char ch : f.console) lines += ch == '\n';
  EXPECT_EQ(lines, 51u);
  // The last of the 50 operations is 0x30 + 49 % 32 = 0x41, or lit17. The next entry starts at 8 +
  // 2 + 50 = 60, which is 0x3C.
  EXPECT_NE(f.console.find("DW_OP_lit17(0x41)       \n/[0x003C] beginning[0x00000200]"), std::string::npos);

  // Starting from position 46 only two operations find room.
  SymbolsFixture g;
  g.SetLocationSection(loc.data);
  // Positions 46 and 47 take the first two operations, with seq 0 and 1. What lies before the
  // starting index is left alone.
  ListRun from46 = Decode(g, 0, 0, 46);
  EXPECT_EQ(from46.record.floc[45].code, 0);
  EXPECT_EQ(from46.record.floc[47].seq, 1);
  EXPECT_EQ(from46.record.floc[47].start, 0x100u);
}

TEST_F(LocationListTest, SuperHRegxAdjustmentIsStored) {
  SymbolsFixture f;
  Bytes loc;
  loc.U32(0x100).U32(0x108).U16(2).Raw({0x90, 70}).U32(0).U32(0);
  f.SetLocationSection(loc.data);
  // The lowered number is what the record keeps: 70 - 35 = 35 for SuperH, while ARM keeps 70. Code
  // that reads op1 later must not subtract again.
  EXPECT_EQ(Decode(f, 0).record.floc[0].op1, 35);
  SymbolsFixture arm(kArm);
  arm.SetLocationSection(loc.data);
  EXPECT_EQ(Decode(arm, 0).record.floc[0].op1, 70);
}

TEST_F(LocationListTest, OperationPastItsExpressionEndsIt) {
  SymbolsFixture f;
  Bytes loc;
  // The length says 1, but const4u takes five bytes: the expression ends
  // with it and the next entry follows the operation.
  loc.U32(0x100).U32(0x120).U16(1).Raw({0x0C, 1, 2, 3, 4});
  loc.U32(0x120).U32(0x140).U16(1).U8(0x56);
  loc.U32(0).U32(0);
  f.SetLocationSection(loc.data);
  ListRun r = Decode(f, 0);
  EXPECT_EQ(r.next, loc.size());
  // The four value bytes 01 02 03 04 lie over the start of the operand area, where a register
  // operation has its two-byte code. Read as that code, the first two give 0x0201.
  EXPECT_EQ(r.record.floc[0].code, 0x0201);  // the value's bytes over the code
  EXPECT_EQ(r.record.floc[1].code, 0x56);
  EXPECT_EQ(r.record.floc[1].start, 0x120u);
}

// Whatever is cut off, the walk ends at the section's end and returns its size. Operations that
// were complete before the cut stay stored, and a broken one adds nothing.
TEST_F(LocationListTest, ListRunningPastTheSectionEndsThere) {
  struct Case {
    const char* what;
    Bytes loc;
    // How many locations must be filled; checked through their start, which is non-zero in each of
    // these lists.
    int stored;
  };
  std::vector<Case> cases;
  {
    Case c{"no terminator", {}, 1};
    c.loc.U32(0x100).U32(0x104).U16(1).U8(0x55);
    cases.push_back(c);
  }
  {
    Case c{"half a range", {}, 1};
    // The second entry has its start and two of the four bytes of its end, so it is dropped and
    // the first entry remains.
    c.loc.U32(0x100).U32(0x104).U16(1).U8(0x55).U32(0x104).U16(0);
    cases.push_back(c);
  }
  {
    Case c{"length cut", {}, 0};
    c.loc.U32(0x100).U32(0x104).U8(1);
    cases.push_back(c);
  }
  {
    Case c{"operand cut", {}, 1};
    // The length promises seven bytes. The register is complete and is kept, but the address has
    // two of its four bytes and is not stored.
    c.loc.U32(0x100).U32(0x104).U16(7).Raw({0x55, 0x03, 0x01, 0x02});
    cases.push_back(c);
  }
  {
    Case c{"expression longer than the section", {}, 2};
    // The length is far too large, yet both operations inside the section are decoded before the
    // end is reached.
    c.loc.U32(0x100).U32(0x104).U16(0xFFFF).Raw({0x54, 0x55});
    cases.push_back(c);
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    SymbolsFixture f;
    f.SetLocationSection(c.loc.data);
    ListRun r = Decode(f, 0);
    EXPECT_EQ(r.next, c.loc.size());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.record.floc[i].start != 0, i < c.stored) << i;
  }
}

// Without the section the given offset comes back unchanged and a message naming ".debug_loc" is
// written. An offset equal to the section size is handled just as quietly as an empty list, with
// no second message.
TEST_F(LocationListTest, MissingSectionOrOffsetPastItsEndReadsNothing) {
  SymbolsFixture f;
  ListRun r = Decode(f, 0x10);  // no ".debug_loc"
  EXPECT_EQ(r.next, 0x10u);
  EXPECT_EQ(r.record.floc[0].start, 0u);
  const std::string once = f.console;
  EXPECT_NE(once.find(".debug_loc"), std::string::npos);
  EXPECT_EQ(once.back(), '\n');

  Bytes loc;
  loc.U32(0x100).U32(0x108).U16(1).U8(0x55).U32(0).U32(0);
  f.SetLocationSection(loc.data);
  r = Decode(f, loc.size());  // just past the end
  EXPECT_EQ(r.next, loc.size());
  EXPECT_EQ(r.record.floc[0].start, 0u);
  EXPECT_EQ(f.console, once);  // one message for the run
  // The earlier misses leave no lasting state: once a section is there, a valid offset is decoded
  // normally.
  EXPECT_EQ(Decode(f, 0).record.floc[0].code, 0x55);
}

TEST_F(LocationListTest, NoLocalsEmptiesTheNameAndReadsNothing) {
  SymbolsFixture f;
  f.options.NoLocals = true;
  Bytes loc;
  loc.U32(0x100).U32(0x120).U16(1).U8(0x55).U32(0).U32(0);
  f.SetLocationSection(loc.data);
  SymbolRecord record;
  record.Clear();
  std::strcpy(record.name, "local");
  // The option is checked before the section is read, so a valid list stores and traces nothing.
  // The emptied name marks the record as unused, since a slot counts as filled by its name.
  EXPECT_EQ(DecodeLocationList(f.run, nullptr, 0, record, 0, 0), 0u);
  EXPECT_STREQ(record.name, "");
  EXPECT_EQ(record.floc[0].code, 0);
  EXPECT_EQ(f.console, "");
}

// ".debug_loclists" (DWARF 5): DW_LLE entries as the DWARF 5 standard
// encodes them, filling the same locations as ".debug_loc" does.
class LocationListsTest : public LocationListTest {
 protected:
  // Lets the fixture place the bytes as ".debug_loc" and then hands that range to the lists, so
  // SetLocationSection has to come first. The old section is marked absent and the unit set to
  // version 5, so that the decoder takes the DWARF 5 form.
  static void SetListsSection(SymbolsFixture& f, const Bytes& lists) {
    f.SetLocationSection(lists.data);
    f.run.locations.lists = f.run.locations.range;
    f.run.locations.listsPresent = true;
    f.run.locations.present = false;
    f.run.units.current->version = 5;
  }
};

TEST_F(LocationListsTest, EntriesGiveAbsoluteRangesAndOnlyRangesAreStored) {
  SymbolsFixture f;
  Traced(f);
  Bytes lists;
  lists.U8(6).U32(0x1000);                                // 0x00 DW_LLE_base_address
  lists.U8(4).U8(0x10).U8(0x20).U8(1).U8(0x55);           // 0x05 DW_LLE_offset_pair: base + 0x10, base + 0x20
  lists.U8(8).U32(0x2000).U8(0x08).U8(2).Raw({0x91, 0x7C});  // 0x0A DW_LLE_start_length
  lists.U8(5).U8(1).U8(0x50);                             // 0x13 DW_LLE_default_location: no range
  lists.U8(0);                                            // 0x16 DW_LLE_end_of_list
  SetListsSection(f, lists);
  // The offset pair is counted from 0x1000, giving 0x1010 to 0x1020, and the 0x500 passed in has
  // no effect. The start_length entry brings its own address and ends at 0x2000 + 8. The default
  // location is traced but takes no position, so the third location stays empty.
  ListRun r = Decode(f, 0, 0x500);  // the base the unit gives is replaced by the first entry
  EXPECT_EQ(r.next, lists.size());
  EXPECT_EQ(f.console,
            "/[0x0000] DW_LLE_base_address[0x00001000]\n"
            "/[0x0005] beginning[0x00001010] ending[0x00001020] DW_OP_regn(0x55)        R5\n"
            "/[0x000A] beginning[0x00002000] ending[0x00002008] DW_OP_fbreg(-4)       @(.-4+FB)\n"
            "/[0x0013] DW_LLE_default_location DW_OP_regn(0x50)        R0\n"
            "/[0x0016] DW_LLE_end_of_list\n");
  struct Want {
    uint32_t start, end;
    int code, op1;
  } want[] = {{0x1010, 0x1020, 0x55, 0}, {0x2000, 0x2008, 0x91, -4}, {0, 0, 0, 0}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.record.floc[i].start, want[i].start);
    EXPECT_EQ(r.record.floc[i].end, want[i].end);
    EXPECT_EQ(r.record.floc[i].code, want[i].code);
    EXPECT_EQ(r.record.floc[i].op1, want[i].op1);
  }
}

// Damage is handled differently from ".debug_loc": an expression is bounded by its length, and the
// next entry is looked for right behind that length, whatever the operations inside it did.
TEST_F(LocationListsTest, DamagedEntries) {
  {
    SCOPED_TRACE("an operation past its expression ends that expression only");
    SymbolsFixture f;
    Bytes lists;
    lists.U8(4).U8(0x00).U8(0x10).U8(1).U8(0x0C);  // const4u, its operand beyond the length of 1
    lists.U8(4).U8(0x10).U8(0x20).U8(1).U8(0x56);  // read after that length all the same
    lists.U8(0);
    SetListsSection(f, lists);
    ListRun r = Decode(f, 0);
    EXPECT_EQ(r.next, lists.size());
    // The broken operation takes no position, so the second entry is the first one stored.
    EXPECT_EQ(r.record.floc[0].start, 0x10u);
    EXPECT_EQ(r.record.floc[0].end, 0x20u);
    EXPECT_EQ(r.record.floc[0].code, 0x56);
  }
  {
    SCOPED_TRACE("an unknown kind ends the list at the section's end");
    SymbolsFixture f;
    Traced(f);
    Bytes lists;
    // The first entry is five bytes long, which puts the unknown kind at offset 5. How many
    // operands such a kind has cannot be told, so no later entry could be found reliably and the
    // walk gives up on the rest.
    lists.U8(4).U8(0x00).U8(0x10).U8(1).U8(0x55).U8(0x09).U8(0);
    SetListsSection(f, lists);
    ListRun r = Decode(f, 0);
    EXPECT_EQ(r.next, lists.size());
    EXPECT_EQ(r.record.floc[0].code, 0x55);
    EXPECT_NE(f.console.find("/[0x0005] DW_LLE_unknown(0x09)\n"), std::string::npos) << f.console;
  }
  {
    SCOPED_TRACE("an expression longer than the section");
    SymbolsFixture f;
    Bytes lists;
    // Nine bytes are promised and one is left. The entry is rejected as a whole and even its
    // complete register operation is not stored, while ".debug_loc" keeps such operations.
    lists.U8(4).U8(0x00).U8(0x10).U8(9).U8(0x55);
    SetListsSection(f, lists);
    ListRun r = Decode(f, 0);
    EXPECT_EQ(r.next, lists.size());
    EXPECT_EQ(r.record.floc[0].start, 0u);
  }
}

// The conversion step over a whole ".debug_loc" of an ELF image.
TEST(GetDebugLocAll, TracesEveryListOfTheSection) {
  Bytes loc;
  // This list takes 8 + 2 + 1 + 8 = 19 bytes, so the second one starts at 0x13. Its base entry
  // takes another 8, and the range follows at 0x1B.
  loc.U32(0x100).U32(0x120).U16(1).U8(0x55).U32(0).U32(0);
  loc.U32(0xFFFFFFFF).U32(0x4000).U32(0x10).U32(0x20).U16(2).Raw({0x91, 0x7C}).U32(0).U32(0);
  testing::ElfBuilder builder(false, 42);
  builder.AddSection(".text", {0, 0, 0, 0});
  uint16_t index = builder.AddSection(".debug_loc", loc.data);
  std::vector<uint8_t> image = builder.Build();

  SymbolsFixture f;
  f.options.Trace = true;
  f.SetImage(image);
  // GetSection has to run first, as it fills the directory with the section index checked below.
  // Its own console output is cleared so that the comparison sees the list trace alone.
  GetSection(f.run.elf, f.messages, nullptr);
  ASSERT_EQ(f.run.elf.directory.LocIndex, index);
  f.console.clear();
  GetDebugLocAll(f.run, nullptr);
  EXPECT_TRUE(f.run.locations.present);
  EXPECT_EQ(f.run.locations.range.begin, builder.SectionOffset(index));
  // The lists are found by walking from one terminator to the next, each under its own header.
  // Ranges appear as they stand in the section, with no unit base added.
  EXPECT_EQ(f.console,
            "/.debug_loc Section[0]\n"
            "/[0x0000] beginning[0x00000100] ending[0x00000120] DW_OP_regn(0x55)        R5\n"
            "/.debug_loc Section[1]\n"
            "/[0x0013] beginning[0xFFFFFFFF] ending[0x00004000]\n"
            "/[0x001B] beginning[0x00000010] ending[0x00000020] DW_OP_fbreg(-4)       @(.-4+FB)\n");

  // Without the trace the section is only located.
  SymbolsFixture quiet;
  quiet.SetImage(image);
  GetSection(quiet.run.elf, quiet.messages, nullptr);
  quiet.console.clear();
  // Locating the section must not depend on the trace, because variables decoded later need its
  // range.
  GetDebugLocAll(quiet.run, nullptr);
  EXPECT_TRUE(quiet.run.locations.present);
  EXPECT_EQ(quiet.console, "");
}

// A missing section is no error at this step: nothing is printed, even with the trace on. The
// message about it comes when a variable asks for a list.
TEST(GetDebugLocAll, NoSectionLeavesTheListsAbsent) {
  testing::ElfBuilder builder(false, 42);
  builder.AddSection(".text", {0, 0, 0, 0});
  SymbolsFixture f;
  f.options.Trace = true;
  f.SetImage(builder.Build());
  GetSection(f.run.elf, f.messages, nullptr);
  f.console.clear();
  GetDebugLocAll(f.run, nullptr);
  EXPECT_FALSE(f.run.locations.present);
  EXPECT_EQ(f.console, "");
}

}  // namespace
}  // namespace vetrasc

namespace vetrasc {
namespace {

// The real ARM sample: its ".debug_loc" as llvm-dwarfdump --debug-loc lists
// it (36 lists; offsets, ranges and operations below are taken from there).
TEST(GetDebugLocAll, ArmSampleAgreesWithLlvmDwarfdump) {
  std::vector<uint8_t> image = testing::ReadBytes(testing::ArmSamplePath());
  // Stops with a clear failure if the sample could not be read, before an empty image reaches the
  // decoder.
  ASSERT_FALSE(image.empty());
  SymbolsFixture f;
  f.SetImage(image);
  // This input kind has two-byte expression lengths, as in the table of
  // ExpressionLengthSizeByInputKindAndProcessor; one-byte lengths would misread the sample from
  // its first list on.
  f.run.InputKind = kInputElf;
  GetSection(f.run.elf, f.messages, nullptr);
  f.options.Trace = true;
  f.console.clear();
  GetDebugLocAll(f.run, nullptr);
  size_t lists = 0;
  // Counts the headers in the trace; the step by one moves the search past the header just found.
  for (size_t at = 0; (at = f.console.find("/.debug_loc Section[", at)) != std::string::npos; ++at) ++lists;
  EXPECT_EQ(lists, 36u);
  // The first three lists and the last one, as connected text, so that the offsets between entries
  // and lists are checked too. The three entries of list 0 take 12 bytes each and the terminator
  // 8, which puts list 1 at 44, or 0x2C.
  const char* const expected[] = {
      "/.debug_loc Section[0]\n"
      "/[0x0000] beginning[0x00000000] ending[0x00000002] DW_OP_bregn(0x7D)[0]   @(.0+R13)\n"
      "/[0x000C] beginning[0x00000002] ending[0x0000001A] DW_OP_bregn(0x7D)[4]   @(.4+R13)\n"
      "/[0x0018] beginning[0x0000001A] ending[0x0000001C] DW_OP_bregn(0x7D)[0]   @(.0+R13)\n"
      "/.debug_loc Section[1]\n"
      "/[0x002C] beginning[0x00000008] ending[0x0000001C] DW_OP_fbreg(-4)       @(.-4+FB)\n"
      "/.debug_loc Section[2]\n"
      "/[0x0040] beginning[0x0000000A] ending[0x0000001C] DW_OP_regn(0x50)        R0\n",
      "/.debug_loc Section[35]\n"
      "/[0x0435] beginning[0x00000000] ending[0x00000008] DW_OP_regn(0x52)        R2\n"
      "/[------] beginning[----------] ending[----------] DW_OP_piece(0x93)[4]   \n"
      "/[------] beginning[----------] ending[----------] DW_OP_regn(0x53)        R3\n"
      "/[------] beginning[----------] ending[----------] DW_OP_piece(0x93)[4]   \n"
      "/[0x0445] beginning[0x00000008] ending[0x0000001E] DW_OP_regn(0x54)        R4\n",
  };
  for (const char* lines : expected) EXPECT_NE(f.console.find(lines), std::string::npos) << lines;

  // The last list as a variable's location: two pairs of registers.
  SymbolRecord record;
  // The walk over all lists used no base; here 0x1586 is passed as a unit would give it, and the
  // ranges must come out moved by it.
  record.Clear();
  DecodeLocationList(f.run, nullptr, 0x1586, record, 0x435, 0);
  // Each pair is a register and a piece of four bytes, so each entry takes four positions. The
  // closing 0 shows that nothing follows the eighth.
  const int32_t codes[] = {0x52, 0x93, 0x53, 0x93, 0x54, 0x93, 0x55, 0x93, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(record.floc[i].code, codes[i]) << i;
  // Position 4 is the first operation of the second entry, whose range 8 to 0x1E becomes 0x158E to
  // 0x15A4.
  EXPECT_EQ(record.floc[4].start, 0x1586u + 8);
  EXPECT_EQ(record.floc[4].end, 0x1586u + 0x1E);
}

}  // namespace
}  // namespace vetrasc
