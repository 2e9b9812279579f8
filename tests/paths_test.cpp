/*
 * Tests how DOS-style paths with drive letters map onto host folders. Each drive comes from a
 * TALMAR_DRIVE_ variable, where an empty value means no drive, and each path component is matched
 * without regard to case against the host names. Each drive keeps its own current folder, ".."
 * stops at the drive's root, and names in the program's encoding are matched against UTF-8 host
 * names. paths_test_seam::Reset must follow every change of environment or host working folder so
 * the path module reads them again.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/paths_test_seam.h"
#include "tests/test_support.h"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

// Returns an empty string when getcwd fails, for instance on a path longer than PATH_MAX.
std::string HostWorkingFolder() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

// Resolving links lets results be compared with getcwd when the temporary folder is reached
// through one. It throws if the path does not exist.
std::string Canonical(const std::string& path) { return std::filesystem::canonical(path).string(); }

void MakeFolder(const std::string& path) { std::filesystem::create_directories(path); }

// Drive C: on a fresh temporary folder; the process's working folder and the
// path module are put back afterwards.
class PathsTest : public ::testing::Test {
 protected:
  // The working folder is saved before anything can move it. D: and Q: are set empty so the tests
  // below can count on them being absent.
  void SetUp() override {
    savedWorkingFolder_ = HostWorkingFolder();
    env_ = std::make_unique<ScopedEnv>(std::map<std::string, std::string>{
        {"TALMAR_DRIVE_C", driveC_.path()}, {"TALMAR_DRIVE_D", ""}, {"TALMAR_DRIVE_Q", ""}});
    paths_test_seam::Reset();
  }
  void TearDown() override {
    // SetCurrentFolder really moves the process's working folder, so it is put back here. The
    // environment goes next, and the reset comes last so the next test starts from the restored
    // state.
    EXPECT_EQ(chdir(savedWorkingFolder_.c_str()), 0);
    env_.reset();
    paths_test_seam::Reset();
  }

  // GoogleTest builds a fresh fixture for each test, so each test gets its own empty drive C.
  TempDir driveC_;
  std::string savedWorkingFolder_;
  std::unique_ptr<ScopedEnv> env_;
};

TEST_F(PathsTest, EveryComponentMatchesWithoutRegardToCase) {
  WriteFile(driveC_ / "Talmar/Som/Letras/_65.WAV", "x");
  const std::string expected = driveC_ / "Talmar/Som/Letras/_65.WAV";
  EXPECT_EQ(platform::HostPath("C:\\talmar\\SOM\\letras\\_65.wav"), expected);
  EXPECT_EQ(platform::HostPath("c:/TALMAR/som\\LETRAS/_65.Wav"), expected);
  EXPECT_TRUE(platform::FileExists("C:\\TALMAR\\SOM\\LETRAS\\_65.WAV"));
  EXPECT_FALSE(platform::FolderExists("C:\\TALMAR\\SOM\\LETRAS\\_65.WAV"));
  // A trailing backslash still names the folder.
  EXPECT_TRUE(platform::FolderExists("C:\\TALMAR\\SOM\\"));
  // What does not exist is kept as written, below the matched folders, so a
  // new file can be created there.
  EXPECT_EQ(platform::HostPath("C:\\TALMAR\\Novo\\Pasta\\x.TXT"), driveC_ / "Talmar/Novo/Pasta/x.TXT");
  EXPECT_FALSE(platform::FileExists("C:\\TALMAR\\Novo\\Pasta\\x.TXT"));
}

// Three folders differing only in case are created to check which one a lookup picks.
TEST_F(PathsTest, ExactNameWinsAndCaseVariantsChooseTheSameOneEveryTime) {
  for (const char* name : {"abc", "Abc", "ABC"}) MakeFolder(driveC_ / name);
  EXPECT_EQ(platform::HostPath("C:\\Abc"), driveC_ / "Abc");
  EXPECT_EQ(platform::HostPath("C:\\abc"), driveC_ / "abc");
  // No exact match: the first variant in byte order.
  EXPECT_EQ(platform::HostPath("C:\\aBC"), driveC_ / "ABC");
}

TEST_F(PathsTest, AccentedNamesMatchAcrossTheHostEncoding) {
  MakeFolder(driveC_ / "A\xC3\xA7\xC3\xA3o");  // "Ação" in UTF-8 on the host
  // The program's text is Windows-1252: "AÇÃO".
  EXPECT_EQ(platform::HostPath("C:\\A\xC7\xC3O\\x"), driveC_ / "A\xC3\xA7\xC3\xA3o/x");
  // CurrentFolder reports the folder as its host name is written, converted to the program's
  // encoding, not as it was typed.
  ASSERT_TRUE(platform::SetCurrentFolder("C:\\a\xE7\xE3o"));
  EXPECT_EQ(platform::CurrentFolder(), "C:\\A\xE7\xE3o");
}

TEST_F(PathsTest, ChangingToTheInstallationFolderResolvesRelativePaths) {
  WriteFile(driveC_ / "talmar/som/x.wav", "x");
  ASSERT_TRUE(platform::SetCurrentFolder("C:\\TALMAR"));
  // The stored case "talmar" comes back, not the "TALMAR" that was asked for.
  EXPECT_EQ(platform::CurrentFolder(), "C:\\talmar");
  EXPECT_EQ(HostWorkingFolder(), Canonical(driveC_ / "talmar"));
  EXPECT_EQ(platform::HostPath("som\\x.wav"), driveC_ / "talmar/som/x.wav");
  EXPECT_TRUE(platform::FileExists("SOM\\X.WAV"));
  // A leading backslash starts at the root of the current drive. The folder need not exist.
  EXPECT_EQ(platform::HostPath("\\windows\\a.ini"), driveC_ / "windows/a.ini");
  // "." and ".." are resolved before the lookup, so this lands on the same file.
  EXPECT_EQ(platform::HostPath(".\\som\\..\\som\\.\\x.wav"), driveC_ / "talmar/som/x.wav");
}

TEST_F(PathsTest, EachDriveKeepsItsOwnCurrentFolder) {
  TempDir driveD;
  MakeFolder(driveC_ / "talmar");
  MakeFolder(driveD / "Dados/Sub");
  ScopedEnv d({{"TALMAR_DRIVE_D", driveD.path()}});
  // Drive D is only seen once the module is reset after its variable is set.
  paths_test_seam::Reset();

  ASSERT_TRUE(platform::SetCurrentFolder("C:\\talmar"));
  ASSERT_TRUE(platform::SetCurrentFolder("d:\\dados"));
  EXPECT_EQ(platform::CurrentFolder(), "D:\\Dados");
  EXPECT_EQ(HostWorkingFolder(), Canonical(driveD / "Dados"));
  EXPECT_EQ(platform::HostPath("x"), driveD / "Dados/x");
  EXPECT_EQ(platform::HostPath("\\y"), driveD / "y");
  // "C:" with no backslash is relative to C:'s own current folder, not to the root.
  EXPECT_EQ(platform::HostPath("C:x"), driveC_ / "talmar/x");  // C:'s own current folder
  EXPECT_EQ(platform::HostPath("C:\\x"), driveC_ / "x");
  // "D:sub" is relative to D:'s current folder.
  ASSERT_TRUE(platform::SetCurrentFolder("D:sub"));
  EXPECT_EQ(platform::CurrentFolder(), "D:\\Dados\\Sub");
  // The drive alone returns to that drive's current folder.
  ASSERT_TRUE(platform::SetCurrentFolder("C:"));
  EXPECT_EQ(platform::CurrentFolder(), "C:\\talmar");
  // From D:\Dados\Sub, ".." climbs to D:\Dados.
  EXPECT_EQ(platform::HostPath("D:.."), driveD / "Dados");
}

TEST_F(PathsTest, MissingDrivesAndFoldersFailWithoutMoving) {
  MakeFolder(driveC_ / "talmar");
  ASSERT_TRUE(platform::SetCurrentFolder("C:\\talmar"));
  EXPECT_EQ(platform::HostPath("Q:\\x"), std::nullopt);
  // D: was emptied by the fixture, so even a relative path on it fails.
  EXPECT_EQ(platform::HostPath("D:x"), std::nullopt);
  EXPECT_FALSE(platform::FileExists("Q:\\x"));
  EXPECT_FALSE(platform::SetCurrentFolder("Q:\\"));
  EXPECT_FALSE(platform::SetCurrentFolder("C:\\nada"));
  WriteFile(driveC_ / "talmar/arquivo", "x");
  EXPECT_FALSE(platform::SetCurrentFolder("C:\\talmar\\arquivo"));  // a file, not a folder
  EXPECT_EQ(platform::HostPath(""), std::nullopt);
  // The length is given so the embedded NUL stays in the string. Such a path is refused.
  EXPECT_EQ(platform::HostPath(std::string("C:\\ab\0c", 7)), std::nullopt);
  // None of the failed calls moved the program's folder or the host's.
  EXPECT_EQ(platform::CurrentFolder(), "C:\\talmar");
  EXPECT_EQ(HostWorkingFolder(), Canonical(driveC_ / "talmar"));
}

TEST_F(PathsTest, DotDotNeverClimbsAboveTheRoot) {
  MakeFolder(driveC_ / "talmar/som");
  EXPECT_EQ(platform::HostPath("C:\\..\\..\\talmar\\.\\som"), driveC_ / "talmar/som");
  // Any number of ".." at the root stays at the root, here the drive folder itself.
  EXPECT_EQ(platform::HostPath("C:\\talmar\\..\\..\\.."), driveC_.path());
  ASSERT_TRUE(platform::SetCurrentFolder("C:\\talmar\\..\\..\\"));
  EXPECT_EQ(platform::CurrentFolder(), "C:\\");
  // With the root current, "..\\x" is simply C:\x.
  EXPECT_EQ(platform::HostPath("..\\x"), driveC_ / "x");
}

TEST_F(PathsTest, StartsFromTheHostWorkingFolder) {
  MakeFolder(driveC_ / "Talmar/Som");
  ASSERT_EQ(chdir((driveC_ / "Talmar/Som").c_str()), 0);
  // The module takes its first current folder from the host working folder, so it is reset after
  // the chdir.
  paths_test_seam::Reset();
  EXPECT_EQ(platform::CurrentFolder(), "C:\\Talmar\\Som");
  EXPECT_EQ(platform::HostPath("x"), driveC_ / "Talmar/Som/x");

  // Outside every drive the host folder itself is current.
  TempDir elsewhere;
  MakeFolder(elsewhere / "Sub");
  const std::string hostFolder = Canonical(elsewhere.path());
  ASSERT_EQ(chdir(hostFolder.c_str()), 0);
  paths_test_seam::Reset();
  EXPECT_EQ(platform::CurrentFolder(), hostFolder);
  // The relative path still matches "Sub" without regard to case.
  EXPECT_EQ(platform::HostPath("sub\\x"), hostFolder + "/Sub/x");
  // Host paths may use backslashes after the leading slash.
  EXPECT_EQ(platform::HostPath(hostFolder + "\\SUB\\y"), hostFolder + "/Sub/y");
  // A host path that lies on a drive makes that drive current.
  ASSERT_TRUE(platform::SetCurrentFolder(Canonical(driveC_ / "Talmar")));
  EXPECT_EQ(platform::CurrentFolder(), "C:\\Talmar");
  EXPECT_EQ(platform::HostPath("C:x"), driveC_ / "Talmar/x");
}

TEST_F(PathsTest, DefaultDriveLiesInTheUserDataFolder) {
  TempDir data;
  // With drive C's variable empty, drive C falls back to talmar/drive_c under XDG_DATA_HOME.
  ScopedEnv env({{"TALMAR_DRIVE_C", ""}, {"XDG_DATA_HOME", data.path()}});
  paths_test_seam::Reset();
  EXPECT_EQ(platform::HostPath("C:\\talmar"), data / "talmar/drive_c/talmar");
}

TEST_F(PathsTest, ProgramFileAndWindowsFolder) {
  EXPECT_EQ(platform::WindowsFolder(), "C:\\windows");
  // /proc/self/exe names the running test binary on Linux.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(platform::ProgramFilePath(), program.string());  // not on drive C:
  ScopedEnv env({{"TALMAR_DRIVE_C", program.parent_path().string()}});
  paths_test_seam::Reset();
  // Once drive C covers the binary's folder, the program file is reported on C:.
  EXPECT_EQ(platform::ProgramFilePath(), "C:\\" + program.filename().string());
}

}  // namespace
