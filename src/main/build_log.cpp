// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/build_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <ctime>
#include <limits>
#include <set>
#include <utility>

#include "util/dir.h"
#include "util/file_range.h"
#include "util/file_replacer.h"
#include "util/fnv.h"
#include "util/fs.h"
#include "util/version.h"

namespace site {
namespace {

// The first line; a log without it (another format's, or damaged at its start) is not read.
constexpr std::string_view kHeader = "drovik2 build log 1\n";
// Far above what a station's log needs (about 80 bytes a file: three million files), so that a
// file beyond it is no log this program wrote, and reading it whole would only cost memory.
constexpr std::uint64_t kMaxLogBytes = 256u << 20;
constexpr std::size_t kCheckDigits = 16;

std::string hex_of(std::uint64_t hash) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string hex(kCheckDigits, '0');
  for (std::size_t i = kCheckDigits; i > 0; --i, hash >>= 4) {
    hex[i - 1] = kDigits[hash & 0xf];
  }
  return hex;
}

// A field that may hold any byte: its length, ':', then the bytes.
void put_field(std::string& out, std::string_view bytes) {
  out += std::to_string(bytes.size());
  out += ':';
  out += bytes;
}

void put_identity(std::string& out, const util::NodeIdentity& id) {
  out += std::to_string(static_cast<int>(id.kind));
  for (const std::uint64_t n : {id.device, id.inode, id.size}) {
    out += ' ';
    out += std::to_string(n);
  }
  for (const std::int64_t n : {id.modified_ns, id.changed_ns}) {
    out += ' ';
    out += std::to_string(n);
  }
  out += ' ';
}

char stream_letter(PrintedLine::Stream stream) {
  switch (stream) {
    case PrintedLine::Stream::Out:
      return 'o';
    case PrintedLine::Stream::Err:
      return 'e';
    case PrintedLine::Stream::Warning:
      return 'w';
  }
  return '?';
}

void put_tree(std::string& out, const RecordedTree& tree) {
  out += "tree ";
  out += tree.output ? "o " : "i ";
  out += tree.links == util::Links::Follow ? "f " : "k ";
  put_identity(out, tree.tree.root);
  put_field(out, tree.path);
  out += '\n';
  for (const util::WalkedDirectory& dir : tree.tree.directories) {
    out += "dir ";
    put_field(out, dir.path);
    out += '\n';
    for (const auto& [name, id] : dir.entries) {
      out += "e ";
      put_identity(out, id);
      put_field(out, name);
      out += '\n';
    }
  }
}

// Reads a log's body from its start, one token at a time; any slip makes it fail for good.
class Reader {
 public:
  explicit Reader(std::string_view rest) : rest_(rest) {}

  bool ok() const { return ok_; }
  bool at_end() const { return rest_.empty(); }
  // Takes `word` when the rest starts with it.
  bool take(std::string_view word) {
    if (ok_ && rest_.starts_with(word)) {
      rest_.remove_prefix(word.size());
      return true;
    }
    return false;
  }
  void expect(std::string_view word) { ok_ = take(word); }
  // A number and the space or line feed after it.
  template <typename T>
  T number() {
    T value{};
    const auto [end, error] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), value);
    if (!ok_ || error != std::errc() || end == rest_.data() + rest_.size() ||
        (*end != ' ' && *end != '\n')) {
      ok_ = false;
      return T{};
    }
    rest_.remove_prefix(static_cast<std::size_t>(end - rest_.data()) + 1);
    return value;
  }
  std::string field() {
    std::size_t size = 0;
    const auto [end, error] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), size);
    const std::size_t digits = static_cast<std::size_t>(end - rest_.data());
    if (!ok_ || error != std::errc() || digits == rest_.size() || *end != ':' ||
        rest_.size() - digits - 1 < size) {
      ok_ = false;
      return {};
    }
    std::string bytes(rest_.substr(digits + 1, size));
    rest_.remove_prefix(digits + 1 + size);
    return bytes;
  }
  util::NodeIdentity identity() {
    util::NodeIdentity id;
    const int kind = number<int>();
    if (kind < 0 || kind > static_cast<int>(util::NodeIdentity::Kind::Other)) {
      ok_ = false;
    }
    id.kind = static_cast<util::NodeIdentity::Kind>(kind);
    id.device = number<std::uint64_t>();
    id.inode = number<std::uint64_t>();
    id.size = number<std::uint64_t>();
    id.modified_ns = number<std::int64_t>();
    id.changed_ns = number<std::int64_t>();
    return id;
  }

 private:
  std::string_view rest_;
  bool ok_ = true;
};

