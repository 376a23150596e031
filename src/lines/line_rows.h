// Line rows of one .debug_line unit, its directory and file tables, the
// source markers and the "-f" include registry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vetrasc {

struct LineState {
  // Filled in by the line-number decoder and the row store.
};

}  // namespace vetrasc
