// Register and register-relative location texts. The processors 80 (ARM),
// 173 (RX), 42 (SuperH) and 46 (H8/300) name general registers R<n>; every
// other processor code is treated as H8/300H or H8S, whose 32-bit registers
// are ER<n>.
#include "symbols/registers.h"

#include <cstdio>

#include "elf/elf_image.h"

namespace vetrasc {

namespace {

// Chooses the prefix for the plain, based and pair forms only. The numbered forms pick their names
// in the switch of NumberedRegisterText, so a new processor has to be handled in both places.
bool UsesShortRegisterNames(uint32_t processor) {
  return processor == kProcessorArm || processor == kProcessorRx || processor == kProcessorSuperH ||
         processor == kProcessorH8300;
}

// code - base in 32-bit wrapping arithmetic (the renderers take any code).
int Difference(int32_t code, uint32_t base) {
  // A code below the base gives a negative number: code 0 with DW_OP_reg0 (0x50) gives -80.
  return static_cast<int>(static_cast<uint32_t>(code) - base);
}

// Every text here is far below the 31 characters a location text may hold.
template <typename... Args>
bool Put(std::string& out, const char* format, Args... args) {
  // Replaces whatever `out` held. Each format here uses %d, so callers convert their numbers to
  // int first.
  char text[64];
  std::snprintf(text, sizeof text, format, args...);
  out = text;
  return true;
}

// Calls without arguments choose this overload over the template, so table names are copied as
// they are and never read as a format.
bool Put(std::string& out, const char* text) {
  out = text;
  return true;
}

bool ArmRegisterText(std::string& out, uint32_t n) {
  const int v = static_cast<int>(n);
  if (n <= 15) return Put(out, "R%d", v);
  if (n >= 64 && n <= 95) return Put(out, "S%d", v - 64);
  if (n >= 96 && n <= 103) return Put(out, "F%d", v - 96);
  if (n >= 104 && n <= 111) return Put(out, "wCGR%d", v - 104);
  if (n >= 112 && n <= 127) return Put(out, "wR%d", v - 112);
  static const char* const kSavedStatus[] = {"SPSR", "SPSR_FIQ", "SPSR_IRQ", "SPSR_ABT", "SPSR_UND", "SPSR_SVC"};
  if (n >= 128 && n <= 133) return Put(out, kSavedStatus[n - 128]);
  // The banked ranges start at different registers, hence the uneven offsets: 144 gives R8_USR and
  // 151 gives R8_FIQ, but 158 gives R13_IRQ and 160 gives R13_ABT.
  if (n >= 144 && n <= 150) return Put(out, "R%d_USR", v - 136);
  if (n >= 151 && n <= 157) return Put(out, "R%d_FIQ", v - 143);
  if (n >= 158 && n <= 159) return Put(out, "R%d_IRQ", v - 145);
  if (n >= 160 && n <= 161) return Put(out, "R%d_ABT", v - 147);
  if (n >= 162 && n <= 163) return Put(out, "R%d_UND", v - 149);
  if (n >= 164 && n <= 165) return Put(out, "R%d_SVC", v - 151);
  if (n >= 192 && n <= 199) return Put(out, "wC%d", v - 192);
  if (n >= 256 && n <= 287) return Put(out, "D%d", v - 256);
  return Put(out, "R???%d", v);
}

bool RxRegisterText(std::string& out, uint32_t n) {
  static const char* const kNames[24] = {
      "R1LL", "R1LH", "R1HL", "R1HH", "R2LL", "R2LH", "R2HL", "R2HH", "R3LL", "R3LH", "R3HL", "R3HH",
      "R4LL", "R4LH", "R4HL", "R4HH", "R1L",  "R1H",  "R2L",  "R2H",  "R3L",  "R3H",  "R4L",  "R4H",
  };
  // Guards the table index; `out` keeps its old text when the number is refused.
  if (n >= 24) return false;
  return Put(out, kNames[n]);
}

bool SuperHRegisterText(std::string& out, uint32_t n) {
  const int v = static_cast<int>(n);
  // The tests run in ascending order and each gives only its upper bound, relying on the ones
  // before it. Number 0 becomes R32 and number 32 becomes FR0, so moving a test would rename
  // registers.
  if (n <= 31) return Put(out, "R%d", v + 32);
  if (n <= 95) return Put(out, "FR%d", v - 32);
  if (n == 96) return Put(out, "PR");
  if (n == 97) return Put(out, "SPC");
  if (n <= 129) return Put(out, "DR%d", v - 98);
  if (n <= 161) return Put(out, "FP%d", v - 130);
  if (n <= 177) return Put(out, "FV%d", v - 162);
  if (n <= 193) return Put(out, "XF%d", v - 178);
  static const char* const kNamed[] = {"XD0",  "XD2",  "XD4",   "XD6",   "XD8",   "XD10",
                                       "XD12", "XD14", "MTR0", "MTR16", "MTR32", "MTR48"};
  // Numbers 194 to 205 reach this line, which are exactly the twelve table entries.
  if (n <= 205) return Put(out, kNamed[n - 194]);
  if (n <= 207) return Put(out, "A%d", v - 206);
  if (n <= 209) return Put(out, "M%d", v - 208);
  if (n <= 211) return Put(out, "X%d", v - 210);
  if (n <= 213) return Put(out, "Y%d", v - 212);
  if (n <= 222) return Put(out, "TR%d", v - 214);
  return Put(out, "R???");
}

// Numbers 0 to 15 are byte halves: 3 is R3L and 11 is R3H. With `wide`, 16 to 31 add the word
// halves, so 19 is R3 and 27 is E3; without it they are refused.
bool H8RegisterText(std::string& out, uint32_t n, bool wide) {
  const int v = static_cast<int>(n);
  if (n <= 7) return Put(out, "R%dL", v);
  if (n <= 15) return Put(out, "R%dH", v - 8);
  if (!wide) return false;
  if (n <= 23) return Put(out, "R%d", v - 16);
  if (n <= 31) return Put(out, "E%d", v - 24);
  return false;
}

}  // namespace

// Pair codes are tested first because they hold two register codes and match none of the single
// operations below. False means no text exists for the code, and `out` is then unchanged. The
// based forms take their offset from op1, except DW_OP_bregx, where op1 is the register and op2
// the offset.
bool RegisterText(uint32_t processor, std::string& out, int32_t code, int32_t op1, int32_t op2) {
  if (code >= kPairCodeFirst) return PairText(processor, out, code);
  const uint32_t op = static_cast<uint32_t>(code);
  if (op >= DW_OP_reg0 && op <= DW_OP_reg31) return PlainRegisterText(processor, out, code);
  if (op >= DW_OP_breg0 && op <= DW_OP_breg31) return BasedRegisterText(processor, out, code, op1);
  if (op == DW_OP_regx) return NumberedRegisterText(processor, out, static_cast<uint32_t>(op1));
  if (op == DW_OP_bregx) return NumberedBasedText(processor, out, op1, op2);
  if (op == DW_OP_fbreg) return FrameBaseText(out, op1);
  return false;
}

bool PairText(uint32_t processor, std::string& out, int32_t code) {
  // The high register's code sits above the low byte: 0x5150 gives 1 and 0, written "R1<R0" or
  // "ER1<ER0".
  const int high = Difference(code >> 8, DW_OP_reg0);
  const int low = Difference(code & 0xFF, DW_OP_reg0);
  return Put(out, UsesShortRegisterNames(processor) ? "R%d<R%d" : "ER%d<ER%d", high, low);
}

bool PlainRegisterText(uint32_t processor, std::string& out, int32_t code) {
  return Put(out, UsesShortRegisterNames(processor) ? "R%d" : "ER%d", Difference(code, DW_OP_reg0));
}

// The sign stays behind the dot: DW_OP_breg15 with offset -8 gives "@(.-8+R15)".
bool BasedRegisterText(uint32_t processor, std::string& out, int32_t code, int32_t offset) {
  return Put(out, UsesShortRegisterNames(processor) ? "@(.%d+R%d)" : "@(.%d+ER%d)", static_cast<int>(offset),
             Difference(code, DW_OP_breg0));
}

bool NumberedRegisterText(uint32_t processor, std::string& out, uint32_t number) {
  switch (processor) {
    case kProcessorArm: return ArmRegisterText(out, number);
    case kProcessorRx: return RxRegisterText(out, number);
    case kProcessorSuperH: return SuperHRegisterText(out, number);
    case kProcessorH8300: return H8RegisterText(out, number, false);
    default: return H8RegisterText(out, number, true);
  }
}

bool NumberedBasedText(uint32_t processor, std::string& out, int32_t reg, int32_t offset) {
  // Only the low byte of the register operand is kept, so 0x10D names register 13.
  const int low_byte = static_cast<int>(static_cast<uint32_t>(reg) & 0xFF);
  if (processor == kProcessorArm || processor == kProcessorSuperH)
    return Put(out, "@(.%d+R%d)", static_cast<int>(offset), low_byte);
  if (processor == kProcessorRx) return Put(out, "@(R%d+R%d)", static_cast<int>(offset), low_byte);
  // The H8 processors have no text for this form.
  return false;
}

// Needs no processor, as no register is named: offset -4 gives "@(.-4+FB)".
bool FrameBaseText(std::string& out, int32_t offset) { return Put(out, "@(.%d+FB)", static_cast<int>(offset)); }

}  // namespace vetrasc