std::optional<PrintedLine::Stream> stream_of(Reader& in) {
  if (in.take("o ")) {
    return PrintedLine::Stream::Out;
  }
  if (in.take("e ")) {
    return PrintedLine::Stream::Err;
  }
  if (in.take("w ")) {
    return PrintedLine::Stream::Warning;
  }
  return std::nullopt;
}

// A "tree" line (its word taken) and the directories after it.
bool read_tree(Reader& in, BuildRecord& record) {
  RecordedTree tree;
  tree.output = in.take("o ");
  if (!tree.output) {
    in.expect("i ");
  }
  tree.links = in.take("k ") ? util::Links::Keep : util::Links::Follow;
  if (tree.links == util::Links::Follow) {
    in.expect("f ");
  }
  tree.tree.root = in.identity();
  tree.path = in.field();
  in.expect("\n");
  while (in.ok() && in.take("dir ")) {
    util::WalkedDirectory dir;
    dir.path = in.field();
    in.expect("\n");
    while (in.ok() && in.take("e ")) {
      util::NodeIdentity id = in.identity();
      std::string name = in.field();
      in.expect("\n");
      dir.entries.emplace_back(std::move(name), id);
    }
    tree.tree.directories.push_back(std::move(dir));
  }
  record.trees.push_back(std::move(tree));
  return in.ok();
}

// The body after the check line: program, options, status, times, lines, then trees.
std::optional<BuildRecord> read_body(std::string_view body) {
  Reader in(body);
  BuildRecord record;
  in.expect("program ");
  record.program = in.field();
  in.expect("\noptions ");
  record.options = in.field();
  in.expect("\nstatus ");
  record.status = in.number<int>();
  in.expect("times ");
  record.inputs_time = in.number<std::int64_t>();
  record.outputs_time = in.number<std::int64_t>();
  while (in.ok() && in.take("line ")) {
    const auto stream = stream_of(in);
    std::string text = in.field();
    in.expect("\n");
    if (!stream) {
      return std::nullopt;
    }
    record.printed.push_back(PrintedLine{*stream, std::move(text)});
  }
  while (in.ok() && in.take("tree ")) {
    read_tree(in, record);
  }
  if (!in.ok() || !in.at_end()) {
    return std::nullopt;
  }
  return record;
}

// Whole seconds of `ns`, rounded down also before 1970.
std::int64_t seconds_of(std::int64_t ns) {
  return ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000);
}

// Removes from `dir` what util::replace_file left of `name` when its run was killed:
// ".NAME.PID.tmp" of a process that is gone. One that cannot be listed or removed costs only its
// room on the disk.
void remove_dead_temporaries(const std::string& dir, const std::string& name) {
  auto opened = util::Dir::open(dir);
  auto entries = opened ? util::list_directory(opened->fd()) : tl::unexpected(opened.error());
  if (!entries) {
    return;
  }
  const std::string start = "." + name + ".";
  constexpr std::string_view kEnd = ".tmp";
  for (const util::DirEntry& entry : *entries) {
    std::string_view rest = entry.name;
    if (entry.type != util::EntryType::Regular || !rest.starts_with(start) ||
        !rest.ends_with(kEnd) || rest.size() == start.size() + kEnd.size()) {
      continue;
    }
    rest = rest.substr(start.size(), rest.size() - start.size() - kEnd.size());
    unsigned long long pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (end == rest.data() + rest.size() &&
        (error == std::errc::result_out_of_range || util::process_gone(pid))) {
      (void)util::remove_regular_file(opened->fd(), entry.name);
    }
  }
}

}  // namespace

std::string build_log_path(const std::string& cache_dir) {
  std::string path = cache_dir;
  if (!path.empty() && path.back() != '/') {
    path += '/';
  }
  path += kBuildLogName;
  return path;
}

std::string program_identity() {
  // The executable and every library mapped into it: an upgraded library may write other bytes
  // (a picture's encoder) as surely as a rebuilt program.
  std::set<std::string> files{"/proc/self/exe"};
  const auto maps = util::read_file("/proc/self/maps");
  if (!maps) {
    return {};
  }
  for (std::string_view rest = *maps; !rest.empty();) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    // Only the code mapped: a sanitizer's runtime, for one, maps devices and shared memory as
    // data, which are no part of what the program is.
    const std::size_t perms = line.find(' ');
    const bool code = perms != std::string_view::npos &&
                      line.substr(perms + 1, 4).find('x') != std::string_view::npos;
    if (const std::size_t slash = line.find(" /"); code && slash != std::string_view::npos) {
      files.emplace(line.substr(slash + 1));
    }
  }
  std::string identity(util::kVersion);
  for (const std::string& file : files) {
    const auto id = util::node_identity(AT_FDCWD, file, util::Links::Follow);
    // A file mapped but since deleted (" (deleted)" after its name) is missing now.
    if (!id || id->kind != util::NodeIdentity::Kind::Regular) {
      return {};
    }
    identity += ' ';
    put_identity(identity, *id);
  }
  return identity;
}

