// Whether the path that a session logged in by still names the server file
// that its SQLite connection has open. A file removed or renamed, or another
// put in its place (a server made anew, a copy), leaves the connection on the
// old file, whose commits no later login on the path reaches.
//
// The kernel tells of every such change through watches (inotify) on the file
// and on each folder of its path; a thread of the library's own reads them
// and asks the path again, so that the check on a session's call is the load
// of a flag. Where there are no such watches (the kernel refused them, or the
// path leads through a symbolic link, whose change no watch on the file's own
// folders would see), the check asks the path itself.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace qordb {

struct WatchedPath;

class PathWatch {
 public:
  // path (made absolute as SQLite makes it, from the current folder) names
  // the file dev/ino, which the session has open.
  PathWatch(const std::string& path, dev_t dev, ino_t ino);
  ~PathWatch();
  PathWatch(const PathWatch&) = delete;
  PathWatch& operator=(const PathWatch&) = delete;

  // Whether the path names another file, or none: as the watches last told,
  // or by asking the path where there are none.
  bool Moved() const;
  // The same, by asking the path now.
  bool MovedNow() const;

 private:
  std::shared_ptr<WatchedPath> watched_;
};

}  // namespace qordb
