// File and stream strategies, streams, and the end-of-data scan.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "fixtures.h"
#include "persist/column.h"
#include "persist/file_strategy.h"
#include "persist/persist.h"
#include "persist/stream_strategy.h"
#include "vellum/strategy.h"
#include "vellum/stream.h"

namespace {

// The text is exactly 60 characters long. The walk stores that length ahead of it, so a changed
// schema needs a new length byte and new sizes throughout ImageLayout.
const char kSchema[] = "dirs[name:S,parent:I,files[name:S,size:I,date:I,contents:B]]";

// The image behind a program: 917556 foreign bytes, then a data file whose
// 67-byte structure walk stands at 626796 and ends right at the skip mark.
ByteVec ImageLayout() {
  // The numbers depend on each other: 626796 + 67 = 626863 is where the skip mark goes, two 8-byte
  // marks bring the data part to 626879, the value in the header mark, and 917556 + 626879 =
  // 1544435 is the whole file.
  const size_t header = 917556, walkPos = 626796, skip = 626863;
  ByteVec file = RandomBytes(header, 1);
  Put(file, header, c4_FileMark(626879, false, false));
  // The header mark already fills the first 8 bytes of the data part, so walkPos - 8 filler bytes
  // put the walk at data offset 626796.
  Append(file, RandomBytes(walkPos - 8, 2));

  // Values are packed seven bits to a byte, high bits first, with 0x80 set on the last byte: 0x80
  // is 0 and 0xbc is 60, the schema length.
  ByteVec walk = {0x80, 0xbc};
  walk.insert(walk.end(), kSchema, kSchema + strlen(kSchema));
  // 0x81 is 1, 0x94 is the column size 20, and 0x25 0x3d 0xeb is its position: 37 * 16384 + 61 *
  // 128 + 107 = 614123.
  ByteVec rest = {0x81, 0x94, 0x25, 0x3d, 0xeb};
  Append(walk, rest);
  EXPECT_EQ(walk.size(), 67u);
  Append(file, walk);

  // The skip mark holds the number of data bytes before it, so stepping back that far from the
  // mark lands on the header.
  Put(file, header + skip, c4_FileMark(skip, 0));
  // The commit mark takes the last 8 bytes and names the position and length of the walk, which
  // the scan reports as RootPos and RootLen.
  Put(file, header + skip + 8, c4_FileMark(walkPos, 67));
  EXPECT_EQ(file.size(), 1544435u);
  return file;
}

// An old-layout file: an old header at offset at, nothing recognisable at its end.
ByteVec OldLayout(size_t at, size_t size) {
  // The zero fill leaves no marks at the end of the file, so a scan can succeed only through the
  // old header near the front.
  ByteVec file(size, 0);
  c4_FileMark old(0, false, false);
  Put(file, at, old);
  file[at + 3] = c4_FileMark::kOldTag;
  file[at + 4] = 0x34;  // root offset 0x1234, little-endian
  file[at + 5] = 0x12;
  return file;
}

// Opens a file for the length of a scope. The result is kept apart from the strategy because
// DataOpen can return false and still leave a valid strategy, as it does for a newly created file.
struct OpenFile {
  explicit OpenFile(const std::string& path, int mode = 0) { opened = strategy.DataOpen(path.c_str(), mode); }
  c4_FileStrategy strategy;
  bool opened;
};

}  // namespace

