#include "app/startup.h"

#include <cstdio>
#include <string>

#include "app/menus.h"
#include "app/messages.h"
#include "console/console.h"
#include "console/menu_selector.h"
#include "console/text_output.h"
#include "mbrola_tts/tavine_server.h"
#include "platform/cp1252.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "speech/settings.h"
#include "speech/speech.h"
#include "speech/wave_output.h"
#include "synth/diphone_synth.h"

void StartModules() {
  ConsoleStart();
  WaveStart();
  SettingsStart();
  // The MBROLA engine finds its data from the settings, whatever voice
  // speaks.
  TavineLoadSettings();
  SpeechStart();
  SynthStart();
  MenuStart();
}

void RunLigafala() {
  ConsoleClearScreen();
  ConsoleSetTitle(kWindowTitle);
  // A missing folder is not reported here: the program file is then not
  // found either, and that is what the user is told.
  platform::SetCurrentFolder(kInstallFolder);
  SpeechInit(0, "");
  if (!platform::FileExists(kProgramFileName)) {
    WriteLineAndSpeak(kNotInstalledMessage);
    // Also on standard error, where it outlives the window for a user who
    // started the program from a shell.
    const std::string line = "ligafala: " + platform::Cp1252ToUtf8(kNotInstalledMessage) + "\n";
    std::fputs(line.c_str(), stderr);
    SpeechDone();
    platform::Halt(kNotInstalledStatus);
  }
  SayMessage("LFINIC", 1);
  SpellText(kVersionText);
  WriteLineAndSpeak("");
  ConsoleClearScreen();
  MainMenu();
  // The farewell has been heard or cut short; nothing is left to say, so
  // the speech stack is not taken down first.
  platform::Halt(0);
}
