// A host for tests: a fixed clock, a private environment, free space per
// drive, and a recorder of started programs.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/host.h"

namespace platform {

class FakeHost : public Host {
 public:
  LocalTime now;
  std::map<std::string, std::string> env;
  std::map<int, int64_t> freeSpace;  // drives not listed have 2,000,000,000
  std::vector<Command> started;      // every Start, in order
  ProcessResult startResult{true, 0};
  bool useRealProcesses = false;     // start them for real (and record)

  LocalTime Now() override { return now; }
  std::optional<std::string> GetEnv(const std::string& name) override {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  }
  int64_t FreeSpace(int drive) override {
    auto it = freeSpace.find(drive);
    return it == freeSpace.end() ? 2000000000 : it->second;
  }
  ProcessResult Start(const Command& command) override {
    started.push_back(command);
    if (useRealProcesses) return RealHost().Start(command);
    return startResult;
  }
};

}  // namespace platform
