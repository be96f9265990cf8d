// The server beside other programs, each in a process of its own: code in a
// program's process that opens and closes a server file, the log beside a
// session that keeps reading, and handles across fork. What each case checks
// is the stored data, read by another process afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "SchemaDef.h"
#include "ServerAdmin.h"
#include "TestServer_testutil.h"
#include "WriteTurn.h"
#include "qordbcli.h"

namespace {

std::string Login(const TestServer& server) { return "login " + std::to_string(server.shopId); }

// The whole file is sound, read by SQLite itself once every program is done.
std::string IntegrityOf(const std::string& path) {
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      result = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return result;
}

enum class State { kIdle, kSnapshot, kWriting };

// What became of the commits when other code in the first of three programs
// on a server opened and closed file (the server file, "-wal" or "-shm")
// while that program was in state: the first commits record 100 after it,
// a second program logs in and exits, a third looks for 100 and commits
// 200, and a last one, once the others have exited, looks for both.
struct Outcome {
  int firstCommit = -1, thirdSeesFirst = -1, thirdCommit = -1;
  std::string firstCount;
  int firstKept = -1, thirdKept = -1;
  std::string lastCount, integrity;
  auto Tie() const {
    return std::tie(firstCommit, thirdSeesFirst, thirdCommit, firstCount, firstKept, thirdKept,
                    lastCount, integrity);
  }
  bool operator==(const Outcome& o) const { return Tie() == o.Tie(); }
  // Whether a commit that answered 0 is missing at the end.
  bool Lost() const {
    return (firstCommit == 0 && firstKept != 0) || (thirdCommit == 0 && thirdKept != 0);
  }
  friend void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "first commits " << o.firstCommit << ", third sees it " << o.thirdSeesFirst
        << ", third commits " << o.thirdCommit << ", first counts " << o.firstCount
        << "; at the end the first's " << o.firstKept << ", the third's " << o.thirdKept
        << ", count " << o.lastCount << ", integrity " << o.integrity;
  }
};
const Outcome kEveryCommitKept{0, 0, 0, "7", 0, 0, "7", "ok"};

// Every program runs with the variables of environment.
Outcome TouchBesideSessions(const std::string& file, State state,
                            const std::vector<std::string>& environment = {}) {
  TestServer server;
  Outcome o;
  Peer first(environment);
  EXPECT_EQ(first.Status(Login(server)), 0);
  if (state == State::kSnapshot) {
    EXPECT_EQ(first.Status("idle 3600000000"), 0);
  }
  EXPECT_EQ(first.Ask("count"), "5");
  if (state == State::kIdle) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (state == State::kWriting) {
    EXPECT_EQ(first.Status("begin"), 0);
    EXPECT_EQ(first.Status("add 100"), 0);
  }
  // Other code in the first program's process opens and closes the file,
  // which drops every POSIX lock the process holds on it.
  EXPECT_EQ(first.Status("touch " + server.path + file), 0);
  {
    Peer second(environment);
    EXPECT_EQ(second.Status(Login(server)), 0);
    EXPECT_EQ(second.Ask("count"), "5");
  }  // logs out and exits
  o.firstCommit = first.Status(state == State::kWriting ? "commit" : "add 100");
  {
    Peer third(environment);
    EXPECT_EQ(third.Status(Login(server)), 0);
    o.thirdSeesFirst = third.Status("has 100");
    o.thirdCommit = third.Status("add 200");
  }
  o.firstCount = first.Ask("count");
  EXPECT_EQ(first.Quit(), 0);

  Peer last(environment);
  EXPECT_EQ(last.Status(Login(server)), 0);
  o.firstKept = last.Status("has 100");
  o.thirdKept = last.Status("has 200");
  o.lastCount = last.Ask("count");
  last.Quit();
  o.integrity = IntegrityOf(server.path);
  return o;
}

// The variables that preload the shim standing for a system without what
// lacking names (peer/qordbcli_shim.cpp). A sanitized peer would refuse to
// start with the shim loaded before the sanitizer's runtime.
std::vector<std::string> Lacking(const std::string& lacking) {
  return {"LD_PRELOAD=" QORDBCLI_SHIM, "QOR_SHIM=" + lacking,
          "ASAN_OPTIONS=verify_asan_link_order=0"};
}

TEST(ForeignCodeInTheProcess, EveryCommitThatAnsweredZeroIsKept) {
  const std::pair<State, const char*> states[] = {{State::kIdle, "idle"},
                                                  {State::kSnapshot, "holding a read snapshot"},
                                                  {State::kWriting, "inside a write transaction"}};
  const std::pair<const char*, std::vector<std::string>> systems[] = {
      {"with /proc", {}}, {"without /proc", Lacking("no-proc")}};
  for (const auto& [system, environment] : systems) {
    for (const char* file : {"", "-wal", "-shm"}) {
      for (const auto& [state, name] : states) {
        SCOPED_TRACE(std::string(system) + ", the server file" + file + ", " + name);
        EXPECT_EQ(TouchBesideSessions(file, state, environment), kEveryCommitKept);
      }
    }
  }
}

TEST(ForeignCodeInTheProcess, WithoutOfdLocksTheLibrarySaysSoOnceAndTheLossReturns) {
  TestServer server;
  const std::string errors = server.dir + "/errors";
  {
    Peer sound({}, errors);
    ASSERT_EQ(sound.Status(Login(server)), 0);
    EXPECT_EQ(sound.Ask("count"), "5");
    EXPECT_EQ(sound.Ask("notice"), "") << "OFD locks are kept";
    Peer withoutProc(Lacking("no-proc"));
    ASSERT_EQ(withoutProc.Status(Login(server)), 0);
    EXPECT_EQ(withoutProc.Ask("count"), "5");
    EXPECT_EQ(withoutProc.Ask("notice"), "") << "OFD locks are kept without /proc";
  }
  {
    Peer plain(Lacking("no-ofd"), errors);
    ASSERT_EQ(plain.Status(Login(server)), 0);
    EXPECT_EQ(plain.Ask("count"), "5");
    EXPECT_EQ(plain.Status("add 100"), 0);  // locks on the log and the index too
    const std::string notice = plain.Ask("notice");
    EXPECT_EQ(notice, "qordbcli: " + server.path +
                          ": OFD locks refused (Invalid argument); SQLite's locks on it stay plain "
                          "POSIX locks, which closing any descriptor of the file in this process "
                          "drops");
    EXPECT_EQ(plain.Quit(), 0);
    std::ifstream said(errors);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(said), {}), notice + "\n")
        << "said once, on the standard error";
  }
  // As the README says: a close by other code drops the first program's
  // locks, and a commit that answered 0 is lost.
  const Outcome o = TouchBesideSessions("", State::kIdle, Lacking("no-ofd"));
  EXPECT_TRUE(o.Lost()) << ::testing::PrintToString(o);
}

// A program that uses SQLite itself and loads the library later
// (peer/qordbcli_late.cpp): with the system's shared SQLite, or with a copy
// of its own that the library's code does not see.
const char* LateProgram(bool ownCopy) { return ownCopy ? "qordbcli_late_own" : "qordbcli_late"; }

// The rows that the caller's own SQLite committed to the file at path.
std::string CallerRowsOf(const std::string& path) {
  sqlite3* db = nullptr;
  std::string rows = "cannot open";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    rows = "no table";
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM caller_rows", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      rows = std::to_string(sqlite3_column_int(s, 0));
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return rows;
}

