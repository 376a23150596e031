#include "dwarf/scopes.h"

#include <memory>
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

// What the scan reads of one entry's attributes.
struct ScannedEntry {
  std::string name;
  bool named = false;
  bool declaration = false;
  bool sized = false;
  size_t link = 0;  // image offset of the entry its name and scopes come from; 0 for none
};

class Scanner {
 public:
  explicit Scanner(WalkRun& run) : run_(run), index_(run.units.scopes) {}

  // Reads the unit `unit`, as the unit being read for the time of the scan.
  void ScanUnit(const TypeUnit& unit, uint32_t number) {
    UnitContext context = ContextOf(run_, unit);
    context.abbrevs = &abbrevs_;
    context.index = run_.units.current->index;
    ScopedUnit scope(run_, context);
    if (!LoadAbbrevTableInto(run_, nullptr, abbrevs_, unit.abbrevOffset)) return;
    ReadUnitBases(run_);
    const bool type_unit = unit.typeEntry != unit.firstEntry;
    if (!type_unit &&
        DetectUnitSemantics(run_, nullptr, unit.firstEntry, unit.unitEnd) != ReferenceSemantics::Standard)
      return;
    context.semantics = ReferenceSemantics::Standard;
    ScanEntries(unit, number);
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
  // Reads the entries of the current unit `unit` (numbered `number`): the
  // scopes and names it declares, and the definitions of its classes.
  void ScanEntries(const TypeUnit& unit, uint32_t number) {
    std::vector<OpenEntry> open;
    std::vector<Definition> found;
    bool cxx = false;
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
      data = run_.elf.Cursor(header.attrPos, unit.unitEnd);
      const ScannedEntry entry = ReadEntry(unit, header, data, cxx);
      if (data.Failed()) break;
      const OpenEntry parent = open.empty() ? OpenEntry{0, false} : open.back();
      NoteEntry(pos, header, entry, parent, cxx, found);
      const bool scope = IsScopeTag(LowByte(header.tag)) && !IsUnitTag(header.tag);
      if (header.hasChildren)
        open.push_back({pos, (parent.atScope || open.empty()) && (scope || IsUnitTag(header.tag))});
      pos = data.Position();
    }
    AddDefinitions(unit, number, found, cxx);
  }

  // Reads the attributes of the entry `header` (at the cursor) of `unit`;
  // the language of a unit entry sets `cxx`.
  ScannedEntry ReadEntry(const TypeUnit& unit, const EntryHeader& header, DataCursor& data, bool& cxx) {
    ScannedEntry entry;
    SpecReader spec(run_, header.specPos);
    uint32_t attribute, form;
    while (spec.Next(attribute, form)) {
      value_.Clear();
      form = DecodeForm(run_.units.form, spec.Current(), value_, data, attribute == DW_AT_name);
      if (data.Failed()) break;
      if (attribute == DW_AT_name && IsStringForm(form)) {
        entry.name = value_.text;
        entry.named = true;
      } else if ((attribute == DW_AT_specification || attribute == DW_AT_abstract_origin) && entry.link == 0) {
        entry.link = ReferenceTarget(form, value_.Value(), unit.unitStart, unit.sectionStart);
      } else if (attribute == DW_AT_signature && form == DW_FORM_ref_addr && IsForeignReference(value_.Value())) {
        // A stand-in for a type unit's type: named and scoped by it.
        const uint32_t number = value_.Value() & ~kForeignReference;
        if (number < run_.units.typeUnits.units.size()) entry.link = run_.units.typeUnits.units[number].typeEntry;
      } else if (attribute == DW_AT_declaration) {
        entry.declaration = IsFlagSet(form, value_);
      } else if (attribute == DW_AT_byte_size) {
        entry.sized = true;
      } else if (attribute == DW_AT_language && IsUnitTag(header.tag) && IsConstantForm(form)) {
        cxx = IsCxxLanguage(value_.Value());
      }
    }
    return entry;
  }

  // Keeps what the names need of the entry at image offset `pos`: scopes,
  // and in C++ units the entries a scope or a link qualifies; and the
  // classes it defines outside any function.
  void NoteEntry(size_t pos, const EntryHeader& header, const ScannedEntry& entry, const OpenEntry& parent, bool cxx,
                 std::vector<Definition>& found) {
    const uint32_t tag = LowByte(header.tag);
    const bool unit_entry = IsUnitTag(header.tag);
    const bool scope = IsScopeTag(tag) && !unit_entry;
    if (cxx && !unit_entry &&
        (scope || ((tag == DW_TAG_subprogram || tag == DW_TAG_variable || tag == DW_TAG_member) &&
                   (entry.link != 0 || (parent.atScope && parent.entry != 0 && IsScopeEntry(parent.entry)))))) {
      ScopeNode node;
      node.parent = parent.entry;
      node.link = entry.link;
      node.tag = tag;
      if (entry.named && scope) {
        node.name = static_cast<int32_t>(index_.names.size());
        index_.names.push_back(entry.name);
      }
      index_.nodes[pos] = node;
    } else if (!cxx && IsClassTag(tag) && entry.declaration && entry.named) {
      // A C structure that a unit declares: its name alone.
      ScopeNode node;
      node.tag = tag;
      node.name = static_cast<int32_t>(index_.names.size());
      index_.names.push_back(entry.name);
      index_.nodes[pos] = node;
    }
    if (IsClassTag(tag) && entry.sized && !entry.declaration && parent.atScope)
      found.push_back({pos, tag, cxx ? std::string() : entry.name});
  }

  // The first definition of each class by tag and qualified name.
  void AddDefinitions(const TypeUnit& unit, uint32_t number, const std::vector<Definition>& found, bool cxx) {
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
  AbbrevTable abbrevs_;  // of the unit being scanned
  AttributeValue value_;
};

void BuildScopes(WalkRun& run) {
  ScopeIndex& index = run.units.scopes;
  if (index.built) return;
  index.built = true;
  TypeUnits& types = run.units.typeUnits;
  // Quietly: the trace shows the walk.
  QuietTrace quiet(run.messages);
  // Off the stack: the scan may begin deep in a walk.
  const auto scanner = std::make_unique<Scanner>(run);
  // A definition site is kept as a further entry of the type-unit list,
  // which must stay below the foreign-reference bit.
  const std::vector<TypeUnit> all = types.allUnits;
  for (uint32_t i = 0; i < all.size() && types.units.size() < kForeignReference - 1; ++i)
    scanner->ScanUnit(all[i], i);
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
