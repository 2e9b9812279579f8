// Ending a helper process that was started as the leader of a group of its
// own (a private server and whatever it started), for tests and benchmarks.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace testing_support {

// Ends `leader` and everything left in its group: asked first, killed after
// `waitMs`.
inline void StopProcessGroup(pid_t leader, int waitMs) {
  if (leader <= 0) return;
  kill(-leader, SIGTERM);
  using Clock = std::chrono::steady_clock;
  const auto giveUp = Clock::now() + std::chrono::milliseconds(waitMs);
  int status = 0;
  while (waitpid(leader, &status, WNOHANG) == 0) {
    if (Clock::now() > giveUp) {
      kill(-leader, SIGKILL);
      waitpid(leader, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Whatever it left in its group (the output modules, say) goes too.
  kill(-leader, SIGKILL);
}

}  // namespace testing_support
