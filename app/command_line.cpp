/*
 * Turns the program's arguments into one action and answers every action but kRun.
 * ParseCommandLine reads the arguments in order, and AnswerCommandLine writes the usage, the
 * version or an error message and returns the exit status. The literals are Windows-1252 and are
 * converted to UTF-8 before writing, but the wrong argument is written as given.
 */
#include "app/command_line.h"

#include "app/startup.h"
#include "platform/cp1252.h"

namespace {

// Windows-1252, as all of the program's text; written out in UTF-8.
constexpr std::string_view kUsage =
    "Uso: ligafala [--help | --version]\n"
    "\n"
    "Ligafala " LIGAFALA_VERSION_TEXT
    ": a classifica\xE7\xE3o e a rodada das S\xE9ries A, B e C do Campeonato\n"
    "Brasileiro, faladas e escritas em letras grandes. Use as setas para ouvir\n"
    "cada linha, Enter para escolher e Esc para voltar; qualquer tecla cala a fala.\n"
    "\n"
    "Sem op\xE7\xF5""es, o comando ligafala prepara a pasta do drive C do usu\xE1rio\n"
    "(TALMAR_DRIVE_C, por padr\xE3o ~/.local/share/talmar/drive_c) e inicia o\n"
    "programa. As configura\xE7\xF5""es ficam no arquivo windows/SONTRA.INI dessa pasta.\n"
    "\n"
    "  -h, --help      mostra esta ajuda e termina\n"
    "  -V, --version   mostra a vers\xE3o e termina\n"
    "\n"
    "Mais informa\xE7\xF5""es: man ligafala\n";

}  // namespace

// An empty list stays kRun. The first argument that is neither help nor version ends the scan at
// once, so {"-h", "x"} gives kError with "x", and later arguments are never looked at.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  for (const std::string& argument : arguments) {
    CommandLineAction action = CommandLineAction::kError;
    if (argument == "--help" || argument == "-h") {
      action = CommandLineAction::kHelp;
    } else if (argument == "--version" || argument == "-V") {
      action = CommandLineAction::kVersion;
    }
    if (action == CommandLineAction::kError) {
      return {CommandLineAction::kError, argument};
    }
    // Help wins over the version when both are asked for.
    if (line.action != CommandLineAction::kHelp) line.action = action;
  }
  return line;
}

int AnswerCommandLine(const CommandLine& line, std::FILE* out, std::FILE* err) {
  switch (line.action) {
    case CommandLineAction::kHelp:
      std::fputs(platform::Cp1252ToUtf8(kUsage).c_str(), out);
      return 0;
    case CommandLineAction::kVersion:
      std::fputs("Ligafala " LIGAFALA_VERSION_TEXT "\n", out);
      return 0;
    case CommandLineAction::kError:
    case CommandLineAction::kRun:
      break;
  }
  // A leading dash picks the wording: "-x" gives "opção desconhecida: -x" and "x" gives "argumento
  // inesperado: x", both with status 2. An empty argument counts as no option.
  const bool isOption = !line.wrongArgument.empty() && line.wrongArgument[0] == '-';
  // The argument is shown as given: the terminal's own text.
  std::string message = "ligafala: ";
  // Only the first text has a byte above 127, so only it needs converting; the other is plain
  // ASCII.
  message += isOption ? platform::Cp1252ToUtf8("op\xE7\xE3o desconhecida: ")
                      : "argumento inesperado: ";
  message += line.wrongArgument;
  message += "\n";
  message += platform::Cp1252ToUtf8("Use \"ligafala --help\" para ver as op\xE7\xF5""es.\n");
  std::fputs(message.c_str(), err);
  return kCommandLineErrorStatus;
}
