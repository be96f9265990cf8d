// qordbcli_peer: another program on a test server, for the tests that need
// separate processes beside each other. It reads one command a line from its
// standard input and answers each with one line (a status first, where the
// command has one):
//
//   login DBID [SERVER]   a handle on SERVER (by default "SRV", under
//                         $QORDB_ROOT) with SHOP open under the id DBID
//   make                  makes the server "SRV" of the tests anew, without its
//                         records (MakeTestServer); "0", else "1 why"
//   idle MICROSECONDS     how long an idle handle keeps its read snapshot
//   add ID | has ID       NewRec of a CUSTOMER / FindRec of one by its ID
//   count                 the count of CUSTOMER, -1 when it fails
//   draw NAME             "status id" of GetNextId
//   begin | commit | rollback
//   touch PATH            what other code in a process may do with any file:
//                         open it, read a few bytes and close it ("0" or errno)
//   reads MICROSECONDS    counts CUSTOMER again and again, that long apart (0: at
//                         once) until the next line arrives, then answers
//                         "0 reads" to it
//   selects MICROSECONDS  as reads, with selections of the CUSTOMERs with ID
//                         1, 2, 3, 4, 1, 2, ... instead of counts; "0 selections"
//                         when each gave the record asked for, else "1 ..."
//   fork                  counts CUSTOMER, forks a child that lives on without
//                         calling the library until this process ends; "0 pid"
//   spawn HOW             makes a child by fork, fork-exec (fork, then exec of
//                         this program), _Fork or _Fork-exec, which lives on
//                         without calling the library until the end of this
//                         process's input; "0 pid"
//   writes ID N RECORDS MICROSECONDS
//                         N transactions one after another, each of RECORDS
//                         CUSTOMERs with IDs from ID upward and MICROSECONDS of
//                         work before each record, each begun right after a
//                         count of CUSTOMER; "status count count ...": the
//                         counts read, and 0 when each transaction was stored,
//                         else the first other status (where they stopped)
//   adds ID N             the same with N NewRecs outside a transaction
//   batch ID RECORDS MICROSECONDS
//                         a second handle of this program, logged in as the
//                         last login, writes on a thread of its own: such a
//                         transaction after another, each begun as soon as the
//                         last has committed; answers its login's status
//   committed             the transactions the batch has committed so far
//   stop                  the batch ends with the transaction under way:
//                         "status transactions", 0 when each was stored
//   notice                QorDbCliLockNotice()
//   free                  FreeDbHandler
//
// At the end of its input it frees its handle and exits, as a program that
// logs out and quits.
#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "OtherCode.h"
#include "ServerAdmin.h"
#include "TestServer_testutil.h"
#include "qordbcli.h"
#include "qordbcli_diag.h"

