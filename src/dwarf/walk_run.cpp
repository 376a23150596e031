/*
 * Answers true at a key's first call, then finds its stored copy.
 */
#include "dwarf/walk_run.h"

namespace vetrasc {

bool WalkRun::ReportOnce(const char* key) {
  for (const std::string& k : reported)
    if (k == key) return false;
  reported.emplace_back(key);
  return true;
}

}  // namespace vetrasc
