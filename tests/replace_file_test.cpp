// Replacing a file whole, as the program does with the file it keeps in the
// Windows folder and with the screen it shows to checks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/replace_file.h"
#include "tests/test_support.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// A link left at the name a temporary file would once have had is not
// followed: its target keeps its contents, and the file is replaced.
TEST(ReplaceFileTest, WritesThroughAFileOfItsOwnAndLeavesNothingBehind) {
  TempDir folder;
  WriteFile(folder / "victim", "keep");
  WriteFile(folder / "LIGAFALA.CAM", "old");
  ASSERT_EQ(symlink((folder / "victim").c_str(), (folder / "LIGAFALA.CAM.tmp").c_str()), 0);
  for (const bool sync : {true, false}) {
    EXPECT_EQ(platform::ReplaceFile(folder / "LIGAFALA.CAM", sync ? "new" : "newer", sync), 0);
    EXPECT_EQ(ReadFile(folder / "LIGAFALA.CAM"), sync ? "new" : "newer");
  }
  EXPECT_EQ(ReadFile(folder / "victim"), "keep");
  EXPECT_EQ(std::filesystem::status(folder / "LIGAFALA.CAM").permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0644));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) ++entries;
  EXPECT_EQ(entries, 3u);  // the victim, its link and the file
}

TEST(ReplaceFileTest, AFolderThatCannotBeWrittenLeavesTheFileAsItWas) {
  TempDir folder;
  EXPECT_NE(platform::ReplaceFile(folder / "no/such/folder/LIGAFALA.CAM", "new"), 0);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}
