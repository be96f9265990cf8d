// server-call-cost: what one call of the client library costs, for a few
// typical calls on a server of 10,000 customers, each beside raw SQLite doing
// the same storage work on the same kind of file in the same run: FindRec by
// the unique key on a held read snapshot (and on one of a handle logged in by
// a name under the current folder), FindRec inside a transaction, and NewRec
// inside a transaction. Both sides' records read and stored are compared; a
// difference fails the benchmark.
//
//   server_call_cost_bench [--customers N] [--calls N] [--rounds N]
//
// It calls the library's entries directly, so that the same program can be
// run against another build of the library (LD_LIBRARY_PATH).

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "ServerFile.h"
#include "TestServer.h"
#include "qordbcli.h"

namespace {

const char* kSchema = R"(database SHOP id 20
record CUSTOMER
  ID    l unique
  CITY  c 21
  NAME  c 31 key
end
)";
using bench::Exec;
using bench::Prepare;
using bench::Seconds;
using bench::Step;
using bench::TakeOption;

// A status of the library other than 0 ends the benchmark.
void Check(int status, const char* call) {
  if (status != 0)
    bench::Fail(std::string("server_call_cost_bench: ") + call + " answered " +
                std::to_string(status));
}

// A handle logged in to the server named server, with SHOP open and the
// current key of CUSTOMER its ID.
struct Handle {
  int32_t h = 0, db = 0, rt = 0;
  Handle(const std::string& server, int32_t dbId, const bench::ServerRecord& customer) : db(dbId) {
    const UserInfoBlock block = QorLoginBlock(server, "BENCH");
    Check(CreateDbHandler(&h), "CreateDbHandler");
    Check(InitUserEx(h, block.bytes), "InitUserEx");
    Check(OpenDbExA(h, db, "SHOP", 0), "OpenDbExA");
    rt = 10000 + customer.index;
    Check(DefineKey(h, db, rt, customer.index * 1000 + customer.Field("ID")), "DefineKey");
  }
  ~Handle() { FreeDbHandler(h); }
};

// A customer's image as the program would fill it.
std::vector<char> Customer(const bench::ServerRecord& customer, int64_t id) {
  std::vector<char> img(size_t(customer.rec.imageLength));
  std::string why;
  qordb::SetFieldInteger(customer.FieldModel("ID"), id, img.data());
  qordb::SetFieldText(customer.FieldModel("NAME"), "Ügyfél " + std::to_string(id), img.data(), why);
  qordb::SetFieldText(customer.FieldModel("CITY"), "Győr", img.data(), why);
  return img;
}

// A checksum of images, to tell that both sides read the same records.
uint64_t Checksum(const std::vector<std::vector<char>>& images) {
  uint64_t sum = 1469598103934665603ull;
  for (const auto& img : images)
    for (char c : img) sum = (sum ^ uint8_t(c)) * 1099511628211ull;
  return sum;
}

// The raw side's reads: each key image's ID looked up by the ID's key
// column and the record's image copied out, into found.
void RawFinds(sqlite3_stmt* find, const bench::ServerRecord& customer,
              const std::vector<std::vector<char>>& keys, std::vector<std::vector<char>>& found) {
  const qordb::FieldModel& id = customer.FieldModel("ID");
  for (size_t i = 0; i < keys.size(); ++i) {
    sqlite3_bind_int64(find, 1, qordb::FieldInteger(id, keys[i].data()));
    if (!Step(find)) bench::Fail("server_call_cost_bench: raw SQLite found no customer");
    const char* img = static_cast<const char*>(sqlite3_column_blob(find, 0));
    std::copy(img, img + sqlite3_column_bytes(find, 0), found[i].begin());
    sqlite3_reset(find);
  }
}

