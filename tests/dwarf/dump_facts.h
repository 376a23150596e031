// Facts that llvm-dwarfdump gives about an image (written by
// tests/fixtures/oracle.py) and the check of a conversion's records against
// them: every variable with a DW_OP_addr location with its address,
// base-type name, size and dimensions; every function with an address; the
// whole member list of every structure variable (members of members by
// value included) with their nests, names, offsets and sizes; the ELF
// labels, which no record may take unless they bear its name. The faults
// known today are listed, per image, in tests/fixtures/known_faults.txt.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "walk_fixture.h"

namespace vetrasc {
namespace dump_facts {

using namespace testing;

// One line of the facts; `high` and `ranges` (a function's end and its
// code ranges) only where the reader takes them; `nest` a member's (1 for
// a direct member).
struct Fact {
  std::string what, owner, name, address, typen, size, dims, high, ranges, nest = "1";
};

// Reads the words of a member fact after "member" (facts written before
// members had a nest give direct members only).
inline void ReadMember(std::istringstream& words, Fact& f) {
  words >> f.owner >> f.name >> f.address >> f.size;
  if (!(words >> f.nest)) f.nest = "1";
}

// A decimal field of a record, or -1 when it is missing or not a number.
inline int Field(const Record& r, const std::string& key) {
  if (!r.Has(key)) return -1;
  const std::string text = r[key];
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  return text.empty() || *end != '\0' ? -1 : static_cast<int>(value);
}

inline std::vector<Fact> ReadFacts(const std::string& path) {
  std::vector<Fact> facts;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    Fact f;
    words >> f.what;
    if (f.what == "variable") words >> f.name >> f.address >> f.typen >> f.size >> f.dims;
    else if (f.what == "function") words >> f.name >> f.address;
    else if (f.what == "member") ReadMember(words, f);
    else if (f.what == "label") words >> f.name >> f.address;
    else if (f.what == "codelabel") words >> f.owner >> f.address >> f.high;
    else continue;
    facts.push_back(f);
  }
  return facts;
}

// A record name without the scopes a C++ unit's names carry ("push" of
// "fw::RingBuffer<int, 8>::push"): the facts name functions and variables
// as DW_AT_name does (the C++ facts check the whole name,
// tests/dwarf/cxx_test.cpp).
inline std::string PlainName(const std::string& name) {
  size_t last = std::string::npos;
  int depth = 0;
  for (size_t i = 0; i + 1 < name.size(); ++i) {
    if (name[i] == '<') ++depth;
    else if (name[i] == '>') --depth;
    else if (depth == 0 && name[i] == ':' && name[i + 1] == ':') last = i;
  }
  return last == std::string::npos ? name : name.substr(last + 2);
}

// The record named `name` (or, in a C++ unit, a qualified name ending in
// it) at `address` (a definition's before a declaration's, NON), or
// nullptr.
inline const Record* At(const Converted& c, const std::string& name, const std::string& address) {
  const Record* found = nullptr;
  for (const Record& r : c.records)
    if ((r["name"] == name || PlainName(r["name"]) == name) && r["location"] == address) {
      if (r["ident"] != "NON") return &r;
      if (found == nullptr) found = &r;
    }
  return found;
}

// The oracle's dimensions (declaration order) as the record writes them
// (innermost first, six places).
inline std::string EleField(const std::string& dims) {
  std::vector<std::string> d;
  std::istringstream in(dims);
  std::string one;
  while (std::getline(in, one, ',')) d.push_back(one);
  std::reverse(d.begin(), d.end());
  std::string text = std::to_string(d.size());
  for (size_t i = 0; i < 6; ++i) text += " " + (i < d.size() ? d[i] : std::string("0"));
  return text;
}

inline bool VariableMatches(const Record& r, const Fact& f) {
  const std::string kind = r["kind"];
  if (f.size.rfind("struct:", 0) == 0) {
    if (kind.find("STRUCT") == std::string::npos || r["struct_len"] != f.size.substr(7)) return false;
  } else if (r["typen"] != f.typen || r["one_byte"] != f.size) {
    return false;
  }
  if (f.dims == "-") return kind.find("ARRAY") == std::string::npos;
  return r["ele"] == EleField(f.dims);
}

// The direct members (nest 1) of the structure variable `r` in the MEB file.
inline std::vector<Record> MembersOf(const Converted& c, const Record& r) {
  std::vector<Record> list;
  const int top = Field(r, "mebtop"), end = Field(r, "mebend");
  if (top < 0) return list;
  for (const Record& m : c.members) {
    const int i = Field(m, "index");
    if (i >= top && i <= end && m["nest"] == "1") list.push_back(m);
  }
  return list;
}

// The member list of the structure variable `r` in the MEB file, members
// of members included, in file order; what the converter lists under a
// pointer member (the structure it points to) is passed over, as the
// facts do not list it.
inline std::vector<Record> MemberListOf(const Converted& c, const Record& r) {
  std::vector<Record> list;
  const int top = Field(r, "mebtop"), end = Field(r, "mebend");
  if (top < 0) return list;
  int pointer_nest = 0;  // nest of the pointer member being passed over, 0 for none
  for (const Record& m : c.members) {
    const int i = Field(m, "index");
    if (i < top || i > end) continue;
    const int nest = Field(m, "nest");
    if (pointer_nest > 0 && nest > pointer_nest) continue;
    pointer_nest = m["kind"].find("POINTER") != std::string::npos ? nest : 0;
    list.push_back(m);
  }
  return list;
}

inline bool MemberMatches(const Record& m, const Fact& f) {
  // An unnamed member is named "?" and its index in the member file.
  const std::string name = f.name == "?" ? "?" + m["index"] : f.name;
  if (m["name"] != name || m["location"] != f.address || m["nest"] != f.nest) return false;
  if (f.size == "bit") return m["kind"].find("BIT") != std::string::npos;
  // A pointer to a structure is expanded as one, with the pointer's size.
  const std::string kind = m["kind"];
  if (kind.find("STRUCT") != std::string::npos && kind.find("POINTER") == std::string::npos) {
    // An array of structures: the structure's length times its elements.
    if (!m.Has("struct_len")) return false;
    long long total = std::stoll(m["struct_len"]);
    if (kind.find("ARRAY") != std::string::npos) {
      std::istringstream ele(m["ele"]);
      int count = 0;
      ele >> count;
      for (int i = 0; i < count; ++i) {
        long long n = 0;
        ele >> n;
        total *= n;
      }
    }
    return std::to_string(total) == f.size;
  }
  return m["total_byte"] == f.size;
}

// The member facts of the variable fact `facts[at]`: the run of member
// facts right after it (variables of one name but several types, statics
// of two units, each have their own).
inline std::vector<const Fact*> ExpectedMembers(const std::vector<Fact>& facts, size_t at) {
  std::vector<const Fact*> expected;
  for (size_t i = at + 1; i < facts.size(); ++i) {
    if (facts[i].what == "cut") continue;
    if (facts[i].what != "member" || facts[i].owner != facts[at].name) break;
    expected.push_back(&facts[i]);
  }
  return expected;
}

inline std::string Describe(const Record& m) {
  std::string text = m["name"] + " nest " + m["nest"] + " at " + m["location"] + " kind " + m["kind"];
  if (m.Has("total_byte")) text += " total_byte " + m["total_byte"];
  if (m.Has("struct_len")) text += " struct_len " + m["struct_len"];
  return text;
}

// What differs first between the member list written and the one expected
// (empty when the list is whole and right).
inline std::string MemberListDifference(const std::vector<Record>& listed, const std::vector<const Fact*>& expected) {
  for (size_t i = 0; i < expected.size() || i < listed.size(); ++i) {
    const std::string place = "member " + std::to_string(i + 1) + " of " + std::to_string(expected.size()) + ": ";
    if (i >= listed.size())
      return place + expected[i]->name + " (nest " + expected[i]->nest + ") missing; " +
             std::to_string(listed.size()) + " listed";
    if (i >= expected.size()) return place + "extra member " + Describe(listed[i]);
    if (!MemberMatches(listed[i], *expected[i]))
      return place + "expected " + expected[i]->name + " nest " + expected[i]->nest + " at +" +
             expected[i]->address + " size " + expected[i]->size + ", written " + Describe(listed[i]);
  }
  return std::string();
}

// A failed check of an image: its key ("KIND SUBJECT", as the list of known
// faults names it) and what was found.
struct Failure {
  std::string key, text;
};

// The faults the converter is known to have today on the image `image`
// (its fixture path without extension, "real/gcc-cm3-d4-O0"): the keys of
// tests/fixtures/known_faults.txt, one a line after the image, "#" to the
// end of a line a comment. The subject "*" takes every failure of its
// check on that image (for images not measured yet).
inline std::set<std::string> KnownFaultsOf(const std::string& image) {
  std::set<std::string> keys;
  std::istringstream in(ReadFile(FixturePath("known_faults.txt")));
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string name, kind, subject;
    if (words >> name >> kind >> subject && name == image) keys.insert(kind + " " + subject);
  }
  return keys;
}

