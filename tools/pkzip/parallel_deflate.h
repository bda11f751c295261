// Deflate at the highest level on all cores. The input is cut into blocks;
// each block is compressed on its own, primed with the 32 KiB of input
// before it as dictionary, and ends byte-aligned, so that the blocks joined
// in order form one raw deflate stream. At most a fixed number of blocks
// is in memory at once, whatever the size of the input.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/file_system.h"

namespace pkzip {

struct DeflateOptions {
  std::size_t blockSize = 256 * 1024;
  int threads = 0;  // 0: one per processor this process may run on
};

// The number of processors this process may run on (at least 1).
int UsableProcessors();

class ParallelDeflate {
 public:
  // Reads the file descriptor `fd` (not owned) of `files` from its current
  // offset to its end.
  ParallelDeflate(platform::FileSystem& files, int fd, const DeflateOptions& options);
  ~ParallelDeflate();
  ParallelDeflate(const ParallelDeflate&) = delete;
  ParallelDeflate& operator=(const ParallelDeflate&) = delete;

  // Puts up to `size` bytes of the compressed stream into `out`. Returns
  // the number of bytes, 0 after the end of the stream, or -1 after a
  // failure (errno in error(): a failed read, or ENOMEM).
  long long Read(unsigned char* out, std::size_t size);

  int error() const { return error_; }
  bool finished() const { return finished_; }
  // Of the input read so far; complete once finished().
  std::uint32_t crc() const { return crc_; }
  std::uint64_t inputSize() const { return inputSize_; }

 private:
  struct Job;
  void Worker();
  unsigned char* TakeInput();           // a free input buffer, or null (ENOMEM in error_); under mutex_
  bool Submit(unsigned char* in);       // reads the next block into `in` and queues it; false on failure
  std::unique_ptr<Job> TakeFinished();  // queues blocks until the oldest is done; null on failure

  platform::FileSystem& files_;
  int fd_;
  DeflateOptions options_;
  std::size_t maxInFlight_;
  std::size_t maxInputs_;
  std::vector<std::unique_ptr<unsigned char[]>> inputs_;  // the input buffers, under mutex_
  std::vector<unsigned char> history_;                    // the last 32 KiB of input read
  std::deque<std::unique_ptr<Job>> inFlight_;             // in input order
  std::unique_ptr<Job> current_;                          // being handed out
  std::vector<std::unique_ptr<Job>> spare_;               // handed out, for reuse
  std::size_t currentPos_ = 0;
  bool inputDone_ = false;  // the last block is queued
  bool finished_ = false;
  int error_ = 0;
  std::uint32_t crc_ = 0;
  std::uint64_t inputSize_ = 0;

  std::mutex mutex_;
  std::condition_variable workReady_;  // a job waits to be compressed
  std::condition_variable jobDone_;
  std::deque<Job*> queue_;                  // jobs not yet taken by a worker
  std::vector<unsigned char*> freeInputs_;  // of inputs_, held by no job
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace pkzip
