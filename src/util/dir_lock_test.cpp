// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/dir_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/dir_fixture.h"
#include "support/process.h"

namespace util {
namespace {

using test_support::in_child;
using TempDir = test_support::TempDirTest;

// A child process running `body(out)`, which reports on the pipe `out`. It is killed and reaped
// when the object goes, so a failed assertion leaves no process behind.
class Child {
 public:
  explicit Child(const std::function<int(int out)>& body) {
    int fds[2];
    if (::pipe(fds) != 0) {
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      ::_exit(body(fds[1]));
    }
    ::close(fds[1]);
    out_ = fds[0];
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    if (out_ >= 0) {
      ::close(out_);
    }
  }

  /// The next byte the child reports, or nullopt when none comes within `ms` or it closed the pipe.
  std::optional<char> next(int ms) const {
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) {
      return std::nullopt;
    }
    char c = 0;
    if (::read(out_, &c, 1) != 1) {
      return std::nullopt;
    }
    return c;
  }
  void kill(int sig) const { ::kill(pid_, sig); }
  /// The exit status, or 100 + the signal that ended it.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

void report(int out, char c) {
  (void)!::write(out, &c, 1);
}

constexpr int kLong = 20000;  // ms; only a broken lock makes a test wait this long

// How the holder of a lock lets it go.
enum class Release { Exits, IsKilled, DropsTheLock };

// The holder's side: takes the lock on `dir` and says 'L'; then, on the byte read from
// `release`, exits ("x") or destroys its lock, says 'D' and lives on.
int hold_lock(const std::string& dir, int release, int out) {
  std::optional<DirectoryLock> lock;
  if (auto got = lock_directory(dir, [out] { report(out, 'W'); })) {
    lock.emplace(std::move(*got));
  } else {
    return 1;
  }
  report(out, 'L');
  char what = 0;
  if (::read(release, &what, 1) != 1 || what == 'x') {
    return 0;
  }
  lock.reset();
  report(out, 'D');
  ::pause();
  return 0;
}

// Makes `holder` let its lock go as `how` says, `release` being the pipe it reads its word from.
void let_go(Child& holder, Release how, int release) {
  switch (how) {
    case Release::Exits:
      ASSERT_EQ(::write(release, "x", 1), 1);
      EXPECT_EQ(holder.wait(), 0);
      break;
    case Release::IsKilled:
      holder.kill(SIGKILL);
      EXPECT_EQ(holder.wait(), 100 + SIGKILL);
      break;
    case Release::DropsTheLock:
      ASSERT_EQ(::write(release, "d", 1), 1);
      EXPECT_EQ(holder.next(kLong), 'D');
      break;
  }
}

TEST_F(TempDir, ASecondRunWaitsForTheLockHolderAndSaysSoOnce) {
  const struct {
    const char* name;
    Release release;
  } cases[] = {
      {"the holder exits", Release::Exits},
      {"the holder is killed", Release::IsKilled},
      {"the holder destroys its lock and lives on", Release::DropsTheLock},
  };
  const std::string dir = dir_;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int release[2];
    ASSERT_EQ(::pipe(release), 0);
    Child holder([&](int out) {
      ::close(release[1]);
      return hold_lock(dir, release[0], out);
    });
    ::close(release[0]);
    ASSERT_EQ(holder.next(kLong), 'L');

    Child waiter([&](int out) {
      ::close(release[1]);
      auto lock = lock_directory(dir, [out] { report(out, 'W'); });
      if (!lock) {
        return 1;
      }
      report(out, 'L');
      return 0;
    });
    EXPECT_EQ(waiter.next(kLong), 'W');
    // Told it waits, it does wait: no lock while the holder lives.
    EXPECT_EQ(waiter.next(300), std::nullopt);

    let_go(holder, c.release, release[1]);
    EXPECT_EQ(waiter.next(kLong), 'L');
    EXPECT_EQ(waiter.next(kLong), std::nullopt);  // the pipe closed: one 'W', one 'L', no more
    EXPECT_EQ(waiter.wait(), 0);
    ::close(release[1]);
  }
  EXPECT_TRUE(entries().empty()) << "a lock file was made";
}

// Whether another process could take the lock on `dir` at once.
bool free_for_another_process(const std::string& dir) {
  return in_child([&] {
           const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
           return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1;
         }) == 0;
}

TEST_F(TempDir, AFreeLockIsTakenAtOnceAndHeldByWhicheverObjectOwnsIt) {
  int waits = 0;
  auto lock = lock_directory(dir_, [&waits] { ++waits; });
  ASSERT_TRUE(lock) << lock.error().to_string();
  EXPECT_EQ(waits, 0);
  EXPECT_FALSE(free_for_another_process(dir_));
  ::mkdir(path("other").c_str(), 0777);
  {
    DirectoryLock moved = std::move(*lock);
    EXPECT_FALSE(free_for_another_process(dir_));
    auto other = lock_directory(path("other"));
    ASSERT_TRUE(other);
    EXPECT_FALSE(free_for_another_process(path("other")));
    *other = std::move(moved);  // drops the lock it held, takes this one
    EXPECT_TRUE(free_for_another_process(path("other")));
    EXPECT_FALSE(free_for_another_process(dir_));
  }
  EXPECT_TRUE(free_for_another_process(dir_));
  auto again = lock_directory(dir_, [&waits] { ++waits; });
  ASSERT_TRUE(again);
  EXPECT_EQ(waits, 0);
  EXPECT_EQ(entries(), std::vector<std::string>{"other"});
}

TEST_F(TempDir, LockingWhatIsNotADirectoryFails) {
  write("file", "x");
  const struct {
    const char* name;
    std::string path;
    ErrorKind kind;
  } cases[] = {
      {"missing", path("nope"), ErrorKind::NotFound},
      {"a regular file", path("file"), ErrorKind::NotADirectory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = lock_directory(c.path, [] { ADD_FAILURE() << "waited"; });
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, c.kind);
  }
}

}  // namespace
}  // namespace util