TEST(SqliteBesideTheLibrary, ALoginIsRefusedWhileSqliteOutsideTheLibraryHasTheServer) {
  enum class Before { kReadAndKept, kOnlyOpened, kAnotherDatabase, kClosedEverything };
  struct Case {
    const char* name;
    bool ownCopy;
    Before before;  // what the caller's SQLite did before the library was loaded
    int login;
    bool otherFirst = false;  // another program had the server open and read before
    std::vector<std::string> environment = {};
  };
  const Case cases[] = {
      {"shared SQLite, the server read and kept", false, Before::kReadAndKept, 10042},
      {"shared SQLite, the server only opened", false, Before::kOnlyOpened, 10042},
      {"shared SQLite, another database read and kept", false, Before::kAnotherDatabase, 0},
      {"shared SQLite, everything closed again", false, Before::kClosedEverything, 0},
      {"shared SQLite, the server read and kept after another program's", false,
       Before::kReadAndKept, 10042, true},
      {"shared SQLite, the server read and kept, without /proc", false, Before::kReadAndKept, 10042,
       false, Lacking("no-proc")},
      {"shared SQLite, the server only opened, without /proc", false, Before::kOnlyOpened, 10042,
       false, Lacking("no-proc")},
      {"own SQLite, the server read and kept", true, Before::kReadAndKept, 10042},
      // Holds no lock, so nothing tells it; its SQLite is not the library's.
      {"own SQLite, the server only opened", true, Before::kOnlyOpened, 0},
      {"own SQLite, another database read and kept", true, Before::kAnotherDatabase, 0},
      {"own SQLite, everything closed again", true, Before::kClosedEverything, 0},
      {"own SQLite, the server read and kept after another program's", true, Before::kReadAndKept,
       10042, true},
      {"own SQLite, the server read and kept, without /proc", true, Before::kReadAndKept, 10042,
       false, Lacking("no-proc")},
  };
  for (const Case& c : cases) {
#ifndef QORDBCLI_LATE_OWN
    if (c.ownCopy) continue;  // no static SQLite to link a copy of
#endif
    SCOPED_TRACE(c.name);
    TestServer server;
    const std::string early =
        c.before == Before::kAnotherDatabase ? MakeForeignFiles(server.dir)[1] : server.path;
    Peer first;
    if (c.otherFirst) {
      ASSERT_EQ(first.Status(Login(server)), 0);
      ASSERT_EQ(first.Ask("count"), "5");
    }
    Peer caller(LateProgram(c.ownCopy), {QORDBCLI_LIBRARY}, c.environment);
    ASSERT_EQ(caller.Status("sqlite " + early), 0);
    if (c.before != Before::kOnlyOpened) {
      ASSERT_EQ(caller.Status("read"), 0);
    }
    const bool kept = c.before != Before::kClosedEverything;
    if (!kept) {
      ASSERT_EQ(caller.Status("close"), 0);
    }
    ASSERT_EQ(caller.Status("load"), 0);
    EXPECT_EQ(caller.Status("separate"), c.ownCopy ? 1 : 0) << "whose SQLite the library uses";
    const int login = caller.Status(Login(server));
    EXPECT_EQ(login, c.login);
    // The caller's commits through the library, where it is logged in.
    std::vector<int> added;
    for (int id = 1001; login == 0 && id <= 1010; ++id)
      if (caller.Status("add " + std::to_string(id)) == 0) added.push_back(id);
    EXPECT_EQ(caller.Status("free"), 0);
    {
      Peer visitor;  // connects, reads and disconnects
      ASSERT_EQ(visitor.Status(Login(server)), 0);
      EXPECT_EQ(visitor.Ask("count"), std::to_string(5 + added.size()));
    }
    // The caller's own SQLite commits beside another program's commits.
    if (kept) {
      EXPECT_EQ(caller.Status("insert 10"), 0);
    }
    {
      Peer writer;
      ASSERT_EQ(writer.Status(Login(server)), 0);
      for (int id = 2001; id <= 2100; ++id) added.push_back(id);
      for (size_t i = added.size() - 100; i < added.size(); ++i)
        EXPECT_EQ(writer.Status("add " + std::to_string(added[i])), 0);
    }
    EXPECT_EQ(caller.Quit(), 0);  // closes its SQLite
    EXPECT_EQ(first.Quit(), 0);

    // Every commit that answered 0, seen by other processes once all are done.
    EXPECT_EQ(IntegrityOf(server.path), "ok");
    if (kept) {
      EXPECT_EQ(CallerRowsOf(early), "10");
    }
    Peer last;
    ASSERT_EQ(last.Status(Login(server)), 0);
    EXPECT_EQ(last.Ask("count"), std::to_string(5 + added.size()));
    std::vector<int> missing;
    for (int id : added)
      if (last.Status("has " + std::to_string(id)) != 0) missing.push_back(id);
    EXPECT_EQ(missing, std::vector<int>{});
  }
}

// Where the late caller is logged in (login 0), it commits record 100, runs
// the commands otherCode (each answering 0), another program connects, reads
// and disconnects, and the caller commits record 200. Then the caller logs
// out and exits, and a program after it finds the file sound with both
// commits, or neither where the login was refused.
void CommitsBesideOtherCode(Peer& caller, const TestServer& server, int login,
                            const std::vector<std::string>& otherCode) {
  if (login == 0) {
    EXPECT_EQ(caller.Status("add 100"), 0);
    for (const std::string& command : otherCode) EXPECT_EQ(caller.Status(command), 0) << command;
    {
      Peer visitor;
      ASSERT_EQ(visitor.Status(Login(server)), 0);
      EXPECT_EQ(visitor.Ask("count"), "6");
    }
    EXPECT_EQ(caller.Status("add 200"), 0);
  }
  EXPECT_EQ(caller.Status("free"), 0);
  EXPECT_EQ(caller.Quit(), 0);

  EXPECT_EQ(IntegrityOf(server.path), "ok");
  Peer last;
  ASSERT_EQ(last.Status(Login(server)), 0);
  EXPECT_EQ(last.Ask("count"), login == 0 ? "7" : "5");
  if (login == 0) {
    EXPECT_EQ(last.Status("has 100"), 0);
    EXPECT_EQ(last.Status("has 200"), 0);
  }
}

TEST(SqliteBesideTheLibrary, AConnectionOpenedWhileTheLibraryLoadsIsRefusedWhileItsLocksArePlain) {
  // A thread of the caller opens the server, reads it and keeps it, at some
  // moment of the library's load, which notes the 15,000 descriptors open:
  // the moments are spread over as long as a load takes here.
  long long loadTime = 0;
  {
    TestServer server;
    Peer caller(LateProgram(false), {QORDBCLI_LIBRARY});
    ASSERT_EQ(caller.Status("descriptors 15000"), 0);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(caller.Status("load"), 0);
    loadTime = std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now() - start)
                   .count();
  }
  const int runs = 40;
  for (int run = 0; run < runs; ++run) {
    const long long delay = loadTime * 6 / 5 * run / runs;  // microseconds
    SCOPED_TRACE("opened " + std::to_string(delay) + " us into the load");
    TestServer server;
    Peer caller(LateProgram(false), {QORDBCLI_LIBRARY});
    ASSERT_EQ(caller.Status("descriptors 15000"), 0);
    ASSERT_EQ(caller.Status("race " + server.path + " " + std::to_string(delay)), 0);
    ASSERT_EQ(caller.Status("load"), 0);
    // Whether its connection was opened before the library routed SQLite's calls.
    const bool plain = caller.Status("plain " + server.path) == 1;
    const int login = caller.Status(Login(server));
    EXPECT_EQ(login, plain ? 10042 : 0);
    // Other code in the process opens and closes the server's files.
    CommitsBesideOtherCode(
        caller, server, login,
        {"touch " + server.path, "touch " + server.path + "-wal", "touch " + server.path + "-shm"});
  }
}