std::string options_key(const RunOptions& options) {
  std::string key;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) {
    return {};
  }
  const tavu::Args& args = options.args;
  for (const std::string* value :
       {&args.soundbase_path, &args.website_prefix, &args.soundbase_prefix, &args.player_url,
        &args.output, &args.static_dir, &args.prg_name}) {
    put_field(key, *value);
  }
  put_field(key, cwd);
  key += options.prune ? 'p' : '-';
  key += options.keep_going ? 'k' : '-';
  key += std::to_string(options.index_page_size);
  key += options.site_origin ? 'o' : '-';
  put_field(key, options.site_origin.value_or(""));
  put_field(key, options.cache_dir.value_or(""));
  return key;
}

std::int64_t clock_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec);
}

std::string format_log(const BuildRecord& record) {
  std::string body = "program ";
  put_field(body, record.program);
  body += "\noptions ";
  put_field(body, record.options);
  body += "\nstatus " + std::to_string(record.status) + '\n';
  body += "times " + std::to_string(record.inputs_time) + ' ' +
          std::to_string(record.outputs_time) + '\n';
  for (const PrintedLine& line : record.printed) {
    body += "line ";
    body += stream_letter(line.stream);
    body += ' ';
    put_field(body, line.text);
    body += '\n';
  }
  for (const RecordedTree& tree : record.trees) {
    put_tree(body, tree);
  }
  std::string out(kHeader);
  out += hex_of(util::fnv1a_64(body));
  out += '\n';
  out += body;
  return out;
}

std::optional<BuildRecord> parse_log(std::string_view bytes) {
  if (!bytes.starts_with(kHeader) || bytes.size() < kHeader.size() + kCheckDigits + 1) {
    return std::nullopt;
  }
  bytes.remove_prefix(kHeader.size());
  const std::string_view check = bytes.substr(0, kCheckDigits);
  bytes.remove_prefix(kCheckDigits);
  if (!bytes.starts_with('\n')) {
    return std::nullopt;
  }
  bytes.remove_prefix(1);
  if (check != hex_of(util::fnv1a_64(bytes))) {
    return std::nullopt;
  }
  return read_body(bytes);
}

LogRead read_log(const std::string& path) {
  LogRead read;
  const std::string damaged =
      "Warning: the build log " + path + " is damaged: this run builds the whole site";
  // Asked first, so that a huge file is not read into memory to find it damaged.
  if (const auto size = util::regular_file_size(path); size && *size > kMaxLogBytes) {
    read.warning = damaged;
    return read;
  }
  auto bytes = util::read_file(path);
  if (!bytes) {
    return read;
  }
  read.record = parse_log(*bytes);
  if (!read.record) {
    read.warning = damaged;
  }
  return read;
}

bool still_holds(const BuildRecord& record, std::size_t threads) {
  const auto older_than = [](std::int64_t walked) {
    return [walked](const util::NodeIdentity& id) {
      return id.kind == util::NodeIdentity::Kind::Missing ||
             (seconds_of(id.modified_ns) < walked && seconds_of(id.changed_ns) < walked);
    };
  };
  // An identity the log holds must be unchanged to vouch, so one recorded in the second of its
  // walk ends the check before the file system is asked anything: the run after the one that
  // wrote its files.
  for (const RecordedTree& tree : record.trees) {
    const auto older = older_than(tree.output ? record.outputs_time : record.inputs_time);
    if (!older(tree.tree.root)) {
      return false;
    }
    for (const util::WalkedDirectory& dir : tree.tree.directories) {
      if (!std::all_of(dir.entries.begin(), dir.entries.end(),
                       [&](const auto& entry) { return older(entry.second); })) {
        return false;
      }
    }
  }
  for (const RecordedTree& tree : record.trees) {
    const auto older = older_than(tree.output ? record.outputs_time : record.inputs_time);
    if (!util::tree_unchanged(tree.path, tree.tree, tree.links, threads, older)) {
      return false;
    }
  }
  return true;
}

tl::expected<void, std::string> write_log(const std::string& path, const BuildRecord& record) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
  remove_dead_temporaries(dir.empty() ? "." : dir,
                          slash == std::string::npos ? path : path.substr(slash + 1));
  auto made = dir.empty() ? tl::expected<void, util::OsError>() : util::make_dirs(dir);
  auto written = made ? util::replace_file(path, format_log(record)) : tl::unexpected(made.error());
  if (!written) {
    return tl::make_unexpected("Warning: cannot write the build log " + path + " (" +
                               written.error().diagnostic() +
                               "): the next run builds the whole site again");
  }
  return {};
}

}  // namespace site
