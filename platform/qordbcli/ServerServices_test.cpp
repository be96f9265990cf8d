// Transactions (those that a full disk or an I/O error ended too), sequences,
// counts, bookmarks, server parameters and the extension package through the
// exported entries; two handles on one server, the read snapshot a handle
// holds between calls, other processes on the same server and a process
// killed inside a transaction.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <set>
#include <thread>

#include "ServerAdmin.h"
#include "TestServer_testutil.h"
#include "qordbcli.h"
#include "qordbcli_diag.h"

namespace {

class Services : public NoLeakedBuffers {
 protected:
  // Builds a blank CUSTOMER image with the given ID and the name "Új " plus that ID (10 gives "Új
  // 10") and hands it to NewRec. The status comes back unchanged, so callers can expect 0 for a
  // new ID or 10005 for one already stored.
  int AddCustomer(TestClient& c, int id) {
    std::vector<char> img = c.Blank("CUSTOMER");
    c.shopDict.SetInt(img, "CUSTOMER", "ID", id);
    c.shopDict.SetText(img, "CUSTOMER", "NAME", "Új " + std::to_string(id));
    char* p = img.data();
    return NewRec(c.h, c.shop, c.Rt("CUSTOMER"), c.Len("CUSTOMER"), &p);
  }
  // The log database's ENTRY image starts as a zero-filled vector of the dictionary's image length
  // rather than a blank from the client, and only ID and TEXT are set before NewRec.
  int AddEntry(TestClient& c, int id) {
    std::vector<char> img(c.logDict.ImageLength("ENTRY"));
    c.logDict.SetInt(img, "ENTRY", "ID", id);
    c.logDict.SetText(img, "ENTRY", "TEXT", "bejegyzés");
    char* p = img.data();
    return NewRec(c.h, c.log, c.logDict.Rt("ENTRY"), c.logDict.ImageLength("ENTRY"), &p);
  }
  // n starts at -1, so a failed GetCount shows as -1 besides the failed expectation. With log set,
  // the count is taken over ENTRY in the log database instead of CUSTOMER in the shop database.
  int32_t Count(TestClient& c, bool log = false) {
    int32_t n = -1;
    EXPECT_EQ(GetCount(c.h, log ? c.log : c.shop, log ? c.logDict.Rt("ENTRY") : c.Rt("CUSTOMER"), &n), 0);
    return n;
  }

  // A child process that logs in and runs work, which may write to out and
  // returns the child's exit status (3: the login failed). A child may log
  // in only where this process has no handle on the server.
  struct Child {
    // -1 when pipe or fork failed; callers assert it is not negative before waiting.
    pid_t pid;
    int out;  // the read end of the child's out
  };
  Child Spawn(const std::function<int(BareClient& c, int out)>& work) {
    int fds[2];
    // Without a pipe no child is started, and both members are -1.
    if (pipe(fds) != 0) return {-1, -1};
    const pid_t pid = fork();
    // In the child, the exit status is 3 when Open fails and the work's return value otherwise.
    // _exit skips atexit handlers and stdio flushing, so the child never runs the parent's test
    // teardown.
    if (pid == 0) {
      BareClient c;
      _exit(c.Open("SRV", server_.shopId, "SHOP") ? 3 : work(c, fds[1]));
    }
    // The parent keeps only the read end; once the child exits, its copy of the write end closes
    // too and a read sees end of file instead of blocking.
    close(fds[1]);
    return {pid, fds[0]};
  }
  // The child's wait status once it has ended.
  int WaitFor(const Child& c) {
    // The read end is closed before waiting, so callers must read everything they need from out
    // first. status stays -1 if waitpid fails.
    close(c.out);
    int status = -1;
    EXPECT_EQ(waitpid(c.pid, &status, 0), c.pid);
    return status;
  }