TEST(SqliteBesideTheLibrary, TheLibrarysOwnDescriptionIsNoDescriptorOfBefore) {
  TestServer server;
  const std::string other = MakeForeignFiles(server.dir)[1];
  Peer caller(LateProgram(false), {QORDBCLI_LIBRARY});
  ASSERT_EQ(caller.Status("sqlite " + other), 0);
  ASSERT_EQ(caller.Status("read"), 0);
  const std::string opened = caller.Ask("open " + server.path);  // not SQLite
  ASSERT_EQ(opened.substr(0, 2), "0 ");
  ASSERT_EQ(caller.Status("load"), 0);
  // Both closed before the login: the library's descriptions may take their numbers.
  ASSERT_EQ(caller.Status("close"), 0);
  ASSERT_EQ(caller.Status("shut " + opened.substr(2)), 0);
  EXPECT_EQ(caller.Status(Login(server)), 0);
  EXPECT_EQ(caller.Status("add 100"), 0);
  EXPECT_EQ(caller.Status(Login(server)), 0) << "a second handle on the same server";
  EXPECT_EQ(caller.Status("add 200"), 0);
  EXPECT_EQ(caller.Status("free"), 0);
  EXPECT_EQ(caller.Status("free"), 0);
  EXPECT_EQ(caller.Quit(), 0);
  Peer last;
  ASSERT_EQ(last.Status(Login(server)), 0);
  EXPECT_EQ(last.Status("has 100"), 0);
  EXPECT_EQ(last.Status("has 200"), 0);
  EXPECT_EQ(last.Ask("count"), "7");
}

TEST(SqliteBesideTheLibrary, ADescriptorOpenedAfterTheLoadIsNoDescriptorOfBefore) {
  // The caller's descriptor of the server, open at the load, is closed after
  // it and the number given to a new descriptor of the same server.
  struct Case {
    const char* name;
    bool openedAgain;
    int login;
  };
  const Case cases[] = {{"the descriptor of before still open", false, 10042},
                        {"a new descriptor on the number of one of before", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    Peer caller(LateProgram(false), {QORDBCLI_LIBRARY});
    ASSERT_EQ(caller.Status("sqlite " + MakeForeignFiles(server.dir)[1]), 0);
    ASSERT_EQ(caller.Status("read"), 0);
    const std::string opened = caller.Ask("open " + server.path);  // not SQLite
    ASSERT_EQ(opened.substr(0, 2), "0 ");
    ASSERT_EQ(caller.Status("load"), 0);
    if (c.openedAgain) {
      ASSERT_EQ(caller.Status("shut " + opened.substr(2)), 0);
      ASSERT_EQ(caller.Ask("open " + server.path), opened) << "the same number";
    }
    const int login = caller.Status(Login(server));
    EXPECT_EQ(login, c.login);
    // Other code closes its descriptor of the server.
    CommitsBesideOtherCode(caller, server, login, {"shut " + opened.substr(2)});
  }
}

// Three logins in a row, each logged out again.
void LoginsAndLogouts(Peer& caller, const TestServer& server, int login) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(caller.Status(Login(server)), login);
    EXPECT_EQ(caller.Status("free"), 0);
  }
}

TEST(SqliteBesideTheLibrary, ARefusedLoginKeepsADescriptionOfTheServerOnlyWhileTheLockStands) {
  // Other code in the caller holds a plain POSIX lock on the server file, so
  // a login is refused; the library then keeps a description of the file,
  // since its close would drop that lock.
  TestServer server;
  Peer caller(LateProgram(false), {QORDBCLI_LIBRARY});
  ASSERT_EQ(caller.Status("load"), 0);
  // The first login starts what the library keeps for the process (the path
  // watch's descriptor).
  LoginsAndLogouts(caller, server, 0);
  const std::string before = caller.Ask("fds");
  for (int cycle = 0; cycle < 20; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    ASSERT_EQ(caller.Status("lock " + server.path), 0);
    EXPECT_EQ(caller.Status(Login(server)), 10042);
    EXPECT_EQ(caller.Status("free"), 0);
    ASSERT_EQ(caller.Status("unlock"), 0);
    for (const char* file : {"", "-wal", "-shm"}) std::filesystem::remove(server.path + file);
    MakeTestServer(server.path);
    LoginsAndLogouts(caller, server, 0);
    EXPECT_EQ(caller.Ask("fds"), before);
  }

  // While the lock stands, logins go on to the file at the path, whichever
  // it is by then; the lock stays until the caller unlocks.
  struct Case {
    const char* then;
    bool madeAgain;  // the old file renamed, a new server made at the path
  };
  for (const Case& c : {Case{"the same file", false}, Case{"a new server", true}}) {
    SCOPED_TRACE(c.then);
    const std::string locked = server.path + (c.madeAgain ? ".old" : "");
    ASSERT_EQ(caller.Status("lock " + server.path), 0);
    EXPECT_EQ(caller.Status(Login(server)), 10042);
    EXPECT_EQ(caller.Status("free"), 0);
    if (c.madeAgain) {
      std::filesystem::rename(server.path, locked);
      MakeTestServer(server.path);
    }
    LoginsAndLogouts(caller, server, c.madeAgain ? 0 : 10042);
    EXPECT_EQ(caller.Status("plain " + locked), 1) << "the caller's lock stands";
    ASSERT_EQ(caller.Status("unlock"), 0);
    LoginsAndLogouts(caller, server, 0);
    EXPECT_EQ(caller.Ask("fds"), before);
  }
}

// A database of large records, so that a few hundred commits write about
// 20 MB to the log.
qordb::SchemaDef BulkSchema() {
  qordb::SchemaDef s;
  s.name = "BULK";
  s.records.push_back({"PAGE", {F("ID", 'l', 0, 'u'), F("BODY", 'c', 2000)}});
  return s;
}

// Writes 10,000 records of 2,000 bytes in 200 transactions through a handle
// of this process; returns the largest size the log had after a commit.
off_t WriteAndWatchTheLog(const std::string& path, int32_t bulkId) {
  BareClient bulk;
  EXPECT_EQ(bulk.Open("SRV", bulkId, "BULK"), 0);
  off_t largest = 0;
  for (int t = 0, id = 1; t < 200; ++t) {
    EXPECT_EQ(BeginTransaction(bulk.h, "Bulk", 0, 0), 0);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(bulk.Add("PAGE", id++, 'x'), 0);
    EXPECT_EQ(EndTransaction(bulk.h, 1), 0);
    struct stat log {};
    if (stat((path + "-wal").c_str(), &log) == 0) largest = std::max(largest, log.st_size);
  }
  EXPECT_EQ(FreeDbHandler(bulk.h), 0);
  return largest;
}

TEST(TheLog, StaysBoundedBesideAnotherSession) {
  struct Case {
    const char* other;
    std::function<void(Peer&)> start, stop;
  };
  const Case cases[] = {
      {"no other session", nullptr, nullptr},
      {"read once then idle", [](Peer& p) { EXPECT_EQ(p.Ask("count"), "5"); }, nullptr},
      {"a read every 1 ms", [](Peer& p) { p.Send("reads 1000"); },
       [](Peer& p) { EXPECT_EQ(p.Ask("stop").substr(0, 2), "0 "); }},
      {"a tight read loop", [](Peer& p) { p.Send("reads 0"); },
       [](Peer& p) { EXPECT_EQ(p.Ask("stop").substr(0, 2), "0 "); }},
      {"a child forked within 1 ms of a read",
       [](Peer& p) { EXPECT_EQ(p.Ask("fork").substr(0, 2), "0 "); }, nullptr},
  };
  off_t alone = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other);
    TestServer server;
    const int32_t bulkId = qordb::ServerAdmin(server.path).AddDatabase(BulkSchema());
    Peer other;
    if (c.start) {
      ASSERT_EQ(other.Status(Login(server)), 0);
      c.start(other);
    }
    const off_t largest = WriteAndWatchTheLog(server.path, bulkId);
    if (c.stop) c.stop(other);
    EXPECT_EQ(other.Quit(), 0);
    if (!c.start) {
      alone = largest;
      ASSERT_GT(alone, 0);
    } else {
      EXPECT_LE(largest, 3 * alone) << "the largest log: " << largest << " bytes, alone " << alone;
    }
  }
}

