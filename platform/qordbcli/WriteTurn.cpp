#include "WriteTurn.h"

#include <fcntl.h>

#include <algorithm>
#include <thread>

#include "FileLocks.h"
#include "ServerFile.h"

namespace qordb {

namespace {

using Clock = std::chrono::steady_clock;

// Sleeps one poll, or until deadline where that comes first.
void Nap(Clock::time_point now, Clock::time_point deadline) {
  std::this_thread::sleep_for(std::min<Clock::duration>(WriteTurn::kPoll, deadline - now));
}

// A lock of type on the turn byte.
struct flock Byte(short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = WriteTurn::kByte;
  lock.l_len = 1;
  return lock;
}

}  // namespace

WriteTurn::WriteTurn(sqlite3* db, const std::string& path, dev_t dev, ino_t ino)
    : fd_(OpenHandleDescription(path, dev, ino)) {
  sqlite3_busy_handler(db, &WriteTurn::Busy, this);
}

WriteTurn::~WriteTurn() {
  if (fd_ >= 0) CloseHandleDescription(fd_);
}

void WriteTurn::BeginWrite(sqlite3_stmt* begin) {
  deadline_ = Clock::now() + kLimit;
  Pass();
  beginning_ = true;
  // The byte goes once the lock is taken, or given up.
  struct Done {
    WriteTurn* turn;
    ~Done() {
      turn->beginning_ = false;
      if (turn->announced_) turn->Lock(F_UNLCK);
      turn->announced_ = false;
    }
  } done{this};
  StmtUse use(begin);
  use.Step();
}

int WriteTurn::Busy(void* turn, int count) {
  WriteTurn* t = static_cast<WriteTurn*>(turn);
  const Clock::time_point now = Clock::now();
  if (!t->beginning_ && count == 0) t->deadline_ = now + kLimit;
  if (now >= t->deadline_) return 0;
  if (t->beginning_ && !t->announced_) t->announced_ = t->Lock(F_RDLCK);
  Nap(now, t->deadline_);
  return 1;
}

void WriteTurn::Pass() {
  while (Taken()) {
    const Clock::time_point now = Clock::now();
    // A waiter lets go of the byte at its own limit: one held through a
    // whole wait is a stopped waiter's, or a killed one's that a child made
    // without fork's handlers shares. It holds up no more begins of this
    // handle until it has been found free.
    if (stuck_) return;
    if (now >= deadline_) {
      stuck_ = true;
      return;
    }
    Nap(now, deadline_);
  }
  stuck_ = false;
}

bool WriteTurn::Taken() const {
  struct flock probe = Byte(F_WRLCK);
  return fd_ >= 0 && fcntl(fd_, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

bool WriteTurn::Lock(short type) {
  struct flock lock = Byte(type);
  return fd_ >= 0 && fcntl(fd_, F_OFD_SETLK, &lock) == 0;
}

}  // namespace qordb
