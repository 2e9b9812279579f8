// Helpers shared by the tests: temporary drives, files, and running the
// real program headless.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes. Given a name, the folder is that one
// inside a fresh folder of its own, so that whatever the program keeps
// beside it (the registry beside drive C:) is private too.
class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::string& inside);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Path of `relative` inside the folder (host separators).
  std::string operator/(const std::string& relative) const;

 private:
  std::string root_;  // what goes with the object
  std::string path_;
};

void WriteFile(const std::string& hostPath, const std::string& bytes);
std::string ReadFile(const std::string& hostPath);
std::vector<std::string> ReadLines(const std::string& hostPath);
// The texts given to the speech core (the trace's "say" lines), in order,
// from a trace file the program wrote.
std::vector<std::string> SaidTexts(const std::string& tracePath);

// Sets environment variables for the lifetime of the object, restoring the
// previous values afterwards.
class ScopedEnv {
 public:
  explicit ScopedEnv(const std::map<std::string, std::string>& values);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::map<std::string, std::pair<bool, std::string>> saved_;
};

struct RunResult {
  int exitStatus = -1;  // -1: killed after the time limit
  std::string output;   // standard output and error
};

// Runs the real program with `env` added to a clean environment (HOME,
// PATH kept) and TALMAR_VIDEO=headless, TALMAR_AUDIO=null unless given.
RunResult RunProgram(const std::map<std::string, std::string>& env, int timeoutMs = 20000,
                     const std::string& workingFolder = "");

// The same in two steps, for a test that works beside the running program:
// StartProgram returns at once (the process number is below 0 when it
// could not start); FinishProgram waits for it, killing it after the time
// limit. The output file lives in `scratch`.
struct RunningProgram {
  int pid = -1;
  std::string outputPath;
};
RunningProgram StartProgram(const std::map<std::string, std::string>& env,
                            const std::string& scratch, const std::string& workingFolder = "");
RunResult FinishProgram(const RunningProgram& program, int timeoutMs);

}  // namespace testing_support