TEST(TheLog, StaysBoundedBesideASessionWhoseSelectionsGoOn) {
  // Each selection asks for the ID after the last one's, so that the other
  // session's statement stays open from one call to the next.
  off_t alone = 0;
  for (const std::string apart : {"", "1000", "0"}) {
    SCOPED_TRACE(apart.empty() ? "no other session" : "selections " + apart + " us apart");
    TestServer server;
    const int32_t bulkId = qordb::ServerAdmin(server.path).AddDatabase(BulkSchema());
    Peer other;
    if (!apart.empty()) {
      ASSERT_EQ(other.Status(Login(server)), 0);
      other.Send("selects " + apart);
    }
    const off_t largest = WriteAndWatchTheLog(server.path, bulkId);
    if (!apart.empty()) {
      EXPECT_EQ(other.Ask("stop").substr(0, 2), "0 ") << "every answer right";
    }
    EXPECT_EQ(other.Quit(), 0);
    if (apart.empty()) {
      alone = largest;
      ASSERT_GT(alone, 0);
    } else {
      EXPECT_LE(largest, 3 * alone) << "the largest log: " << largest << " bytes, alone " << alone;
    }
  }
}

// Writers beside each other: one writes batch after batch, each begun as soon
// as the last has committed, as an import does, while others arrive.

// The IDs of every CUSTOMER of the server, in the order they were stored,
// read by this process.
std::vector<int> StoredIds(const TestServer& server) {
  BareClient reader;
  std::vector<int> ids;
  EXPECT_EQ(reader.Open("SRV", server.shopId, "SHOP"), 0);
  const int len = reader.dict.ImageLength("CUSTOMER");
  int32_t size = len;
  char* list = nullptr;
  EXPECT_EQ(GetAllRec(reader.h, reader.db, reader.dict.Rt("CUSTOMER"), &size, &list), 0);
  for (int32_t at = 0; list && at + len <= size; at += len)
    ids.push_back(static_cast<int>(reader.dict.Int(list + at, "CUSTOMER", "ID")));
  FreePtr(list);
  EXPECT_EQ(FreeDbHandler(reader.h), 0);
  return ids;
}

// Whether done() comes true within 10 seconds, asked every millisecond.
bool Eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Whether a writer of any process holds the turn byte of the server file at
// path (WriteTurn.h), as the kernel answers this process.
bool TurnTaken(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = qordb::WriteTurn::kByte;
  probe.l_len = 1;
  const bool taken = fd >= 0 && fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  if (fd >= 0) close(fd);
  return taken;
}

TEST(WritersBesideEachOther, AWaitingWriterGetsTheWriteLockAtTheBatchWritersNextCommit) {
  // A writer that arrives once the batch writer has committed: in a program
  // of its own, or through the first handle of the batch's program. It makes
  // writes transactions of records CUSTOMERs each, work microseconds before
  // each record (records 0: NewRecs outside a transaction).
  struct Arrival {
    bool sameProgram;
    int writes, records, work;
  };
  struct Case {
    const char* name;
    int records, work;  // of each of the batch writer's transactions
    std::vector<Arrival> arrivals;
  };
  const Case cases[] = {
      {"an import's batches, and write-backs of one record", 1000, 200, {{false, 3, 1, 0}}},
      {"long write-backs, and the import's next batches", 20, 25000, {{false, 2, 1000, 100}}},
      {"three writers at once", 1000, 200, {{false, 3, 1, 0}, {false, 3, 0, 0}}},
      {"two handles of one program", 1000, 200, {{true, 3, 1, 0}}},
  };
  constexpr int kBatchFirst = 100000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    Peer batch;
    ASSERT_EQ(batch.Status(Login(server)), 0);
    ASSERT_EQ(batch.Status("batch " + std::to_string(kBatchFirst) + " " +
                           std::to_string(c.records) + " " + std::to_string(c.work)),
              0);
    ASSERT_TRUE(Eventually([&] { return batch.Ask("committed") != "0"; }));

    const size_t n = c.arrivals.size();
    std::vector<std::unique_ptr<Peer>> programs;
    std::vector<Peer*> writers;
    std::vector<int> first, written;  // each arrival's first ID, records
    int arrived = 0;                  // records of all arrivals
    for (size_t i = 0; i < n; ++i) {
      const Arrival& a = c.arrivals[i];
      if (a.sameProgram) {
        writers.push_back(&batch);
      } else {
        programs.push_back(std::make_unique<Peer>());
        ASSERT_EQ(programs.back()->Status(Login(server)), 0);
        writers.push_back(programs.back().get());
      }
      first.push_back(200000 + 100000 * static_cast<int>(i));
      written.push_back(a.writes * std::max(a.records, 1));
      arrived += written.back();
    }
    for (size_t i = 0; i < n; ++i) {
      const Arrival& a = c.arrivals[i];
      const std::string id = std::to_string(first[i]), writes = std::to_string(a.writes);
      writers[i]->Send(a.records == 0
                           ? "adds " + id + " " + writes
                           : "writes " + id + " " + writes + " " + std::to_string(a.records) + " " +
                                 std::to_string(a.work));
    }
    // Each arrival's status, and the counts it read right before each write.
    std::vector<int> statuses(n);
    std::vector<std::vector<int>> counts(n);
    for (size_t i = 0; i < n; ++i) {
      std::istringstream answer(writers[i]->Answer());
      answer >> statuses[i];
      for (int count; answer >> count;) counts[i].push_back(count);
      EXPECT_EQ(statuses[i], 0) << "arrival " << i << ", after " << counts[i].size() << " writes";
    }
    std::istringstream stopped(batch.Ask("stop"));
    int status = -1, transactions = 0;
    stopped >> status >> transactions;
    EXPECT_EQ(status, 0) << "the batch writer";
    for (auto& program : programs) EXPECT_EQ(program->Quit(), 0);
    EXPECT_EQ(batch.Quit(), 0);

    // What another process finds.
    const std::vector<int> ids = StoredIds(server);
    std::map<int, int> at;  // ID: where it was stored
    for (size_t p = 0; p < ids.size(); ++p) at[ids[p]] = static_cast<int>(p);
    const int batchRecords = transactions * c.records;
    const auto batchFrom = at.lower_bound(kBatchFirst),
               batchTo = at.lower_bound(kBatchFirst + batchRecords);
    EXPECT_EQ(std::distance(batchFrom, batchTo), batchRecords) << "every batch committed";
    int firstOfBatch = static_cast<int>(ids.size()), lastOfBatch = -1;
    for (auto it = batchFrom; it != batchTo; ++it) {
      firstOfBatch = std::min(firstOfBatch, it->second);
      lastOfBatch = std::max(lastOfBatch, it->second);
    }
    int stored = 5 + batchRecords;
    for (size_t i = 0; i < n; ++i) {
      SCOPED_TRACE("arrival " + std::to_string(i));
      const int per = std::max(c.arrivals[i].records, 1);
      // The writes answered, the last one failed where the status is not 0.
      const size_t done = counts[i].size() - (statuses[i] != 0 ? 1 : 0);
      stored += static_cast<int>(done) * per;
      for (size_t w = 0; w < done; ++w) {
        const int id = first[i] + static_cast<int>(w) * per;
        ASSERT_TRUE(at.count(id) && at.count(id + per - 1)) << "write " << w << " stored";
        const int p = at[id];
        EXPECT_EQ(at[id + per - 1], p + per - 1) << "write " << w << " stored in one piece";
        EXPECT_TRUE(firstOfBatch < p && p < lastOfBatch)
            << "write " << w << " between two of the batch writer's commits";
        // Stored at the batch writer's next commit after the count, or the
        // one after should it commit between the count and the begin. The
        // other arrivals' writes may come first, and where one of them waits
        // already, this one waits for it at the byte, where the batch writer
        // waits as well, and either may go first once the byte is free.
        const int others = static_cast<int>(n) - 1;
        EXPECT_LE(p - counts[i][w], (2 + others) * c.records + arrived - written[i])
            << "write " << w;
      }
    }
    EXPECT_EQ(static_cast<int>(ids.size()), stored) << "nothing else stored";
  }
}

