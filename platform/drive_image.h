// The installed program's image and the user's drive C:. An installation
// holds one complete drive C: (the program and its data in talmar/, the
// default settings in windows/SONTRA.INI) in a folder of its own, read-only
// for the user. The command on the PATH makes the user's drive from it at
// the first start and brings the program's own files up to date at every
// later one, so a reinstall or a package upgrade reaches the user; files
// the user may have changed are never touched.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The image folder at `relativePath` from the running program's folder,
// made absolute (symbolic links resolved). Empty when it cannot be found.
std::string InstallationImageFolder(const std::string& relativePath);

struct DriveUpdate {
  // Host folder of drive C:.
  std::string driveFolder;
  // Files written this time.
  int filesCopied = 0;
  // One line per file or folder that could not be brought up to date (UTF-8).
  std::vector<std::string> errors;
};

// Brings drive C: up to date from the image: every file of the image is
// copied where the drive lacks it or holds another one (size or time
// differ), through a temporary file renamed into place, with the image's
// permissions and modification time; names on the drive match without
// regard to letter case. The settings file "windows\SONTRA.INI" is only
// created, never replaced. Nothing else on the drive is touched. A drive
// that is the image itself is left alone.
DriveUpdate UpdateDriveFromImage(const std::string& imageFolder);

// The host path of the program file "C:\talmar\ligafala" on drive C:.
std::string DriveProgramFile();

// Replaces the process with `programFile`, running on the drive at
// `driveFolder` (TALMAR_DRIVE_C). Returns only when the program could not
// be started, with the reason (UTF-8).
std::string RunProgramOnDrive(const std::string& driveFolder, const std::string& programFile);

}  // namespace platform
