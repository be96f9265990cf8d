#include "PathWatch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "PerProcess.h"

namespace qordb {

namespace {

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
};

bool Names(const std::string& path, const FileId& id) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && st.st_dev == id.dev && st.st_ino == id.ino;
}

// A name on the path changes only where an entry of one of its folders is
// made, removed or renamed; the folder's own removal or rename is one in the
// folder above, and the root has none. IN_DONT_FOLLOW with IN_ONLYDIR refuses
// a symbolic link in a folder's place.
constexpr uint32_t kFolderEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW;

struct Watches;

}  // namespace

struct WatchedPath {
  bool rooted = false;             // path is absolute
  std::string path;                // without "." or empty components
  std::vector<std::string> names;  // its components
  FileId file;
  Watches* owner = nullptr;
  // The kernel's watches it relies on: watches[i], of the folder that holds
  // names[i], for as many folders as the path names now.
  std::vector<int> watches;
  std::atomic<bool> watched{false};  // the watches see every change of a name on the path
  std::atomic<bool> moved{false};
};

namespace {

// This process's watches, one inotify instance for every path.
struct Watches {
  std::mutex mutex;
  int fd = -1;  // -1 until the first path is watched, or once refused or lost
  // The instance's owner for I/O signals, which the library's thread set to
  // itself, so that a number that other code closed and opened again on
  // another description is not taken for it.
  pid_t marker = 0;
  bool refused = false;      // the kernel or the thread could not be had, or the number was lost
  std::map<int, int> users;  // per watch, how many paths rely on it
  std::vector<std::shared_ptr<WatchedPath>> paths;

  bool Ours() const {
    f_owner_ex owner{};
    return fd >= 0 && fcntl(fd, F_GETOWN_EX, &owner) == 0 && owner.type == F_OWNER_TID &&
           owner.pid == marker;
  }
  // A child would read its parent's events from the inherited instance.
  void LeaveInChild() {
    if (Ours()) close(fd);
  }
};

// With w's mutex held: the number is no longer the instance's (other code
// closed it), or reading it failed. Every path is asked from now on; the
// number is left alone, being other code's.
void Lose(Watches* w) {
  w->fd = -1;
  w->refused = true;
  w->users.clear();
  for (const auto& p : w->paths) {
    p->watched = false;
    p->watches.clear();
  }
}

// With w's mutex held: whether w's instance may be used.
bool Usable(Watches* w) {
  if (w->fd >= 0 && !w->Ours()) Lose(w);
  return w->fd >= 0;
}

// With w's mutex held: stops relying on wd.
void Release(Watches* w, int wd) {
  auto it = w->users.find(wd);
  if (it == w->users.end() || --it->second > 0) return;
  w->users.erase(it);
  inotify_rm_watch(w->fd, wd);
}

// With w's mutex held: watches each folder that p's path names now, from the
// root down, each before its entry on the path is looked at, so that a change
// after the look comes as an event (which makes the thread call this again);
// then asks the path.
void Rewatch(Watches* w, WatchedPath& p) {
  std::vector<int> now;
  bool whole = Usable(w) && p.rooted;
  std::string folder = "/";
  for (size_t i = 0; whole && i < p.names.size(); ++i) {
    const int wd = inotify_add_watch(w->fd, folder.c_str(), kFolderEvents);
    if (wd < 0) {
      // A folder missing, whose name's return the folder above tells; a
      // symbolic link (ENOTDIR), whose target no watch here follows, or a
      // folder that cannot be watched: the path is asked.
      whole = errno == ENOENT;
      break;
    }
    ++w->users[wd];
    now.push_back(wd);
    folder += (i > 0 ? "/" : "") + p.names[i];
  }
  struct stat st;
  if (whole && now.size() == p.names.size() && lstat(p.path.c_str(), &st) == 0 &&
      S_ISLNK(st.st_mode))
    whole = false;
  for (int wd : p.watches) Release(w, wd);
  p.watches = std::move(now);
  p.moved = !Names(p.path, p.file);
  p.watched = whole;
}

// With w's mutex held: the paths that an event read from the kernel concerns
// (each once in again).
void Concerned(Watches* w, const inotify_event& e, std::vector<WatchedPath*>& again) {
  const std::string_view name(e.name, e.len > 0 ? strnlen(e.name, e.len) : 0);
  // A watch that the kernel dropped itself (its folder removed, its file
  // system unmounted) tells nothing more.
  const bool dropped = (e.mask & IN_IGNORED) && w->users.erase(e.wd);
  for (const auto& p : w->paths) {
    bool concerned = e.mask & IN_Q_OVERFLOW;  // events lost
    for (size_t i = 0; i < p->watches.size() && !concerned; ++i)
      concerned = p->watches[i] == e.wd && (dropped || (e.len > 0 && p->names[i] == name));
    if (concerned && std::find(again.begin(), again.end(), p.get()) == again.end())
      again.push_back(p.get());
  }
}

// Watches each path anew whenever the kernel tells of a change of a name on
// it. started gets the thread's id, the instance's owner, or 0 when it cannot
// be made the owner; then fd is not touched again.
void Run(Watches* w, int fd, std::shared_ptr<std::promise<pid_t>> started) {
  const f_owner_ex self{F_OWNER_TID, gettid()};
  const bool owner = fcntl(fd, F_SETOWN_EX, &self) == 0;
  started->set_value(owner ? self.pid : 0);
  started.reset();
  if (!owner) return;
  alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(w->mutex);
      if (!Usable(w)) return;
    }
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    std::lock_guard<std::mutex> lock(w->mutex);
    // A read that began before other code closed the number reads this
    // instance; one after, perhaps another description: either way, what it
    // read is left unused once the number is no longer the instance's.
    if (n <= 0 || !Usable(w)) {
      if (w->Ours()) close(fd);  // a read of its own that failed
      Lose(w);
      return;
    }
    std::vector<WatchedPath*> again;
    for (size_t at = 0; at + sizeof(inotify_event) <= size_t(n);) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      at += sizeof(inotify_event) + e->len;
      if (at > size_t(n)) break;  // no event of the kernel's
      Concerned(w, *e, again);
    }
    for (WatchedPath* p : again) Rewatch(w, *p);
  }
}

