// Test support: one FontSet for the whole test program, loaded as the program loads its fonts.
#pragma once

#include "panel/font_set.h"

namespace test_support {

// Loaded on first use and kept to the end of the process (cairo may hold its faces until then);
// whether the faces come from the files or the fallback does not matter to the tests.
inline const FontSet& fonts() {
  static FontSet* set = [] {
    auto* f = new FontSet();
    f->loadSystemFonts();
    return f;
  }();
  return *set;
}

}  // namespace test_support
