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

namespace util {
namespace {

namespace stdfs = std::filesystem;

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = stdfs::temp_directory_path().string() + "/util_test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    stdfs::remove_all(dir_, ec);
  }
  std::string path(const std::string& rel) const { return dir_ + "/" + rel; }
  void write(const std::string& rel, const std::string& bytes) const {
    std::ofstream(path(rel), std::ios::binary) << bytes;
  }
  static std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> entries(const std::string& rel = "") const {
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(rel.empty() ? dir_ : path(rel))) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static mode_t current_umask() {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }

  std::string dir_;
};

TEST(OsError, TextAndDiagnosticForms) {
  const OsError missing = OsError::from_errno(ENOENT);
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.kind, "NotFound");
  EXPECT_FALSE(missing.custom);
  EXPECT_EQ(missing.to_string(), "No such file or directory (os error 2)");
  EXPECT_EQ(missing.diagnostic(),
            R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })");

  const OsError utf8 = OsError::make_custom("InvalidData", "stream did not contain valid UTF-8");
  EXPECT_EQ(utf8.code, 0);
  EXPECT_TRUE(utf8.custom);
  EXPECT_EQ(utf8.to_string(), "stream did not contain valid UTF-8");
  EXPECT_EQ(utf8.diagnostic(),
            R"(Custom { kind: InvalidData, error: "stream did not contain valid UTF-8" })");
}

TEST(OsError, KindsOfCommonErrors) {
  const std::pair<int, const char*> cases[] = {
      {ENOENT, "NotFound"},        {EACCES, "PermissionDenied"},
      {EPERM, "PermissionDenied"}, {EISDIR, "IsADirectory"},
      {ENOTDIR, "NotADirectory"},  {EEXIST, "AlreadyExists"},
      {EINVAL, "InvalidInput"},    {ENOSPC, "StorageFull"},
      {EFBIG, "FileTooLarge"},     {EROFS, "ReadOnlyFilesystem"},
      {ELOOP, "FilesystemLoop"},   {ENAMETOOLONG, "InvalidFilename"},
      {EPROTO, "Other"},
  };
  for (const auto& [code, kind] : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(OsError::from_errno(code).kind, kind);
  }
}

TEST_F(TempDir, ReadsWholeFileWithItsTimes) {
  write("a.fic", "Titre : A\n");
  const timespec times[2] = {{1000, 0}, {1700000000, 999999999}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path("a.fic").c_str(), times, 0), 0);

  auto got = read_file_with_times(path("a.fic"));
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(got->bytes, "Titre : A\n");
  EXPECT_EQ(got->times.modified, 1700000000);  // fraction dropped
  // ext4 records birth times; the file was made moments ago.
  ASSERT_TRUE(got->times.birth.has_value());
  EXPECT_NEAR(static_cast<double>(*got->times.birth), static_cast<double>(::time(nullptr)), 60.0);
}

TEST_F(TempDir, TimesBefore1970StayNegative) {
  write("old", "");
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
  ASSERT_EQ(::symlink("target", path("link").c_str()), 0);
  auto got = read_file_with_times(path("link"));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bytes, "x");
  EXPECT_EQ(got->times.modified, 123456789);
}

