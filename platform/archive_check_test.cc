/*
 * Checks the sums and the failure wording against archives that libzip writes into a scratch
 * directory, so the reader is tested on files made by a different library. Expected CRC-32 values
 * come from zlib directly. Damaged archives are made by changing or cutting the bytes of a good
 * one.
 */
#include "platform/archive_check.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <string>

#include "testing/test_dir.h"

namespace platform {
namespace {

uint32_t Crc(const std::string& bytes) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// An archive with one deflated entry.
void MakeArchive(const std::string& path, const std::string& name, const std::string& bytes) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(za, nullptr);
  // The 0 leaves the buffer with the caller, so `bytes` must stay alive until zip_close, which
  // does the compressing.
  zip_source_t* s = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
  ASSERT_NE(s, nullptr);
  zip_int64_t index = zip_file_add(za, name.c_str(), s, ZIP_FL_OVERWRITE);
  ASSERT_GE(index, 0);
  zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
  ASSERT_EQ(zip_close(za), 0);
}

TEST(ArchiveCheck, SumOfAFileAndOfTheEntryThatHoldsIt) {
  TestDir dir;
  std::string log;
  // Makes 163890 bytes, more than two 64 KiB chunks, so the sum has to be carried across several
  // reads.
  for (int i = 0; i < 5000; ++i) log += "      " + std::to_string(i) + " exported in GENERAL.\r\n";
  dir.WriteFile("XFER1.LOG", log);
  const std::optional<FileSum> file = SumOfFile(RealFiles(), dir.Path("XFER1.LOG"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size, static_cast<long long>(log.size()));
  EXPECT_EQ(file->crc, Crc(log));
  EXPECT_FALSE(SumOfFile(RealFiles(), dir.Path("none")));
  EXPECT_EQ(SumOfFile(RealFiles(), dir.WriteFile("empty", ""))->size, 0);

  MakeArchive(dir.Path("TL020195.ZIP"), "XFER1.LOG", log);
  // `file` is known to hold a value by now, so this cannot pass by comparing two empty results.
  EXPECT_EQ(ArchiveEntrySum(RealFiles(), dir.Path("TL020195.ZIP"), "XFER1.LOG"), file);
  EXPECT_EQ(ArchiveEntrySum(RealFiles(), dir.Path("TL020195.ZIP"), "xfer1.log"), file);  // letter case aside
  EXPECT_FALSE(ArchiveEntrySum(RealFiles(), dir.Path("TL020195.ZIP"), "XFER2.LOG"));
  EXPECT_FALSE(ArchiveEntrySum(RealFiles(), dir.Path("missing.ZIP"), "XFER1.LOG"));
  dir.WriteFile("empty.ZIP", "");
  EXPECT_FALSE(ArchiveEntrySum(RealFiles(), dir.Path("empty.ZIP"), "XFER1.LOG"));
  dir.WriteFile("text.ZIP", log);
  EXPECT_FALSE(ArchiveEntrySum(RealFiles(), dir.Path("text.ZIP"), "XFER1.LOG"));
}

TEST(ArchiveCheck, DamagedDataIsNoEntry) {
  TestDir dir;
  std::string log;
  // Neighbouring lines differ (0, 919, 838, ...), and the numbers repeat only after 1000 lines.
  for (int i = 0; i < 2000; ++i) log += "line " + std::to_string(i * 7919 % 1000) + "\r\n";
  MakeArchive(dir.Path("A.ZIP"), "XFER1.LOG", log);
  std::string zip = dir.ReadFile("A.ZIP");
  // A byte in the middle of the compressed data (after the local header).
  std::string damaged = zip;
  // The archive must be longer than 200 bytes or the unsigned subtraction wraps. At 5200 bytes
  // this picks byte 2560. XOR with a nonzero value is certain to change it.
  damaged[60 + (zip.size() - 200) / 2] ^= 0x55;
  dir.WriteFile("B.ZIP", damaged);
  EXPECT_FALSE(ArchiveEntrySum(RealFiles(), dir.Path("B.ZIP"), "XFER1.LOG"));
  // A zip's directory stands at its end, so the first half has lost it.
  dir.WriteFile("C.ZIP", zip.substr(0, zip.size() / 2));  // cut short
  EXPECT_FALSE(ArchiveEntrySum(RealFiles(), dir.Path("C.ZIP"), "XFER1.LOG"));
  // The undamaged archive still reads, so the failures above come from the damage.
  EXPECT_TRUE(ArchiveEntrySum(RealFiles(), dir.Path("A.ZIP"), "XFER1.LOG"));
}

// Why an archive holds no entry, in words that follow the archive's name.
TEST(ArchiveCheck, SaysWhyThereIsNoEntry) {
  TestDir dir;
  std::string log;
  for (int i = 0; i < 2000; ++i) log += "line " + std::to_string(i * 7919 % 1000) + "\r\n";
  MakeArchive(dir.Path("A.ZIP"), "XFER1.LOG", log);
  const std::string zip = dir.ReadFile("A.ZIP");
  std::string damaged = zip;
  damaged[60 + (zip.size() - 200) / 2] ^= 0x55;
  dir.WriteFile("B.ZIP", damaged);
  dir.WriteFile("text.ZIP", log);
  const struct {
    const char* archive;
    const char* entry;
    const char* problem;
  } cases[] = {
      {"missing.ZIP", "XFER1.LOG", "does not exist"},
      {"text.ZIP", "XFER1.LOG", "is not a zip archive"},
      {"A.ZIP", "XFER2.LOG", "holds no XFER2.LOG"},
      {"B.ZIP", "XFER1.LOG", "holds XFER1.LOG damaged"},
  };
  for (const auto& c : cases) {
    // A starting text that no case expects shows that the call really wrote the reason.
    std::string problem = "unset";
    EXPECT_FALSE(ArchiveEntrySum(RealFiles(), dir.Path(c.archive), c.entry, &problem)) << c.archive;
    EXPECT_EQ(problem, c.problem) << c.archive;
  }
  std::string problem = "unset";
  EXPECT_TRUE(ArchiveEntrySum(RealFiles(), dir.Path("A.ZIP"), "XFER1.LOG", &problem));
  // Success must leave the caller's string as it was.
  EXPECT_EQ(problem, "unset");
}

TEST(ArchiveCheck, SumOfTheFirstBytes) {
  TestDir dir;
  const std::string log = "01-30-95 (10:00) HUBRELAY Run\r\n      3 exported in GENERAL.\r\n";
  dir.WriteFile("XFER1.LOG", log);
  // Covers nothing, one byte, exactly the first line (31 bytes with its CR LF) and the whole file
  // of 61 bytes.
  for (long long size : {0LL, 1LL, 31LL, static_cast<long long>(log.size())}) {
    const std::optional<FileSum> sum = SumOfFirstBytes(RealFiles(), dir.Path("XFER1.LOG"), size);
    ASSERT_TRUE(sum) << size;
    EXPECT_EQ(*sum, (FileSum{size, Crc(log.substr(0, static_cast<std::size_t>(size)))})) << size;
  }
  // One byte more than the file holds is refused, not cut down to what is there.
  EXPECT_FALSE(SumOfFirstBytes(RealFiles(), dir.Path("XFER1.LOG"), static_cast<long long>(log.size()) + 1));
  // Even a sum of 0 bytes needs the file to exist, since it is opened before the limit is looked
  // at.
  EXPECT_FALSE(SumOfFirstBytes(RealFiles(), dir.Path("none"), 0));
}

}  // namespace
}  // namespace platform