TEST(WritersBesideEachOther, AWaiterStoppedOrKilledHoldsUpTheOtherWritersOnlyForAWhile) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "stopped");
    TestServer server;
    Peer holder, waiter;
    ASSERT_EQ(holder.Status(Login(server)), 0);
    ASSERT_EQ(waiter.Status(Login(server)), 0);
    ASSERT_EQ(holder.Status("begin"), 0);
    ASSERT_EQ(holder.Status("add 100"), 0);
    waiter.Send("add 200");
    ASSERT_TRUE(Eventually([&] { return TurnTaken(server.path); })) << "the waiter's announcement";
    if (killed)
      waiter.Kill();
    else
      kill(waiter.pid(), SIGSTOP);
    EXPECT_EQ(holder.Status("commit"), 0);
    // The first write waits for the stopped waiter up to the limit, the next
    // ones no longer.
    EXPECT_EQ(holder.Status("add 101"), 0);
    EXPECT_EQ(holder.Status("add 102"), 0);
    std::vector<int> expected{1, 2, 3, 4, 5, 100, 101, 102};
    if (!killed) {
      kill(waiter.pid(), SIGCONT);
      EXPECT_EQ(waiter.Answer(), "0") << "late, and the write lock free";
      EXPECT_FALSE(TurnTaken(server.path));
      EXPECT_EQ(holder.Status("add 103"), 0);
      EXPECT_EQ(waiter.Quit(), 0);
      expected.insert(expected.end(), {200, 103});
    }
    EXPECT_EQ(holder.Quit(), 0);
    EXPECT_EQ(StoredIds(server), expected);
  }
}

// How the file at the server's path stops being the one that a handle has
// open, or, in the controls, stays it.
enum class Fate { kRemoved, kRenamed, kNewServer, kFolderMadeAgain, kCopy, kTouched, kOtherCommit };

// A call's answer: its status, and after 0 what it gave.
std::string Said(int status, long given) {
  return status ? std::to_string(status) : "0 " + std::to_string(given);
}

// Every kind of call that reads or writes, on the CUSTOMERs of handle h
// (whose current key is ID), each with its answer; inside a transaction, its
// commit and then an abort come last, else a transaction begun and committed.
std::vector<std::pair<std::string, std::string>> EveryCall(BareClient& h, bool inside) {
  const int rt = h.dict.Rt("CUSTOMER"), len = h.dict.ImageLength("CUSTOMER");
  const int key = h.dict.FieldNumber("CUSTOMER", "ID");
  auto image = [&](int id) {
    std::vector<char> img(len);
    h.dict.SetInt(img, "CUSTOMER", "ID", id);
    return img;
  };
  auto select = [&](int id) {
    const int found = h.Select("CUSTOMER", id);
    return found > 0 ? "0 " + std::to_string(found) : std::to_string(-found);
  };
  // The number of records a list entry gave.
  auto listed = [&](int status, int32_t size, char* list) {
    FreePtr(list);
    return Said(status, size / len);
  };
  auto write = [&](int (*entry)(int32_t, int32_t, int32_t, int32_t, char**), int id) {
    std::vector<char> img = image(id);
    char* p = img.data();
    return std::to_string(entry(h.h, h.db, rt, len, &p));
  };
  std::vector<std::pair<std::string, std::string>> answers;
  answers.emplace_back("FindList 2", select(2));  // goes on from the kept selection of 1
  answers.emplace_back("FindList 2 again", select(2));
  answers.emplace_back("FindList 3", select(3));
  answers.emplace_back("FindList 1", select(1));
  answers.emplace_back("FindRec 4", std::to_string(h.Has("CUSTOMER", 4)));
  {
    char* img = nullptr;
    const int status = NextRec(h.h, h.db, rt, len, &img);
    answers.emplace_back("NextRec", Said(status, img ? h.dict.Int(img, "CUSTOMER", "ID") : 0));
    FreePtr(img);
  }
  {
    int32_t n = 0;
    const int status = GetCount(h.h, h.db, rt, &n);
    answers.emplace_back("GetCount", Said(status, n));
  }
  {
    int32_t size = len;
    char* list = nullptr;
    const int status = GetAllRec(h.h, h.db, rt, &size, &list);
    answers.emplace_back("GetAllRec", listed(status, size, list));
  }
  {
    std::vector<char> img = image(3);
    char* p = img.data();
    int32_t size = len;
    char* list = nullptr;
    const int status = FindGreater(h.h, &size, &p, &list, h.db, rt, key);
    answers.emplace_back("FindGreater 3", listed(status, size, list));
  }
  {
    char* text = nullptr;
    answers.emplace_back("GetServerParam", std::to_string(GetServerParam(h.h, "VolumeId", &text)));
    FreePtr(text);
  }
  answers.emplace_back("NewRec 1000", write(NewRec, 1000));
  answers.emplace_back("ModRec 1000", write(ModRec, 1000));
  answers.emplace_back("DelRec 5", write(DelRec, 5));
  {
    int32_t id = 0;
    const int status = GetNextId(h.h, "Customer_Next", &id);
    answers.emplace_back("GetNextId", Said(status, id));
  }
  if (inside) {
    answers.emplace_back("commit", std::to_string(EndTransaction(h.h, 1)));
    answers.emplace_back("abort", std::to_string(EndTransaction(h.h, 0)));
  } else {
    answers.emplace_back("BeginTransaction", std::to_string(BeginTransaction(h.h, "T", 0, 0)));
    answers.emplace_back("commit", std::to_string(EndTransaction(h.h, 1)));
  }
  return answers;
}

// What a login on server from another process finds: its status when it is
// refused, else the count of CUSTOMERs and whether some of them are there.
std::string Finds(const std::string& server, int32_t shopId) {
  Peer fresh;
  const int login = fresh.Status("login " + std::to_string(shopId) + " " + server);
  if (login != 0) return "login " + std::to_string(login);
  std::string found = "count " + fresh.Ask("count") + ";";
  for (int id : {5, 50, 999, 1000, 2000})
    found +=
        " " + std::to_string(id) + ":" + std::to_string(fresh.Status("has " + std::to_string(id)));
  return found;
}

// The library's thread hears of a change from the kernel a moment after it:
// until then a held snapshot and a transaction answer as they did. The answer
// of call once it is the one wanted, or after 10 seconds.
int Awaited(int wanted, const std::function<int()>& call) {
  int answer = 0;
  Eventually([&] { return (answer = call()) == wanted; });
  return answer;
}

