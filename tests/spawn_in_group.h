// Starting a helper process for tests and benchmarks (a private server, a
// recorder) as the leader of a process group of its own, so that it and
// whatever it starts end together (tests/process_group.h).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace testing_support {

// Starts `program` with `args` as the leader of a process group of its own,
// its standard output into `out` (a descriptor, or -1 for /dev/null) and
// its standard error into `log`. -1 when it cannot be started.
inline pid_t SpawnInGroup(const std::string& program, std::vector<std::string> args,
                          const std::vector<std::string>& extraEnv, int out,
                          const std::string& log) {
  std::vector<std::string> env = extraEnv;
  for (const std::string name : {"PATH", "HOME"}) {
    const bool given = std::any_of(env.begin(), env.end(), [&](const std::string& entry) {
      return entry.rfind(name + "=", 0) == 0;
    });
    if (const char* value = std::getenv(name.c_str()); value != nullptr && !given) {
      env.push_back(name + "=" + value);
    }
  }
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return spawned == 0 ? pid : -1;
}

}  // namespace testing_support
