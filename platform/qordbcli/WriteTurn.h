// Writers of one server take turns at its write lock. SQLite's own busy
// handler tries for a held lock again after growing sleeps, and a program
// that commits batch after batch takes the lock again within microseconds of
// each commit: a writer beside it almost never found the lock free, and gave
// up after 5 seconds. So a writer whose begin finds the lock held announces
// itself, with a shared lock on a byte of the server file that it holds while
// it waits (the turn byte, past every byte that SQLite locks), and every
// writer passes that byte before it begins a write transaction: while any
// writer waits, it waits too. The committing program's next begin therefore
// waits until the waiter has taken the write lock, which it tries for every
// millisecond. The holder of the write lock never waits for the byte, and a
// passer holds nothing, so no one waits in a circle.
//
// Each handle keeps its lock on the byte on an open file description of its
// own (an OFD lock): handles of one process wait for each other as processes
// do, no other close in the process drops the lock, and a fork child holds
// none of it (FileLocks.h). Where the kernel keeps no OFD locks, writers wait
// for the write lock without taking turns.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <chrono>
#include <string>

namespace qordb {

class WriteTurn {
 public:
  // How long a write begins at most, or any other statement waits for a lock.
  static constexpr std::chrono::seconds kLimit{5};
  // How often a waiting writer tries for the write lock, and a passing one
  // looks at the byte: what the committing program waits for at most, twice,
  // when another writer waits.
  static constexpr std::chrono::milliseconds kPoll{1};
  // The turn byte: SQLite's locks on a database file take the 512 bytes from
  // 0x40000000 on.
  static constexpr off_t kByte = 0x40000000 + 512;

  // The turns of connection db to the server file at path (the file dev/ino):
  // from now on db's busy handler.
  WriteTurn(sqlite3* db, const std::string& path, dev_t dev, ino_t ino);
  ~WriteTurn();
  WriteTurn(const WriteTurn&) = delete;
  WriteTurn& operator=(const WriteTurn&) = delete;

  // Passes the byte, then steps begin (a BEGIN IMMEDIATE) and waits for the
  // write lock, all within kLimit. Throws StatusError (10054 once kLimit
  // has passed).
  void BeginWrite(sqlite3_stmt* begin);

 private:
  static int Busy(void* turn, int count);
  // Returns once no other writer waits, or at the deadline.
  void Pass();
  // Whether another writer holds the byte.
  bool Taken() const;
  bool Lock(short type);

  int fd_ = -1;             // the description of the byte's lock; -1: no turns
  bool beginning_ = false;  // BeginWrite runs
  bool announced_ = false;  // this writer holds the byte
  // The byte stayed held through a whole wait (its holder stopped): passed
  // without waiting until it is found free.
  bool stuck_ = false;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace qordb