// The library's reads: FindRec of each key image, which it fills.
void LibraryFinds(const Handle& handle, int32_t length, std::vector<std::vector<char>>& keys) {
  for (auto& key : keys) {
    char* p = key.data();
    Check(FindRec(handle.h, handle.db, handle.rt, length, &p), "FindRec");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const size_t customers = TakeOption(argc, argv, "--customers", 10000);
  const size_t calls = TakeOption(argc, argv, "--calls", 20000);
  const size_t rounds = TakeOption(argc, argv, "--rounds", 5);

  QorTestServer server("callcost.qdb");
  const int32_t dbId = server.AddDatabase(kSchema);
  server.AddUser("BENCH", "BENCH");
  std::string tsv = "ID\tCITY\tNAME\n";
  for (size_t id = 1; id <= customers; ++id)
    tsv += std::to_string(id) + "\tGyőr\tÜgyfél " + std::to_string(id) + "\n";
  server.Load("SHOP", "CUSTOMER", tsv);
  // Before the program writes, for the raw inserts: the same records.
  const std::string rawCopy = bench::CopyServerFile(server.Path());
  // Connections opened the way the server opens its own.
  sqlite3* rawDb = qordb::OpenServerFile(server.Path(), false);
  sqlite3* rawWriteDb = qordb::OpenServerFile(rawCopy, false);
  const bench::ServerRecord customer = bench::FindRecord(rawDb, "SHOP", "CUSTOMER");
  const int32_t length = customer.rec.imageLength;
  auto column = [&](const char* field) {
    return "k" + std::to_string(customer.rec.keyColumn[size_t(customer.Field(field))]);
  };
  const std::string k = column("ID");
  sqlite3_stmt* find =
      Prepare(rawDb, "SELECT img FROM " + customer.table + " WHERE " + k + " = ?1");
  sqlite3_stmt* findInCopy =
      Prepare(rawWriteDb, "SELECT img FROM " + customer.table + " WHERE " + k + " = ?1");
  sqlite3_stmt* insert = Prepare(rawWriteDb, "INSERT INTO " + customer.table + "(img, " + k + ", " +
                                                 column("NAME") + ") VALUES(?1, ?2, ?3)");

  Handle handle(server.Name(), dbId, customer);
  // A login by a name under the current folder, QORDB_ROOT unset.
  const std::string root = server.Folder(), before = std::filesystem::current_path();
  std::filesystem::current_path(root);
  unsetenv("QORDB_ROOT");
  Handle local(server.Name(), dbId, customer);
  setenv("QORDB_ROOT", root.c_str(), 1);
  std::filesystem::current_path(before);

  // The customers that each round's finds ask for, in a random order.
  std::vector<std::vector<char>> keys;
  std::mt19937 random(7);
  for (size_t i = 0; i < calls; ++i) keys.push_back(Customer(customer, 1 + random() % customers));
  std::vector<std::vector<char>> found(calls, std::vector<char>(size_t(length)));

  struct Line {
    const char* library;
    const char* raw;
    std::vector<double> seconds = {}, rawSeconds = {};
  };
  Line lines[] = {{"FindRec by ID on a held read snapshot",
                   "raw SQLite, the same select in one read transaction"},
                  {"the same, logged in by a name under the current folder",
                   "raw SQLite, the same select in one read transaction"},
                  {"FindRec by ID inside a transaction",
                   "raw SQLite, the same select in one write transaction"},
                  {"NewRec inside a transaction, then its commit",
                   "raw SQLite, the same insert and commit on a copy"}};
  bool same = true;
  auto compareFinds = [&](const char* what, const std::vector<std::vector<char>>& library) {
    if (Checksum(library) != Checksum(found)) {
      std::fprintf(stderr, "DIFFERENT: %s: the records read\n", what);
      same = false;
    }
  };
  int64_t nextId = int64_t(customers) + 1;
  for (size_t round = 0; round < rounds; ++round) {
    // FindRec on a held snapshot: the handle's first find takes it.
    for (Line* line : {&lines[0], &lines[1]}) {
      const Handle& h = line == &lines[0] ? handle : local;
      std::vector<std::vector<char>> asked = keys;
      line->seconds.push_back(Seconds([&] { LibraryFinds(h, length, asked); }));
      line->rawSeconds.push_back(Seconds([&] {
        Exec(rawDb, "BEGIN");
        RawFinds(find, customer, keys, found);
        Exec(rawDb, "COMMIT");
      }));
      compareFinds(line->library, asked);
    }
    {
      std::vector<std::vector<char>> asked = keys;
      lines[2].seconds.push_back(Seconds([&] {
        Check(BeginTransaction(handle.h, "BENCH", 0, 0), "BeginTransaction");
        LibraryFinds(handle, length, asked);
        Check(EndTransaction(handle.h, 1), "EndTransaction");
      }));
      lines[2].rawSeconds.push_back(Seconds([&] {
        Exec(rawWriteDb, "BEGIN IMMEDIATE");
        RawFinds(findInCopy, customer, keys, found);
        Exec(rawWriteDb, "COMMIT");
      }));
      compareFinds(lines[2].library, asked);
    }
    {
      std::vector<std::vector<char>> images;
      for (size_t i = 0; i < calls; ++i) images.push_back(Customer(customer, nextId++));
      std::vector<std::vector<char>> stored = images;
      lines[3].seconds.push_back(Seconds([&] {
        Check(BeginTransaction(handle.h, "BENCH", 0, 0), "BeginTransaction");
        for (auto& img : stored) {
          char* p = img.data();
          Check(NewRec(handle.h, handle.db, handle.rt, length, &p), "NewRec");
        }
        Check(EndTransaction(handle.h, 1), "EndTransaction");
      }));
      const qordb::FieldModel& id = customer.FieldModel("ID");
      const qordb::FieldModel& name = customer.FieldModel("NAME");
      lines[3].rawSeconds.push_back(Seconds([&] {
        Exec(rawWriteDb, "BEGIN IMMEDIATE");
        for (const auto& img : images) {
          sqlite3_bind_blob(insert, 1, img.data(), length, SQLITE_STATIC);
          sqlite3_bind_int64(insert, 2, qordb::FieldInteger(id, img.data()));
          // A character key is stored as its bytes up to the NUL, as the server stores it.
          const char* text = img.data() + name.offset;
          sqlite3_bind_blob(insert, 3, text, int(strnlen(text, size_t(name.length))),
                            SQLITE_STATIC);
          bench::Run(insert);
        }
        Exec(rawWriteDb, "COMMIT");
      }));
    }
  }
  sqlite3_finalize(find);
  sqlite3_finalize(findInCopy);
  sqlite3_finalize(insert);
  bench::Compare("the stored customers", bench::ImageRows(rawDb, customer.table, customer.rec),
                 bench::ImageRows(rawWriteDb, customer.table, customer.rec), same);
  sqlite3_close_v2(rawWriteDb);
  sqlite3_close_v2(rawDb);

  std::printf(
      "Server call cost on %zu customers: microseconds per call, each the median of %zu rounds "
      "of %zu calls\n",
      customers, rounds, calls);
  for (Line& line : lines) {
    const double library = bench::Median(line.seconds) / double(calls) * 1e6;
    const double raw = bench::Median(line.rawSeconds) / double(calls) * 1e6;
    std::printf("  %-58s %7.3f us\n", line.library, library);
    std::printf("  %-58s %7.3f us   ratio %5.2f x\n", line.raw, raw, raw > 0 ? library / raw : 0.0);
  }
  if (!same) std::printf("  (DIFFERENT RESULTS)\n");
  return same ? 0 : 1;
}