TEST(EndOfData, FindsTheImageBehindAProgram) {
  TempDir dir;
  std::string path = dir.File("program");
  WriteFile(path, ImageLayout());
  OpenFile f(path);
  ASSERT_TRUE(f.opened);
  c4_FileStrategy& s = f.strategy;
  ASSERT_NE(s.MapStart(), nullptr);

  // A look without moving anything.
  EXPECT_EQ(s.EndOfData(-1), 1544435);
  EXPECT_EQ(s.BaseOffset(), 0);
  EXPECT_EQ(s.RootPos(), -1);

  // Given a real end position instead of -1, the same scan also moves the base to the header and
  // records the root. Positions and the mapping are relative to that base from here on.
  EXPECT_EQ(s.EndOfData(s.FileSize()), 1544435);
  EXPECT_EQ(s.BaseOffset(), 917556);
  EXPECT_EQ(s.RootPos(), 626796);
  EXPECT_EQ(s.RootLen(), 67);
  EXPECT_FALSE(s.BytesFlipped());
  EXPECT_EQ(s.MapSize(), 1544435 - 917556);
  EXPECT_EQ(memcmp(s.MapStart(), "JL\x1a", 3), 0);  // data offset 0 is the header

  // The walk, read through a column, holds the schema and the dirs location.
  c4_Persist persist(s, false, 0);
  c4_Column walk(&persist);
  // RootPos is relative to the base, so the column finds the walk only after the scan above has
  // moved the base.
  walk.SetLocation((t4_i32)s.RootPos(), s.RootLen());
  c4_Bytes copy;
  // The pointer may lead into copy, so copy has to stay alive for as long as p is read.
  const t4_byte* p = walk.FetchBytes(0, walk.ColSize(), copy, true);
  const t4_byte* end = p + walk.ColSize();
  t4_i32 v;
  ASSERT_TRUE(c4_Column::PullValue(p, end, v));
  EXPECT_EQ(v, 0);
  ASSERT_TRUE(c4_Column::PullValue(p, end, v));
  ASSERT_EQ(v, 60);
  EXPECT_EQ(std::string((const char*)p, 60), kSchema);
  // PullValue moves p past what it decodes, but the schema text is raw bytes and has to be stepped
  // over by hand.
  p += 60;
  ASSERT_TRUE(c4_Column::PullValue(p, end, v));
  EXPECT_EQ(v, 1);
  c4_Column dirs(&persist);
  ASSERT_TRUE(dirs.PullLocation(p, end));
  EXPECT_EQ(dirs.ColSize(), 20);
  EXPECT_EQ(dirs.Position(), 614123);
  // The walk must be used up exactly: 1 + 1 + 60 + 1 + 1 + 3 = 67 bytes.
  EXPECT_EQ(p, end);
}

// The data file is 8 + 300 + 16 = 324 bytes. With both additions it ends at 5324, the trailer's
// mark stands at 5424, and 5424 - 100 leads back to 5324.
TEST(EndOfData, ForeignBytesBeforeAndAfter) {
  ByteVec data = DataFile(RandomBytes(300, 3));
  ByteVec prefix = RandomBytes(5000, 4), trailer = RandomBytes(100, 5);
  const struct {
    const char* name;
    bool before, after;
    t4_i64 base, end;
  } cases[] = {
      {"alone", false, false, 0, (t4_i64)data.size()},
      {"behind 5000 bytes", true, false, 5000, 5000 + (t4_i64)data.size()},
      {"counted trailer", false, true, 0, (t4_i64)data.size()},
      {"both", true, true, 5000, 5000 + (t4_i64)data.size()},
  };
  TempDir dir;
  for (const auto& c : cases) {
    ByteVec file;
    if (c.before) Append(file, prefix);
    Append(file, data);
    if (c.after) {
      Append(file, trailer);
      // A mark with 0 as its second value counts the bytes ahead of it, which lets the scan step
      // back over a trailer it does not know.
      Put(file, file.size(), c4_FileMark((t4_i64)trailer.size(), 0));
    }
    std::string path = dir.File("f");
    WriteFile(path, file);
    OpenFile f(path);
    EXPECT_EQ(f.strategy.EndOfData(f.strategy.FileSize()), c.end) << c.name;
    EXPECT_EQ(f.strategy.BaseOffset(), c.base) << c.name;
    // The root stays at 8, right behind the header, in all four cases because it is measured from
    // the base and not from the start of the file.
    EXPECT_EQ(f.strategy.RootPos(), 8) << c.name;
    EXPECT_EQ(f.strategy.RootLen(), 300) << c.name;
  }
}

