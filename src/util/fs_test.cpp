// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/dir_fixture.h"
#include "support/fake_reads.h"
#include "support/files.h"

namespace util {
namespace {

namespace stdfs = std::filesystem;
using test_support::FakeReads;
using TempDir = test_support::TempDirTest;

TEST_F(TempDir, ReadsWholeFileWithItsTimes) {
  write("a.fic", "Titre : A\n");
  // utimensat takes the access time first and the modification time second. The second is one
  // nanosecond short of 1700000001, so rounding instead of truncating would show up as a wrong
  // second below.
  const timespec times[2] = {{1000, 0}, {1700000000, 999999999}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path("a.fic").c_str(), times, 0), 0);

  auto got = read_file_with_times(path("a.fic"));
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(got->bytes, "Titre : A\n");
  EXPECT_EQ(got->times.modified, 1700000000);  // fraction dropped
  // ext4 records birth times; the file was made moments ago.
  ASSERT_TRUE(got->times.birth.has_value());
  // utimensat cannot set a birth time, so it is compared with the current clock. The minute of
  // tolerance leaves room for a slow run.
  EXPECT_NEAR(static_cast<double>(*got->times.birth), static_cast<double>(::time(nullptr)), 60.0);
}

TEST_F(TempDir, TimesBefore1970StayNegative) {
  write("old", "");
  // tv_nsec counts forward from tv_sec even before 1970: -2 s plus 0.5 s is -1.5 s. Dropping the
  // fraction therefore gives -2, where rounding toward zero would give -1.
  const timespec times[2] = {{0, 0}, {-2, 500000000}};  // 1.5 s before 1970
  ASSERT_EQ(::utimensat(AT_FDCWD, path("old").c_str(), times, 0), 0);
  auto got = read_file_with_times(path("old"));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->times.modified, -2);
}

TEST_F(TempDir, FollowsSymbolicLinksToTheTargetsTimes) {
  write("target", "x");
  const timespec times[2] = {{5, 0}, {123456789, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path("target").c_str(), times, 0), 0);
  // The link is made after the target's times are set and has a current time of its own, so
  // reading back 123456789 shows that the times come from the target.
  ASSERT_EQ(::symlink("target", path("link").c_str()), 0);
  auto got = read_file_with_times(path("link"));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bytes, "x");
  EXPECT_EQ(got->times.modified, 123456789);
}

TEST_F(TempDir, ReadsFilesOfAnySize) {
  // With the size known, the reader's buffer starts at 3145736 bytes, one more than the file, and
  // never has to grow. The empty file gets a buffer of one byte, and its first read returns 0.
  const std::string big(3 * 1024 * 1024 + 7, 'z');
  write("big", big);
  write("empty", "");
  auto got = read_file(path("big"));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, big);
  got = read_file(path("empty"));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "");
  // Reports size 0 yet has content: the read must go on to the end, not trust the size.
  got = read_file("/proc/self/status");
  ASSERT_TRUE(got);
  EXPECT_NE(got->find("Pid:"), std::string::npos);
}

