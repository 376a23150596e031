// The scopes of C++ names and the definitions of classes that a unit only
// declares, over every unit of the image read by the DWARF standard.
//
// A C++ unit writes a function or variable declared inside namespaces and
// classes under its plain DW_AT_name; the scopes are the entries around its
// declaration (reached through DW_AT_specification and DW_AT_abstract_origin).
// A class whose key function lies in another unit is only declared
// (DW_AT_declaration, no size) in the units that use it; its definition,
// the entry of the same tag and qualified name that has a size, may lie in
// any unit, type units included.
//
// Both come from one scan of every unit, made the first time either is
// asked for and kept for the run: the entries that name a scope, those
// whose name a scope qualifies, and the first definition of each
// class, structure and union by tag and qualified name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace vetrasc {

struct WalkRun;

struct ScopeNode {
  size_t parent = 0;  // image offset of the enclosing entry, 0 for none
  size_t link = 0;    // image offset of its DW_AT_specification or DW_AT_abstract_origin, 0 for none
  uint32_t tag = 0;   // low eight bits
  int32_t name = -1;  // in ScopeIndex::names; -1 when it has none
};

struct ScopeIndex {
  // Scope chains are followed at most this far; real ones are a few levels.
  static constexpr int kMaxChain = 32;

  bool built = false;
  std::unordered_map<size_t, ScopeNode> nodes;  // by the entry's image offset
  std::vector<std::string> names;
  // The definition site (a number of TypeUnits::units) of each class,
  // structure and union by its tag (one character) and qualified name.
  std::unordered_map<std::string, uint32_t> definitions;
};

// DW_AT_language of the unit entry at `first_entry` names C++.
bool UnitIsCxx(WalkRun& run, size_t first_entry, size_t unit_end);

// Gives slot 0, the top-level entry at image offset `entry` of a C++ unit,
// the scopes of its declaration: "fw::drv::Uart::" before "poll". Entries
// declared outside any namespace or class keep their name.
void QualifyTopLevelName(WalkRun& run, size_t entry, uint32_t tag);

// The definition site (for FollowTypeUnit) of the class, structure or
// union that the entry at image offset `entry` only declares, or -1.
int64_t FindDefinition(WalkRun& run, size_t entry, uint32_t tag);

// The qualified name of the entry at image offset `entry` (its own name
// after the scopes of its declaration); empty when it has no name. For
// tests and the trace.
std::string QualifiedName(WalkRun& run, size_t entry);

}  // namespace vetrasc
