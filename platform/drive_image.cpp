/*
 * Walks the image folder, maps each entry to its name on drive C: through HostPath, makes missing
 * folders and copies regular files whose size or time differ, then can replace the process with
 * the drive's program. One DriveUpdate is passed through the walk and collects the drive folder,
 * the copy count and one error line per failure; a failure on one entry does not stop the others.
 */
#include "platform/drive_image.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/cp1252.h"
#include "platform/paths.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The one file of the image that is the user's: settings are only ever
// created.
constexpr std::string_view kSettingsFile = "windows\\SONTRA.INI";

// realpath allocates the result, so it is freed after copying; any failure gives an empty string,
// which callers treat as not found.
std::string Canonical(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string out = resolved;
  std::free(resolved);
  return out;
}

// Differing lengths fail at once; otherwise each byte is case-folded, so "WINDOWS\sontra.ini"
// matches kSettingsFile.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCp1252Case(static_cast<uint8_t>(a[i])) != FoldCp1252Case(static_cast<uint8_t>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Whether the drive's file is the image's: same size and modification time.
// A file system that keeps whole seconds only has a time without
// nanoseconds.
bool UpToDate(const struct stat& image, const struct stat& drive) {
  // Example: image at 100 s + 500 ns and drive file at 100 s + 0 ns count as up to date. A folder
  // or link on the drive never does.
  return S_ISREG(drive.st_mode) && image.st_size == drive.st_size &&
         image.st_mtim.tv_sec == drive.st_mtim.tv_sec &&
         (image.st_mtim.tv_nsec == drive.st_mtim.tv_nsec || drive.st_mtim.tv_nsec == 0);
}

std::string Reason(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + std::strerror(error);
}

// write may take fewer bytes than asked, so the loop continues from where it stopped; EINTR
// retries, and other failures leave errno for the caller.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Copies `source` to `target` through a temporary file beside it, so the
// target is either the old file or the whole new one, even for a program
// that is running from it. Empty on success, else the reason.
std::string CopyFile(const std::string& source, const struct stat& info, const std::string& target) {
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Reason("Falha ao ler", source, errno);
  const fs::path targetPath(target);
  // For "/d/talmar/ligafala" this is "/d/talmar/.ligafala.XXXXXX"; being in the same folder keeps
  // the rename on one file system. mkostemp rewrites the Xs in place, hence the mutable buffer.
  std::string temporary =
      (targetPath.parent_path() / ("." + targetPath.filename().string() + ".XXXXXX")).string();
  const int out = mkostemp(temporary.data(), O_CLOEXEC);
  if (out < 0) {
    const int error = errno;
    close(in);
    return Reason("Falha ao escrever", target, error);
  }
  int error = 0;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = errno;
      break;
    }
    if (got == 0) break;
    if (!WriteAll(out, buffer, static_cast<std::size_t>(got))) {
      error = errno;
      break;
    }
  }
  close(in);
  // Only the first error is kept. The access time becomes now; the modification time is the
  // image's, so UpToDate matches on the next run.
  if (error == 0 && fchmod(out, info.st_mode & 07777) != 0) error = errno;
  const timespec times[2] = {{0, UTIME_NOW}, info.st_mtim};
  if (error == 0 && futimens(out, times) != 0) error = errno;
  if (close(out) != 0 && error == 0) error = errno;
  // rename swaps the whole file in at once; on any earlier failure the temporary file is removed
  // and the target is left as it was.
  if (error == 0 && rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    return Reason("Falha ao escrever", target, error);
  }
  return {};
}

// Makes `folder` and the folders above it that are missing.
std::string MakeFolder(const std::string& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return "Falha ao criar a pasta " + folder + ": " + error.message();
  struct stat info {};
  // The stat catches a path that exists as something other than a folder, reported as ENOTDIR.
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return "Falha ao criar a pasta " + folder + ": " + std::strerror(ENOTDIR);
  }
  return {};
}

