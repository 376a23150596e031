#include "dwarf/scopes.h"

#include <utility>

#include "base/text.h"
#include "dwarf/attributes.h"
#include "dwarf/forms.h"
#include "dwarf/producer.h"
#include "dwarf/units.h"
#include "dwarf/walk_run.h"
#include "symbols/symbol_table.h"

namespace vetrasc {

namespace {

bool IsUnitTag(uint32_t tag) { return tag == DW_TAG_compile_unit || tag == DW_TAG_partial_unit || tag == DW_TAG_type_unit; }
bool IsClassTag(uint32_t tag) {
  return tag == DW_TAG_structure_type || tag == DW_TAG_class_type || tag == DW_TAG_union_type;
}
// The entries whose names qualify the names declared inside them.
bool IsScopeTag(uint32_t tag) { return tag == DW_TAG_namespace || IsClassTag(tag); }

bool IsCxxLanguage(uint32_t language) {
  switch (language) {
    case 0x04:  // DW_LANG_C_plus_plus
    case 0x19:  // DW_LANG_C_plus_plus_03
    case 0x1A:  // DW_LANG_C_plus_plus_11
    case 0x21:  // DW_LANG_C_plus_plus_14
    case 0x2A:  // DW_LANG_C_plus_plus_17
    case 0x2B:  // DW_LANG_C_plus_plus_20
      return true;
    default:
      return false;
  }
}

bool IsFlagSet(uint32_t form, const AttributeValue& value) {
  return form == DW_FORM_flag_present || ((form == DW_FORM_flag || IsConstantForm(form)) && value.Value() != 0);
}

// The image offset a reference of `form` with `value` names, for a unit at
// `unit_start` of the section at `section_start`; 0 for other forms and
// for references into type units.
size_t ReferenceTarget(uint32_t form, uint32_t value, size_t unit_start, size_t section_start) {
  if (IsUnitReferenceForm(form)) return unit_start + value;
  if (form == DW_FORM_ref_addr && !IsForeignReference(value)) return section_start + value;
  return 0;
}

// A class, structure or union with a size that is not a declaration, met
// by the scan outside any function.
struct Definition {
  size_t entry;
  uint32_t tag;
  std::string name;  // its own name (C units) or empty (C++ units: from the nodes)
};

// One open entry of the scan: its image offset, and whether it and every
// entry around it is a scope (so that a class inside it is not local to a
// function).
struct OpenEntry {
  size_t entry;
  bool atScope;
};

class Scanner {
 public:
  explicit Scanner(WalkRun& run) : run_(run), index_(run.units.scopes) {}

