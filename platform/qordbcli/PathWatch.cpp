#include "PathWatch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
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

// The file's name leaves it on unlink (its link count changes) or rename;
// a folder of its path, only by a rename of its own or its removal.
constexpr uint32_t kFileEvents = IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;
constexpr uint32_t kFolderEvents = IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;

struct Watches;

}  // namespace

struct WatchedPath {
  std::string path;
  FileId file;
  Watches* owner = nullptr;
  std::vector<int> watches;  // the kernel's watches it relies on
  std::atomic<bool> watched{false};
  std::atomic<bool> moved{false};
};

namespace {

// This process's watches, one inotify instance for every session.
struct Watches {
  std::mutex mutex;
  int fd = -1;               // -1 until the first path is watched, or when refused
  bool refused = false;      // the kernel or the thread could not be had
  std::map<int, int> users;  // per watch, the paths that rely on it
  std::vector<std::shared_ptr<WatchedPath>> paths;
  // A child would read its parent's events from the inherited instance.
  void LeaveInChild() {
    if (fd >= 0) close(fd);
  }
};

// Asks every path again whenever the kernel tells of a change.
void Run(Watches* w, int fd) {
  alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // never, short of a kernel fault
    std::lock_guard<std::mutex> lock(w->mutex);
    // A watch that the kernel dropped itself (its file gone from the file
    // system, the file system unmounted) tells nothing more.
    std::vector<int> dropped;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((e->mask & IN_IGNORED) && w->users.erase(e->wd)) dropped.push_back(e->wd);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
    for (const auto& p : w->paths) {
      for (int wd : dropped)
        if (std::find(p->watches.begin(), p->watches.end(), wd) != p->watches.end())
          p->watched = false;
      p->moved = !Names(p->path, p->file);
    }
  }
}

// With w's mutex held: stops relying on wd.
void Release(Watches* w, int wd) {
  auto it = w->users.find(wd);
  if (it == w->users.end() || --it->second > 0) return;
  w->users.erase(it);
  inotify_rm_watch(w->fd, wd);
}

// With w's mutex held: the kernel's watches of the file at path and of each
// folder of path, when path is its own real path; false where there is none.
bool Watch(Watches* w, WatchedPath& p) {
  char* real = realpath(p.path.c_str(), nullptr);
  const bool direct = real && p.path == real;
  std::free(real);
  if (!direct) return false;
  if (w->fd < 0 && !w->refused) {
    w->fd = inotify_init1(IN_CLOEXEC);
    try {
      if (w->fd >= 0) std::thread(Run, w, w->fd).detach();
    } catch (const std::system_error&) {
      close(w->fd);
      w->fd = -1;
    }
    w->refused = w->fd < 0;
  }
  if (w->fd < 0) return false;
  // The root folder is never renamed.
  for (std::filesystem::path at = p.path; at != at.root_path(); at = at.parent_path()) {
    const int wd = inotify_add_watch(w->fd, at.c_str(), at == p.path ? kFileEvents : kFolderEvents);
    if (wd < 0) {
      for (int held : p.watches) Release(w, held);
      p.watches.clear();
      return false;
    }
    ++w->users[wd];
    p.watches.push_back(wd);
  }
  return true;
}

}  // namespace

PathWatch::PathWatch(const std::string& path, dev_t dev, ino_t ino)
    : watched_(std::make_shared<WatchedPath>()) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  WatchedPath& p = *watched_;
  p.path = ec ? path : absolute.string();
  p.file = {dev, ino};
  Watches* w = PerProcess<Watches>::Get();
  std::lock_guard<std::mutex> lock(w->mutex);
  p.owner = w;
  p.watched = Watch(w, p);
  w->paths.push_back(watched_);
  // Once watched: a change before now shows here, one after it in an event.
  p.moved = !Names(p.path, p.file);
}

PathWatch::~PathWatch() {
  Watches* w = PerProcess<Watches>::Get();
  std::lock_guard<std::mutex> lock(w->mutex);
  if (watched_->owner != w) return;  // the parent process's, in a child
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