// Expects the failures of the check `kind` on `image` to be exactly its
// known faults of that kind: a new failure, or a known fault that is no
// longer seen (its line must go), fails.
inline void ExpectOnlyKnownFaults(const std::string& image, const std::string& kind,
                                  const std::vector<Failure>& failures, size_t checked) {
  const std::set<std::string> known = KnownFaultsOf(image);
  std::set<std::string> seen;
  std::string unknown;
  size_t unknown_count = 0;
  const bool any_known = known.count(kind + " *") != 0;
  for (const Failure& f : failures) {
    seen.insert(f.key);
    if (any_known || known.count(f.key)) continue;
    if (++unknown_count <= 40) unknown += "  " + image + "  " + f.key + "  (" + f.text + ")\n";
  }
  if (unknown_count > 40) unknown += "  ...\n";
  EXPECT_EQ(unknown_count, 0u) << image << ": " << kind << ": " << unknown_count << " of " << checked
                               << " fail\n"
                               << unknown;
  for (const std::string& key : known) {
    if (key.compare(0, kind.size() + 1, kind + " ") != 0 || key == kind + " *") continue;
    EXPECT_TRUE(seen.count(key)) << image << ": the known fault \"" << key
                                   << "\" is no longer seen: remove its line from tests/fixtures/known_faults.txt";
  }
}

