// The diphone synthesizer's test seam: what the tests and benchmarks reach
// inside the module and the program itself never uses.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace diphone_synth_test_seam {

// One piece of sound the synthesizer put in its output: a database segment
// or a spliced recording, by name, and the samples [begin, end) it takes in
// everything the synthesizer has handed out since recording began (all
// images one after another, headers left out).
struct Piece {
  std::string name;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Starts keeping every piece in `pieces` (cleared first); null stops.
void RecordPieces(std::vector<Piece>* pieces);

}  // namespace diphone_synth_test_seam
