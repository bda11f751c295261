#include "tools/pkzip/parallel_deflate.h"

#include <errno.h>
#include <sched.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace pkzip {
namespace {

constexpr std::size_t kWindow = 32 * 1024;  // what a deflate match may reach back
// Each worker holds a deflate state of about 256 KiB; each block being
// compressed or waiting for a worker its input (one block and a window), and
// each block in flight the part of its output room that it has written (a
// log's block takes a tenth of its size): the cap keeps the whole under
// 16 MiB for a log.
constexpr int kMaxThreads = 16;

}  // namespace

int UsableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

struct ParallelDeflate::Job {
  unsigned char* in = nullptr;  // dictionary, then the block; back in the pool once compressed
  std::size_t dictLength = 0;
  std::size_t dataLength = 0;
  bool last = false;
  std::unique_ptr<unsigned char[]> out;  // OutputRoom bytes; only what is written is touched
  std::size_t outLength = 0;
  std::uint32_t crc = 0;
  bool done = false;  // under mutex_
  bool failed = false;
};

namespace {

// Room for any block's output: zlib's bound, and the flush marker.
std::size_t OutputRoom(std::size_t blockSize) { return compressBound(static_cast<uLong>(blockSize)) + 64; }

// Compresses one block into `out` (OutputRoom bytes): ended by an empty
// stored block (byte aligned, not final) unless it is the last one, which
// ends the stream.
bool Compress(z_stream& z, unsigned char* in, std::size_t dictLength, std::size_t dataLength, bool last,
              unsigned char* out, std::size_t room, std::size_t& outLength) {
  if (deflateReset(&z) != Z_OK) return false;
  if (dictLength > 0 && deflateSetDictionary(&z, in, static_cast<uInt>(dictLength)) != Z_OK) return false;
  z.next_in = in + dictLength;
  z.avail_in = static_cast<uInt>(dataLength);
  z.next_out = out;
  z.avail_out = static_cast<uInt>(room);
  const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  outLength = room - z.avail_out;
  // All input taken and room left over: the block is complete.
  return z.avail_in == 0 && z.avail_out != 0 && (last ? rc == Z_STREAM_END : rc == Z_OK);
}

}  // namespace

ParallelDeflate::ParallelDeflate(platform::FileSystem& files, int fd, const DeflateOptions& options)
    : files_(files), fd_(fd), options_(options) {
  if (options_.blockSize == 0) options_.blockSize = DeflateOptions().blockSize;
  int threads = options_.threads > 0 ? options_.threads : UsableProcessors();
  threads = std::min(threads, kMaxThreads);
  // Enough blocks to keep every worker busy while the oldest is still being
  // compressed, or written: a worker that falls behind (the machine is
  // shared) must not leave the others idle. A compressed block gives its
  // input back at once, so that only the blocks being compressed, and a few
  // ready for the next free worker, hold one.
  maxInFlight_ = 2 * static_cast<std::size_t>(threads) + 3;
  maxInputs_ = static_cast<std::size_t>(threads) + 4;
  history_.reserve(kWindow);
  for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { Worker(); });
}

ParallelDeflate::~ParallelDeflate() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  workReady_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void ParallelDeflate::Worker() {
  z_stream z{};
  const bool ready = deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  for (;;) {
    Job* job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      workReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) break;
      job = queue_.front();
      queue_.pop_front();
    }
    bool ok = ready && Compress(z, job->in, job->dictLength, job->dataLength, job->last, job->out.get(),
                                OutputRoom(options_.blockSize), job->outLength);
    if (ok)
      job->crc = static_cast<std::uint32_t>(crc32(0, job->in + job->dictLength, static_cast<uInt>(job->dataLength)));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job->failed = !ok;
      job->done = true;
      freeInputs_.push_back(job->in);
      job->in = nullptr;
    }
    jobDone_.notify_all();
  }
  if (ready) deflateEnd(&z);
}

unsigned char* ParallelDeflate::TakeInput() {
  if (!freeInputs_.empty()) {
    unsigned char* in = freeInputs_.back();
    freeInputs_.pop_back();
    return in;
  }
  if (inputs_.size() == maxInputs_) return nullptr;
  std::unique_ptr<unsigned char[]> in(new (std::nothrow) unsigned char[kWindow + options_.blockSize]);
  if (!in) {
    error_ = ENOMEM;
    return nullptr;
  }
  inputs_.push_back(std::move(in));
  return inputs_.back().get();
}

bool ParallelDeflate::Submit(unsigned char* in) {
  // Blocks are recycled: the memory held stays that of the first blocks.
  std::unique_ptr<Job> job;
  if (!spare_.empty()) {
    job = std::move(spare_.back());
    spare_.pop_back();
    job->done = false;
  } else {
    job = std::make_unique<Job>();
    job->out.reset(new (std::nothrow) unsigned char[OutputRoom(options_.blockSize)]);
    if (!job->out) {
      error_ = ENOMEM;
      return false;
    }
  }
  job->in = in;
  job->dictLength = history_.size();
  std::memcpy(in, history_.data(), history_.size());
  unsigned char* data = in + job->dictLength;
  std::size_t got = 0;
  while (got < options_.blockSize) {
    ssize_t n = files_.Read(fd_, data + got, options_.blockSize - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = errno;
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  job->dataLength = got;
  job->last = got < options_.blockSize;  // a full block may be followed by an empty last one
  inputSize_ += got;

  // The next block's dictionary: the last 32 KiB of everything read.
  const std::size_t total = job->dictLength + got;
  const std::size_t keep = std::min(total, kWindow);
  history_.assign(in + total - keep, in + total);

  inputDone_ = job->last;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(job.get());
  }
  inFlight_.push_back(std::move(job));
  workReady_.notify_one();
  return true;
}

std::unique_ptr<ParallelDeflate::Job> ParallelDeflate::TakeFinished() {
  std::unique_lock<std::mutex> lock(mutex_);
  // While the oldest block is compressed, every input buffer given back
  // takes the next block.
  while (inFlight_.empty() || !inFlight_.front()->done) {
    unsigned char* in = !inputDone_ && inFlight_.size() < maxInFlight_ ? TakeInput() : nullptr;
    if (error_ != 0) return nullptr;
    if (in == nullptr) {
      jobDone_.wait(lock);
      continue;
    }
    lock.unlock();
    const bool submitted = Submit(in);
    lock.lock();
    if (!submitted) return nullptr;
  }
  std::unique_ptr<Job> job = std::move(inFlight_.front());
  inFlight_.pop_front();
  return job;
}

long long ParallelDeflate::Read(unsigned char* out, std::size_t size) {
  if (error_ != 0) return -1;
  std::size_t copied = 0;
  while (copied < size && !finished_) {
    if (current_ && currentPos_ < current_->outLength) {
      const std::size_t n = std::min(size - copied, current_->outLength - currentPos_);
      std::memcpy(out + copied, current_->out.get() + currentPos_, n);
      currentPos_ += n;
      copied += n;
      continue;
    }
    if (current_) {
      finished_ = current_->last;
      spare_.push_back(std::move(current_));
      continue;
    }
    current_ = TakeFinished();
    if (!current_) return -1;
    currentPos_ = 0;
    if (current_->failed) {
      error_ = ENOMEM;
      return -1;
    }
    crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, current_->crc, static_cast<z_off_t>(current_->dataLength)));
  }
  return static_cast<long long>(copied);
}

}  // namespace pkzip