  // The server that most tests share; tests that need a fresh one per case build their own
  // TestServer.
  TestServer server_;
};

// Sets how long an idle handle keeps its read snapshot, for one test.
class SnapshotIdleTime {
 public:
  // The count is passed in microseconds, so the hour these tests pass keeps a snapshot for the
  // whole test.
  explicit SnapshotIdleTime(std::chrono::microseconds idle) {
    QorDbCliSetSnapshotIdleTime(idle.count());
  }
  // Restores 5000 in the same unit, 5 ms, which AnIdleHandleHoldsBackNoCheckpoint relies on when
  // it waits for an idle handle's snapshot to end.
  ~SnapshotIdleTime() { QorDbCliSetSnapshotIdleTime(5000); }
};

// A checkpoint by another program that copies the whole log into the file
// and empties it, without waiting for anyone: false while a reader still
// reads from the log.
bool TruncatingCheckpoint(const std::string& path) {
  // Return codes of open and prepare go unchecked; if either fails, the step below does not yield
  // a row and the result is false.
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* s = nullptr;
  // A length of -1 makes SQLite read the statement up to its terminating NUL.
  sqlite3_prepare_v2(db, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &s, nullptr);
  // Its first column is 1 when a reader kept it from completing.
  const bool done = sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int(s, 0) == 0;
  // The statement is finalized and the connection closed on every path, so no reader or writer of
  // this probe stays behind to affect the next checkpoint.
  sqlite3_finalize(s);
  sqlite3_close(db);
  return done;
}

// Starting with 5 customers and no log entries, one transaction spans both the shop and the log
// database: aborting it removes the new customer and the new entry together.
TEST_F(Services, OneTransactionCoversEveryDatabaseOfTheHandle) {
  TestClient c(server_);
  // EndTransaction with none open answers 0, the same as the second abort further down.
  EXPECT_EQ(EndTransaction(c.h, 1), 0) << "none open";
  ASSERT_EQ(BeginTransaction(c.h, "Import", 0, 0), 0);
  // A second BeginTransaction while one is open answers 10023 and leaves the first one running.
  EXPECT_EQ(BeginTransaction(c.h, "Import", 0, 0), 10023);
  ASSERT_EQ(AddCustomer(c, 10), 0);
  ASSERT_EQ(AddEntry(c, 1), 0);
  EXPECT_EQ(Count(c), 6) << "the handle sees its own changes";
  ASSERT_EQ(EndTransaction(c.h, 0), 0);
  EXPECT_EQ(Count(c), 5);
  EXPECT_EQ(Count(c, true), 0);
  EXPECT_EQ(EndTransaction(c.h, 0), 0);

  ASSERT_EQ(BeginTransaction(c.h, "Import", 0, 0), 0);
  ASSERT_EQ(AddCustomer(c, 10), 0);
  ASSERT_EQ(AddEntry(c, 1), 0);
  // The duplicate ID answers 10005 but does not end the transaction, so the commit below still
  // stores customer 10 and entry 1: 6 customers, 1 entry.
  EXPECT_EQ(AddCustomer(c, 10), 10005) << "a failed write keeps the transaction";
  ASSERT_EQ(EndTransaction(c.h, 1), 0);
  EXPECT_EQ(Count(c), 6);
  EXPECT_EQ(Count(c, true), 1);

  // Outside a transaction every write commits at once.
  ASSERT_EQ(AddEntry(c, 2), 0);
  // A second client sees entry 2 with no commit call, since the write outside a transaction is
  // already stored: 2 entries in all.
  TestClient other(server_);
  EXPECT_EQ(Count(other, true), 2);
}

// While it lives, SQLite's writes in this process fail with error (none for 0).
// The library shares this process's SQLite, whose file layer makes its system
// calls through the switch that xSetSystemCall sets; the library's own entries
// there (open, close, fcntl) are left as they are.
class FailingWrites {
 public:
  // Installs Write in the "unix" VFS's system call table in place of pwrite64 and keeps the
  // previous pointer. previous_ and error_ are static because Write is a plain function pointer
  // without state, so only one FailingWrites may be alive at a time.
  explicit FailingWrites(int error) : vfs_(sqlite3_vfs_find("unix")) {
    error_ = error;
    previous_ = reinterpret_cast<Pwrite>(vfs_->xGetSystemCall(vfs_, "pwrite64"));
    // If pwrite64 were not in the table, previous_ would be null and passing a write through would
    // crash.
    EXPECT_NE(previous_, nullptr) << "SQLite writes through pwrite64";
    vfs_->xSetSystemCall(vfs_, "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(Write));
  }
  // Puts back the pointer taken in the constructor; error_ keeps its value but is no longer
  // consulted once Write is out of the table.
  ~FailingWrites() {
    vfs_->xSetSystemCall(vfs_, "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(previous_));
  }

 private:
  using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);
  static ssize_t Write(int fd, const void* bytes, size_t n, off_t at) {
    // Zero means no failure: the write goes on to the real pwrite64. Any other value is set as
    // errno, and -1 is returned the way a failed system call returns.
    if (const int error = error_) {
      errno = error;
      return -1;
    }
    return previous_(fd, bytes, n, at);
  }
  sqlite3_vfs* vfs_;
  static inline Pwrite previous_ = nullptr;
  // Atomic so that a write issued on any thread reads the error set by the constructor.
  static inline std::atomic<int> error_{0};
};

TEST_F(Services, ATransactionTheServerEndedOnItsOwnStoresNothingAndAnswersAnError) {
  // How a write inside the transaction fails: for a full disk and an I/O
  // error, once the page cache spills into the log, where SQLite rolls the
  // whole transaction back; a duplicate leaves SQLite's transaction open.
  const std::pair<const char*, int> failures[] = {
      {"a full disk", ENOSPC}, {"an I/O error", EIO}, {"a duplicate", 0}};
  // The order matches thens, which SCOPED_TRACE indexes by these values.
  enum Then { kNewRec, kModRec, kDelRec, kGetNextId, kSelection };
  const char* const thens[] = {"NewRec", "ModRec", "DelRec", "GetNextId", "a selection"};
  // What another program reads afterwards: the count, the first record of
  // the transaction, the records each call after the failure writes or
  // changes (9001 made, 2 deleted or made 9002), a sequence's next value and
  // the record written after the transaction.
  auto seen = [](Peer& p) {
    // The Peer's answers are joined with spaces: the count, then per ID the status of "has" (0
    // present, 10002 absent), then the status and value of a draw. With nothing stored and nothing
    // drawn this reads "6 10002 10002 0 10002 0 0 100".
    std::string s = p.Ask("count");
    for (const char* id : {"1000", "9001", "2", "9002", "7000"})
      s += " " + p.Ask("has " + std::string(id));
    return s + " " + p.Ask("draw Customer_Next");
  };
  // Three failures times five follow-up calls times commit or abort: 30 cases, each on its own
  // server so that no case sees another's records or sequence steps.
  for (const auto& [failure, error] : failures) {
    for (const Then then : {kNewRec, kModRec, kDelRec, kGetNextId, kSelection}) {
      for (const bool commit : {true, false}) {
        SCOPED_TRACE(std::string(failure) + ", then " + thens[then] + ", " +
                     (commit ? "commit" : "abort"));
        TestServer server;
        TestClient c(server);
        Peer other;
        ASSERT_EQ(other.Status("login " + std::to_string(server.shopId)), 0);
        const int rt = c.Rt("CUSTOMER"), len = c.Len("CUSTOMER");
        // Record 2, as ModRec sends it back with another ID.
        ASSERT_EQ(DefineKey(c.h, c.shop, rt, c.Key("CUSTOMER", "ID")), 0);
        std::vector<char> two = c.Blank("CUSTOMER");
        c.shopDict.SetInt(two, "CUSTOMER", "ID", 2);
        char* p = two.data();
        ASSERT_EQ(FindRec(c.h, c.shop, rt, len, &p), 0);

        ASSERT_EQ(BeginTransaction(c.h, "Fill", 0, 0), 0);
        int written = 0, status = 0;
        {
          const FailingWrites writes(error);
          // For a real error, up to 200000 records are written until one fails, which happens only
          // once SQLite writes pages through pwrite64. With error 0 Write passes everything
          // through and exactly 10 records are written.
          while (written < (error ? 200000 : 10) && (status = AddCustomer(c, 1000 + written)) == 0)
            ++written;
        }
        // After FailingWrites is gone, ID 1 collides with an existing customer and answers 10005
        // while the transaction stays open.
        if (!error) status = AddCustomer(c, 1);
        ASSERT_EQ(status, error ? 10057 : 10005) << "after " << written << " records";

        // After a full disk or I/O error every call in the transaction answers 10057; after a
        // duplicate, later calls go through normally.
        const int failed = error ? 10057 : 0;  // what the calls in the transaction answer
        switch (then) {
          case kNewRec:
            EXPECT_EQ(AddCustomer(c, 9001), failed);
            break;
          case kModRec:
            // The new ID 9002 is not stored yet, so the current key moves to NAME, a field this
            // change leaves as it was, and ModRec finds record 2 by it.
            c.shopDict.SetInt(two, "CUSTOMER", "ID", 9002);
            p = two.data();
            ASSERT_EQ(DefineKey(c.h, c.shop, rt, c.Key("CUSTOMER", "NAME")), 0);
            EXPECT_EQ(ModRec(c.h, c.shop, rt, len, &p), failed);
            break;
          case kDelRec:
            p = two.data();
            EXPECT_EQ(DelRec(c.h, c.shop, rt, len, &p), failed);
            break;
          case kGetNextId: {
            int32_t id = 0;
            EXPECT_EQ(GetNextId(c.h, "Customer_Next", &id), failed);
            break;
          }
          case kSelection: {
            int32_t size = len;
            Owned list;
            p = two.data();
            EXPECT_EQ(FindList(c.h, &size, &p, &list, c.shop, rt, c.Key("CUSTOMER", "ID")), failed);
            break;
          }
        }
        EXPECT_EQ(BeginTransaction(c.h, "Again", 0, 0), 10023) << "still open until it is ended";
        // A commit answers the same status as the calls before it, 10057 after an error and 0
        // after a duplicate; an abort answers 0 in every case.
        EXPECT_EQ(EndTransaction(c.h, commit), commit ? failed : 0);
        // ID 7000 is written outside a transaction after the failed one ended and is expected in
        // every case, which is why has(true) stands for it below.
        EXPECT_EQ(AddCustomer(c, 7000), 0) << "the handle works as usual again";

        // A transaction stored whole, or nothing of it.
        const bool stored = commit && !error;
        const bool made = stored && then == kNewRec, moved = stored && then == kModRec,
                   deleted = stored && then == kDelRec, drawn = stored && then == kGetNextId;
        const auto has = [](bool there) { return std::string(there ? " 0" : " 10002"); };
        // Six is the five original customers plus 7000. A stored transaction adds the written
        // records, plus 9001 when NewRec ran, minus record 2 when DelRec ran. Example: duplicate,
        // NewRec, commit gives 6 + 10 + 1 = 17.
        const int count = 6 + (stored ? written + made - deleted : 0);
        EXPECT_EQ(seen(other), std::to_string(count) + has(stored) + has(made) +
                                   has(!moved && !deleted) + has(moved) + has(true) +
                                   (drawn ? " 0 105" : " 0 100"));
      }
    }
  }
}

// The commit of a transaction, or of a write outside one, refused for a full
// disk or an I/O error in the log's write: nothing of it is stored, and the
// transaction is over.
TEST_F(Services, ACommitRefusedForAFullDiskOrAnIOErrorStoresNothing) {
  // Two errors times a transaction or a single write: four cases, each on a fresh server.
  for (const int error : {ENOSPC, EIO}) {
    for (const bool transaction : {true, false}) {
      SCOPED_TRACE(std::string(std::strerror(error)) +
                   (transaction ? ", a transaction" : ", a write"));
      TestServer server;
      TestClient c(server);
      Peer other;
      ASSERT_EQ(other.Status("login " + std::to_string(server.shopId)), 0);
      if (transaction) {
        ASSERT_EQ(BeginTransaction(c.h, "Fill", 0, 0), 0);
        // Records 1000 to 1009 are written before FailingWrites exists, so the failing write is
        // the one the commit itself makes.
        for (int id = 1000; id < 1010; ++id) ASSERT_EQ(AddCustomer(c, id), 0);
      }
      {
        const FailingWrites writes(error);
        // Both the commit and the lone write answer 10057. For the lone write, its ID 1000 is also
        // what "has 1000" checks later.
        EXPECT_EQ(transaction ? EndTransaction(c.h, 1) : AddCustomer(c, 1000), 10057);
      }
      EXPECT_EQ(AddCustomer(c, 7000), 0) << "the handle works as usual";
      // "6 10002 0" means five originals plus 7000, no record 1000 from either path, and 7000
      // present.
      EXPECT_EQ(other.Ask("count") + " " + other.Ask("has 1000") + " " + other.Ask("has 7000"),
                "6 10002 0");
    }
  }
}

// The reader never blocks on the writer's open transaction and keeps seeing only committed data
// until EndTransaction.
TEST_F(Services, TwoHandlesReadWhileTheOtherWrites) {
  TestClient writer(server_), reader(server_);
  ASSERT_EQ(BeginTransaction(writer.h, "W", 0, 0), 0);
  ASSERT_EQ(AddCustomer(writer, 20), 0);
  // The reader neither waits nor sees what is not committed.
  EXPECT_EQ(Count(reader), 5);
  EXPECT_EQ(reader.CustomerId(LastRec), 5);
  ASSERT_EQ(AddCustomer(writer, 21), 0);
  // Even after a second uncommitted write, the reader walks the five committed records from ID 1.
  EXPECT_EQ(reader.CustomerId(FirstRec), 1);
  EXPECT_EQ(reader.CustomerId(NextRec), 2);
  ASSERT_EQ(EndTransaction(writer.h, 1), 0);
  // 5 + 2 = 7 once the writer commits, and the last record is now 21.
  EXPECT_EQ(Count(reader), 7);
  EXPECT_EQ(reader.CustomerId(LastRec), 21);
  // Positions and keys belong to each handle.
  ASSERT_EQ(DefineKey(reader.h, reader.shop, reader.Rt("CUSTOMER"), reader.Key("CUSTOMER", "NAME")), 0);
  EXPECT_EQ(writer.CustomerId(FirstRec), 1);
  EXPECT_EQ(reader.CustomerId(FirstRec), 4);
  EXPECT_EQ(writer.CustomerId(ReadCurrentRec), 1);
}

TEST_F(Services, ARecordAnotherHandleDeletedIsNotFoundForChanges) {
  TestClient a(server_), b(server_);
  Owned first;
  // a reads record 1 and keeps a copy of its image, which stays stale after b deletes record 1
  // through its own copy.
  ASSERT_EQ(FirstRec(a.h, a.shop, a.Rt("CUSTOMER"), a.Len("CUSTOMER"), &first), 0);
  std::vector<char> img(first.p, first.p + a.Len("CUSTOMER"));
  ASSERT_EQ(b.CustomerId(FirstRec), 1);
  std::vector<char> gone = img;
  char* p = gone.data();
  ASSERT_EQ(DelRec(b.h, b.shop, b.Rt("CUSTOMER"), b.Len("CUSTOMER"), &p), 0);

  // By the default key (a's current record) and by the unique key's value.
  for (const std::string key : {"", "ID"}) {
    SCOPED_TRACE("key " + key);
    ASSERT_EQ(DefineKey(a.h, a.shop, a.Rt("CUSTOMER"), key.empty() ? 1 : a.Key("CUSTOMER", key)), 0);
    a.shopDict.SetText(img, "CUSTOMER", "CITY", "Pécs");
    p = img.data();
    EXPECT_EQ(ModRec(a.h, a.shop, a.Rt("CUSTOMER"), a.Len("CUSTOMER"), &p), 10002);
    EXPECT_EQ(DelRec(a.h, a.shop, a.Rt("CUSTOMER"), a.Len("CUSTOMER"), &p), 10002);
  }
  // Four remain: a's failed attempts neither recreated nor removed anything.
  EXPECT_EQ(Count(a), 4);
}

TEST_F(Services, ConcurrentReadersSeeATransactionWholeOrNotAtAll) {
  TestClient writer(server_), reader(server_);
  std::atomic<bool> done{false};
  std::vector<int32_t> seen;
  // The thread takes a count and reads the first record in a loop, storing -1 for a failed count.
  // seen is written only here and read after join.
  std::thread readerThread([&] {
    while (!done) {
      int32_t n = -1;
      if (GetCount(reader.h, reader.shop, reader.Rt("CUSTOMER"), &n) != 0) n = -1;
      seen.push_back(n);
      Owned image;
      FirstRec(reader.h, reader.shop, reader.Rt("CUSTOMER"), reader.Len("CUSTOMER"), &image);
    }
  });
  ASSERT_EQ(BeginTransaction(writer.h, "Bulk", 0, 0), 0);
  // 300 records in one transaction turn 5 customers into 305 at commit.
  for (int i = 0; i < 300; ++i) ASSERT_EQ(AddCustomer(writer, 100 + i), 0);
  ASSERT_EQ(EndTransaction(writer.h, 1), 0);
  int32_t n = -1;
  // Spins until the committed count shows up, then stops the reader thread.
  while (n != 305) {
    ASSERT_EQ(GetCount(reader.h, reader.shop, reader.Rt("CUSTOMER"), &n), 0);
  }
  done = true;
  readerThread.join();
  // Each sample must be 5 or 305; -1 or any value in between means a reader saw part of the
  // transaction or failed.
  for (int32_t count : seen) ASSERT_TRUE(count == 5 || count == 305) << count;
}

TEST_F(Services, AHeldSnapshotGivesWayToAnotherHandlesCommit) {
  // One hour keeps a's snapshot held between calls for the whole test.
  const SnapshotIdleTime held(std::chrono::hours(1));
  TestClient a(server_), b(server_);
  // b's write leaves a commit in the log, so a checkpoint has frames it must copy.
  ASSERT_EQ(AddCustomer(b, 10), 0);  // the log holds a commit from here on
  EXPECT_EQ(Count(a), 6);
  // The checkpoint reports busy because a still reads from the log.
  EXPECT_FALSE(TruncatingCheckpoint(server_.path)) << "a holds its snapshot between calls";
  ASSERT_EQ(AddCustomer(b, 11), 0);
  // The held snapshot does not pin a to old data: its next read sees b's second commit, 7
  // customers with 11 last.
  EXPECT_EQ(Count(a), 7) << "a's next read sees b's commit";
  EXPECT_EQ(a.CustomerId(LastRec), 11);
}

// Uses the default idle time of 5 ms, so a's snapshot ends on its own.
TEST_F(Services, AnIdleHandleHoldsBackNoCheckpoint) {
  TestClient a(server_), b(server_);
  ASSERT_EQ(AddCustomer(b, 10), 0);
  EXPECT_EQ(Count(a), 6);
  // a stays idle: within a few milliseconds its snapshot ends, and a
  // checkpoint of the whole log goes through.
  bool done = false;
  // Up to 1000 tries of 10 ms, about ten seconds, for the checkpoint to find no reader.
  for (int tries = 0; tries < 1000 && !done; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    done = TruncatingCheckpoint(server_.path);
  }
  EXPECT_TRUE(done);
  struct stat log {};
  ASSERT_EQ(stat((server_.path + "-wal").c_str(), &log), 0);
  // A TRUNCATE checkpoint leaves the log file at zero bytes.
  EXPECT_EQ(log.st_size, 0);
  // The copied data stays visible to a after the checkpoint: 5 originals plus 10.
  EXPECT_EQ(Count(a), 6);
}

TEST_F(Services, AWriteAfterAHeldReadCommitsOnTheLatestData) {
  const SnapshotIdleTime held(std::chrono::hours(1));
  struct Case {
    const char* entry;
    std::function<int(TestClient&)> write;
    std::function<void(TestClient&)> seen;  // checks the write from another handle
  };
  // Moves the handle to record 1 and returns its stored image; if ReadCurrentRec gives nothing,
  // the blank image is returned.
  auto firstCustomer = [](TestClient& c) {
    std::vector<char> img = c.Blank("CUSTOMER");
    EXPECT_EQ(c.CustomerId(FirstRec), 1);
    Owned image;
    EXPECT_EQ(ReadCurrentRec(c.h, c.shop, c.Rt("CUSTOMER"), c.Len("CUSTOMER"), &image), 0);
    if (image.p) img.assign(image.p, image.p + c.Len("CUSTOMER"));
    return img;
  };
  // Each case writes through a after b's commit passed a's snapshot; seen then checks the result
  // from b: a new last record 30, city "Pécs" on record 1, record 2 first after record 1 is
  // deleted, or 105 after a drew 100.
  const Case cases[] = {
      {"NewRec", [&](TestClient& a) { return AddCustomer(a, 30); },
       [&](TestClient& b) { EXPECT_EQ(b.CustomerId(LastRec), 30); }},
      {"ModRec",
       [&](TestClient& a) {
         std::vector<char> img = firstCustomer(a);
         a.shopDict.SetText(img, "CUSTOMER", "CITY", "Pécs");
         char* p = img.data();
         return ModRec(a.h, a.shop, a.Rt("CUSTOMER"), a.Len("CUSTOMER"), &p);
       },
       [&](TestClient& b) {
         std::string city;
         EXPECT_EQ(b.Go(FirstRec, "CUSTOMER", "CITY", &city), 0);
         EXPECT_EQ(city, "Pécs");
       }},
      {"DelRec",
       [&](TestClient& a) {
         std::vector<char> img = firstCustomer(a);
         char* p = img.data();
         return DelRec(a.h, a.shop, a.Rt("CUSTOMER"), a.Len("CUSTOMER"), &p);
       },
       [&](TestClient& b) { EXPECT_EQ(b.CustomerId(FirstRec), 2); }},
      {"GetNextId",
       [](TestClient& a) {
         int32_t id = 0;
         const int status = GetNextId(a.h, "Customer_Next", &id);
         EXPECT_EQ(id, 100);
         return status;
       },
       [](TestClient& b) {
         int32_t id = 0;
         EXPECT_EQ(GetNextId(b.h, "Customer_Next", &id), 0);
         EXPECT_EQ(id, 105);
       }},
  };
  // Each case gets a fresh server, so record 1 and the sequence start at their initial state.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    TestServer server;
    TestClient a(server), b(server);
    // The count 5 is taken before b's commit below, so a's held snapshot is older than that commit
    // when a writes.
    EXPECT_EQ(Count(a), 5);  // a holds a snapshot
    ASSERT_EQ(AddCustomer(b, 20), 0);
    // Not refused as a write on a snapshot that another commit has passed.
    EXPECT_EQ(c.write(a), 0);
    c.seen(b);
  }
}

TEST_F(Services, ATransactionAfterAHeldReadStartsFromTheLatestCommit) {
  // An hour so a's snapshot, taken by the count of 5, would still be held when the transaction
  // begins.
  const SnapshotIdleTime held(std::chrono::hours(1));
  TestClient a(server_), b(server_);
  EXPECT_EQ(Count(a), 5);
  ASSERT_EQ(AddCustomer(b, 10), 0);
  ASSERT_EQ(BeginTransaction(a.h, "T", 0, 0), 0);
  // Inside the transaction a sees b's earlier commit, 6, rather than its old snapshot's 5.
  EXPECT_EQ(Count(a), 6);
  ASSERT_EQ(AddCustomer(a, 11), 0);
  // b sees 6, not 7, until a commits; afterwards both see 7.
  EXPECT_EQ(Count(b), 6) << "nothing of the transaction before its commit";
  ASSERT_EQ(EndTransaction(a.h, 1), 0);
  EXPECT_EQ(Count(b), 7);
  EXPECT_EQ(Count(a), 7);
}

TEST_F(Services, AnotherProcessesCommitIsSeenByTheNextRead) {
  // With an hour's idle time, a keeps the snapshot its first count took.
  const SnapshotIdleTime held(std::chrono::hours(1));
  TestClient a(server_);
  EXPECT_EQ(Count(a), 5);  // a holds its snapshot from here on
  Peer other;
  ASSERT_EQ(other.Status("login " + std::to_string(server_.shopId)), 0);
  // The Peer is a separate program logged in to the same server; "add 40" stores customer 40
  // there.
  ASSERT_EQ(other.Status("add 40"), 0);
  EXPECT_EQ(Count(a), 6) << "the first read after the other's commit returned";
  EXPECT_EQ(a.CustomerId(LastRec), 40);
}

// Selections by key value (FindList) on one handle, each answer as the IDs
// (CIDs for CONTACT) of the records it returned, none for 10002.
class Selections {
 public:
  // other is null unless the test passes a Peer; only cases that use other_ need one.
  explicit Selections(TestClient& c, Peer* other = nullptr) : c_(c), other_(other) {}
  TestClient& c_;
  Peer* other_;  // another program on the server, where the test has one