// With w's mutex held: w's instance and its thread, unless refused before.
void Start(Watches* w) {
  if (w->fd >= 0 || w->refused) return;
  const int fd = inotify_init1(IN_CLOEXEC);
  if (fd >= 0) {
    // Shared with the thread, which may still be inside set_value when the
    // answer is here.
    auto started = std::make_shared<std::promise<pid_t>>();
    std::future<pid_t> marker = started->get_future();
    try {
      std::thread(Run, w, fd, started).detach();
      w->marker = marker.get();
    } catch (const std::system_error&) {
      w->marker = 0;
    }
    if (w->marker != 0)
      w->fd = fd;
    else
      close(fd);
  }
  w->refused = w->fd < 0;
}

// The path made absolute from the current folder as the kernel would, and
// its components without "." or empty ones; ".." is kept, since after a
// symbolic link it leads where the kernel makes it lead.
void Normalise(const std::string& path, WatchedPath& p) {
  std::error_code ec;
  const std::string absolute = std::filesystem::absolute(path, ec).string();
  p.rooted = !ec && !absolute.empty() && absolute.front() == '/';
  if (!p.rooted) {
    p.path = path;
    return;
  }
  std::istringstream parts(absolute);
  for (std::string name; std::getline(parts, name, '/');)
    if (!name.empty() && name != ".") {
      p.path += "/" + name;
      p.names.push_back(name);
    }
}

}  // namespace

PathWatch::PathWatch(const std::string& path, dev_t dev, ino_t ino)
    : watched_(std::make_shared<WatchedPath>()) {
  WatchedPath& p = *watched_;
  Normalise(path, p);
  p.file = {dev, ino};
  Watches* w = PerProcess<Watches>::Get();
  std::lock_guard<std::mutex> lock(w->mutex);
  p.owner = w;
  Start(w);
  w->paths.push_back(watched_);
  Rewatch(w, p);
}

PathWatch::~PathWatch() {
  Watches* w = PerProcess<Watches>::Get();
  std::lock_guard<std::mutex> lock(w->mutex);
  if (watched_->owner != w) return;  // the parent process's, in a child
  if (Usable(w))
    for (int wd : watched_->watches) Release(w, wd);
  w->paths.erase(std::remove(w->paths.begin(), w->paths.end(), watched_), w->paths.end());
}

bool PathWatch::Moved() const {
  if (watched_->watched.load(std::memory_order_acquire))
    return watched_->moved.load(std::memory_order_acquire);
  return MovedNow();
}

bool PathWatch::MovedNow() const { return !Names(watched_->path, watched_->file); }

}  // namespace qordb