// Brings the drive's copy of one entry of the image up to date.
void UpdateEntry(const std::string& image, fs::recursive_directory_iterator& walk,
                 DriveUpdate& update) {
  const fs::path& source = walk->path();
  // For "talmar/dados.bin" the name becomes "talmar\dados.bin"; characters Windows-1252 lacks
  // become "?".
  std::string windowsName = Utf8ToCp1252(source.lexically_relative(image).generic_string());
  for (char& c : windowsName) {
    if (c == '/') c = '\\';
  }
  // The drive's own name for it: an existing file or folder is matched
  // whatever its letter case.
  const std::string target = HostPath("C:\\" + windowsName).value_or("");
  struct stat sourceInfo {};
  // lstat does not follow symbolic links, so links are skipped below; entries HostPath cannot map,
  // or that vanished, are skipped without an error.
  if (target.empty() || lstat(source.c_str(), &sourceInfo) != 0) return;
  if (S_ISDIR(sourceInfo.st_mode)) {
    if (std::string failure = MakeFolder(target); !failure.empty()) {
      update.errors.push_back(failure);
      // One error for the folder instead of one for each file beneath it.
      walk.disable_recursion_pending();
    }
    return;
  }
  if (!S_ISREG(sourceInfo.st_mode)) return;
  struct stat targetInfo {};
  const bool exists = lstat(target.c_str(), &targetInfo) == 0;
  // An existing settings file is kept whatever its size or time.
  if (exists && SameNameIgnoringCase(windowsName, kSettingsFile)) return;
  if (exists && UpToDate(sourceInfo, targetInfo)) return;
  if (exists && S_ISDIR(targetInfo.st_mode)) {
    update.errors.push_back(Reason("Falha ao escrever", target, EISDIR));
    return;
  }
  if (std::string failure = CopyFile(source.string(), sourceInfo, target); !failure.empty()) {
    update.errors.push_back(failure);
  } else {
    ++update.filesCopied;
  }
}

}  // namespace

std::string InstallationImageFolder(const std::string& relativePath) {
  // On Linux, /proc/self/exe resolves to the running program's file.
  const std::string program = Canonical("/proc/self/exe");
  if (program.empty()) return {};
  return Canonical((fs::path(program).parent_path() / relativePath).string());
}

DriveUpdate UpdateDriveFromImage(const std::string& imageFolder) {
  DriveUpdate update;
  update.driveFolder = HostPath("C:\\").value_or("");
  if (update.driveFolder.empty()) {
    update.errors.push_back("O drive C n\xC3\xA3o existe");
    return update;
  }
  if (std::string error = MakeFolder(update.driveFolder); !error.empty()) {
    update.errors.push_back(error);
    return update;
  }
  const std::string image = Canonical(imageFolder);
  if (image.empty()) {
    update.errors.push_back(Reason("Falha ao ler", imageFolder, errno));
    return update;
  }
  // A drive that is the image itself returns with no copies and no errors.
  if (image == Canonical(update.driveFolder)) return update;

  std::error_code error;
  fs::recursive_directory_iterator walk(image, fs::directory_options::none, error);
  if (error) {
    update.errors.push_back("Falha ao ler " + image + ": " + error.message());
    return update;
  }
  while (walk != fs::recursive_directory_iterator()) {
    UpdateEntry(image, walk, update);
    walk.increment(error);
    // A failed step ends the walk; files already copied stay.
    if (error) {
      update.errors.push_back("Falha ao ler " + image + ": " + error.message());
      break;
    }
  }
  return update;
}

std::string DriveProgramFile() { return HostPath("C:\\talmar\\ligafala").value_or(""); }

std::string RunProgramOnDrive(const std::string& driveFolder, const std::string& programFile) {
  if (setenv("TALMAR_DRIVE_C", driveFolder.c_str(), 1) != 0) {
    return Reason("Falha ao iniciar", programFile, errno);
  }
  std::string name = "ligafala";
  char* argv[] = {name.data(), nullptr};
  // execv returns only on failure, with errno set; the program sees "ligafala" as its name.
  execv(programFile.c_str(), argv);
  return Reason("Falha ao iniciar", programFile, errno);
}

}  // namespace platform
