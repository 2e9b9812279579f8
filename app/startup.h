// The program's entry: open the console, move into the installation folder,
// check the installation, and hand over to the menus.
#pragma once

#include <string_view>

// The version, written once: the build reads it from here for the package.
#define LIGAFALA_VERSION_TEXT "3.3"

inline constexpr std::string_view kWindowTitle = "Ligafala " LIGAFALA_VERSION_TEXT " ";
inline constexpr std::string_view kVersionText = LIGAFALA_VERSION_TEXT;
inline constexpr std::string_view kInstallFolder = "C:\\talmar";
// The program file looked for in the installation folder: the Linux
// program's own name.
inline constexpr std::string_view kProgramFileName = "ligafala";
// Said when the program file is not in the installation folder: what the
// user can do about it, in words that read well aloud (no folder names
// full of colons and backslashes).
inline constexpr std::string_view kNotInstalledMessage =
    "Programa n\xE3o instalado. Instale-o e inicie-o pelo comando ligafala.";
// The program's end status on that path: it did not run.
inline constexpr int kNotInstalledStatus = 1;

// Module starts, in dependency order, before the main code.
void StartModules();
// The main code; ends the process.
[[noreturn]] void RunLigafala();