  // Reads the unit `unit` (saved state put back by the caller).
  void ScanUnit(const TypeUnit& unit, uint32_t number) {
    UnitState& units = run_.units;
    WalkerState& walker = units.walker;
    walker.sectionStart = unit.sectionStart;
    walker.sectionEnd = unit.sectionEnd;
    walker.unitStart = unit.unitStart;
    walker.unitEnd = unit.unitEnd;
    run_.elf.directory.DwarfVersion = unit.version;
    units.bases.version = unit.version;
    run_.abbrevs = AbbrevTable();
    if (!LoadAbbrevTable(run_, nullptr, unit.abbrevOffset)) return;
    ReadUnitBases(run_, unit.firstEntry, unit.unitEnd);
    const bool type_unit = unit.typeEntry != unit.firstEntry;
    if (!type_unit &&
        DetectUnitSemantics(run_, nullptr, unit.firstEntry, unit.unitEnd) != ReferenceSemantics::Standard)
      return;
    units.semantics = ReferenceSemantics::Standard;

    std::vector<OpenEntry> open;
    std::vector<Definition> found;
    bool cxx = false;
    AttributeValue value;
    size_t pos = unit.firstEntry;
    while (pos < unit.unitEnd) {
      DataCursor data = run_.elf.Cursor(pos, unit.unitEnd);
      const EntryHeader header = ReadEntryHeader(run_, data);
      if (data.Failed()) break;
      if (header.isNull) {
        // A code without declaration is read as a null entry, as the walk does.
        if (!open.empty()) open.pop_back();
        pos = data.Position();
        continue;
      }
      const uint32_t tag = header.tag & 0xFF;
      const bool unit_entry = IsUnitTag(header.tag);
      data = run_.elf.Cursor(header.attrPos, unit.unitEnd);
      SpecReader spec(run_, header.specPos);
      std::string name;
      bool named = false, declaration = false, sized = false;
      size_t link = 0;
      uint32_t attribute, form;
      while (spec.Next(attribute, form)) {
        value.Clear();
        form = DecodeForm(run_.units.form, spec.Current(), value, data, attribute == DW_AT_name);
        if (data.Failed()) break;
        if (attribute == DW_AT_name && IsStringForm(form)) {
          name = value.text;
          named = true;
        } else if ((attribute == DW_AT_specification || attribute == DW_AT_abstract_origin) && link == 0) {
          link = ReferenceTarget(form, value.Value(), unit.unitStart, unit.sectionStart);
        } else if (attribute == DW_AT_signature && form == DW_FORM_ref_addr && IsForeignReference(value.Value())) {
          // A stand-in for a type unit's type: named and scoped by it.
          const uint32_t number = value.Value() & ~kForeignReference;
          if (number < run_.units.typeUnits.units.size()) link = run_.units.typeUnits.units[number].typeEntry;
        } else if (attribute == DW_AT_declaration) {
          declaration = IsFlagSet(form, value);
        } else if (attribute == DW_AT_byte_size) {
          sized = true;
        } else if (attribute == DW_AT_language && unit_entry && IsConstantForm(form)) {
          cxx = IsCxxLanguage(value.Value());
        }
      }
      if (data.Failed()) break;
      const OpenEntry parent = open.empty() ? OpenEntry{0, false} : open.back();
      // Only what the names need: scopes, and in C++ units the entries a
      // scope or a link qualifies.
      const bool scope = IsScopeTag(tag) && !unit_entry;
      if (cxx && !unit_entry &&
          (scope || ((tag == DW_TAG_subprogram || tag == DW_TAG_variable || tag == DW_TAG_member) &&
                     (link != 0 || (parent.atScope && parent.entry != 0 && IsScopeEntry(parent.entry)))))) {
        ScopeNode node;
        node.parent = parent.entry;
        node.link = link;
        node.tag = tag;
        if (named && scope) {
          node.name = static_cast<int32_t>(index_.names.size());
          index_.names.push_back(name);
        }
        index_.nodes[pos] = node;
      } else if (!cxx && IsClassTag(tag) && declaration && named) {
        // A C structure that a unit declares: its name alone.
        ScopeNode node;
        node.tag = tag;
        node.name = static_cast<int32_t>(index_.names.size());
        index_.names.push_back(name);
        index_.nodes[pos] = node;
      }
      if (IsClassTag(tag) && sized && !declaration && parent.atScope)
        found.push_back({pos, tag, cxx ? std::string() : name});
      if (header.hasChildren) open.push_back({pos, (parent.atScope || open.empty()) && (scope || unit_entry)});
      pos = data.Position();
    }
    for (const Definition& d : found) {
      std::string qualified = d.name;
      if (cxx) qualified = Qualified(d.entry);
      if (qualified.empty()) continue;
      std::string key(1, static_cast<char>(d.tag));
      key += qualified;
      if (index_.definitions.count(key)) continue;
      index_.definitions.emplace(std::move(key), AddSite(unit, number, d.entry));
    }
  }

  std::string Qualified(size_t entry) { return QualifiedOf(index_, entry); }

  static std::string QualifiedOf(const ScopeIndex& index, size_t entry) {
    std::string result;
    for (int step = 0; step < ScopeIndex::kMaxChain; ++step) {
      const ScopeNode* node = Declaration(index, entry);
      if (node == nullptr) break;
      std::string own;
      if (node->name >= 0) own = index.names[static_cast<size_t>(node->name)];
      else if (node->tag == DW_TAG_namespace) own = "(anonymous namespace)";
      else return std::string();  // an unnamed class: no name a debugger could give
      result = result.empty() ? own : own + "::" + result;
      const size_t parent = node->parent;
      const auto it = index.nodes.find(parent);
      if (parent == 0 || it == index.nodes.end() || !IsScopeTag(it->second.tag)) break;
      entry = parent;
    }
    return result;
  }

  // The node at the end of the link chain from `entry`, or nullptr.
  static const ScopeNode* Declaration(const ScopeIndex& index, size_t entry) {
    auto it = index.nodes.find(entry);
    if (it == index.nodes.end()) return nullptr;
    const ScopeNode* node = &it->second;
    for (int step = 0; step < ScopeIndex::kMaxChain && node->link != 0; ++step) {
      auto next = index.nodes.find(node->link);
      if (next == index.nodes.end()) break;
      node = &next->second;
    }
    return node;
  }

 private:
  bool IsScopeEntry(size_t entry) const {
    auto it = index_.nodes.find(entry);
    return it != index_.nodes.end() && IsScopeTag(it->second.tag);
  }