// The records that take an address the image gives to another name: every
// global, declaration, function and static local record with an address
// has it from its own DWARF location (a variable or function fact of its
// name at that address) or from an ELF label of its exact name (or that
// name with one leading "_"). `checked` counts the records looked at.
inline std::vector<Failure> ForeignAddresses(const std::vector<Record>& records, const std::vector<Fact>& facts,
                                             size_t& checked) {
  std::set<std::pair<std::string, std::string>> own;
  for (const Fact& f : facts) {
    if (f.what != "variable" && f.what != "function" && f.what != "label") continue;
    own.insert({f.name, f.address});
    if (f.what == "label" && f.name.size() > 1 && f.name[0] == '_') own.insert({f.name.substr(1), f.address});
  }
  std::vector<Failure> failures;
  for (const Record& r : records) {
    const std::string ident = r["ident"];
    if (ident != "VARIABLE" && ident != "NON" && ident != "PROGRAM" && ident != "S_PROGRAM" && ident != "LOCAL_S")
      continue;
    if (r["location"] == "0x0") continue;
    ++checked;
    if (own.count({r["name"], r["location"]}) || own.count({PlainName(r["name"]), r["location"]})) continue;
    std::string others;
    for (const Fact& f : facts)
      if (f.what == "label" && f.address == r["location"]) others += " " + f.name;
    failures.push_back({"address " + r["name"] + "@" + r["location"],
                        r["name"] + " (" + ident + ") at " + r["location"] + ": no DWARF location or label of that " +
                            "name there" + (others.empty() ? std::string() : "; the labels there:" + others)});
  }
  return failures;
}

