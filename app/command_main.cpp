// The "ligafala" command on the PATH. The installation keeps a complete
// drive C: image in a folder of its own; this command makes the user's
// drive C: from it at the first start, brings the program's own files up to
// date at every later one (the user's settings stay as they are), and then
// becomes the program on that drive. The usual options are answered without
// starting anything.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "platform/drive_image.h"

namespace {

void Complain(const std::string& line) { std::fprintf(stderr, "ligafala: %s\n", line.c_str()); }

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (line.action != CommandLineAction::kRun) return AnswerCommandLine(line, stdout, stderr);

  // Where the installation put the image, relative to this command.
  const std::string image = platform::InstallationImageFolder(LIGAFALA_IMAGE_FROM_COMMAND);
  const std::string imageProgram = image.empty() ? "" : image + "/talmar/ligafala";
  if (image.empty() || access(imageProgram.c_str(), X_OK) != 0) {
    Complain("instala\xC3\xA7\xC3\xA3o incompleta: falta o programa em " LIGAFALA_IMAGE_FROM_COMMAND
             "/talmar a partir da pasta deste comando; instale o Ligafala de novo.");
    return 1;
  }

  const platform::DriveUpdate update = platform::UpdateDriveFromImage(image);
  for (const std::string& error : update.errors) Complain(error);
  const std::string program = platform::DriveProgramFile();
  if (update.errors.empty() && !program.empty() && access(program.c_str(), X_OK) == 0) {
    const std::string failure = platform::RunProgramOnDrive(update.driveFolder, program);
    Complain(failure);
  }
  // A drive that could not be made or brought up to date: the program
  // still runs, on the installation's own files and default settings.
  Complain("usando a instala\xC3\xA7\xC3\xA3o em " + image + " com as configura\xC3\xA7\xC3\xB5" "es padr\xC3\xA3o.");
  const std::string failure = platform::RunProgramOnDrive(image, imageProgram);
  Complain(failure);
  return 1;
}