TEST(TheServerFileAtItsPath, AHandleWhoseFileLeftItsPathAnswers10015AndStoresNothing) {
  struct Row {
    const char* name;
    Fate fate;
  };
  const Row rows[] = {{"removed", Fate::kRemoved},
                      {"renamed", Fate::kRenamed},
                      {"replaced by a new server", Fate::kNewServer},
                      {"its folder renamed and made again", Fate::kFolderMadeAgain},
                      {"replaced by a copy of itself", Fate::kCopy},
                      {"touched (a control)", Fate::kTouched},
                      {"another program's commit (a control)", Fate::kOtherCommit}};
  for (const Row& row : rows) {
    for (const bool held : {true, false}) {
      for (const bool inside : {false, true}) {
        SCOPED_TRACE(std::string(row.name) + (held ? ", the snapshot held" : ", no snapshot held") +
                     (inside ? ", inside a transaction" : ", outside a transaction"));
        const bool leaves = row.fate < Fate::kTouched;
        const bool otherCommit = row.fate == Fate::kOtherCommit;
        TestServer server;
        const std::string bak = server.path + ".bak";
        QorDbCliSetSnapshotIdleTime(held ? 3600000000LL : 5000);
        BareClient h;
        ASSERT_EQ(h.Open("SRV", server.shopId, "SHOP"), 0);
        // A commit still in the log, a kept selection, and the record type's
        // current key ID.
        ASSERT_EQ(h.Add("CUSTOMER", 50), 0);
        ASSERT_EQ(h.Has("CUSTOMER", 50), 0);
        ASSERT_EQ(h.Select("CUSTOMER", 1), 1);
        if (inside) {
          ASSERT_EQ(BeginTransaction(h.h, "T", 0, 0), 0);
          ASSERT_EQ(h.Add("CUSTOMER", 999), 0);
        }
        if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(50));

        Peer other;  // another program
        // It makes a server anew at the path and stores 7 records there.
        auto makeAnew = [&] {
          ASSERT_EQ(other.Status("make"), 0);
          ASSERT_EQ(other.Status(Login(server)), 0);
          for (int id = 1; id <= 7; ++id) ASSERT_EQ(other.Status("add " + std::to_string(id)), 0);
        };
        switch (row.fate) {
          case Fate::kRemoved:
          case Fate::kNewServer:
            for (const char* suffix : {"", "-wal", "-shm"})
              ASSERT_TRUE(std::filesystem::remove(server.path + suffix));
            if (row.fate == Fate::kNewServer) makeAnew();
            break;
          case Fate::kFolderMadeAgain:
            std::filesystem::rename(server.dir, server.dir + ".old");
            std::filesystem::create_directory(server.dir);
            makeAnew();
            break;
          case Fate::kRenamed:
            std::filesystem::rename(server.path, bak);
            break;
          case Fate::kCopy:
            std::filesystem::rename(server.path, bak);
            std::filesystem::copy_file(bak, server.path);
            break;
          case Fate::kTouched:
            std::filesystem::last_write_time(server.path,
                                             std::filesystem::file_time_type::clock::now());
            break;
          case Fate::kOtherCommit:
            ASSERT_EQ(other.Status(Login(server)), 0);
            // Inside a transaction, it waits for the handle's commit.
            other.Send("add 300");
            if (!inside) {
              EXPECT_EQ(other.Answer(), "0");
            }
            break;
        }
        if (leaves && (held || inside)) Awaited(-10015, [&] { return h.Select("CUSTOMER", 2); });

        // As a server answers: the records made before, the handle's 999 and
        // the other program's 300 where the handle sees them.
        const long more = inside + (otherCommit && !inside);
        std::vector<std::pair<std::string, std::string>> expected = {
            {"FindList 2", "0 2"},
            {"FindList 2 again", "0 2"},
            {"FindList 3", "0 3"},
            {"FindList 1", "0 1"},
            {"FindRec 4", "0"},
            {"NextRec", "0 5"},
            {"GetCount", Said(0, 6 + more)},
            {"GetAllRec", Said(0, 6 + more)},
            {"FindGreater 3", Said(0, 4 + more)},
            {"GetServerParam", "0"},
            {"NewRec 1000", "0"},
            {"ModRec 1000", "0"},
            {"DelRec 5", "0"},
            {"GetNextId", "0 100"}};
        if (inside) {
          expected.insert(expected.end(), {{"commit", "0"}, {"abort", "0"}});
        } else {
          expected.insert(expected.end(), {{"BeginTransaction", "0"}, {"commit", "0"}});
        }
        if (leaves) {
          for (auto& [call, answer] : expected) answer = "10015";
          // No transaction is left to commit, or to abort.
          expected.back().second = "0";
        }
        EXPECT_EQ(EveryCall(h, inside), expected);
        if (otherCommit && inside) {
          EXPECT_EQ(other.Answer(), "0");
        }
        EXPECT_EQ(FreeDbHandler(h.h), 0);
        QorDbCliSetSnapshotIdleTime(5000);

        // What logins from other processes find afterwards, the other
        // program still logged in where it is.
        const std::string none = "5:0 50:10002 999:10002 1000:10002 2000:10002";
        const std::string before = "count 6; 5:0 50:0 999:10002 1000:10002 2000:10002";
        switch (row.fate) {
          case Fate::kRemoved:
            EXPECT_EQ(Finds("SRV", server.shopId), "login 10039");
            break;
          case Fate::kRenamed:
            EXPECT_EQ(Finds("SRV", server.shopId), "login 10039");
            EXPECT_EQ(Finds("SRV.bak", server.shopId), before);
            // The old file's log is still at the path's name, and SQLite drops
            // a log that it finds beside an empty file: a server made anew
            // there is one of its own.
            makeAnew();
            EXPECT_EQ(Finds("SRV", server.shopId), "count 7; " + none);
            break;
          case Fate::kNewServer:
          case Fate::kFolderMadeAgain:
            EXPECT_EQ(other.Status("add 2000"), 0);
            EXPECT_EQ(Finds("SRV", server.shopId),
                      "count 8; 5:0 50:10002 999:10002 1000:10002 2000:0");
            break;
          case Fate::kCopy:
            // The copy is read with the log that its name finds, the old
            // file's, which holds 50.
            EXPECT_EQ(Finds("SRV", server.shopId), before);
            EXPECT_EQ(Finds("SRV.bak", server.shopId), before);
            break;
          case Fate::kTouched:
          case Fate::kOtherCommit:
            EXPECT_EQ(Finds("SRV", server.shopId),
                      "count " + std::to_string(6 + inside + otherCommit) +
                          "; 5:10002 50:0 999:" + (inside ? "0" : "10002") + " 1000:0 2000:10002");
            break;
        }
        EXPECT_EQ(other.Quit(), 0);
        if (row.fate != Fate::kRemoved) {
          EXPECT_EQ(IntegrityOf(server.path), "ok");
        }
        if (row.fate == Fate::kRenamed || row.fate == Fate::kCopy) {
          EXPECT_EQ(IntegrityOf(bak), "ok");
        }
        std::filesystem::remove_all(server.dir + ".old");
      }
    }
  }
}

TEST(TheServerFileAtItsPath, ThroughASymbolicLinkEachCallAsksThePath) {
  // No watch of the file and its own folders sees a link on the way change,
  // so each call asks the path itself: the first call after the change
  // answers 10015, with the snapshot held.
  TestServer server;
  const std::string link = server.dir + "/link";
  std::filesystem::create_directory_symlink(".", link);
  QorDbCliSetSnapshotIdleTime(3600000000LL);
  BareClient h;
  ASSERT_EQ(h.Open("link/SRV", server.shopId, "SHOP"), 0);
  ASSERT_EQ(h.Select("CUSTOMER", 1), 1);
  ASSERT_EQ(h.Select("CUSTOMER", 2), 2);

  std::filesystem::create_directory(server.dir + "/b");
  MakeTestServer(server.dir + "/b/SRV");
  std::filesystem::create_directory_symlink("b", link + ".new");
  std::filesystem::rename(link + ".new", link);
  EXPECT_EQ(h.Select("CUSTOMER", 3), -10015);
  EXPECT_EQ(h.Add("CUSTOMER", 1000), 10015);
  EXPECT_EQ(FreeDbHandler(h.h), 0);
  QorDbCliSetSnapshotIdleTime(5000);

  EXPECT_EQ(Finds("link/SRV", server.shopId),
            "count 0; 5:10002 50:10002 999:10002 1000:10002 2000:10002");
  EXPECT_EQ(Finds("SRV", server.shopId), "count 5; 5:0 50:10002 999:10002 1000:10002 2000:10002");
}

// Runs shell steps in folder, with TOP naming it in the folder above.
void Shell(const std::string& folder, const std::string& steps) {
  const std::string top = std::filesystem::path(folder).filename();
  const std::string command = "cd '" + folder + "' && TOP='" + top + "' && set -e && " + steps;
  ASSERT_EQ(std::system(command.c_str()), 0) << steps;
}

bool SameFile(const std::string& path, const struct stat& file) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino;
}

