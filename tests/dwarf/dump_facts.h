// Facts that llvm-dwarfdump gives about an image (written by
// tests/fixtures/producers/oracle.py) and the check of a conversion's
// records against them: every variable with a DW_OP_addr location with its
// address, base-type name, size and dimensions; every function with an
// address; the direct members of every structure variable with their
// names, offsets and sizes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "walk_fixture.h"

namespace vetrasc {
namespace dump_facts {

using namespace testing;

// One line of the facts; `high` and `ranges` (a function's end and its
// code ranges) only where the reader takes them.
struct Fact {
  std::string what, owner, name, address, typen, size, dims, high, ranges;
};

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
    else if (f.what == "member") words >> f.owner >> f.name >> f.address >> f.size;
    else continue;
    facts.push_back(f);
  }
  return facts;
}

// The record named `name` at `address`, or nullptr.
inline const Record* At(const Converted& c, const std::string& name, const std::string& address) {
  for (const Record& r : c.records)
    if (r["name"] == name && r["location"] == address) return &r;
  return nullptr;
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
  if (!r.Has("mebtop")) return list;
  const int top = std::stoi(r["mebtop"]), end = std::stoi(r["mebend"]);
  for (const Record& m : c.members) {
    const int i = std::stoi(m["index"]);
    if (i >= top && i <= end && m["nest"] == "1") list.push_back(m);
  }
  return list;
}

inline bool MemberMatches(const Record& m, const Fact& f) {
  if (m["name"] != f.name || m["location"] != f.address) return false;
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

// Checks the records of `c` against the facts in `facts_path`; at least
// `min_structures` structure variables must be among them.
inline void ExpectRecordsMatchFacts(const Converted& c, const std::string& facts_path, size_t min_structures) {
  const std::vector<Fact> facts = ReadFacts(facts_path);
  ASSERT_FALSE(facts.empty());
  size_t structures = 0;
  for (const Fact& f : facts) {
    if (f.what == "member") continue;
    SCOPED_TRACE(f.what + " " + f.name);
    const Record* r = At(c, f.name, f.address);
    ASSERT_NE(r, nullptr) << "no record at " << f.address;
    if (f.what == "function") {
      EXPECT_TRUE((*r)["ident"] == "PROGRAM" || (*r)["ident"] == "S_PROGRAM") << (*r)["ident"];
      continue;
    }
    EXPECT_TRUE(VariableMatches(*r, f)) << "typen " << (*r)["typen"] << " one_byte " << (*r)["one_byte"]
                                        << " struct_len " << (*r)["struct_len"] << " ele " << (*r)["ele"];
    if (f.size.rfind("struct:", 0) != 0) continue;
    ++structures;
    std::vector<Fact> expected;
    for (const Fact& m : facts)
      if (m.what == "member" && m.owner == f.name) expected.push_back(m);
    const std::vector<Record> members = MembersOf(c, *r);
    ASSERT_EQ(members.size(), expected.size());
    for (size_t i = 0; i < members.size(); ++i)
      EXPECT_TRUE(MemberMatches(members[i], expected[i]))
          << expected[i].name << ": " << members[i]["name"] << " at " << members[i]["location"] << " total_byte "
          << members[i]["total_byte"] << " struct_len " << members[i]["struct_len"];
  }
  EXPECT_GE(structures, min_structures);
}

}  // namespace dump_facts
}  // namespace vetrasc
