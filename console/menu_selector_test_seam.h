// The menu selector's test seam: what the tests reach inside the module and
// the program itself never uses.
#pragma once

#include <cstddef>

namespace menu_selector_test_seam {

// What the open menu looks like after MenuBegin's corrections.
struct MenuView {
  int x;
  int y;
  int width;
  int top;
  int count;
  int boxX1;
  int boxY1;
  int boxX2;
  int boxY2;
  std::size_t slots;  // length of the option list, slot 0 included
};
MenuView State();

}  // namespace menu_selector_test_seam