TEST_F(TempDir, ReadsFilesOfAnySize) {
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

TEST_F(TempDir, ReadErrorsCarryTheOsError) {
  ::mkdir(path("dir").c_str(), 0777);
  write("file", "x");
  const struct {
    const char* name;
    std::string path;
    const char* kind;
  } cases[] = {
      {"missing", path("nope"), "NotFound"},
      {"directory", path("dir"), "IsADirectory"},
      {"below a file", path("file/x"), "NotADirectory"},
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
  ASSERT_TRUE(make_dirs(path("a/b//c/")));
  struct stat st {};
  ASSERT_EQ(::stat(path("a/b/c").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0777 & ~current_umask());
  EXPECT_TRUE(make_dirs(path("a/b/c")));  // existing is fine
  EXPECT_TRUE(make_dirs(path("a")));
  EXPECT_TRUE(make_dirs(path("a/b/../b/d")));
  EXPECT_TRUE(stdfs::is_directory(path("a/b/d")));
}

TEST_F(TempDir, MakeDirsFailures) {
  write("file", "x");
  const struct {
    const char* name;
    std::string path;
    const char* kind;
  } cases[] = {
      {"existing file", path("file"), "AlreadyExists"},
      {"parent is a file", path("file/sub"), "NotADirectory"},
      {"ancestor is a file", path("file/sub/deeper"), "NotADirectory"},
      {"empty path", "", "NotFound"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = make_dirs(c.path);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, c.kind);
  }
  EXPECT_EQ(slurp(path("file")), "x");
}

// Both ways of replacing a file: by an unnamed file given its name when complete (where the file
// system has them) and by a hidden temporary file renamed over the target.
using Replace = tl::expected<void, OsError> (*)(const std::string&, std::string_view);
const struct {
  const char* name;
  Replace replace;
} kReplacers[] = {
    {"unnamed file", &replace_file},
    {"named temporary file", &detail::replace_file_by_rename},
};

TEST_F(TempDir, ReplaceFileCreatesAndReplaces) {
  for (const auto& r : kReplacers) {
    SCOPED_TRACE(r.name);
    ::unlink(path("page.html").c_str());
    ASSERT_TRUE(r.replace(path("page.html"), "first"));
    EXPECT_EQ(slurp(path("page.html")), "first");
    struct stat st {};
    ASSERT_EQ(::stat(path("page.html").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~current_umask());

    ASSERT_TRUE(r.replace(path("page.html"), "second, longer text"));
    EXPECT_EQ(slurp(path("page.html")), "second, longer text");
    ASSERT_TRUE(r.replace(path("page.html"), ""));
    EXPECT_EQ(slurp(path("page.html")), "");
    EXPECT_EQ(entries(), std::vector<std::string>{"page.html"});
  }
}

TEST_F(TempDir, ReplaceFileTakesNamesUpToTheLimit) {
  const std::string longest(NAME_MAX, 'n');
  for (const auto& r : kReplacers) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(r.replace(path(longest), "new"));
    ASSERT_TRUE(r.replace(path(longest), "again"));
    EXPECT_EQ(slurp(path(longest)), "again");
    EXPECT_EQ(entries(), std::vector<std::string>{longest});
    ::unlink(path(longest).c_str());
  }
}

TEST_F(TempDir, ReplaceFileFailuresLeaveNoTemporaryFile) {
  ::mkdir(path("dir").c_str(), 0777);
  ::mkdir(path("dir/target").c_str(), 0777);
  write("file", "x");
  const struct {
    const char* name;
    std::string path;
    const char* kind;
  } cases[] = {
      {"missing directory", path("nope/page.html"), "NotFound"},
      {"target is a directory", path("dir/target"), "IsADirectory"},
      {"parent is a regular file", path("file/page.html"), "NotADirectory"},
  };
  for (const auto& r : kReplacers) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(r.name) + ": " + c.name);
      auto got = r.replace(c.path, "content");
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind, c.kind);
    }
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"dir", "file"}));
  EXPECT_EQ(entries("dir"), std::vector<std::string>{"target"});
  EXPECT_EQ(slurp(path("file")), "x");
}

// Runs `body` in a child process and returns its exit status, so process limits stay there.
template <class F>
int in_child(F body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST_F(TempDir, ShortWriteKeepsTheOldFile) {
  write("page.html", "old page");
  const std::string target = path("page.html");
  for (const auto& r : kReplacers) {
    SCOPED_TRACE(r.name);
    const int status = in_child([&] {
      ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
      const rlimit limit{16, 16};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      auto got = r.replace(target, std::string(1000, 'n'));
      if (got) {
        return 1;
      }
      return got.error().kind == "FileTooLarge" ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(slurp(target), "old page");
    EXPECT_EQ(entries(), std::vector<std::string>{"page.html"});
  }
}

TEST_F(TempDir, ReplaceFileWithoutDirectoryWritesInTheWorkingDirectory) {
  const std::string dir = dir_;
  const int status = in_child([&] {
    if (::chdir(dir.c_str()) != 0) {
      return 3;
    }
    return replace_file("plain.txt", "here") ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(slurp(path("plain.txt")), "here");
  EXPECT_EQ(entries(), std::vector<std::string>{"plain.txt"});
}

}  // namespace
}  // namespace util