TEST(EndOfData, ByteOrderFromTheHeader) {
  TempDir dir;
  WriteFile(dir.File("big"), DataFile(ByteVec(10, 7), true));
  OpenFile f(dir.File("big"));
  EXPECT_EQ(f.strategy.EndOfData(-1), 8 + 10 + 16);
  // The byte order is taken over even by a look with -1, although such a look leaves the base and
  // the root alone.
  EXPECT_TRUE(f.strategy.BytesFlipped());
}

TEST(EndOfData, OldHeaderInTheFirst4KB) {
  TempDir dir;
  const struct {
    size_t at;
    // An 8-byte header at 4088 ends exactly at 4096 and is still found, while one that starts at
    // 4096 is not.
    bool found;
  } cases[] = {{0, true}, {8, true}, {4088, true}, {4096, false}, {4100, false}};
  for (const auto& c : cases) {
    WriteFile(dir.File("old"), OldLayout(c.at, 8192));
    OpenFile f(dir.File("old"));
    t4_i64 end = f.strategy.EndOfData(f.strategy.FileSize());
    if (!c.found) {
      EXPECT_EQ(end, -1) << c.at;
      EXPECT_EQ(f.strategy.BaseOffset(), 0) << c.at;
      continue;
    }
    // No closing marks say where old data ends, so the end of the file is taken as the end of the
    // data.
    EXPECT_EQ(end, 8192) << c.at;
    EXPECT_EQ(f.strategy.BaseOffset(), (t4_i64)c.at);
    EXPECT_EQ(f.strategy.RootPos(), 0x1234);
    EXPECT_EQ(f.strategy.RootLen(), -1);  // the old layout has no walk length
  }
}

TEST(EndOfData, NothingToFind) {
  TempDir dir;
  ByteVec brokenTail = DataFile(ByteVec(20, 1));
  // The file is 8 + 20 + 16 = 44 bytes and byte 28 starts the skip mark. The commit mark behind it
  // stays intact, so this case fails unless the scan checks both marks.
  brokenTail[brokenTail.size() - 16] = 0x41;  // the skip mark before the commit mark
  ByteVec badHeader = DataFile(ByteVec(20, 1));
  // Both closing marks are still good here, so the scan has to look at the header they lead back
  // to before it accepts the file.
  badHeader[2] = 0x0a;  // an appended-section mark is not a header
  const struct {
    const char* name;
    ByteVec bytes;
  } cases[] = {
      {"empty", {}},
      {"one byte", {0x80}},
      {"seven bytes", ByteVec(7, 0x80)},
      {"random", RandomBytes(20000, 9)},
      {"broken tail", brokenTail},
      {"no header", badHeader},
  };
  for (const auto& c : cases) {
    WriteFile(dir.File("x"), c.bytes);
    OpenFile f(dir.File("x"));
    EXPECT_EQ(f.strategy.EndOfData(-1), -1) << c.name;
    EXPECT_EQ(f.strategy.EndOfData(f.strategy.FileSize()), -1) << c.name;
    // A failed scan must not move the base, even when it was given a real end position.
    EXPECT_EQ(f.strategy.BaseOffset(), 0) << c.name;
  }
}

TEST(EndOfData, SameThroughAMemoryStrategy) {
  ByteVec file = RandomBytes(777, 11);
  Append(file, DataFile(RandomBytes(50, 12)));
  c4_StreamStrategy s((t4_i64)file.size());
  s.DataWrite(0, file.data(), (t4_i64)file.size());
  EXPECT_EQ(s.Failure(), 0);
  EXPECT_EQ(s.EndOfData((t4_i64)file.size()), (t4_i64)file.size());
  EXPECT_EQ(s.BaseOffset(), 777);
  EXPECT_EQ(s.RootLen(), 50);
  // Moving the base moves the start of the mapping, while Buffer() still returns the start of the
  // whole block.
  EXPECT_EQ(s.MapStart(), s.Buffer() + 777);
}

