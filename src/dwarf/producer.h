// How the references and attribute forms of a compile unit are read,
// decided from the producer named in its compile-unit entry.
//
// The tool chain this converter was made for writes type references that
// the walk reads by its own rules (a DW_FORM_ref4 at the top level is a
// section offset, deeper a unit offset). GCC and clang write them as the
// DWARF standard defines them: every DW_FORM_ref1, ref2, ref4, ref8 and
// ref_udata is an offset from the unit header, and DW_FORM_ref_addr an
// offset into ".debug_info". Their units are read that way, and with the
// DWARF 4 forms those producers use for the attributes the rules read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dwarf/forms.h"

namespace vetrasc {

struct WalkRun;
struct AttributeValue;
class OutputFile;

enum class ReferenceSemantics : uint8_t {
  ProducerRules,  // the walk's own reading (every unit not named below)
  Standard,       // GCC ("GNU " ...) and clang units
};

// The reading for a unit whose DW_AT_producer is `producer` (nullptr when
// the unit has none).
ReferenceSemantics SemanticsForProducer(const char* producer);
// Name of the reading, as the trace shows it.
const char* SemanticsName(ReferenceSemantics semantics);

// Reads DW_AT_producer from the compile-unit entry at `first_entry` (an
// image offset, read up to `unit_end`) and returns the unit's reading; with
// the trace on, writes one line naming it.
ReferenceSemantics DetectUnitSemantics(WalkRun& run, OutputFile* sym_file, size_t first_entry, size_t unit_end);

// True for the unit-relative reference forms (ref1, ref2, ref4, ref8,
// ref_udata).
inline bool IsUnitReferenceForm(uint32_t form) {
  return form == DW_FORM_ref1 || form == DW_FORM_ref2 || form == DW_FORM_ref4 || form == DW_FORM_ref8 ||
         form == DW_FORM_ref_udata;
}
// True for the constant forms data1, data2, data4, data8, udata and sdata.
inline bool IsConstantForm(uint32_t form) {
  return form == DW_FORM_data1 || form == DW_FORM_data2 || form == DW_FORM_data4 || form == DW_FORM_data8 ||
         form == DW_FORM_udata || form == DW_FORM_sdata;
}
// True when the unit being read is read with standard semantics.
bool StandardUnit(const WalkRun& run);

// Replaces the first four value bytes by `value` (little-endian, as the
// decoder keeps them).
void SetValue(AttributeValue& value, uint32_t number);

}  // namespace vetrasc
