// Register names per processor: each row's first and last number, the
// numbers just outside the rows, and the operations that have no text.
#include <gtest/gtest.h>

#include <string>

#include "elf/elf_image.h"
#include "symbols/registers.h"

namespace vetrasc {
namespace {

// Checks the text RegisterText gives for a processor, an operation code and two operands. Rows of
// RegisterCase all run through one parameterized test, and a row without text must return false
// and leave the output string alone. Regx builds the rows for code 0x90, which name a register by
// number; the last group of rows covers the other codes. A closing test calls three of the
// renderers directly, without going through RegisterText.
constexpr uint32_t kArm = kProcessorArm, kRx = kProcessorRx, kSh = kProcessorSuperH, kH8 = kProcessorH8300,
                   kH8H = kProcessorH8300H, kH8S = kProcessorH8S;
constexpr const char* kNone = nullptr;  // no text: the buffer keeps its old content

struct RegisterCase {
  uint32_t processor;
  // The meaning of the operands depends on the code. With 0x90 and 0x92, op1 is a register number;
  // with 0x70 to 0x8F and 0x91 it is the offset. Only 0x92 uses op2, as an offset on Arm and
  // SuperH but as a second register number on Rx. All three are signed, so rows can hold negative
  // offsets and a code of -1.
  int32_t code, op1, op2;
  const char* text;
};

// GoogleTest finds this function by its name and argument type and uses it to show a failing row;
// without it the row would be printed as raw bytes. The stream stays in hex until told otherwise,
// so it is set back to decimal before the operands.
void PrintTo(const RegisterCase& c, std::ostream* os) {
  *os << "processor " << c.processor << " code 0x" << std::hex << c.code << std::dec << " op1 " << c.op1
      << " op2 " << c.op2;
}

// Holds no state; it only ties the row type to the test, so that each group of rows below can be
// attached to it.
class RegisterTextTest : public ::testing::TestWithParam<RegisterCase> {};

TEST_P(RegisterTextTest, RendersTheLocation) {
  const RegisterCase& c = GetParam();
  // A known starting text shows whether a call that returns false has touched the buffer.
  std::string out = "unchanged";
  // A one-byte code from 0x50 or 0x70 upward carries its register in itself, so 0x7E is based on
  // register 14. A two-byte code is a pair: 0x5554 splits into 0x55 and 0x54 and gives R5<R4. The
  // low half is not range checked, so 0x5000 gives 0x00 - 0x50 = -80 and the text R0<R-80.
  bool produced = RegisterText(c.processor, out, c.code, c.op1, c.op2);
  // This compares the pointer with null, not the characters; the comparison with the expected text
  // further down is by content.
  if (c.text == kNone) {
    EXPECT_FALSE(produced);
    EXPECT_EQ(out, "unchanged");
  } else {
    EXPECT_TRUE(produced);
    EXPECT_EQ(out, c.text);
  }
}

// DW_OP_regx (0x90) with the register number in op1.
RegisterCase Regx(uint32_t processor, int32_t n, const char* text) { return {processor, 0x90, n, 0, text}; }

INSTANTIATE_TEST_SUITE_P(Arm, RegisterTextTest,
                         ::testing::Values(Regx(kArm, 0, "R0"), Regx(kArm, 15, "R15"), Regx(kArm, 16, "R???16"),
                                           Regx(kArm, 63, "R???63"), Regx(kArm, 64, "S0"), Regx(kArm, 95, "S31"),
                                           Regx(kArm, 96, "F0"), Regx(kArm, 103, "F7"), Regx(kArm, 104, "wCGR0"),
                                           Regx(kArm, 111, "wCGR7"), Regx(kArm, 112, "wR0"), Regx(kArm, 113, "wR1"),
                                           Regx(kArm, 127, "wR15"), Regx(kArm, 128, "SPSR"),
                                           Regx(kArm, 129, "SPSR_FIQ"), Regx(kArm, 130, "SPSR_IRQ"),
                                           Regx(kArm, 131, "SPSR_ABT"), Regx(kArm, 132, "SPSR_UND"),
                                           Regx(kArm, 133, "SPSR_SVC"), Regx(kArm, 134, "R???134"),
                                           Regx(kArm, 143, "R???143"), Regx(kArm, 144, "R8_USR"),
                                           Regx(kArm, 150, "R14_USR"), Regx(kArm, 151, "R8_FIQ"),
                                           Regx(kArm, 157, "R14_FIQ"), Regx(kArm, 158, "R13_IRQ"),
                                           Regx(kArm, 159, "R14_IRQ"), Regx(kArm, 160, "R13_ABT"),
                                           Regx(kArm, 161, "R14_ABT"), Regx(kArm, 162, "R13_UND"),
                                           Regx(kArm, 163, "R14_UND"), Regx(kArm, 164, "R13_SVC"),
                                           Regx(kArm, 165, "R14_SVC"), Regx(kArm, 166, "R???166"),
                                           Regx(kArm, 192, "wC0"), Regx(kArm, 199, "wC7"),
                                           Regx(kArm, 200, "R???200"), Regx(kArm, 256, "D0"), Regx(kArm, 287, "D31"),
                                           Regx(kArm, 288, "R???288"), Regx(kArm, 300, "R???300"),
                                           // an unsigned register number beyond 2^31 is still written with %d
                                           Regx(kArm, -1, "R??" "?-1")));

// Numbers 0 to 15 name a quarter of a register: 7 / 4 is 1 and the remainder 3, which gives the
// last quarter of the second register, R2HH. From 16 on they name halves, so 22 gives (22 - 16) /
// 2 = 3, the low half of the fourth register, R4L. Numbers outside both rows give no text.
INSTANTIATE_TEST_SUITE_P(Rx, RegisterTextTest,
                         ::testing::Values(Regx(kRx, 0, "R1LL"), Regx(kRx, 1, "R1LH"), Regx(kRx, 2, "R1HL"),
                                           Regx(kRx, 3, "R1HH"), Regx(kRx, 7, "R2HH"), Regx(kRx, 8, "R3LL"),
                                           Regx(kRx, 15, "R4HH"), Regx(kRx, 16, "R1L"), Regx(kRx, 17, "R1H"),
                                           Regx(kRx, 22, "R4L"), Regx(kRx, 23, "R4H"), Regx(kRx, 24, kNone),
                                           Regx(kRx, -1, kNone)));

INSTANTIATE_TEST_SUITE_P(
    SuperH, RegisterTextTest,
    ::testing::Values(Regx(kSh, 0, "R32"), Regx(kSh, 5, "R37"), Regx(kSh, 31, "R63"), Regx(kSh, 32, "FR0"),
                      Regx(kSh, 33, "FR1"), Regx(kSh, 95, "FR63"), Regx(kSh, 96, "PR"), Regx(kSh, 97, "SPC"),
                      Regx(kSh, 98, "DR0"), Regx(kSh, 129, "DR31"), Regx(kSh, 130, "FP0"), Regx(kSh, 161, "FP31"),
                      Regx(kSh, 162, "FV0"), Regx(kSh, 177, "FV15"), Regx(kSh, 178, "XF0"), Regx(kSh, 193, "XF15"),
                      Regx(kSh, 194, "XD0"), Regx(kSh, 195, "XD2"), Regx(kSh, 196, "XD4"), Regx(kSh, 197, "XD6"),
                      Regx(kSh, 198, "XD8"), Regx(kSh, 199, "XD10"), Regx(kSh, 200, "XD12"), Regx(kSh, 201, "XD14"),
                      Regx(kSh, 202, "MTR0"), Regx(kSh, 203, "MTR16"), Regx(kSh, 204, "MTR32"),
                      Regx(kSh, 205, "MTR48"), Regx(kSh, 206, "A0"), Regx(kSh, 207, "A1"), Regx(kSh, 208, "M0"),
                      Regx(kSh, 209, "M1"), Regx(kSh, 210, "X0"), Regx(kSh, 211, "X1"), Regx(kSh, 212, "Y0"),
                      Regx(kSh, 213, "Y1"), Regx(kSh, 214, "TR0"), Regx(kSh, 222, "TR8"), Regx(kSh, 223, "R???"),
                      Regx(kSh, 230, "R???"), Regx(kSh, -1, "R???")));

// The low halves come first, then the high halves, so 8 is R0H. H8 ends at 15, while the other
// processors here go on with R0 to R7 and E0 to E7 up to 31. Past its last row each gives no text.
INSTANTIATE_TEST_SUITE_P(H8,
                         RegisterTextTest,
                         ::testing::Values(Regx(kH8, 0, "R0L"), Regx(kH8, 7, "R7L"), Regx(kH8, 8, "R0H"),
                                           Regx(kH8, 15, "R7H"), Regx(kH8, 16, kNone), Regx(kH8H, 0, "R0L"),
                                           Regx(kH8H, 7, "R7L"), Regx(kH8H, 8, "R0H"), Regx(kH8H, 15, "R7H"),
                                           Regx(kH8H, 16, "R0"), Regx(kH8H, 23, "R7"), Regx(kH8H, 24, "E0"),
                                           Regx(kH8H, 31, "E7"), Regx(kH8H, 32, kNone), Regx(kH8S, 16, "R0"),
                                           Regx(kH8S, 32, kNone),
                                           // any other processor code is named like H8/300H and H8S
                                           Regx(0, 24, "E0"), Regx(3, 5, "R5L")));

// Plain, based, frame-base, numbered-based and pair codes on every processor.
INSTANTIATE_TEST_SUITE_P(
    Operations, RegisterTextTest,
    ::testing::Values(
        RegisterCase{kArm, 0x55, 0, 0, "R5"}, RegisterCase{kRx, 0x55, 0, 0, "R5"},
        RegisterCase{kSh, 0x55, 0, 0, "R5"}, RegisterCase{kH8, 0x55, 0, 0, "R5"},
        RegisterCase{kH8H, 0x55, 0, 0, "ER5"}, RegisterCase{kH8S, 0x55, 0, 0, "ER5"},
        RegisterCase{kSh, 0x50, 0, 0, "R0"}, RegisterCase{kSh, 0x6F, 0, 0, "R31"},
        RegisterCase{kSh, 0x7E, 8, 0, "@(.8+R14)"}, RegisterCase{kH8S, 0x7E, -4, 0, "@(.-4+ER14)"},
        RegisterCase{kArm, 0x70, 0, 0, "@(.0+R0)"}, RegisterCase{kH8, 0x8F, 2, 0, "@(.2+R31)"},
        RegisterCase{kArm, 0x91, -12, 0, "@(.-12+FB)"}, RegisterCase{kRx, 0x91, -12, 0, "@(.-12+FB)"},
        RegisterCase{kSh, 0x91, -12, 0, "@(.-12+FB)"}, RegisterCase{kH8, 0x91, -12, 0, "@(.-12+FB)"},
        RegisterCase{kH8H, 0x91, -12, 0, "@(.-12+FB)"}, RegisterCase{kH8S, 0x91, -12, 0, "@(.-12+FB)"},
        RegisterCase{kArm, 0x92, 13, 16, "@(.16+R13)"}, RegisterCase{kSh, 0x92, 13, 16, "@(.16+R13)"},
        RegisterCase{kRx, 0x92, 13, 16, "@(R16+R13)"}, RegisterCase{kH8, 0x92, 13, 16, kNone},
        RegisterCase{kH8H, 0x92, 13, 16, kNone}, RegisterCase{kH8S, 0x92, 13, 16, kNone},
        RegisterCase{kArm, 0x92, 269, 16, "@(.16+R13)"}, RegisterCase{kSh, 0x92, 13, -8, "@(.-8+R13)"},
        RegisterCase{kArm, 0x5554, 0, 0, "R5<R4"}, RegisterCase{kRx, 0x5554, 0, 0, "R5<R4"},
        RegisterCase{kSh, 0x5554, 0, 0, "R5<R4"}, RegisterCase{kH8, 0x5554, 0, 0, "R5<R4"},
        RegisterCase{kH8H, 0x5554, 0, 0, "ER5<ER4"}, RegisterCase{kH8S, 0x5554, 0, 0, "ER5<ER4"},
        RegisterCase{kSh, 0x5000, 0, 0, "R0<R-80"}, RegisterCase{kSh, 0x504F, 0, 0, "R0<R-1"},
        // not register operations
        RegisterCase{kSh, 0x03, 0, 0, kNone}, RegisterCase{kSh, 0x4F, 0, 0, kNone},
        RegisterCase{kSh, 0x93, 4, 0, kNone}, RegisterCase{kSh, 0x4FFF, 0, 0, kNone},
        RegisterCase{kSh, -1, 0, 0, kNone}));

TEST(RegisterRenderers, DirectCallsTakeTheOperandsGiven) {
  std::string out;
  // The register is the code less 0x70, here 2, and H8S writes it with the prefix ER. The offset
  // is taken as given.
  EXPECT_TRUE(BasedRegisterText(kH8S, out, 0x72, 6));
  EXPECT_EQ(out, "@(.6+ER2)");
  // Only the low eight bits of the register number count, so 0x1FF becomes 255. On Rx the second
  // operand is written as a register number even when negative, hence R-2.
  EXPECT_TRUE(NumberedBasedText(kRx, out, 0x1FF, -2));
  EXPECT_EQ(out, "@(R-2+R255)");
  // Takes no processor, since the frame base is written the same way on all of them. As with the
  // calls before, the new text replaces what the string held and is not added to it.
  EXPECT_TRUE(FrameBaseText(out, 0));
  EXPECT_EQ(out, "@(.0+FB)");
}

}  // namespace
}  // namespace vetrasc
