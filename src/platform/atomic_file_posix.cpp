/*
 * Implements the replacement declared in atomic_file.hpp with POSIX calls. begin resolves links to
 * the final target and accepts only a regular or absent file. It then creates an exclusively
 * opened temporary file beside the target, carrying the target's owner and mode. write appends
 * through write_all. commit optionally fsyncs, closes, runs the before_rename hook, renames over
 * the target, and then syncs the folder. State's destructor removes the temporary file unless the
 * rename happened, so any early return leaves the target as it was.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/file.hpp"

namespace fennlow::platform {

namespace fs = std::filesystem;

namespace {

// Turns the current errno into the system's message; call it right after the failing call, before
// anything else can change errno.
Error last_error() { return Error{std::system_category().message(errno)}; }

// Guards g_journal, which set_pending_write_journal may change while JournalEntry reads it.
std::mutex g_journal_mu;
// An empty path means no journal, and JournalEntry then records nothing.
fs::path g_journal;
// Numbers both temporary names and journal records; it is atomic because begin increments it
// without the mutex.
std::atomic<unsigned> g_counter{0};

constexpr std::string_view kTempMarker = ".fennlow-";
constexpr std::string_view kTempSuffix = ".tmp";

// Matches names like .fennlow-123-4.tmp: a leading dot, the marker anywhere, and the .tmp suffix.
// The size checks keep compare in range.
bool is_our_temp_name(const std::string& name) {
  return name.size() > 1 && name.front() == '.' && name.find(kTempMarker) != std::string::npos &&
         name.size() >= kTempSuffix.size() && name.compare(name.size() - kTempSuffix.size(), kTempSuffix.size(), kTempSuffix) == 0;
}

// Follows a chain of symbolic links to the path that is finally written.
Result<std::string> final_target(const std::string& path) {
  std::string p = path;
  // At most 40 links are followed; a longer chain, or a loop, gives ELOOP.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    // A path that does not exist or is not a link ends the walk, so a missing target is returned
    // to be created.
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    // st_size is the length of the link text; 0 falls back to 255, and one spare byte is added.
    std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
    if (n < 0) return last_error();
    // readlink adds no terminator, so exactly n bytes are taken.
    std::string link(buf.data(), static_cast<std::size_t>(n));
    if (link.empty()) return Error{std::system_category().message(ENOENT)};
    if (link.front() == '/') {
      p = link;
    } else {
      // A relative link is resolved against the link's own folder: a/b pointing to c becomes a/c.
      p = (fs::path(p).parent_path() / link).string();
    }
  }
  return Error{std::system_category().message(ELOOP)};
}

Result<void> write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // write may store fewer bytes than asked, so the loop advances and retries, and it restarts
    // after EINTR.
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

// The journal record of one temporary file; removed when the write ends.
class JournalEntry {
 public:
  explicit JournalEntry(const std::string& temp_path) {
    std::lock_guard lock(g_journal_mu);
    // With no journal folder, record_ stays empty and the destructor does nothing.
    if (g_journal.empty()) return;
    std::error_code ec;
    fs::create_directories(g_journal, ec);
    // The record is named <pid>-<n>; clean_stale_temp_files splits it at the first dash to find
    // the owning process.
    record_ = g_journal / (std::to_string(::getpid()) + "-" + std::to_string(g_counter++));
    // The record's content is the temporary path alone, with no newline.
    std::ofstream(record_, std::ios::binary) << temp_path;
  }
  ~JournalEntry() {
    if (record_.empty()) return;
    std::error_code ec;
    fs::remove(record_, ec);
  }
  JournalEntry(const JournalEntry&) = delete;
  JournalEntry& operator=(const JournalEntry&) = delete;

 private:
  fs::path record_;
};

void sync_folder(const std::string& folder) {
  // An empty parent means the current folder.
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: makes the rename itself durable
  ::close(fd);
}

}  // namespace

struct FileReplacement::State {
  std::string target;
  std::string temp;
  // Members are destroyed after the destructor body runs, so the record is removed only after the
  // temporary file is unlinked.
  std::unique_ptr<JournalEntry> journal;
  // -1 once commit has closed the file, or if it was never opened.
  int fd = -1;
  // Set only after a successful rename; until then the destructor unlinks the temporary file.
  bool done = false;

  ~State() {
    if (fd >= 0) ::close(fd);
    // After a failed commit, fd is already -1 but done is false, so the temporary file is still
    // removed.
    if (!done && !temp.empty()) ::unlink(temp.c_str());
  }
};

FileReplacement::FileReplacement(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted moves transfer state_; only the destination then owns the temporary file and cleans it
// up.
FileReplacement::FileReplacement(FileReplacement&&) noexcept = default;
FileReplacement& FileReplacement::operator=(FileReplacement&&) noexcept = default;
FileReplacement::~FileReplacement() = default;

const std::string& FileReplacement::temp_path() const { return state_->temp; }

Result<FileReplacement> FileReplacement::begin(const std::string& path, std::optional<unsigned> mode) {
  if (has_nul(path)) return Error{kNulInPath};
  // Links are resolved first so the rename replaces the file the link points to, leaving the link
  // itself in place.
  auto resolved = final_target(path);
  if (!resolved) return Error{resolved.error()};

  struct stat st {};
  bool existed = false;
  // Any stat failure other than ENOENT is an error; ENOENT means a new file.
  if (::stat(resolved->c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Error{std::system_category().message(EISDIR)};
    if (!S_ISREG(st.st_mode)) return Error{kNotRegularFile};
    existed = true;
  } else if (errno != ENOENT) {
    return last_error();
  }

  auto state = std::make_unique<State>();
  state->target = std::move(*resolved);
  // The temporary name does not grow with the target's: a target name of
  // up to NAME_MAX bytes still leaves room for it.
  const fs::path folder = fs::path(state->target).parent_path();
  // For example, pid 123 and counter 4 give <folder>/.fennlow-123-4.tmp.
  state->temp = (folder / (std::string(kTempMarker) + std::to_string(::getpid()) + "-" +
                           std::to_string(g_counter++) + std::string(kTempSuffix)))
                    .string();
  // The record is written before the temporary file exists, so a kill between the two leaves a
  // record pointing at nothing, which the clean-up tolerates.
  state->journal = std::make_unique<JournalEntry>(state->temp);
  // A new file gets the usual 0666 less the umask; an existing one's mode is
  // copied once the temporary file exists.
  state->fd = ::open(state->temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existed || mode ? 0600 : 0666);
  // O_EXCL makes open fail rather than reuse a file already at the temporary name.
  if (state->fd < 0) {
    Error e = last_error();
    state->temp.clear();  // never created: nothing to remove
    return e;
  }
  // The target's owner and group are copied where allowed; a failing fchown is ignored.
  if (existed && ::fchown(state->fd, st.st_uid, st.st_gid) != 0) {
    // Only the owner may keep another group; the bits still follow.
  }
  if (mode || existed) {
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type; fchmod
    // applies them unaffected by the umask. On failure, ~State removes the temporary file.
    if (::fchmod(state->fd, mode ? *mode & 07777 : st.st_mode & 07777) != 0) return last_error();
  }
  return FileReplacement(std::move(state));
}

Result<void> FileReplacement::write(const void* data, std::size_t size) {
  // fd is -1 after commit, so a write after commit reports EBADF.
  if (state_->fd < 0) return Error{std::system_category().message(EBADF)};
  return write_all(state_->fd, data, size);
}

Result<void> FileReplacement::commit(const ReplaceHooks* hooks, Flush flush) {
  State& s = *state_;
  // A second commit, or one after a failed commit, is refused with EBADF.
  if (s.fd < 0 || s.done) return Error{std::system_category().message(EBADF)};
  // Flushes whatever was written to the file, also by another process.
  if (flush == Flush::ToDisk && ::fsync(s.fd) != 0) return last_error();
  const int closing = s.fd;
  // fd is marked closed before close runs, so ~State never closes it again; EINTR from close still
  // counts as closed.
  s.fd = -1;
  if (::close(closing) != 0 && errno != EINTR) return last_error();
  if (hooks && hooks->before_rename) {
    // The hook sees the data already written and closed; an error here returns, and ~State deletes
    // the temporary file.
    if (auto go = hooks->before_rename(s.temp); !go) return Error{go.error()};
  }
  // rename within one folder replaces the target in a single step, so readers see either the old
  // contents or the new.
  if (::rename(s.temp.c_str(), s.target.c_str()) != 0) return last_error();
  s.done = true;
  // The folder is synced after done is set, so a failed sync cannot undo the commit; sync_folder
  // ignores its own failures.
  if (flush == Flush::ToDisk) sync_folder(fs::path(s.target).parent_path().string());
  return {};
}

Result<void> replace_file(const std::string& path, const void* data, std::size_t size, const ReplaceHooks* hooks,
                          Flush flush) {
  // begin uses the default mode: the existing target's bits, or 0666 less the umask for a new
  // file.
  auto replacement = FileReplacement::begin(path);
  if (!replacement) return Error{replacement.error()};
  if (auto written = replacement->write(data, size); !written) return written;
  return replacement->commit(hooks, flush);
}

Result<void> replace_file_with_copy(const std::string& path, const std::string& source, const ReplaceHooks* hooks) {
  if (has_nul(source)) return Error{kNulInPath};
  // Non-blocking, so a FIFO cannot hold the open; the type check follows.
  const int in = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return last_error();
  // Closer closes the source on every return path.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{in};
  struct stat st {};
  if (::fstat(in, &st) != 0) return last_error();
  if (S_ISDIR(st.st_mode)) return Error{std::system_category().message(EISDIR)};
  if (!S_ISREG(st.st_mode)) return Error{kNotRegularFile};

  // The source's permission bits are passed as the mode, so the copy gets them even if the target
  // existed with other bits.
  auto replacement = FileReplacement::begin(path, static_cast<unsigned>(st.st_mode & 07777));
  if (!replacement) return Error{replacement.error()};
  // Copies in reads of up to 1 MiB; a short read is fine because each chunk is written whole
  // through write_all.
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    // read returning 0 means end of file.
    if (n == 0) break;
    if (auto written = replacement->write(buffer.data(), static_cast<std::size_t>(n)); !written) return written;
  }
  // commit uses the default Flush::ToDisk here.
  return replacement->commit(hooks);
}

void set_pending_write_journal(const fs::path& folder) {
  std::lock_guard lock(g_journal_mu);
  g_journal = folder;
}

std::size_t clean_stale_temp_files(const fs::path& folder) {
  std::size_t removed = 0;
  std::error_code ec;
  // Errors from opening or iterating the folder end the scan quietly; a missing folder returns 0.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string record = it->path().filename().string();
    const auto dash = record.find('-');
    // Names without a dash are skipped, and their files are kept.
    if (dash == std::string::npos) continue;
    // strtol reads the part before the first dash; a non-numeric prefix gives 0, which is not
    // treated as running. Records carrying this process's own pid are cleaned as well.
    const long pid = std::strtol(record.substr(0, dash).c_str(), nullptr, 10);
    // A record of a process still running belongs to a write in progress.
    if (pid > 0 && pid != ::getpid() && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) continue;
    // A record holds one path; anything larger is not one of ours.
    auto record_text = read_regular_file<std::string>(it->path().string(), 1 << 16);
    // An unreadable or oversized record yields an empty path, so nothing is unlinked, but the
    // record is still removed.
    const std::string temp = record_text ? *record_text : std::string();
    // Only ever a file of our own naming.
    if (!temp.empty() && !has_nul(temp) && is_our_temp_name(fs::path(temp).filename().string())) {
      struct stat st {};
      // lstat, not stat: a link with our naming is not followed, and only a regular file is
      // unlinked.
      if (::lstat(temp.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(temp.c_str()) == 0) ++removed;
    }
    std::error_code ignored;
    // The record is removed whether or not its file was, so it is not examined again.
    fs::remove(it->path(), ignored);
  }
  return removed;
}

}  // namespace fennlow::platform