  std::vector<int> ById(int id) {
    return Select("CUSTOMER", "ID", [&](std::vector<char>& img) { Set(img, "ID", id); });
  }
  std::vector<int> ByName(const char* name) {
    return Select("CUSTOMER", "NAME", [&](std::vector<char>& img) { SetText(img, "NAME", name); });
  }
  std::vector<int> ByCityName(const char* city, const char* name) {
    return Select("CUSTOMER", "CITYNAME", [&](std::vector<char>& img) {
      SetText(img, "CITY", city);
      SetText(img, "NAME", name);
    });
  }
  std::vector<int> ByOwner(int owner) {
    return Select("CONTACT", "OWNER", [&](std::vector<char>& img) {
      c_.shopDict.SetInt(img, "CONTACT", "OWNER", owner);
    });
  }
  int Add(int id, const char* name) {
    std::vector<char> img = c_.Blank("CUSTOMER");
    Set(img, "ID", id);
    SetText(img, "NAME", name);
    char* p = img.data();
    return NewRec(c_.h, c_.shop, c_.Rt("CUSTOMER"), c_.Len("CUSTOMER"), &p);
  }
  // Makes ID the current key before DelRec so the record is found by the ID just set. A DefineKey
  // failure is returned as is, and the key stays on ID afterwards.
  int Delete(int id) {
    std::vector<char> img = c_.Blank("CUSTOMER");
    Set(img, "ID", id);
    char* p = img.data();
    if (int s = DefineKey(c_.h, c_.shop, c_.Rt("CUSTOMER"), c_.Key("CUSTOMER", "ID"))) return s;
    return DelRec(c_.h, c_.shop, c_.Rt("CUSTOMER"), c_.Len("CUSTOMER"), &p);
  }