TEST(TheServerFileAtItsPath, EachCallAnswersAsAFreshLookAtThePathFinds) {
  // The server at TOP/d/SRV, logged in to as d/SRV (or by a path through
  // TOP/x and ".."). Each row's steps run in TOP, the shell's way; whether
  // the path names the file afterwards is what the row says, and what a
  // fresh look at it finds.
  struct Row {
    const char* steps;
    bool namesTheFile;
    const char* login = "d/SRV";
  };
  const Row rows[] = {{"rm d/SRV", false},
                      {"mv d/SRV d/SRV.bak", false},
                      {"mv d/SRV d/SRV.bak; mv d/SRV.bak d/SRV", true},
                      {"mv d/SRV d/SRV.bak; cp d/SRV.bak d/SRV", false},
                      {"mv d d2", false},
                      {"mv d d2; mv d2 d", true},
                      {"mv d d.old; mkdir d; cp d.old/SRV d/SRV", false},
                      {"mv d d2; ln -s d2 d", true},
                      {"mv d d2; ln -s d2 d; mkdir d3; cp d2/SRV d3/SRV; ln -sfn d3 d", false},
                      {"mv d d2; ln -s d2 d; rm d; mv d2 d", true},
                      {"mv d d.old; mkdir d; mv d.old/SRV* d/", true},
                      {"mv d d.old; mkdir d; mv d.old/SRV* d/; mv d gone", false},
                      {"cd ..; mv $TOP $TOP.old", false},
                      {"cd ..; mv $TOP $TOP.old; ln -s $TOP.old $TOP", true},
                      {"touch d/SRV", true},
                      {"mv d d2", false, "x/../d/SRV"},
                      {"mv x x2; mkdir x", true, "x/../d/SRV"},
                      {"mkdir -p y/z; rmdir x; ln -s y/z x", false, "x/../d/SRV"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.login) + ", then " + row.steps);
    TestServer server;
    const std::string path = server.dir + "/" + row.login;
    std::filesystem::create_directory(server.dir + "/d");
    std::filesystem::create_directory(server.dir + "/x");
    std::filesystem::rename(server.path, server.dir + "/d/SRV");
    struct stat file;
    ASSERT_EQ(stat(path.c_str(), &file), 0);
    QorDbCliSetSnapshotIdleTime(3600000000LL);
    BareClient reader, writer;
    ASSERT_EQ(reader.Open(row.login, server.shopId, "SHOP"), 0);
    ASSERT_EQ(reader.Has("CUSTOMER", 1), 0);  // its snapshot held from here on
    ASSERT_EQ(writer.Open(row.login, server.shopId, "SHOP"), 0);
    ASSERT_EQ(BeginTransaction(writer.h, "T", 0, 0), 0);
    ASSERT_EQ(writer.Add("CUSTOMER", 999), 0);

    Shell(server.dir, row.steps);
    const bool names = SameFile(path, file);
    ASSERT_EQ(names, row.namesTheFile);
    const int answer = names ? 0 : 10015;
    const std::vector<std::pair<std::string, int>> answers = {
        {"a read on the held snapshot", Awaited(answer, [&] { return reader.Has("CUSTOMER", 2); })},
        {"a read in the transaction", Awaited(answer, [&] { return writer.Has("CUSTOMER", 3); })},
        {"a write in it", writer.Add("CUSTOMER", 1000)},
        {"its commit", EndTransaction(writer.h, 1)},
        {"a transaction begun after", BeginTransaction(writer.h, "T", 0, 0)},
        {"a read in that one", writer.Has("CUSTOMER", 4)},
        {"its abort", EndTransaction(writer.h, 0)}};
    // Every call as the path answers; the abort has nothing to undo.
    std::vector<std::pair<std::string, int>> expected = answers;
    for (auto& [call, status] : expected) status = answer;
    expected.back().second = 0;
    EXPECT_EQ(answers, expected);
    EXPECT_EQ(FreeDbHandler(reader.h), 0);
    EXPECT_EQ(FreeDbHandler(writer.h), 0);
    QorDbCliSetSnapshotIdleTime(5000);
    if (names) {
      EXPECT_EQ(Finds(row.login, server.shopId), "count 7; 5:0 50:10002 999:0 1000:0 2000:10002");
    }
    std::filesystem::remove_all(server.dir + ".old");
  }
}

// The descriptors of this process that are inotify instances.
std::vector<int> InotifyDescriptors() {
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec) == "anon_inode:inotify")
      found.push_back(std::stoi(entry.path().filename()));
  }
  return found;
}

// Whether an inotify instance of this process watches the folder.
bool Watched(const std::string& folder) {
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return false;
  char ino[32];
  std::snprintf(ino, sizeof ino, " ino:%lx ", static_cast<unsigned long>(st.st_ino));
  for (int fd : InotifyDescriptors()) {
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
    for (std::string line; std::getline(info, line);)
      if (line.rfind("inotify ", 0) == 0 && line.find(ino) != std::string::npos) return true;
  }
  return false;
}

TEST(TheServerFileAtItsPath, ALoginByANameUnderTheCurrentFolderIsWatched) {
  // With QORDB_ROOT unset, "SRV" is ./SRV under the current folder, which
  // the login makes absolute.
  TestServer server;
  const std::string before = std::filesystem::current_path();
  std::filesystem::current_path(server.dir);
  unsetenv("QORDB_ROOT");
  BareClient h;
  const int login = h.Open("SRV", server.shopId, "SHOP");
  std::filesystem::current_path(before);
  ASSERT_EQ(login, 0);
  QorDbCliSetSnapshotIdleTime(3600000000LL);
  ASSERT_EQ(h.Has("CUSTOMER", 1), 0);
  EXPECT_TRUE(Watched(server.dir)) << "its folder";

  std::filesystem::rename(server.path, server.path + ".bak");
  EXPECT_EQ(Awaited(10015, [&] { return h.Has("CUSTOMER", 2); }), 10015);
  std::filesystem::rename(server.path + ".bak", server.path);
  EXPECT_EQ(Awaited(0, [&] { return h.Has("CUSTOMER", 3); }), 0);
  EXPECT_EQ(FreeDbHandler(h.h), 0);
  EXPECT_FALSE(Watched(server.dir)) << "no longer, after the logout";
  QorDbCliSetSnapshotIdleTime(5000);
}