TEST(FileStrategy, OpenModes) {
  TempDir dir;
  std::string missing = dir.File("missing");
  {
    OpenFile f(missing, 0);
    EXPECT_FALSE(f.opened);
    EXPECT_FALSE(f.strategy.IsValid());
    // A failed open in mode 0 must not leave an empty file behind.
    EXPECT_NE(access(missing.c_str(), F_OK), 0);
  }
  {
    OpenFile f(missing, 1);  // created, valid, but not mapped
    EXPECT_FALSE(f.opened);
    EXPECT_TRUE(f.strategy.IsValid());
    EXPECT_EQ(f.strategy.MapStart(), nullptr);
    EXPECT_EQ(f.strategy.FileSize(), 0);
    EXPECT_EQ(access(missing.c_str(), F_OK), 0);
    // Close-on-exec keeps the descriptor from leaking into programs started by this process.
    EXPECT_TRUE(fcntl(fileno(f.strategy.File()), F_GETFD) & FD_CLOEXEC);
  }
  WriteFile(missing, ByteVec(100, 0x5a));
  for (int mode = 0; mode < 3; ++mode) {
    OpenFile f(missing, mode);
    EXPECT_TRUE(f.opened) << mode;
    ASSERT_NE(f.strategy.MapStart(), nullptr) << mode;
    EXPECT_EQ(f.strategy.MapSize(), 100);
    EXPECT_EQ(f.strategy.MapStart()[99], 0x5a);
    EXPECT_TRUE(fcntl(fileno(f.strategy.File()), F_GETFD) & FD_CLOEXEC);
    EXPECT_FALSE(f.strategy.FreshGeneration());
  }
  EXPECT_EQ(ReadFile(missing), ByteVec(100, 0x5a));  // opening never truncates
}

TEST(FileStrategy, WriteCommitAndRemap) {
  TempDir dir;
  std::string path = dir.File("rw");
  WriteFile(path, ByteVec(10, 1));
  OpenFile f(path, 1);
  c4_FileStrategy& s = f.strategy;
  ASSERT_EQ(s.MapSize(), 10);
  ByteVec more = RandomBytes(5000, 13);
  s.DataWrite(10, more.data(), (t4_i64)more.size());
  s.DataCommit(0);
  EXPECT_EQ(s.MapSize(), 10);  // no limit: the mapping stays as it was
  // A nonzero argument makes the mapping catch up with the file: 10 + 5000 bytes. The argument is
  // not the new size of the mapping.
  s.DataCommit(1);
  EXPECT_EQ(s.Failure(), 0);
  ASSERT_EQ(s.MapSize(), 5010);
  EXPECT_EQ(memcmp(s.MapStart() + 10, more.data(), more.size()), 0);

  // Positions are relative to the base offset.
  s.SetBase(10);
  EXPECT_EQ(s.MapSize(), 5000);
  unsigned char b[4];
  EXPECT_EQ(s.DataRead(0, b, 4), 4);
  EXPECT_EQ(memcmp(b, more.data(), 4), 0);
  // Position 4998 is file offset 5008, so 2 of the 4 bytes exist. A short read is reported by its
  // count and is not a failure.
  EXPECT_EQ(s.DataRead(4998, b, 4), 2);  // short at the end of the file
  EXPECT_EQ(s.Failure(), 0);
}

