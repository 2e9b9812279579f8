#include <vector>

#include "app/command_line.h"
#include "app/startup.h"

int main(int argc, char** argv) {
  // Options are answered before any module starts: no window, no sound.
  const CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (line.action != CommandLineAction::kRun) return AnswerCommandLine(line, stdout, stderr);
  StartModules();
  RunLigafala();
}
