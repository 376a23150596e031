// Motorola S-record image of the loadable sections ("-a").
#pragma once

#include <cstdint>
#include <string>

namespace vetrasc {

struct ElfImage;
struct SectionHeader;
class Messages;
class OutputFile;

// Writes the whole .mot content: the S0 header named after `mot_name`, the
// data records of every allocated program-data section, and the end record.
void WriteSRecords(const ElfImage& elf, Messages& messages, OutputFile& mot, const std::string& mot_name);
// The address where a section's bytes are stored (its load address).
uint32_t LoadAddress(const ElfImage& elf, const SectionHeader& section);
// One record of `count` data bytes (data may be null for none).
void WriteSRecord(OutputFile& file, uint32_t count, uint32_t address, int type, const uint8_t* data);

}  // namespace vetrasc