TEST(FileStrategy, MappedAndReadBytesAreIdentical) {
  TempDir dir;
  // The size is 12411 bytes, so the last 4096-byte block is only partly filled.
  ByteVec content = RandomBytes(3 * 4096 + 123, 17);
  std::string path = dir.File("same");
  WriteFile(path, content);

  OpenFile mapped(path);
  ASSERT_NE(mapped.strategy.MapStart(), nullptr);
  // A stream without a descriptor cannot be mapped: every read goes through stdio.
  ByteVec copy = content;
  // The stream reads straight out of copy, so copy has to outlive it.
  FILE* memory = fmemopen(copy.data(), copy.size(), "rb");
  ASSERT_NE(memory, nullptr);
  c4_FileStrategy unmapped(memory);
  EXPECT_EQ(unmapped.MapStart(), nullptr);
  EXPECT_EQ(unmapped.FileSize(), (t4_i64)content.size());

  ByteVec fromMap(mapped.strategy.MapStart(), mapped.strategy.MapStart() + content.size());
  EXPECT_EQ(fromMap, content);
  ByteVec fromRead(content.size());
  EXPECT_EQ(unmapped.DataRead(0, fromRead.data(), (t4_i64)fromRead.size()), (t4_i64)content.size());
  EXPECT_EQ(fromRead, content);

  // Columns over both give the same bytes: pointers into the map, copies read.
  c4_Persist pm(mapped.strategy, false, 0), pr(unmapped, false, 0);
  // The starts lie inside the first 4096 bytes, shortly before that boundary and right on it. The
  // ranges run to the end of the file, so a fetch has to join several blocks.
  for (t4_i64 pos : {8, 4000, 4096}) {
    c4_Column a(&pm), b(&pr);
    t4_i64 size = (t4_i64)content.size() - pos;
    a.SetLocation((t4_i32)pos, size);
    b.SetLocation((t4_i32)pos, size);
    c4_Bytes ba, bb;
    const t4_byte* pa = a.FetchBytes(0, size, ba, false);
    const t4_byte* pb = b.FetchBytes(0, size, bb, false);
    // A mapped column hands out the address inside the mapping without copying, even across block
    // boundaries.
    EXPECT_EQ(pa, mapped.strategy.MapStart() + pos);
    EXPECT_FALSE(b.UsesMap(pb));
    EXPECT_EQ(ByteVec(pa, pa + size), ByteVec(pb, pb + size)) << pos;
  }
  fclose(memory);
}

TEST(FileStrategy, FailuresAreRecordedWithACode) {
  // A pipe cannot seek: fseek fails while ferror() stays clear.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FILE* out = fdopen(fds[1], "wb");
  {
    c4_FileStrategy s(out);
    s.ClearFailure();  // sizing the pipe for the mapping already failed
    s.DataWrite(0, "abc", 3);
    EXPECT_EQ(s.Failure(), ESPIPE);
    s.ClearFailure();
    unsigned char b[3];
    // A failed read returns -1, which sets it apart from the short count at the end of a file.
    EXPECT_EQ(s.DataRead(0, b, 3), -1);
    EXPECT_NE(s.Failure(), 0);
    s.ClearFailure();
    EXPECT_EQ(s.FileSize(), -1);
    EXPECT_NE(s.Failure(), 0);
  }
  // fclose also closes fds[1], which fdopen took over, so only the read end is left to close by
  // hand.
  fclose(out);
  close(fds[0]);

  TempDir dir;
  std::string path = dir.File("ro");
  WriteFile(path, ByteVec(64, 9));
  {
    OpenFile f(path, 0);  // opened "rb": writes fail
    f.strategy.DataWrite(0, "abc", 3);
    EXPECT_NE(f.strategy.Failure(), 0);
    f.strategy.ClearFailure();
    f.strategy.DataWrite(-5, "abc", 3);  // before the start of the file
    EXPECT_EQ(f.strategy.Failure(), EINVAL);
  }
  {
    // Append mode gives a write-only stream without cutting the file to zero length.
    FILE* wo = fopen(path.c_str(), "ab");
    c4_FileStrategy s(wo);  // write-only: reads fail
    unsigned char b[8];
    s.DataRead(0, b, 8);
    EXPECT_NE(s.Failure(), 0);
    fclose(wo);
  }
  {
    FILE* full = fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    c4_FileStrategy s(full);
    s.DataWrite(0, "abc", 3);  // buffered: the failure shows at the flush
    // Writes to /dev/full fail with ENOSPC, but stdio meets that error only when the commit
    // flushes its buffer.
    s.DataCommit(1);
    EXPECT_EQ(s.Failure(), ENOSPC);
    fclose(full);
  }
  // The base class has no storage behind it: reads return -1 and writes record code 2, the same
  // code a refused stream write gives below.
  c4_Strategy base;
  EXPECT_FALSE(base.IsValid());
  unsigned char b[1];
  EXPECT_EQ(base.DataRead(0, b, 1), -1);
  base.DataWrite(0, b, 1);
  EXPECT_EQ(base.Failure(), 2);
}

