/*
 * Picks how a unit's references are read from the producer text in its unit entry, and packs
 * numbers into decoded values. DetectUnitSemantics decodes the entry's attributes in order until
 * that text turns up, and SemanticsForProducer matches it; a missing or unreadable producer leaves
 * ProducerRules. Decoding relies on the run's abbreviations and form context, so both must already
 * belong to this unit.
 */
#include "dwarf/producer.h"

#include <cstring>

#include "base/messages.h"
#include "dwarf/attributes.h"
#include "dwarf/forms.h"
#include "dwarf/walk_run.h"

namespace vetrasc {

ReferenceSemantics SemanticsForProducer(const char* producer) {
  if (producer == nullptr) return ReferenceSemantics::ProducerRules;
  // "GNU " must open the text, while "clang" may stand anywhere, so a vendor prefix before it
  // still matches.
  if (std::strncmp(producer, "GNU ", 4) == 0 || std::strstr(producer, "clang") != nullptr)
    return ReferenceSemantics::Standard;
  return ReferenceSemantics::ProducerRules;
}

const char* SemanticsName(ReferenceSemantics semantics) {
  return semantics == ReferenceSemantics::Standard ? "standard" : "producer rules";
}

ReferenceSemantics DetectUnitSemantics(WalkRun& run, OutputFile* sym_file, size_t first_entry, size_t unit_end) {
  ReferenceSemantics semantics = ReferenceSemantics::ProducerRules;
  bool named = false;
  DataCursor data = run.elf.Cursor(first_entry, unit_end);
  EntryHeader header = ReadEntryHeader(run, data);
  // The unit entry: a compile unit, a partial unit or a type unit.
  const bool unit_entry =
      header.tag == DW_TAG_compile_unit || header.tag == DW_TAG_partial_unit || header.tag == DW_TAG_type_unit;
  if (!data.Failed() && !header.isNull && unit_entry) {
    data = run.elf.Cursor(header.attrPos, unit_end);
    SpecReader spec(run, header.specPos);
    AttributeValue value;
    uint32_t name, form;
    while (spec.Next(name, form)) {
      value.Clear();
      const bool producer = name == DW_AT_producer;
      // Unwanted values are decoded too, since only that moves the cursor to the next one. The
      // returned form replaces the declared one: a strx producer comes back as DW_FORM_strp.
      form = DecodeForm(run.units.form, spec.Current(), value, data, producer);
      if (data.Failed()) break;  // the walk reports it
      if (producer && IsStringForm(form)) {
        semantics = SemanticsForProducer(value.text);
        named = true;
        if (run.Tracing())
          run.messages.TracePrintf(sym_file, "/references[%s] producer[%s]\n", SemanticsName(semantics),
                                   value.text);
        break;
      }
    }
  }
  if (!named && run.Tracing())
    run.messages.TracePrintf(sym_file, "/references[%s] producer[]\n", SemanticsName(semantics));
  return semantics;
}

bool StandardUnit(const WalkRun& run) { return run.units.current->Standard(); }

// 0x12345678 is stored as 78 56 34 12; bytes from index 4 on keep their contents.
void SetValue(AttributeValue& value, uint32_t number) {
  value.bytes[0] = static_cast<uint8_t>(number);
  value.bytes[1] = static_cast<uint8_t>(number >> 8);
  value.bytes[2] = static_cast<uint8_t>(number >> 16);
  value.bytes[3] = static_cast<uint8_t>(number >> 24);
}

}  // namespace vetrasc
