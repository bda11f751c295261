// A host for tests: a fixed clock, a private environment, free space per
// directory, a recorder of started programs, and the files (real unless
// replaced).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/host.h"

namespace platform {

class FakeHost : public Host {
 public:
  LocalTime now;
  std::map<std::string, std::string> env;
  // Free bytes of the file system holding each listed host directory (the
  // longest listed directory that holds a path counts); 2,000,000,000
  // elsewhere.
  std::map<std::string, int64_t> freeSpace;
  std::vector<std::string> freeSpaceAsked;  // every FreeSpaceAt, in order
  std::vector<Command> started;             // every Start, in order
  ProcessResult startResult{true, 0};
  bool useRealProcesses = false;  // start them for real (and record)
  // What a started program does, when set (instead of startResult).
  std::function<ProcessResult(const Command&)> program;
  // The files every reader and writer goes through: the real ones unless a
  // test puts one of its own here.
  FileSystem* files = &RealFiles();

  LocalTime Now() override { return now; }
  std::optional<std::string> GetEnv(const std::string& name) override {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  }
  int64_t FreeSpaceAt(const std::string& hostPath) override {
    freeSpaceAsked.push_back(hostPath);
    const std::string path = Normal(hostPath);
    std::size_t best = 0;
    int64_t free = 2000000000;
    for (const auto& [dir, bytes] : freeSpace) {
      const std::string d = Normal(dir);
      const bool holds =
          path.compare(0, d.size(), d) == 0 && (path.size() == d.size() || d.back() == '/' || path[d.size()] == '/');
      if (holds && d.size() >= best) {
        best = d.size();
        free = bytes;
      }
    }
    return free;
  }
  ProcessResult Start(const Command& command) override {
    started.push_back(command);
    if (useRealProcesses) return RealHost().Start(command);
    if (program) return program(command);
    return startResult;
  }
  FileSystem& Files() override { return *files; }

 private:
  static std::string Normal(const std::string& path) {
    std::string s = std::filesystem::absolute(path).lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  }
};

}  // namespace platform