TEST(StreamStrategy, MemoryFormStaysInsideItsBuffer) {
  c4_StreamStrategy s(10);
  ASSERT_TRUE(s.IsValid());
  EXPECT_EQ(s.MapStart(), s.Buffer());
  EXPECT_EQ(s.MapSize(), 10);
  s.DataWrite(0, "0123456789", 10);
  EXPECT_EQ(s.FileSize(), 10);

  unsigned char guard[32];
  memset(guard, 0xcc, sizeof guard);
  EXPECT_EQ(s.DataRead(6, guard + 8, 8), 4);
  EXPECT_EQ(memcmp(guard + 8, "6789", 4), 0);
  // The read at 6 can deliver 10 - 6 = 4 bytes into guard[8] to guard[11], so guard[12] is the
  // first byte that must stay untouched.
  EXPECT_EQ(guard[12], 0xcc);
  EXPECT_LE(s.DataRead(12, guard + 8, 8), 0);  // past the end: nothing copied
  EXPECT_LE(s.DataRead(-4, guard + 8, 8), 0);
  EXPECT_EQ(guard[12], 0xcc);
  EXPECT_EQ(s.Failure(), 0);

  s.DataWrite(8, "abcd", 4);  // only two bytes fit: a failure, not silent loss
  EXPECT_NE(s.Failure(), 0);
  // The part that fits is still written: "ab" replaces "89" before the failure is recorded.
  EXPECT_EQ(memcmp(s.Buffer(), "01234567ab", 10), 0);
}

namespace {
// A stream at its end that refuses writes, used to drive the error path of the strategy.
class FailingStream : public c4_Stream {
public:
  t4_i64 Read(void*, t4_i64) override { return 0; }
  bool Write(const void*, t4_i64) override { return false; }
};
}  // namespace

TEST(StreamStrategy, StreamFormIsSequential) {
  FILE* tmp = tmpfile();
  ASSERT_NE(tmp, nullptr);
  {
    c4_FileStream stream(tmp, false);
    c4_StreamStrategy out(&stream);
    out.DataWrite(100, "hello ", 6);  // positions are ignored: bytes are appended
    out.DataWrite(0, "world", 5);
    EXPECT_EQ(out.FileSize(), 11);
    EXPECT_EQ(out.Failure(), 0);
  }
  // C requires a repositioning call between writing and reading the same FILE. This one also
  // flushes the text and returns to its start.
  rewind(tmp);
  {
    c4_FileStream stream(tmp, true);
    c4_StreamStrategy in(&stream);
    // The zero fill ends the string, since the read delivers 11 characters without a terminator.
    char buf[16] = {0};
    EXPECT_EQ(in.DataRead(50, buf, 16), 11);
    EXPECT_STREQ(buf, "hello world");
    // For a stream, FileSize is the number of bytes passed through so far, not a size asked of the
    // stream.
    EXPECT_EQ(in.FileSize(), 11);
  }

  c4_StreamStrategy counter;  // no stream: counts what would be written
  counter.DataWrite(0, "abc", 3);
  counter.DataWrite(0, "defg", 4);
  EXPECT_EQ(counter.FileSize(), 7);
  EXPECT_EQ(counter.Failure(), 0);
  char b[4];
  EXPECT_EQ(counter.DataRead(0, b, 4), 0);

  FailingStream failing;
  c4_StreamStrategy bad(&failing);
  bad.DataWrite(0, "x", 1);
  bad.DataWrite(0, "y", 1);
  // The failure is still there after a second refused write, so a caller may check once after a
  // series of writes.
  EXPECT_EQ(bad.Failure(), 2);
}
