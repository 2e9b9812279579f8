// The command line of the program and of the command that starts it. The
// program itself takes no arguments; the usual options of a Linux command
// are answered before anything else starts: no window opens and nothing is
// heard.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

enum class CommandLineAction {
  kRun,      // no arguments: start
  kHelp,     // --help, -h: the usage on standard output, status 0
  kVersion,  // --version, -V: the version on standard output, status 0
  kError,    // anything else: a message on standard error, status 2
};

struct CommandLine {
  CommandLineAction action = CommandLineAction::kRun;
  std::string wrongArgument;  // the argument that made it an error
};

inline constexpr int kCommandLineErrorStatus = 2;

CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// Answers an option: writes what it asks for (UTF-8) and gives the status
// the process ends with. Not for kRun.
int AnswerCommandLine(const CommandLine& line, std::FILE* out, std::FILE* err);