  uint32_t AddSite(const TypeUnit& unit, uint32_t number, size_t entry) {
    TypeUnits& types = run_.units.typeUnits;
    TypeUnit site = unit;
    site.typeEntry = entry;
    // The tables of the unit: a type unit's own, else made once for the
    // unit's first site.
    auto known = tablesOf_.find(unit.unitStart);
    if (known != tablesOf_.end()) {
      site.tables = known->second;
    } else {
      site.tables = static_cast<uint32_t>(types.units.size());
      for (const TypeUnit& t : types.units)
        if (t.unitStart == unit.unitStart && t.signature == unit.signature && t.signature != 0) site.tables = t.tables;
      tablesOf_.emplace(unit.unitStart, site.tables);
    }
    (void)number;
    types.units.push_back(site);
    return static_cast<uint32_t>(types.units.size() - 1);
  }

  WalkRun& run_;
  ScopeIndex& index_;
  std::unordered_map<size_t, uint32_t> tablesOf_;
};

void BuildScopes(WalkRun& run) {
  ScopeIndex& index = run.units.scopes;
  if (index.built) return;
  index.built = true;
  UnitState& units = run.units;
  WalkerState& walker = units.walker;
  TypeUnits& types = units.typeUnits;
  // The reading of the unit being walked, put back afterwards.
  AbbrevTable saved_abbrevs = std::move(run.abbrevs);
  const UnitBases saved_bases = units.bases;
  const FormContext saved_form = units.form;
  const ReferenceSemantics saved_semantics = units.semantics;
  const uint32_t saved_version = run.elf.directory.DwarfVersion;
  const WalkerState saved_walker = walker;
  const bool saved_trace = run.options.Trace;
  run.options.Trace = false;
  Scanner scanner(run);
  // A definition site is kept as a further entry of the type-unit list,
  // which must stay below the foreign-reference bit.
  const std::vector<TypeUnit> all = types.allUnits;
  for (uint32_t i = 0; i < all.size() && types.units.size() < kForeignReference - 1; ++i)
    scanner.ScanUnit(all[i], i);
  run.options.Trace = saved_trace;
  run.abbrevs = std::move(saved_abbrevs);
  units.bases = saved_bases;
  units.form = saved_form;
  units.semantics = saved_semantics;
  run.elf.directory.DwarfVersion = saved_version;
  walker = saved_walker;
}

}  // namespace

bool UnitIsCxx(WalkRun& run, size_t first_entry, size_t unit_end) {
  DataCursor data = run.elf.Cursor(first_entry, unit_end);
  const EntryHeader header = ReadEntryHeader(run, data);
  if (data.Failed() || header.isNull || !IsUnitTag(header.tag)) return false;
  data = run.elf.Cursor(header.attrPos, unit_end);
  SpecReader spec(run, header.specPos);
  AttributeValue value;
  uint32_t attribute, form;
  while (spec.Next(attribute, form)) {
    value.Clear();
    form = DecodeForm(run.units.form, spec.Current(), value, data, false);
    if (data.Failed()) return false;
    if (attribute == DW_AT_language && IsConstantForm(form)) return IsCxxLanguage(value.Value());
  }
  return false;
}

void QualifyTopLevelName(WalkRun& run, size_t entry, uint32_t tag) {
  if (tag != DW_TAG_subprogram && tag != DW_TAG_variable) return;
  BuildScopes(run);
  const ScopeIndex& index = run.units.scopes;
  const ScopeNode* declaration = Scanner::Declaration(index, entry);
  if (declaration == nullptr || declaration->parent == 0) return;
  auto parent = index.nodes.find(declaration->parent);
  if (parent == index.nodes.end() || !IsScopeTag(parent->second.tag)) return;
  const std::string scopes = Scanner::QualifiedOf(index, declaration->parent);
  if (scopes.empty()) return;
  SymbolRecord& slot0 = run.symbols.table.slots[0];
  const std::string plain = slot0.name;
  const std::string qualified = scopes + "::" + plain;
  CopyText(slot0.name, sizeof slot0.name, qualified.c_str());
  if (tag == DW_TAG_subprogram && plain == run.walk.FunctionName)
    CopyText(run.walk.FunctionName, sizeof run.walk.FunctionName, slot0.name);
}

int64_t FindDefinition(WalkRun& run, size_t entry, uint32_t tag) {
  BuildScopes(run);
  const ScopeIndex& index = run.units.scopes;
  const std::string qualified = Scanner::QualifiedOf(index, entry);
  if (qualified.empty()) return -1;
  std::string key(1, static_cast<char>(tag));
  key += qualified;
  auto it = index.definitions.find(key);
  return it == index.definitions.end() ? -1 : static_cast<int64_t>(it->second);
}

std::string QualifiedName(WalkRun& run, size_t entry) {
  BuildScopes(run);
  return Scanner::QualifiedOf(run.units.scopes, entry);
}

}  // namespace vetrasc