// Lines "name status" that the processes of a test write to one pipe.
void Report(int out, const std::string& name, long value) {
  const std::string line = name + " " + std::to_string(value) + "\n";
  if (write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(9);
}

std::map<std::string, long> ReadReports(int in) {
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(in, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  std::map<std::string, long> reports;
  std::istringstream lines(text);
  std::string name;
  long value;
  while (lines >> name >> value) reports[name] = value;
  return reports;
}

long ThreadsOfThisProcess() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stol(line.substr(8));
  return -1;
}

// Runs body in a child process, which reports on the pipe out; its reports
// once it has exited, which it must do with status 0.
std::map<std::string, long> ReportsOfAChild(const std::function<void(int out)>& body) {
  int reports[2];
  if (pipe(reports) != 0) {
    ADD_FAILURE() << "no pipe";
    return {};
  }
  const pid_t child = fork();
  if (child == 0) {
    close(reports[0]);
    body(reports[1]);
    _exit(0);
  }
  close(reports[1]);
  std::map<std::string, long> r = ReadReports(reports[0]);
  close(reports[0]);
  int status = -1;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return r;
}

TEST(Fork, AHandleIsUsedOnlyInTheProcessThatOpenedIt) {
  TestServer other;  // a server that the forking process never opens
  TestServer server;
  std::map<std::string, long> r = ReportsOfAChild([&](int out) {
    QorDbCliSetSnapshotIdleTime(3600000000LL);
    BareClient shop;
    if (shop.Open("SRV", server.shopId, "SHOP") || shop.Add("CUSTOMER", 50)) _exit(3);
    shop.Count("CUSTOMER");  // a read snapshot is held from here on
    int go[2];
    if (pipe(go) != 0) _exit(4);
    const pid_t child = fork();
    if (child == 0) {
      char c;
      if (read(go[0], &c, 1) != 1) _exit(5);  // the parent has freed its handle
      Report(out, "threads-before", ThreadsOfThisProcess());
      Report(out, "inherited-add", shop.Add("CUSTOMER", 60));
      int32_t n = -1;
      Report(out, "inherited-count", GetCount(shop.h, shop.db, shop.dict.Rt("CUSTOMER"), &n));
      Report(out, "inherited-free", FreeDbHandler(shop.h));
      BareClient fresh;
      Report(out, "fresh-same-server", fresh.Open("SRV", server.shopId, "SHOP"));
      Report(out, "threads-unused", ThreadsOfThisProcess());
      BareClient elsewhere;
      int status = elsewhere.Open(other.path, other.shopId, "SHOP");
      for (int id = 1000; status == 0 && id < 1200; ++id) status = elsewhere.Add("CUSTOMER", id);
      Report(out, "fresh-other-server", status);
      Report(out, "other-count", elsewhere.Count("CUSTOMER"));
      Report(out, "threads-used", ThreadsOfThisProcess());
      FreeDbHandler(elsewhere.h);
      _exit(0);
    }
    Report(out, "parent-free", FreeDbHandler(shop.h));
    if (write(go[1], "g", 1) != 1) _exit(6);
    int status = -1;
    waitpid(child, &status, 0);
    Report(out, "child-exit", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  });
  EXPECT_EQ(r["parent-free"], 0);
  EXPECT_EQ(r["child-exit"], 0);
  EXPECT_EQ(r["threads-before"], 1) << "a fork leaves the child one thread";
  EXPECT_EQ(r["inherited-add"], 10015);
  EXPECT_EQ(r["inherited-count"], 10015);
  EXPECT_EQ(r["inherited-free"], 10015);
  EXPECT_EQ(r["fresh-same-server"], 10042) << "the parent had this server open";
  EXPECT_EQ(r["threads-unused"], 1)
      << "no thread of the library's where its only login was refused";
  EXPECT_EQ(r["fresh-other-server"], 0);
  EXPECT_EQ(r["other-count"], 205);
  EXPECT_EQ(r["threads-used"], 3) << "the path watch of its login, and the idle watcher once it "
                                     "has read";

  // From this process, after both have exited.
  BareClient after;
  ASSERT_EQ(after.Open("SRV", server.shopId, "SHOP"), 0);
  EXPECT_EQ(after.Count("CUSTOMER"), 6) << "the parent's commit, nothing of the child";
  EXPECT_EQ(FreeDbHandler(after.h), 0);
  BareClient elsewhere;
  ASSERT_EQ(elsewhere.Open(other.path, other.shopId, "SHOP"), 0);
  EXPECT_EQ(elsewhere.Count("CUSTOMER"), 205) << "the child's commits on the other server";
  EXPECT_EQ(FreeDbHandler(elsewhere.h), 0);
}

TEST(Fork, AChildHoldsNoneOfTheTurnsOfItsParentsWaitingWriters) {
  struct Case {
    const char* how;  // the peer's spawn
    bool keepsTurn;   // until it ends
  };
  for (const Case& c : {Case{"fork", false}, Case{"_Fork", true}}) {
    SCOPED_TRACE(c.how);
    TestServer server;
    Peer holder, parent;
    ASSERT_EQ(holder.Status(Login(server)), 0);
    ASSERT_EQ(holder.Status("begin"), 0);
    ASSERT_EQ(parent.Status(Login(server)), 0);
    // Its second handle waits for the write lock on a thread of its own.
    ASSERT_EQ(parent.Status("batch 300000 1 0"), 0);
    ASSERT_TRUE(Eventually([&] { return TurnTaken(server.path); }));
    ASSERT_EQ(parent.Ask(std::string("spawn ") + c.how).substr(0, 2), "0 ");
    parent.Kill();
    EXPECT_EQ(TurnTaken(server.path), c.keepsTurn);
    parent.Quit();  // the child ends with the parent's input
    EXPECT_FALSE(TurnTaken(server.path));
  }
}

TEST(Fork, AChildThatOutlivesAParentKilledInATransactionHoldsNoLock) {
  struct Case {
    const char* how;  // the peer's spawn
    bool keepsLocks;  // until it ends
  };
  const Case cases[] = {
      {"fork", false}, {"fork-exec", false}, {"_Fork-exec", false}, {"_Fork", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    TestServer server;
    Peer parent;
    ASSERT_EQ(parent.Status(Login(server)), 0);
    ASSERT_EQ(parent.Status("begin"), 0);
    ASSERT_EQ(parent.Status("add 100"), 0);
    ASSERT_EQ(parent.Ask(std::string("spawn ") + c.how).substr(0, 2), "0 ");
    parent.Kill();
    Peer writer;
    ASSERT_EQ(writer.Status(Login(server)), 0);
    if (c.keepsLocks) {
      EXPECT_EQ(writer.Status("add 200"), 10054) << "the child holds the parent's write lock";
      parent.Quit();  // the child ends with the parent's input
    }
    EXPECT_EQ(writer.Status("add 200"), 0);
    EXPECT_EQ(writer.Quit(), 0);
    parent.Quit();

    Peer reader;
    ASSERT_EQ(reader.Status(Login(server)), 0);
    EXPECT_EQ(reader.Status("has 200"), 0) << "the writer's commit is stored";
    EXPECT_EQ(reader.Status("has 100"), 10002) << "the killed parent's transaction is not";
    EXPECT_EQ(reader.Ask("count"), "6");
  }
}

TEST(TheServerFileAtItsPath, OnceOtherCodeClosedTheWatchesEachCallAsksThePath) {
  // In a child, whose watches are its own: other code closes them and opens
  // a pipe, which gets the same number.
  TestServer server;
  const std::map<std::string, long> r = ReportsOfAChild([&](int out) {
    QorDbCliSetSnapshotIdleTime(3600000000LL);
    BareClient held;
    if (held.Open("SRV", server.shopId, "SHOP") || held.Has("CUSTOMER", 1)) _exit(3);
    const std::vector<int> watches = InotifyDescriptors();
    Report(out, "instances", static_cast<long>(watches.size()));
    if (watches.size() != 1) _exit(4);
    // The library's thread is waiting for the kernel by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    close(watches[0]);
    int other[2];
    if (pipe2(other, O_NONBLOCK) != 0 || write(other[1], "x", 1) != 1) _exit(5);
    Report(out, "same-number", other[0] == watches[0]);
    const std::string bak = server.path + ".bak";
    std::filesystem::rename(server.path, bak);
    Report(out, "held-renamed", Awaited(10015, [&] { return held.Has("CUSTOMER", 2); }));
    std::filesystem::rename(bak, server.path);
    Report(out, "held-back", held.Has("CUSTOMER", 3));
    BareClient later;
    Report(out, "later-login", later.Open("SRV", server.shopId, "SHOP"));
    Report(out, "later-read", later.Has("CUSTOMER", 1));
    std::filesystem::rename(server.path, bak);
    Report(out, "later-read-renamed", later.Has("CUSTOMER", 2));
    Report(out, "held-renamed-again", held.Has("CUSTOMER", 4));
    std::filesystem::rename(bak, server.path);
    char c = 0;
    Report(out, "pipe-byte", read(other[0], &c, 1) == 1 && c == 'x');
  });
  const std::map<std::string, long> expected = {{"instances", 1},
                                                {"same-number", 1},
                                                {"held-renamed", 10015},
                                                {"held-back", 0},
                                                {"later-login", 0},
                                                {"later-read", 0},
                                                {"later-read-renamed", 10015},
                                                {"held-renamed-again", 10015},
                                                {"pipe-byte", 1}};
  EXPECT_EQ(r, expected);
}

}  // namespace
