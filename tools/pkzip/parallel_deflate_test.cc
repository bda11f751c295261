#include "tools/pkzip/parallel_deflate.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Log-like text: repeated phrases (matches that reach back across block
// boundaries) mixed with numbers that vary.
std::string LogText(std::size_t size) {
  std::string text;
  unsigned n = 12345;
  while (text.size() < size) {
    n = n * 1103515245u + 12345u;
    text += "      " + std::to_string(n % 97) + " exported in CONF" + std::to_string((n >> 8) % 50) + ".\r\n";
  }
  text.resize(size);
  return text;
}

std::string Random(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 23);
  }
  return bytes;
}

struct Compressed {
  std::string stream;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};

// Compresses `data` from a temporary file, reading the
// stream `piece` bytes at a time.
Compressed Deflate(const std::string& data, const pkzip::DeflateOptions& options, std::size_t piece = 8192) {
  std::FILE* f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  std::fwrite(data.data(), 1, data.size(), f);
  std::fflush(f);
  const int fd = fileno(f);
  lseek(fd, 0, SEEK_SET);
  Compressed c;
  {
    pkzip::ParallelDeflate deflate(platform::RealFiles(), fd, options);
    std::vector<unsigned char> buf(piece);
    for (;;) {
      long long n = deflate.Read(buf.data(), buf.size());
      EXPECT_GE(n, 0);
      if (n <= 0) break;
      c.stream.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(deflate.finished());
    c.crc = deflate.crc();
    c.size = deflate.inputSize();
  }
  std::fclose(f);
  return c;
}

// Inflates a raw deflate stream that must end exactly at its last byte.
std::string Inflate(const std::string& stream) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  std::string out;
  std::vector<unsigned char> buf(65536);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  int rc;
  do {
    z.next_out = buf.data();
    z.avail_out = static_cast<uInt>(buf.size());
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - z.avail_out);
  } while (rc == Z_OK);
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the stream";
  inflateEnd(&z);
  return out;
}

std::uint32_t Crc(const std::string& data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

TEST(ParallelDeflate, OneStreamAtEveryBlockBoundary) {
  const std::size_t block = 4096;
  // Empty, one byte, around one and several block sizes, and past the
  // 32 KiB dictionary, which then spans several earlier blocks.
  const std::size_t sizes[] = {0, 1, block - 1, block, block + 1, 2 * block, 3 * block + 17, 40000, 200000};
  for (int threads : {1, 3}) {
    for (std::size_t size : sizes) {
      const std::string data = LogText(size);
      const Compressed c = Deflate(data, {block, threads});
      EXPECT_EQ(Inflate(c.stream), data) << size << " bytes, " << threads << " threads";
      EXPECT_EQ(c.crc, Crc(data)) << size;
      EXPECT_EQ(c.size, size);
    }
  }
}

TEST(ParallelDeflate, SmallReadsGiveTheSameStream) {
  const std::string data = LogText(50000);
  const Compressed whole = Deflate(data, {4096, 2});
  const Compressed pieces = Deflate(data, {4096, 2}, 7);
  EXPECT_EQ(pieces.stream, whole.stream);
}

// Each block after the first is primed with the input before it: a block
// that repeats the one before compresses to almost nothing.
TEST(ParallelDeflate, BlocksReachBackIntoTheBlockBefore) {
  const std::string chunk = Random(20000, 7);
  std::string data;
  for (int i = 0; i < 10; ++i) data += chunk;
  const Compressed c = Deflate(data, {20000, 4});
  EXPECT_EQ(Inflate(c.stream), data);
  EXPECT_LT(c.stream.size(), chunk.size() + 9 * 200);
}

TEST(ParallelDeflate, ReadFailureIsReported) {
  const int fd = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  pkzip::ParallelDeflate deflate(platform::RealFiles(), fd, {4096, 2});
  unsigned char buf[100];
  EXPECT_EQ(deflate.Read(buf, sizeof buf), -1);
  EXPECT_EQ(deflate.error(), EISDIR);
  EXPECT_EQ(deflate.Read(buf, sizeof buf), -1);
  close(fd);
}

}  // namespace