 private:
  void Set(std::vector<char>& img, const char* field, int v) {
    c_.shopDict.SetInt(img, "CUSTOMER", field, v);
  }
  void SetText(std::vector<char>& img, const char* field, const char* text) {
    c_.shopDict.SetText(img, "CUSTOMER", field, text);
  }
  // The image holds only the key fields set by set. size goes in as one image length and comes
  // back as the number of bytes FindList returned.
  std::vector<int> Select(const char* record, const char* key,
                          const std::function<void(std::vector<char>&)>& set) {
    std::vector<char> img = c_.Blank(record);
    set(img);
    char* p = img.data();
    int32_t size = c_.Len(record);
    Owned list;
    std::vector<int> ids;
    const int status =
        FindList(c_.h, &size, &p, &list, c_.shop, c_.Rt(record), c_.Key(record, key));
    // Any failure must be 10002 with no list, and answers as an empty vector.
    if (status != 0) {
      EXPECT_EQ(status, 10002);
      EXPECT_EQ(list.p, nullptr);
      return ids;
    }
    // The list is walked one image length at a time, stopping before a partial image; 2 images of
    // length L give 2 IDs. CONTACT records yield CID, all others ID.
    for (int32_t at = 0; at + c_.Len(record) <= size; at += c_.Len(record))
      ids.push_back(static_cast<int>(
          c_.shopDict.Int(list.p + at, record, std::strcmp(record, "CONTACT") ? "ID" : "CID")));
    return ids;
  }
};

TEST_F(Services, EverySelectionAnswersAsAFreshOneWouldWhateverCameBefore) {
  // The snapshot is held from call to call, so each selection meets the
  // statement the one before it left.
  const SnapshotIdleTime held(std::chrono::hours(1));
  using V = std::vector<int>;
  // Each case runs on a fresh server with its own client and a logged-in Peer, so writes in one
  // case never reach another.
  struct Case {
    const char* name;
    std::function<void(Selections&)> run;
  };
  const Case cases[] = {
      {"one value after another, a skipped one, past the end and back",
       [](Selections& s) {
         // From the expectations, customers 1 to 5 exist. After 6 and 7 run past the end, going
         // back to 3, repeating 3 and asking for 0 below all must still find exactly what a fresh
         // selection would.
         EXPECT_EQ(s.ById(1), V{1});
         EXPECT_EQ(s.ById(2), V{2});
         EXPECT_EQ(s.ById(4), V{4});
         EXPECT_EQ(s.ById(5), V{5});
         EXPECT_EQ(s.ById(6), V{});
         EXPECT_EQ(s.ById(7), V{});
         EXPECT_EQ(s.ById(3), V{3});
         EXPECT_EQ(s.ById(3), V{3}) << "the same value twice";
         EXPECT_EQ(s.ById(0), V{});
         EXPECT_EQ(s.ById(1), V{1});
       }},
      {"values with several records, and none, between others",
       [](Selections& s) {
         // Owners 1 and 3 have contacts 10, 11 and 12; owners 0, 2 and 4 have none and sit below,
         // between and above them.
         EXPECT_EQ(s.ByOwner(0), V{});
         EXPECT_EQ(s.ByOwner(1), (V{10, 11}));
         EXPECT_EQ(s.ByOwner(2), V{});
         EXPECT_EQ(s.ByOwner(3), V{12});
         EXPECT_EQ(s.ByOwner(4), V{});
         EXPECT_EQ(s.ByOwner(1), (V{10, 11}));
         // Character keys order as bytes: 'B' < 'K' < 'Á' in Windows-1250.
         EXPECT_EQ(s.ByName("Bíró"), V{4});
         EXPECT_EQ(s.ByName("Kovács"), (V{1, 3, 5}));
         // A longer value sharing "Kovács" as a prefix matches nothing.
         EXPECT_EQ(s.ByName("Kovácsné"), V{});
         EXPECT_EQ(s.ByName("Áron"), V{2});
       }},
      {"a compound key",
       [](Selections& s) {
         // Budapest is shared by 1, 4 and 5, Kovács by 1, 3 and 5, so the compound key must match
         // both parts: Budapest with Kovács gives 1 and 5, Budapest with Áron none.
         EXPECT_EQ(s.ByCityName("Budapest", "Bíró"), V{4});
         EXPECT_EQ(s.ByCityName("Budapest", "Kovács"), (V{1, 5}));
         EXPECT_EQ(s.ByCityName("Budapest", "Áron"), V{});
         EXPECT_EQ(s.ByCityName("Debrecen", "Kovács"), V{3});
         EXPECT_EQ(s.ByCityName("Szeged", "Áron"), V{2});
         EXPECT_EQ(s.ByCityName("Budapest", "Kovács"), (V{1, 5}));
       }},
      {"the handle's own writes between",
       [](Selections& s) {
         EXPECT_EQ(s.ByName("Bíró"), V{4});
         ASSERT_EQ(s.Add(6, "Kovács"), 0);
         EXPECT_EQ(s.ByName("Kovács"), (V{1, 3, 5, 6}));
         ASSERT_EQ(s.Add(8, "Kovács"), 0);
         EXPECT_EQ(s.ByName("Kovács"), (V{1, 3, 5, 6, 8})) << "the same value again";
         EXPECT_EQ(s.ById(1), V{1});
         // Delete leaves the handle's current key on ID; later selections name their own key and
         // do not depend on it.
         ASSERT_EQ(s.Delete(2), 0);
         EXPECT_EQ(s.ById(2), V{});
         EXPECT_EQ(s.ById(5), V{5});
         ASSERT_EQ(s.Add(7, "Zoltán"), 0);
         EXPECT_EQ(s.ById(6), V{6});
         EXPECT_EQ(s.ById(7), V{7});
       }},
      {"the handle's own writes inside a transaction",
       [](Selections& s) {
         // Writes made inside the transaction are seen by its own selections, and the abort at the
         // end removes them: Kovács is 1, 3 and 5 again.
         ASSERT_EQ(BeginTransaction(s.c_.h, "T", 0, 0), 0);
         EXPECT_EQ(s.ByName("Bíró"), V{4});
         ASSERT_EQ(s.Add(6, "Kovács"), 0);
         EXPECT_EQ(s.ByName("Kovács"), (V{1, 3, 5, 6}));
         EXPECT_EQ(s.ById(5), V{5});
         ASSERT_EQ(s.Add(7, "Zoltán"), 0);
         EXPECT_EQ(s.ById(6), V{6});
         EXPECT_EQ(s.ById(7), V{7});
         ASSERT_EQ(EndTransaction(s.c_.h, 0), 0);
         EXPECT_EQ(s.ByName("Bíró"), V{4});
         EXPECT_EQ(s.ByName("Kovács"), (V{1, 3, 5})) << "the transaction was aborted";
       }},
      {"another program's commits between",
       [](Selections& s) {
         // No customer has an empty name until the Peer adds 9; the same selection repeated must
         // then find it.
         EXPECT_EQ(s.ByName(""), V{});
         ASSERT_EQ(s.other_->Status("add 9"), 0);  // a name left empty
         EXPECT_EQ(s.ByName(""), V{9}) << "the same value again";
         EXPECT_EQ(s.ById(3), V{3});
         ASSERT_EQ(s.other_->Status("add 6"), 0);
         EXPECT_EQ(s.ById(4), V{4});
         EXPECT_EQ(s.ById(5), V{5});
         ASSERT_EQ(s.other_->Status("add 7"), 0);
         EXPECT_EQ(s.ById(6), V{6});
         EXPECT_EQ(s.ById(7), V{7});
       }},
      {"another key, and another current key, between",
       [](Selections& s) {
         EXPECT_EQ(s.ById(1), V{1});
         EXPECT_EQ(s.ByName("Kovács"), (V{1, 3, 5}));
         EXPECT_EQ(s.ById(2), V{2});
         EXPECT_EQ(s.ByCityName("Budapest", "Kovács"), (V{1, 5}));
         EXPECT_EQ(s.ByName("Áron"), V{2});
         // Changing the handle's current key between selections does not change FindList's
         // answers, since each call passes its own key.
         ASSERT_EQ(DefineKey(s.c_.h, s.c_.shop, s.c_.Rt("CUSTOMER"), s.c_.Key("CUSTOMER", "NAME")),
                   0);
         EXPECT_EQ(s.ById(3), V{3});
         EXPECT_EQ(s.ByOwner(1), (V{10, 11}));
         EXPECT_EQ(s.ById(4), V{4});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    TestClient client(server);
    Peer other;
    ASSERT_EQ(other.Status("login " + std::to_string(server.shopId)), 0);
    Selections s(client, &other);
    c.run(s);
  }
}

TEST_F(Services, AValueThatEqualsNothingLeavesNoPlaceForTheNextSelection) {
  // Holds the snapshot so that each FindList meets whatever statement the previous one left.
  const SnapshotIdleTime held(std::chrono::hours(1));
  qordb::SchemaDef schema;
  schema.name = "METER";
  // Field 1 would be the default key.
  schema.records.push_back(
      {"READING", {F("ID", 'l', 0, 'u'), F("TAG", 'c', 4), F("VALUE", 'F', 0, 'd')}});
  // Adds a METER database with two READING records, 1 at VALUE 1.5 and 2 at 2.5, both with an
  // empty TAG.
  qordb::ServerAdmin admin(server_.path);
  const int32_t meterId = admin.AddDatabase(schema);
  admin.LoadRecords("METER", "READING", {{"1", "", "1.5"}, {"2", "", "2.5"}});
  BareClient c;
  ASSERT_EQ(c.Open("SRV", meterId, "METER"), 0);
  // Returns the ID of the first record FindList returns, or minus the status when it fails, so
  // 10002 shows as -10002.
  auto select = [&](double v) {
    std::vector<char> img(c.dict.ImageLength("READING"));
    c.dict.SetDouble(img, "READING", "VALUE", v);
    char* p = img.data();
    int32_t size = static_cast<int32_t>(img.size());
    Owned list;
    const int status = FindList(c.h, &size, &p, &list, c.db, c.dict.Rt("READING"),
                                c.dict.FieldNumber("READING", "VALUE"));
    return status != 0 ? -status : static_cast<int>(c.dict.Int(list.p, "READING", "ID"));
  };
  const double nan = std::nan("");
  // A NaN compares unequal to every value, NaN included, so it selects nothing. Selecting NaN
  // again after 1.5 must not leave a place that hides 2.5.
  EXPECT_EQ(select(nan), -10002) << "a NaN equals nothing";
  EXPECT_EQ(select(1.5), 1);
  EXPECT_EQ(select(nan), -10002);
  EXPECT_EQ(select(2.5), 2);
  EXPECT_EQ(FreeDbHandler(c.h), 0);
}

TEST_F(Services, ANaNInACompoundKeysLaterPartEqualsNothing) {
  const SnapshotIdleTime held(std::chrono::hours(1));
  qordb::SchemaDef schema;
  schema.name = "METER";
  // AF is a compound key over A and F, with F a double in its later part.
  qordb::FieldDef af = F("AF", 'k', 0, 'd');
  af.components = {"A", "F"};
  // Field 1 would be the default key.
  schema.records.push_back(
      {"READING", {F("ID", 'l', 0, 'u'), F("TAG", 'c', 4), F("A", 'l'), F("F", 'F'), af}});
  qordb::ServerAdmin admin(server_.path);
  const int32_t meterId = admin.AddDatabase(schema);
  // Record 1 is loaded as A 5, F 1.0; record 2, A 6 with F NaN, is written through a handle of its
  // own and freed before the cases run.
  admin.LoadRecords("METER", "READING", {{"1", "", "5", "1.0"}});
  const double nan = std::nan("");
  auto image = [](BareClient& c, int64_t av, double fv) {
    std::vector<char> img(c.dict.ImageLength("READING"));
    c.dict.SetInt(img, "READING", "A", av);
    c.dict.SetDouble(img, "READING", "F", fv);
    return img;
  };
  {
    BareClient c;
    ASSERT_EQ(c.Open("SRV", meterId, "METER"), 0);
    std::vector<char> img = image(c, 6, nan);
    c.dict.SetInt(img, "READING", "ID", 2);
    char* p = img.data();
    ASSERT_EQ(NewRec(c.h, c.db, c.dict.Rt("READING"), c.dict.ImageLength("READING"), &p), 0);
    EXPECT_EQ(FreeDbHandler(c.h), 0);
  }
  struct Selection {
    int64_t a;
    double f;
    // Minus the status on failure, or -1 when the list is not exactly one image.
    int expected;  // the ID of the one record selected, or minus the status
  };
  struct Case {
    const char* name;
    std::vector<Selection> selections;
  };
  // Each case starts a new handle, so the NaN selection meets a fresh statement, one left after a
  // match on record 1, or a repeat after its own failure.
  const Case cases[] = {
      {"on a fresh handle", {{6, nan, -10002}}},
      {"after the record before it", {{5, 1.0, 1}, {6, nan, -10002}}},
      {"asked again", {{5, 1.0, 1}, {6, nan, -10002}, {6, nan, -10002}, {5, 1.0, 1}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    BareClient c;
    ASSERT_EQ(c.Open("SRV", meterId, "METER"), 0);
    for (const Selection& s : k.selections) {
      std::vector<char> img = image(c, s.a, s.f);
      char* p = img.data();
      int32_t size = static_cast<int32_t>(img.size());
      Owned list;
      const int status = FindList(c.h, &size, &p, &list, c.db, c.dict.Rt("READING"),
                                  c.dict.FieldNumber("READING", "AF"));
      int got = -status;
      if (status == 0)
        got = size == c.dict.ImageLength("READING")
                  ? static_cast<int>(c.dict.Int(list.p, "READING", "ID"))
                  : -1;
      // Even though record 2 holds exactly A 6 and F NaN, the selection answers 10002, since NaN
      // equals nothing.
      EXPECT_EQ(got, s.expected) << "A=" << s.a << " F=" << s.f;
    }
    EXPECT_EQ(FreeDbHandler(c.h), 0);
  }
}

TEST_F(Services, ASelectionHoldsNothingOnceItsSnapshotEnds) {
  const SnapshotIdleTime held(std::chrono::hours(1));
  struct Case {
    const char* how;
    std::function<void(TestClient& a, TestClient& b)> end;
  };
  // Four ways a's held snapshot must end: the idle time drops to 5 ms, a write outside a
  // transaction, an empty transaction, or a transaction with selections.
  const Case cases[] = {
      {"the handle idles", [](TestClient&, TestClient&) { QorDbCliSetSnapshotIdleTime(5000); }},
      {"a write outside a transaction",
       [&](TestClient& a, TestClient&) { EXPECT_EQ(AddCustomer(a, 20), 0); }},
      {"a transaction",
       [](TestClient& a, TestClient&) {
         EXPECT_EQ(BeginTransaction(a.h, "T", 0, 0), 0);
         EXPECT_EQ(EndTransaction(a.h, 1), 0);
       }},
      {"a transaction with selections inside",
       [&](TestClient& a, TestClient& b) {
         // The transaction begins on a log that holds frames not yet copied back.
         EXPECT_EQ(AddCustomer(b, 11), 0);
         EXPECT_EQ(BeginTransaction(a.h, "T", 0, 0), 0);
         Selections s(a);
         EXPECT_EQ(s.ById(1), std::vector<int>{1});
         EXPECT_EQ(s.ById(2), std::vector<int>{2});
         EXPECT_EQ(EndTransaction(a.h, 1), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    TestServer server;
    TestClient a(server), b(server);
    // b's commit leaves frames in the log, so the checkpoint below has work that a reader can
    // block.
    ASSERT_EQ(AddCustomer(b, 10), 0);  // the log holds a commit from here on
    Selections s(a);
    // A's statement from this selection now stands on the next record, which keeps its snapshot in
    // use.
    EXPECT_EQ(s.ById(1), std::vector<int>{1});  // its statement stands on the next record
    EXPECT_FALSE(TruncatingCheckpoint(server.path)) << "the snapshot is held";
    c.end(a, b);
    // Retries for up to about ten seconds, which the idle case needs for 5 ms to pass.
    bool done = TruncatingCheckpoint(server.path);
    for (int tries = 0; tries < 1000 && !done; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      done = TruncatingCheckpoint(server.path);
    }
    EXPECT_TRUE(done) << "a checkpoint of the whole log goes through";
    // After the snapshot ends, the selection continues correctly: ID 2 is still found.
    EXPECT_EQ(s.ById(2), std::vector<int>{2});
    // The idle case lowered the idle time for the whole process, so it goes back to an hour before
    // the next case.
    QorDbCliSetSnapshotIdleTime(std::chrono::microseconds(std::chrono::hours(1)).count());
  }
}

TEST_F(Services, IdsDrawnByManyProcessesAreUniqueAndRiseInEach) {
  constexpr int kDraws = 50;
  std::vector<Child> children;
  // The children are spawned before the parent makes a TestClient, since a child may log in only
  // while this process has no handle on the server.
  for (int n = 0; n < 2; ++n) {
    children.push_back(Spawn([&](BareClient& c, int out) {
      for (int i = 0; i < kDraws; ++i) {
        int32_t id = 0;
        // Any draw or write failure ends the child with status 4; each ID goes into the pipe as
        // the raw bytes of one int32_t.
        if (GetNextId(c.h, "Customer_Next", &id) || write(out, &id, sizeof id) != sizeof id)
          return 4;
      }
      return 0;
    }));
    ASSERT_GE(children.back().pid, 0);
  }
  TestClient a(server_);
  // drawn[0] holds the parent's draws; one vector per child is added below.
  std::vector<std::vector<int32_t>> drawn(1);
  for (int i = 0; i < kDraws; ++i) {
    int32_t id = 0;
    // The parent uses the upper-case name, which draws from the same sequence as the children's
    // mixed-case one.
    ASSERT_EQ(GetNextId(a.h, "CUSTOMER_NEXT", &id), 0);
    drawn[0].push_back(id);
  }
  for (const Child& c : children) {
    std::vector<int32_t>& ids = drawn.emplace_back(kDraws);
    char* at = reinterpret_cast<char*>(ids.data());
    const size_t want = ids.size() * sizeof(int32_t);
    size_t got = 0;
    // Reads until the full 50 IDs arrive, end of file or an error, since one read may return fewer
    // bytes than asked.
    for (ssize_t n; got < want && (n = read(c.out, at + got, want - got)) > 0;) got += n;
    EXPECT_EQ(got, want);
    EXPECT_EQ(WaitFor(c), 0);
  }
  std::set<int32_t> all;
  for (const std::vector<int32_t>& ids : drawn) {
    // greater_equal finds the first pair where an earlier ID is not smaller than the next, so
    // finding none means each handle's IDs strictly rise.
    EXPECT_TRUE(std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<int32_t>()) ==
                ids.end())
        << "each handle's ids rise";
    all.insert(ids.begin(), ids.end());
  }
  // 3 × 50 = 150 distinct IDs among three handles.
  EXPECT_EQ(all.size(), 3u * kDraws) << "no id given twice";
  EXPECT_EQ(*all.begin(), 100);
  // With start 100 and step 5, 150 draws without gaps end at 100 + 5 × 149 = 845.
  EXPECT_EQ(*all.rbegin(), 100 + 5 * (3 * kDraws - 1)) << "every step taken once";
}

TEST_F(Services, WritersOutsideTransactionsTakeTurns) {
  TestClient a(server_), b(server_);
  auto fill = [&](TestClient& c, int from, int* failures) {
    for (int i = 0; i < 150; ++i) *failures += AddCustomer(c, from + i) != 0;
  };
  int failuresA = 0, failuresB = 0;
  // std::ref keeps the threads on the same clients, since std::thread copies its arguments. Each
  // thread counts its own failures, so no counter is shared.
  std::thread ta(fill, std::ref(a), 1000, &failuresA), tb(fill, std::ref(b), 2000, &failuresB);
  ta.join();
  tb.join();
  EXPECT_EQ(failuresA + failuresB, 0);
  // 5 originals plus 150 from each writer: 305.
  EXPECT_EQ(Count(a), 305);
}

TEST_F(Services, FreeingAHandleAbortsItsTransaction) {
  {
    // Leaving the block destroys the client with its transaction still open.
    TestClient c(server_);
    ASSERT_EQ(BeginTransaction(c.h, "Lost", 0, 0), 0);
    ASSERT_EQ(AddCustomer(c, 30), 0);
  }
  TestClient after(server_);
  EXPECT_EQ(Count(after), 5);
  // A new transaction can begin, so nothing of the freed handle's transaction stays behind.
  ASSERT_EQ(BeginTransaction(after.h, "Next", 0, 0), 0) << "the write lock was released";
  EXPECT_EQ(EndTransaction(after.h, 1), 0);
}

TEST_F(Services, KilledInsideATransactionLeavesTheServerAsBefore) {
  const Child child = Spawn([&](BareClient& c, int) {
    // No test macros here: the child only works and dies.
    int32_t id;
    // Status 5 if beginning or drawing fails, 6 if a write fails, 7 only if the kill did not end
    // the process. 3 comes from a failed login.
    if (BeginTransaction(c.h, "Doomed", 0, 0) || GetNextId(c.h, "Customer_Next", &id)) return 5;
    for (int i = 0; i < 2000; ++i)
      if (c.Add("CUSTOMER", 1000 + i)) return 6;
    // SIGKILL ends the child at once, with no cleanup, inside the open transaction.
    kill(getpid(), SIGKILL);
    return 7;
  });
  ASSERT_GE(child.pid, 0);
  const int status = WaitFor(child);
  // If the child exited instead of dying by signal, its exit status tells which step failed.
  ASSERT_TRUE(WIFSIGNALED(status)) << "child ended with " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGKILL);

  TestClient c(server_);
  EXPECT_EQ(Count(c), 5);
  int32_t id = 0;
  // The draw made inside the killed transaction is gone, so the sequence starts at 100 again.
  EXPECT_EQ(GetNextId(c.h, "customer_next", &id), 0);
  EXPECT_EQ(id, 100) << "the sequence step taken inside the transaction is gone too";
  ASSERT_EQ(BeginTransaction(c.h, "After", 0, 0), 0) << "no lock left behind";
  ASSERT_EQ(AddCustomer(c, 1000), 0);
  ASSERT_EQ(EndTransaction(c.h, 1), 0);
  EXPECT_EQ(Count(c), 6);
}

TEST_F(Services, GetNextIdDrawsFromSysdbSequencies) {
  TestClient a(server_), b(server_);
  int32_t id = 0;
  EXPECT_EQ(GetNextId(a.h, "Customer_Next", &id), 0);
  // Each draw steps by 5 from 100, shared between handles: 100, 105, 110.
  EXPECT_EQ(id, 100);
  EXPECT_EQ(GetNextId(b.h, "CUSTOMER_NEXT", &id), 0) << "names match without regard to case";
  EXPECT_EQ(id, 105);
  EXPECT_EQ(GetNextId(a.h, "customer_next", &id), 0);
  EXPECT_EQ(id, 110);
  EXPECT_EQ(GetNextId(a.h, "sysdb_dbuser", &id), 0);
  EXPECT_EQ(id, 2) << "the user the test server made took 1";
  id = -5;
  // An unknown or empty name answers 10061 and leaves id as it was; a null name or a null out
  // pointer answers 10050.
  EXPECT_EQ(GetNextId(a.h, "nosuch", &id), 10061);
  EXPECT_EQ(id, -5);
  EXPECT_EQ(GetNextId(a.h, "", &id), 10061);
  EXPECT_EQ(GetNextId(a.h, nullptr, &id), 10050);

  // At the end of the 32-bit range the sequence fails instead of wrapping.
  {
    qordb::ServerAdmin admin(server_.path);
    // The sequence starts at 2147483640 with step 5, near the largest 32-bit value, 2147483647.
    admin.AddSequence("NEAR_END", 2147483640, 5);
  }
  EXPECT_EQ(GetNextId(a.h, "NEAR_END", &id), 0);
  EXPECT_EQ(id, 2147483640);
  id = 0;
  // After the first draw, every later draw, from either handle, answers 10061 and leaves id
  // untouched.
  EXPECT_EQ(GetNextId(a.h, "NEAR_END", &id), 10061);
  EXPECT_EQ(GetNextId(b.h, "NEAR_END", &id), 10061);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(GetNextId(a.h, "customer_next", nullptr), 10050);
}

TEST_F(Services, ANameStoredInTwoCasesIsDrawnFromTheRowStoredFirst) {
  // A catalogue from before names that differ only in case were refused:
  // next_one, and NEXT_ONE stored after it, written as any client may write.
  TestClient a(server_), b(server_);
  const std::string seq = "sequencies";
  std::vector<char> img(a.sysDict.ImageLength(seq));
  // Writes a row of the sequencies table in database 19 through whichever entry is passed, NewRec
  // or DelRec, both called with the same signature.
  auto put = [&](QorFn_NewRec entry, const std::string& name, int32_t start) {
    a.sysDict.SetText(img, seq, "seq_name", name);
    a.sysDict.SetInt(img, seq, "seq_id", start);
    a.sysDict.SetInt(img, seq, "seq_step", 1);
    char* p = img.data();
    return entry(a.h, 19, a.sysDict.Rt(seq), a.sysDict.ImageLength(seq), &p);
  };
  ASSERT_EQ(put(NewRec, "next_one", 1), 0);
  ASSERT_EQ(put(NewRec, "NEXT_ONE", 500), 0);

  struct Draw {
    TestClient* client;
    const char* name;
    int32_t id;
  };
  auto draw = [](const std::vector<Draw>& draws) {
    for (const Draw& d : draws) {
      int32_t id = 0;
      EXPECT_EQ(GetNextId(d.client->h, d.name, &id), 0) << d.name;
      EXPECT_EQ(id, d.id) << d.name;
    }
  };
  // All names, whatever their case, draw from next_one, stored first: 1, 2, 3, 4 across two
  // handles.
  draw({{&a, "NEXT_ONE", 1}, {&a, "next_one", 2}, {&b, "Next_One", 3}, {&a, "NEXT_ONE", 4}});
  Peer other;
  ASSERT_EQ(other.Status("login " + std::to_string(server_.shopId)), 0);
  EXPECT_EQ(other.Ask("draw NEXT_ONE"), "0 5") << "another process draws from the same row";

  // Once that row is gone, the one stored after it serves the name, also to
  // a handle that drew from the first before.
  ASSERT_EQ(DefineKey(a.h, 19, a.sysDict.Rt(seq), a.sysDict.FieldNumber(seq, "seq_name")), 0);
  ASSERT_EQ(put(DelRec, "next_one", 0), 0);
  // NEXT_ONE then serves the name from its start, 500, and 501 to b, which drew from the first row
  // before.
  draw({{&a, "NEXT_ONE", 500}, {&b, "next_one", 501}});
  qordb::ServerAdmin admin(server_.path);
  const auto rows = admin.ReadRecords("SYSDB", seq);
  ASSERT_EQ(rows.size(), 3u);
  // The stored seq_id of NEXT_ONE is 502 after two draws, the value to hand out next.
  EXPECT_EQ(rows[2], (std::vector<std::string>{"NEXT_ONE", "502", "1", "0", "0", "0", "0"}));
}

TEST_F(Services, CountsTimeAndLocks) {
  TestClient c(server_);
  int32_t n = -1;
  // The log database starts with no entries.
  EXPECT_EQ(GetCount(c.h, c.log, c.logDict.Rt("ENTRY"), &n), 0);
  EXPECT_EQ(n, 0);
  // An unknown record type answers 10012, a null out pointer 10050.
  EXPECT_EQ(GetCount(c.h, c.shop, 10009, &n), 10012);
  EXPECT_EQ(GetCount(c.h, c.shop, c.Rt("CUSTOMER"), nullptr), 10050);
  time_t now = 0;
  // The server's time must lie between two local readings taken around the call.
  const time_t before = std::time(nullptr);
  EXPECT_EQ(GetServerTime(c.h, &now), 0);
  EXPECT_GE(now, before);
  EXPECT_LE(now, std::time(nullptr));
  EXPECT_EQ(GetServerTime(c.h, nullptr), 10050);
  // 4711 is a handle that was never made, which answers 10015.
  EXPECT_EQ(GetServerTime(4711, &now), 10015);
  EXPECT_EQ(UnlockRecord(c.h, c.shop, c.Rt("CUSTOMER"), 1), 10002) << "nothing is ever locked";
}

TEST_F(Services, BookmarksMarkAndReturnToARecord) {
  TestClient c(server_);
  const int rt = c.Rt("CUSTOMER");
  int32_t id = -1;
  // A bookmark belongs to one record type; operation 0 marks the current record, operation 1
  // returns to it.
  ASSERT_EQ(BookmarkCreate(c.h, c.shop, rt, &id), 0);
  // Before any move there is no current record, so marking answers 10002; returning to a bookmark
  // never marked answers 10063.
  EXPECT_EQ(BookmarkOperation(c.h, id, 0), 10002) << "no current record to mark";
  EXPECT_EQ(BookmarkOperation(c.h, id, 1), 10063) << "not marked yet";
  EXPECT_EQ(c.CustomerId(FirstRec), 1);
  EXPECT_EQ(c.CustomerId(NextRec), 2);
  EXPECT_EQ(BookmarkOperation(c.h, id, 0), 0);
  EXPECT_EQ(c.CustomerId(LastRec), 5);
  // Jumping back from the last record makes record 2 current, and NextRec continues from there to
  // 3.
  EXPECT_EQ(BookmarkOperation(c.h, id, 1), 0);
  EXPECT_EQ(c.CustomerId(ReadCurrentRec), 2);
  EXPECT_EQ(c.CustomerId(NextRec), 3) << "moves continue from the bookmarked record";
  // An operation code other than 0 or 1 answers 10029.
  EXPECT_EQ(BookmarkOperation(c.h, id, 7), 10029);

  int32_t second = -1;
  ASSERT_EQ(BookmarkCreate(c.h, c.shop, rt, &second), 0);
  EXPECT_NE(second, id);
  EXPECT_EQ(BookmarkOperation(c.h, second, 0), 0);  // on record 3
  std::vector<char> img = c.Blank("CUSTOMER");
  char* p = img.data();
  // A blank image deletes the current record, 3, which the second bookmark marks; returning to it
  // then answers 10063.
  ASSERT_EQ(DelRec(c.h, c.shop, rt, c.Len("CUSTOMER"), &p), 0);  // the current record, 3
  EXPECT_EQ(BookmarkOperation(c.h, second, 1), 10063) << "its record is gone";

  EXPECT_EQ(BookmarkDrop(c.h, id), 0);
  // Dropping twice answers 10050 the second time, as does any use of the dropped ID.
  EXPECT_EQ(BookmarkDrop(c.h, id), 10050);
  EXPECT_EQ(BookmarkOperation(c.h, id, 1), 10050);
  // A record type that does not exist answers 10012; a null out pointer answers 10050.
  EXPECT_EQ(BookmarkCreate(c.h, c.shop, 9000, &id), 10012);
  EXPECT_EQ(BookmarkCreate(c.h, c.shop, rt, nullptr), 10050);
}

TEST_F(Services, ServerParametersAndTheExtensionPackage) {
  TestClient c(server_);
  struct Case {
    const char* name;
    int status;
    const char* text;
  };
  // Parameter names match case-sensitively: "volumeid" answers 10059, the same as an unknown name.
  const Case cases[] = {
      {"VolumeId", 0, "3000000001"},
      {"RegLmgrName", 0, "LMGR-1"},
      {"volumeid", 10059, nullptr},
      {"Anything", 10059, nullptr},
  };
  for (const Case& k : cases) {
    Owned text;
    EXPECT_EQ(GetServerParam(c.h, k.name, &text), k.status) << k.name;
    if (k.text) {
      EXPECT_STREQ(text.p, k.text);
    }
  }
  Owned none;
  EXPECT_EQ(GetServerParam(c.h, nullptr, &none), 10050);

  ASSERT_EQ(OpenExtPackage(c.h, "ZkProcess"), 0);
  void* out = nullptr;
  int32_t size = 0;
  ASSERT_EQ(CallExtFnc(c.h, "ZkProcess", "xd16", nullptr, &out, &size), 0);
  ASSERT_EQ(size, 4);
  const unsigned char* b = static_cast<const unsigned char*>(out);
  // The four bytes are read little-endian. The top byte is widened to uint32_t first because
  // 3000000001 exceeds the int range, and shifting a byte of 0x80 or more by 24 as int would
  // overflow.
  EXPECT_EQ(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24), 3000000001u);
  EXPECT_EQ(FreePtr(out), 0);
  out = nullptr;
  // An unknown function, and a call after the package closes, answer 10038; a null out pointer
  // answers 10050.
  EXPECT_EQ(CallExtFnc(c.h, "ZkProcess", "xd17", nullptr, &out, &size), 10038);
  EXPECT_EQ(CallExtFnc(c.h, "ZkProcess", "xd16", nullptr, nullptr, &size), 10050);
  EXPECT_EQ(CloseExtPackage(c.h, "ZkProcess"), 0);
  EXPECT_EQ(CallExtFnc(c.h, "ZkProcess", "xd16", nullptr, &out, &size), 10038) << "closed";
  EXPECT_EQ(OpenExtPackage(c.h, "Other"), 10038);
  // None of the failed calls set out, so it stays null.
  EXPECT_EQ(out, nullptr);
}

TEST_F(Services, RegLmgrNameUnsetIsAnUnsupportedParameter) {
  // A server made bare, with no RegLmgrName set, reached by a handle built step by step rather
  // than through TestClient.
  const std::string path = server_.dir + "/BARE";
  qordb::ServerAdmin::Create(path);
  int32_t h;
  ASSERT_EQ(CreateDbHandler(&h), 0);
  std::vector<char> block = UserBlock("BARE");
  ASSERT_EQ(InitUserEx(h, block.data()), 0);
  Owned text, volume;
  EXPECT_EQ(GetServerParam(h, "RegLmgrName", &text), 10059);
  EXPECT_EQ(GetServerParam(h, "VolumeId", &volume), 0);
  // VolumeId is still present on the bare server, and not "0".
  EXPECT_NE(std::string(volume.p), "0");
  EXPECT_EQ(FreeDbHandler(h), 0);
}

TEST_F(Services, SqlOperationRecordsTheStatement) {
  TestClient c(server_);
  // Before any SqlOperation the last statement is empty, then it holds the exact text sent; a null
  // text answers 10050, an unknown handle 10015.
  EXPECT_STREQ(QorDbCliLastSql(c.h), "");
  EXPECT_EQ(SqlOperation(c.h, "UPDATE UGYFEL SET X = 1", 71), 0);
  EXPECT_STREQ(QorDbCliLastSql(c.h), "UPDATE UGYFEL SET X = 1");
  EXPECT_EQ(SqlOperation(c.h, nullptr, 71), 10050);
  EXPECT_EQ(SqlOperation(999, "x", 71), 10015);
}

}  // namespace