// The locals (LOCAL_R, LOCAL_F) that start where a label of their function
// (DW_TAG_label) lies instead of where the function starts: a label
// changes nothing of its function's range. The failures are keyed by the
// function ("start FUNCTION@ADDRESS"); `checked` counts the locals.
inline std::vector<Failure> LocalsStartingAtLabels(const std::vector<Record>& records, const std::vector<Fact>& facts,
                                                   size_t& checked) {
  std::set<std::pair<std::string, std::string>> labels;  // (function start, label address)
  for (const Fact& f : facts)
    if (f.what == "codelabel" && f.address != f.high) labels.insert({f.address, f.high});
  std::vector<Failure> failures;
  std::string function, start;
  for (const Record& r : records) {
    const std::string ident = r["ident"];
    if (ident == "PROGRAM" || ident == "S_PROGRAM") {
      function = r["name"];
      start = r["location"];
      continue;
    }
    if (ident != "LOCAL_R" && ident != "LOCAL_F") continue;
    ++checked;
    if (labels.count({start, r["fstart"]}))
      failures.push_back({"start " + function + "@" + start,
                          r["name"] + " in " + function + " (" + start + "): fstart " + r["fstart"] +
                              " is the address of a label of the function"});
  }
  return failures;
}

// Checks the records of `c` against the facts of the image `image` (its
// fixture path without extension): every variable and function, and the
// whole member list of every structure variable; at least
// `min_structures` structure variables must be among them.
inline void ExpectRecordsMatchFacts(const Converted& c, const std::string& image, size_t min_structures) {
  const std::vector<Fact> facts = ReadFacts(FixturePath(image) + ".facts");
  ASSERT_FALSE(facts.empty());
  std::vector<Failure> globals, functions, members;
  size_t variables = 0, routines = 0, structures = 0;
  for (size_t at = 0; at < facts.size(); ++at) {
    const Fact& f = facts[at];
    if (f.what != "variable" && f.what != "function") continue;
    const std::string subject = f.name + "@" + f.address;
    const Record* r = At(c, f.name, f.address);
    if (f.what == "function") {
      ++routines;
      if (r == nullptr || ((*r)["ident"] != "PROGRAM" && (*r)["ident"] != "S_PROGRAM"))
        functions.push_back({"function " + subject, subject + ": no record"});
      continue;
    }
    ++variables;
    const bool structure = f.size.rfind("struct:", 0) == 0;
    if (r == nullptr) {
      globals.push_back({"global " + subject, subject + ": no record"});
      if (structure) {
        ++structures;
        members.push_back({"members " + subject, subject + ": no record, no members"});
      }
      continue;
    }
    if (!VariableMatches(*r, f))
      globals.push_back({"global " + subject, subject + " (" + f.typen + " " + f.size + " dims " + f.dims +
                                                  "): typen " + (*r)["typen"] + " one_byte " + (*r)["one_byte"] +
                                                  " struct_len " + (*r)["struct_len"] + " ele " + (*r)["ele"]});
    if (!structure) continue;
    ++structures;
    const std::string difference = MemberListDifference(MemberListOf(c, *r), ExpectedMembers(facts, at));
    if (!difference.empty()) members.push_back({"members " + subject, subject + ": " + difference});
  }
  std::set<std::string> failed_globals;
  for (const Failure& f : globals) failed_globals.insert(f.key);
  std::cout << "[ figures  ] " << image << ": globals written " << variables - failed_globals.size() << "/"
            << variables << ", structure globals whole " << structures - members.size() << "/" << structures
            << ", functions " << routines - functions.size() << "/" << routines << "\n";
  ExpectOnlyKnownFaults(image, "global", globals, variables);
  ExpectOnlyKnownFaults(image, "function", functions, routines);
  ExpectOnlyKnownFaults(image, "members", members, structures);
  size_t placed = 0;
  const std::vector<Failure> foreign = ForeignAddresses(c.records, facts, placed);
  ExpectOnlyKnownFaults(image, "address", foreign, placed);
  size_t locals = 0;
  const std::vector<Failure> at_labels = LocalsStartingAtLabels(c.records, facts, locals);
  ExpectOnlyKnownFaults(image, "start", at_labels, locals);
  EXPECT_GE(structures, min_structures);
}

}  // namespace dump_facts
}  // namespace vetrasc
