// Whether the path that a session logged in by still names the server file
// that its SQLite connection has open. A file removed or renamed, or another
// put in its place (a server made anew, a copy), a folder of the path renamed
// or swapped for another or for a symbolic link, leaves the connection on the
// old file, whose commits no later login on the path reaches.
//
// Every such change is a change of an entry in a folder of the path. The
// kernel tells of those through a watch (inotify) on each folder that the
// path names now, the root too; a thread of the library's own reads them and,
// on a change of an entry that the path goes through, sets the watches anew
// on the folders that the path names then and asks the path again, so that
// the check on a session's call is the load of a flag, which follows the path
// both ways. Where the path leads through a symbolic link (whose target no
// watch here follows), or the kernel refused the watches or other code closed
// them, the check asks the path itself.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace qordb {

struct WatchedPath;

class PathWatch {
 public:
  // path (made absolute from the current folder, its "." components
  // dropped) names the file dev/ino, which the session has open.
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