TEST_F(TempDir, ReadsOnAfterShortReadsUntilTheWholeFileIsIn) {
  std::string text;
  // Running numbers make the text differ from place to place, so a portion stored at the wrong
  // offset, lost or read twice breaks the comparison; a repeated single letter could hide that.
  // The loop ends at 100004 bytes.
  for (int i = 0; text.size() < 100000; ++i) {
    text += std::to_string(i) + ",";
  }
  write("f", text);
  write("empty", "");
  // The call counts follow from the reader's stop at the reported size. A full read of "f" reaches
  // 100004 at once, and one short read of 4096 leaves 95908 bytes for a second. The empty file
  // needs its one read to see the end. In the grown cases the first read comes after the size was
  // taken, so an append made there passes the reported size and the buffer must double.
  const struct {
    const char* name;
    std::string file;
    std::size_t portion;
    int short_calls;
    int interrupt_call;
    std::string appended;
    int calls;  // read calls made (the common case stays one), or -1 where it does not matter
  } cases[] = {
      {"whole file at once", "f", 0, 0, -1, "", 1},
      {"empty file", "empty", 0, 0, -1, "", 1},
      {"one short read in the middle", "f", 4096, 1, -1, "", 2},
      {"a byte per read", "f", 1, 1 << 30, -1, "", -1},
      {"an interrupted read", "f", 0, 0, 0, "", -1},
      {"short and interrupted", "f", 777, 3, 1, "", -1},
      {"grown since its size was taken", "f", 0, 0, -1, "tail", -1},
      {"empty, then grown", "empty", 0, 0, -1, "tail", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string original = test_support::read_file(path(c.file));
    // The reader takes a plain function pointer, which cannot carry an object, so the fake keeps
    // its settings in static members that outlive a case. Reset first, then set what this case
    // needs.
    FakeReads::reset(path(c.file));
    FakeReads::portion = c.portion;
    FakeReads::short_calls = c.short_calls;
    FakeReads::interrupt_call = c.interrupt_call;
    FakeReads::append_at_first = c.appended;
    auto got = detail::read_file_with_times(path(c.file), &FakeReads::read);
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(got->bytes, original + c.appended);
    if (c.calls >= 0) {
      EXPECT_EQ(FakeReads::calls, c.calls);
    }
    // Cases share "f" and "empty". Without this, an appended tail would stay, and a later case
    // that counts on an empty file would no longer get one.
    write(c.file, original);
  }
}

TEST_F(TempDir, AFailedReadPartWayIsAnError) {
  write("f", std::string(10000, 'x'));
  FakeReads::reset(path("f"));
  FakeReads::portion = 100;
  // Portions of 100 bytes out of 10000 need far more calls than the one that fails, so the error
  // strikes with the file partly read. The result must be the error, not the bytes gathered so
  // far.
  FakeReads::short_calls = 1 << 30;
  FakeReads::fail_call = 3;
  auto got = detail::read_file_with_times(path("f"), &FakeReads::read);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), OsError::from_errno(EIO));
}

TEST_F(TempDir, ReadErrorsCarryTheOsError) {
  ::mkdir(path("dir").c_str(), 0777);
  write("file", "x");
  // The missing file and the path below a file already fail in open. A directory can be opened for
  // reading, so its error comes from the type check on the open descriptor.
  const struct {
    const char* name;
    std::string path;
    ErrorKind kind;
  } cases[] = {
      {"missing", path("nope"), ErrorKind::NotFound},
      {"directory", path("dir"), ErrorKind::IsADirectory},
      {"below a file", path("file/x"), ErrorKind::NotADirectory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read_file_with_times(c.path);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, c.kind);
  }
}