namespace {

bool InputWaiting() {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// One write of the writes, adds and batch commands: a transaction of records
// CUSTOMERs (none: one NewRec outside a transaction), IDs from next upward,
// each after work; its status.
int Write(BareClient& client, int& next, int records, std::chrono::microseconds work) {
  if (records == 0) return client.Add("CUSTOMER", next++);
  if (int s = BeginTransaction(client.h, "Peer", 0, 0)) return s;
  for (int i = 0; i < records; ++i) {
    if (work.count() > 0) std::this_thread::sleep_for(work);
    if (int s = client.Add("CUSTOMER", next++)) {
      EndTransaction(client.h, 0);
      return s;
    }
  }
  return EndTransaction(client.h, 1);
}

// A second handle that writes on a thread of its own until stopped.
struct Batch {
  BareClient client;
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<int> committed{0};
  int status = 0;

  void Run(int next, int records, std::chrono::microseconds work) {
    while (status == 0 && !stop) {
      status = Write(client, next, records, work);
      if (status == 0) ++committed;
    }
  }
  // "status transactions"
  std::string Stop() {
    stop = true;
    if (thread.joinable()) thread.join();
    FreeDbHandler(client.h);
    return std::to_string(status) + " " + std::to_string(committed);
  }
};

}  // namespace

int main() {
  BareClient peer;
  std::string server = "SRV";
  int32_t dbId = 0;
  std::unique_ptr<Batch> batch;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command, arg;
    in >> command >> arg;
    std::string answer;
    if (command == "login") {
      server = "SRV";
      in >> server;
      dbId = std::stoi(arg);
      answer = std::to_string(peer.Open(server, dbId, "SHOP"));
    } else if (command == "make") {
      try {
        MakeTestServer(qordb::ServerAdmin::ResolveServerPath("SRV"));
        answer = "0";
      } catch (const std::exception& e) {
        answer = std::string("1 ") + e.what();
      }
    } else if (command == "idle") {
      QorDbCliSetSnapshotIdleTime(std::stoll(arg));
      answer = "0";
    } else if (command == "add") {
      answer = std::to_string(peer.Add("CUSTOMER", std::stoi(arg)));
    } else if (command == "has") {
      answer = std::to_string(peer.Has("CUSTOMER", std::stoi(arg)));
    } else if (command == "count") {
      answer = std::to_string(peer.Count("CUSTOMER"));
    } else if (command == "draw") {
      int32_t id = 0;
      const int status = GetNextId(peer.h, arg.c_str(), &id);
      answer = std::to_string(status) + " " + std::to_string(id);
    } else if (command == "begin") {
      answer = std::to_string(BeginTransaction(peer.h, "Peer", 0, 0));
    } else if (command == "commit" || command == "rollback") {
      answer = std::to_string(EndTransaction(peer.h, command == "commit"));
    } else if (command == "touch") {
      answer = std::to_string(Touch(arg));
    } else if (command == "reads" || command == "selects") {
      const auto apart = std::chrono::microseconds(std::stoll(arg));
      long reads = 0;
      bool right = true;
      for (; !InputWaiting(); ++reads) {
        if (command == "reads") {
          peer.Count("CUSTOMER");
        } else {
          const int id = static_cast<int>(reads % 4) + 1;
          right = right && peer.Select("CUSTOMER", id) == id;
        }
        if (apart.count() > 0) std::this_thread::sleep_for(apart);
      }
      std::getline(std::cin, line);
      answer = (right ? "0 " : "1 ") + std::to_string(reads);
    } else if (command == "fork") {
      peer.Count("CUSTOMER");
      const pid_t parent = getpid();
      const pid_t child = fork();
      if (child == 0) {
        while (getppid() == parent) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        _exit(0);
      }
      answer = (child < 0 ? "-1 " : "0 ") + std::to_string(child);
    } else if (command == "spawn") {
      const bool exec = arg.ends_with("-exec");
      const pid_t child = arg.starts_with("_Fork") ? _Fork() : fork();
      if (child == 0) {
        if (exec) {
          execl("/proc/self/exe", "qordbcli_peer", nullptr);
          _exit(127);
        }
        char c;
        while (read(STDIN_FILENO, &c, 1) > 0) {
        }
        _exit(0);
      }
      answer = (child < 0 ? "-1 " : "0 ") + std::to_string(child);
    } else if (command == "writes" || command == "adds") {
      int next = std::stoi(arg), n = 0, records = 0;
      long long work = 0;
      in >> n;
      if (command == "writes") in >> records >> work;
      int status = 0;
      std::string counts;
      for (int i = 0; i < n && status == 0; ++i) {
        counts += " " + std::to_string(peer.Count("CUSTOMER"));
        status = Write(peer, next, records, std::chrono::microseconds(work));
      }
      answer = std::to_string(status) + counts;
    } else if (command == "batch") {
      int records = 0;
      long long work = 0;
      in >> records >> work;
      if (batch) batch->Stop();
      batch = std::make_unique<Batch>();
      const int status = batch->client.Open(server, dbId, "SHOP");
      if (status == 0)
        batch->thread = std::thread(&Batch::Run, batch.get(), std::stoi(arg), records,
                                    std::chrono::microseconds(work));
      answer = std::to_string(status);
    } else if (command == "committed") {
      answer = std::to_string(batch ? batch->committed.load() : 0);
    } else if (command == "stop") {
      answer = batch ? batch->Stop() : "-1 0";
      batch.reset();
    } else if (command == "notice") {
      answer = QorDbCliLockNotice();
    } else if (command == "free") {
      answer = std::to_string(FreeDbHandler(peer.h));
      peer.h = 10014;
    } else {
      answer = "unknown command " + command;
    }
    std::cout << answer << std::endl;
  }
  if (batch) batch->Stop();
  if (peer.h != 10014) FreeDbHandler(peer.h);
  return 0;
}