TEST_F(TempDir, RegularFileSizeAsksOnlyTheFileSystem) {
  write("a.ogg", std::string(12345, 'x'));
  write("empty.ogg", "");
  ASSERT_EQ(::symlink("a.ogg", path("link.ogg").c_str()), 0);
  ASSERT_EQ(::symlink("missing.ogg", path("dangling.ogg").c_str()), 0);
  ASSERT_EQ(::mkdir(path("dir.ogg").c_str(), 0755), 0);
  // Opening a named pipe without a writer would wait: its size is asked, never read.
  ASSERT_EQ(::mkfifo(path("pipe.ogg").c_str(), 0644), 0);
  struct Case {
    const char* name;
    std::optional<std::uint64_t> size;
  };
  // An empty file has size 0, which is distinct from no value. Links are followed, so link.ogg
  // reports its target's 12345 bytes, while the dangling one has nothing to report.
  const Case cases[] = {
      {"a.ogg", 12345}, {"empty.ogg", 0}, {"link.ogg", 12345}, {"dangling.ogg", {}},
      {"dir.ogg", {}},  {"pipe.ogg", {}}, {"missing.ogg", {}}, {"a.ogg/below", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(regular_file_size(path(c.name)), c.size);
  }
}

TEST_F(TempDir, MakeDirsCreatesMissingParents) {
  // The trailing slash is dropped, and walking up skips both slashes of the pair: a/b//c, then
  // a/b, then a, which can be made. After that a/b and a/b//c are made in that order.
  ASSERT_TRUE(make_dirs(path("a/b//c/")));
  struct stat st {};
  ASSERT_EQ(::stat(path("a/b/c").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0777 & ~current_umask());
  EXPECT_TRUE(make_dirs(path("a/b/c")));  // existing is fine
  EXPECT_TRUE(make_dirs(path("a")));
  // The ".." is left to the kernel. Since a/b exists by now, the first mkdir of the full path
  // succeeds without walking up.
  EXPECT_TRUE(make_dirs(path("a/b/../b/d")));
  EXPECT_TRUE(stdfs::is_directory(path("a/b/d")));
}

TEST_F(TempDir, MakeDirsFailures) {
  write("file", "x");
  // Only ENOENT makes make_dirs walk up, so the paths through a file stop at the first mkdir with
  // ENOTDIR. The empty path does give ENOENT but has no slash to walk up to, so that error is
  // returned.
  const struct {
    const char* name;
    std::string path;
    ErrorKind kind;
  } cases[] = {
      {"existing file", path("file"), ErrorKind::AlreadyExists},
      {"parent is a file", path("file/sub"), ErrorKind::NotADirectory},
      {"ancestor is a file", path("file/sub/deeper"), ErrorKind::NotADirectory},
      {"empty path", "", ErrorKind::NotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = make_dirs(c.path);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, c.kind);
  }
  EXPECT_EQ(test_support::read_file(path("file")), "x");
}

TEST_F(TempDir, ListsEntriesWithTheirOwnTypeInByteOrder) {
  write("b.html", "x");
  write("A.html", "x");
  ::mkdir(path("dir").c_str(), 0777);
  ASSERT_EQ(::symlink("b.html", path("link-to-file").c_str()), 0);
  ASSERT_EQ(::symlink("dir", path("link-to-dir").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", path("dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0666), 0);
  // A file one level down must not appear in the parent's listing, which does not descend.
  write("dir/inside", "x");
  auto got = list_directory(dir_);
  ASSERT_TRUE(got) << got.error().to_string();
  // The vectors compare in order, so this checks the sorting too: by byte value "A" (0x41) comes
  // before "b" (0x62), whatever the locale.
  EXPECT_EQ(*got, (std::vector<DirEntry>{
                      {"A.html", EntryType::Regular},
                      {"b.html", EntryType::Regular},
                      {"dangling", EntryType::Symlink},
                      {"dir", EntryType::Directory},
                      {"link-to-dir", EntryType::Symlink},
                      {"link-to-file", EntryType::Symlink},
                      {"pipe", EntryType::Other},
                  }));
  got = list_directory(path("dir"));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<DirEntry>{{"inside", EntryType::Regular}}));
  ::mkdir(path("empty").c_str(), 0777);
  got = list_directory(path("empty"));
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
}

TEST_F(TempDir, ListingFailsForWhatIsNotADirectory) {
  write("file", "x");
  ASSERT_EQ(::symlink("file", path("link").c_str()), 0);
  // The link is followed when the directory is opened, so it fails for what it points to, a
  // regular file, just as the file itself does.
  const struct {
    const char* name;
    std::string path;
    ErrorKind kind;
  } cases[] = {
      {"missing", path("nope"), ErrorKind::NotFound},
      {"a regular file", path("file"), ErrorKind::NotADirectory},
      {"a link to a file", path("link"), ErrorKind::NotADirectory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = list_directory(c.path);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, c.kind);
  }
}

TEST_F(TempDir, RemovesOnlyARegularFile) {
  write("page.html", "x");
  write("target.html", "kept");
  ::mkdir(path("dir").c_str(), 0777);
  ASSERT_EQ(::symlink("target.html", path("link.html").c_str()), 0);
  ASSERT_EQ(::mkfifo(path("pipe.html").c_str(), 0666), 0);

  const int dir = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  // This must come before the table below, whose last row expects page.html to be gone already.
  ASSERT_TRUE(remove_regular_file(dir, "page.html"));
  const struct {
    const char* name;
    ErrorKind kind;
    const char* message;
  } refused[] = {
      {"dir", ErrorKind::IsADirectory, "Is a directory"},
      {"link.html", ErrorKind::InvalidInput, "a symbolic link, not a regular file"},
      {"pipe.html", ErrorKind::InvalidInput, "a named pipe, not a regular file"},
      {"page.html", ErrorKind::NotFound, "No such file or directory"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    auto got = remove_regular_file(dir, c.name);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, c.kind);
    EXPECT_EQ(got.error().message, c.message);
  }
  ::close(dir);
  // The refused entries are still there, the link itself included, and the link's target was
  // neither removed nor changed.
  EXPECT_EQ(entries(), (std::vector<std::string>{"dir", "link.html", "pipe.html", "target.html"}));
  EXPECT_EQ(test_support::read_file(path("target.html")), "kept");
}

}  // namespace
}  // namespace util
