// The description against the real client library and a server made for
// the test: navigation, finds, writes, lists, transactions and bookmarks.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <optional>

#include "DbDescription.h"
#include "FncLoader.h"
#include "Raised_testutil.h"
#include "RdmBookmark.h"
#include "RdmCursor.h"
#include "RdmFld.h"
#include "ServerAdmin.h"
#include "TestServer.h"
#include "UserInfoBlock.h"
#include "qordbcli_diag.h"

namespace {

// Field numbers are the record's position times 1000 plus the field's position, so CUSTOMER's
// fields are 0 to 3 and ORDERS' fields are 1000 to 1002. BALANCE's values include one above the
// 32-bit range.
const char* kShop = R"(database SHOP id 20
record CUSTOMER
  CUST_ID  l unique
  CITY     c 21
  NAME     c 21 key
  BALANCE  d
end
record ORDERS
  ORD_ID   l unique
  CUST_ID  l key
  AMOUNT   F
end
)";

// A second database on the same handle, which lets the transaction test show that one transaction
// spans both.
const char* kLedger = R"(database LEDGER id 21
record ENTRY
  E_ID  l unique
  TEXT  c 31
end
)";

// AGE, two bytes, comes to lie over the low half of ID: the server makes no
// such dictionary but serves one made elsewhere.
const char* kPeople = R"(database PEOPLE id 22
record PERSON
  P_ID  l unique
  ID    l
  AGE   s
end
)";

// The PEOPLE dictionary is read, AGE's offset is moved onto ID's, and the image is written
// straight back into the server file. From then on the server serves the overlapping layout.
void LayAgeOverId(const QorTestServer& server) {
  std::vector<char> image = qordb::ServerAdmin(server.Path()).DictionaryImage("PEOPLE");
  DbDescription d;
  d.Load(image.data(), int(image.size()), "PEOPLE", 22);
  int16_t files, records;
  std::memcpy(&files, &image[8], 2);
  std::memcpy(&records, &image[10], 2);
  // The offset skips a 22-byte lead, 60 bytes for each file entry and 12 for each record entry,
  // then 20-byte field entries up to PERSON's third field, which is AGE.
  const size_t at = 22 + 60 * size_t(files) + 12 * size_t(records) +
                    20 * size_t(d.GetRecordEntryByName("person").firstField + 2);
  FIELD_ENTRY_S age;
  std::memcpy(&age, &image[at], sizeof age);
  // AGE now starts where ID starts, so its two bytes cover ID's first two bytes.
  age.offset = d.GetFieldEntryByName("person", "id").offset;
  std::memcpy(&image[at], &age, sizeof age);
  sqlite3* db = nullptr;
  // Opening the server file with SQLite directly bypasses the client library, so the rewritten
  // image reaches the server without any dictionary check.
  ASSERT_EQ(sqlite3_open(server.Path().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(db, "UPDATE qor_database SET image = ?1 WHERE name = 'PEOPLE'", -1, &update,
                     nullptr);
  sqlite3_bind_blob(update, 1, image.data(), int(image.size()), SQLITE_STATIC);
  EXPECT_EQ(sqlite3_step(update), SQLITE_DONE);
  sqlite3_finalize(update);
  sqlite3_close(db);
}

class LiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the loaded client library the test is skipped before a server exists, and TearDown
    // then skips its buffer check.
    if (!GlobalFncLoader || !GlobalFncLoader->hModule)
      GTEST_SKIP() << "the client library is not next to the tests";
    server.emplace();
    server->AddDatabase(kShop);
    server->AddDatabase(kLedger);
    // The sequence starts at 100 and advances by 5, as the sequence test reads back.
    server->AddSequence("CUST_SEQ", 100, 5);
    server->Load("SHOP", "CUSTOMER",
                 "CUST_ID\tCITY\tNAME\tBALANCE\n"
                 "1\tGyőr\tKiss\t10\n"
                 "2\tPécs\tAbai\t20\n"
                 "3\tEger\tKiss\t30\n"
                 "4\tSopron\tZala\t4000000000\n");
    ASSERT_EQ(GlobalFncLoader->pfCreateDbHandler(&handle), 0);
    const UserInfoBlock block = QorLoginBlock(server->Name());
    ASSERT_EQ(GlobalFncLoader->pfInitUserEx(handle, block.bytes), 0);
    // Both descriptions share the one handle, which is what lets them share transactions and
    // sequences.
    shop = Open("SHOP", 20);
    ledger = Open("LEDGER", 21);
  }

  void TearDown() override {
    if (handle != kNoConnection) GlobalFncLoader->pfFreeDbHandler(handle);
    if (server) {
      // Every buffer the library handed out, such as each description image, must have been
      // released by now.
      EXPECT_EQ(QorDbCliOutstandingBuffers(), 0);
    }
  }

  DbDescription Open(const char* name, int dbId) {
    EXPECT_EQ(GlobalFncLoader->pfOpenDbExA(handle, dbId, name, 0), 0);
    char* image = nullptr;
    int32_t size = 0;
    EXPECT_EQ(GlobalFncLoader->pfGetDbDescription(handle, dbId, &image, &size), 0);
    DbDescription d;
    d.SetHandle(handle);
    d.Load(image, size, name, dbId);
    // The image is released right after loading, and TearDown's count of outstanding buffers would
    // catch it otherwise.
    GlobalFncLoader->pfFreePtr(image);
    return d;
  }

  std::string Name() { return shop.GetFieldTextByName("customer", "name"); }
  std::string Id() { return shop.GetFieldTextByName("customer", "cust_id"); }

  std::optional<QorTestServer> server;
  int32_t handle = kNoConnection;
  DbDescription shop, ledger;
};

TEST_F(LiveTest, TheServersDictionaryIsNumberedAsTheClientNumbersIt) {
  // Record types count from 10000, so ORDERS, the second record, is 10001; AMOUNT, the third field
  // of the second record, is 1002.
  EXPECT_EQ(shop.GetRecordType("orders"), 10001);
  EXPECT_EQ(shop.GetFieldNumber("customer", "name"), 2);
  EXPECT_EQ(shop.GetFieldNumber("orders", "amount"), 1002);
  EXPECT_EQ(shop.GetUniqueKeyName("orders"), "ORD_ID");
  EXPECT_STREQ(ledger.GetName(), "LEDGER");
}

TEST_F(LiveTest, NavigationFollowsTheCurrentKey) {
  shop.DefineKey("customer", "name");
  std::vector<std::string> seen;
  // Code 0 goes to the first record and 2 to the next, so the loop walks the records in NAME
  // order; the two Kiss rows keep ID order.
  for (bool found = shop.Navigate(0, "customer"); found; found = shop.Navigate(2, "customer"))
    seen.push_back(Name() + Id());
  EXPECT_EQ(seen, (std::vector<std::string>{"Abai2", "Kiss1", "Kiss3", "Zala4"}));
  // Past the end the values stay on the last record.
  EXPECT_EQ(Name(), "Zala");
  // Code 3 goes to the last record, Zala, and code 1 then steps back to the second Kiss, whose ID
  // is 3.
  EXPECT_TRUE(shop.Navigate(3, "customer"));
  EXPECT_TRUE(shop.Navigate(1, "customer"));
  EXPECT_EQ(Id(), "3");
  // An empty record type: false, values zeroed.
  shop.SetFieldText(1000, "9");
  EXPECT_FALSE(shop.Navigate(0, "orders"));
  EXPECT_EQ(shop.GetFieldText(1000), "0");
}

TEST_F(LiveTest, FieldsLaidOverOneAnotherAreStoredInDictionaryOrder) {
  server->AddDatabase(kPeople);
  LayAgeOverId(*server);
  DbDescription people = Open("PEOPLE", 22);
  RdmFld key(&people, "person", "p_id", false), id(&people, "person", "id", false),
      age(&people, "person", "age", false);
  // In both orders each field reads what was written to it...
  struct Person {
    long key, age;
    bool ageFirst;
  };
  // Each person is written once with AGE set before ID and once after, to show that reading back
  // does not depend on the order of setting.
  for (const Person& p : {Person{1, 1, false}, Person{2, 2, true}}) {
    key.SetLong(p.key);
    if (p.ageFirst) age.SetLong(p.age);
    id.SetLong(70000);
    if (!p.ageFirst) age.SetLong(p.age);
    // Before storing, each field still reads its own value, even though the two overlap in the
    // record image.
    EXPECT_EQ(id.AsLong(), 70000);
    EXPECT_EQ(age.AsLong(), p.age);
    people.NewRec("person");
  }
  // ...and each record holds ID with AGE written over its low half.
  EXPECT_EQ(server->DumpedRecords("PEOPLE", "PERSON"),
            (std::vector<std::vector<std::string>>{{"1", "65537", "1"}, {"2", "65538", "2"}}));
  people.ClearFields("person");
  key.SetLong(1);
  // Found again by its unique key, ID reads the overlaid 65537 while AGE reads 1.
  ASSERT_TRUE(people.FindRecByKey("person", "p_id"));
  EXPECT_EQ(id.AsLong(), 65537);
  EXPECT_EQ(age.AsLong(), 1);
}

TEST_F(LiveTest, FindsAndTheDuplicatesOfAKey) {
  shop.SetFieldText(2, "Kiss");
  // NAME has duplicates: the find lands on Kiss with ID 1, and FindRecNext moves on to ID 3 before
  // it answers false.
  ASSERT_TRUE(shop.FindRecByKey("customer", "name"));
  EXPECT_EQ(Id(), "1");
  ASSERT_TRUE(shop.FindRecNext("customer"));
  EXPECT_EQ(Id(), "3");
  EXPECT_FALSE(shop.FindRecNext("customer"));

  // With option 5 a failed find zeroes the values and empties the fetched records.
  shop.SetFieldText(2, "Senki");
  shop.SetFieldText(1, "Budapest");
  EXPECT_FALSE(shop.FindRec("customer"));
  EXPECT_EQ(shop.GetFetchedCount("customer"), 0);
  EXPECT_EQ(shop.GetFieldText(1), "");
}

TEST_F(LiveTest, WritesAndTheirFailures) {
  shop.SetFieldText(0, "5");
  shop.SetFieldText(2, "Új");
  // Above 2147483647: written and read back whole.
  shop.SetFieldText(3, "3000000000");
  shop.NewRec("customer");
  shop.ClearFields("customer");
  shop.SetFieldText(0, "5");
  ASSERT_TRUE(shop.FindRecByKey("customer", "cust_id"));
  EXPECT_EQ(shop.GetFieldText(3), "3000000000");
  EXPECT_EQ(Name(), "Új");

  // The record name is given with a capital, is not resolved, and the raised error carries the
  // name exactly as passed.
  Raised e = RaisedBy([&] { shop.NewRec("Customer"); });
  EXPECT_EQ(e.code, 10005);
  EXPECT_EQ(e.args, StringVector("Customer"));

  shop.SetFieldText(1, "Vác");
  shop.AddTableOption("customer", 0);
  shop.DefineKey("customer", "name");
  // ModRec with the NAME key rewrites the current record: the row count stays at 5 rather than
  // growing.
  EXPECT_TRUE(shop.ModRec("customer", true));
  EXPECT_EQ(shop.GetKeyName("customer"), "NAME");
  EXPECT_EQ(server->Records("SHOP", "CUSTOMER").size(), 5u);

  EXPECT_TRUE(shop.DelRec("customer", true));
  // With false, a missing record is answered false; with true, the same case raises 10002 with the
  // record name in its message.
  EXPECT_FALSE(shop.DelRec("customer", false));
  e = RaisedBy([&] { shop.DelRec("customer", true); });
  EXPECT_EQ(e.code, 10002);
  EXPECT_EQ(e.message, "Sikertelen keresés!\n (customer)");
  EXPECT_EQ(shop.GetCount("customer"), 4);
  EXPECT_EQ(shop.GetCount("orders"), 0);
}

TEST_F(LiveTest, ListsSortsAndAggregates) {
  ASSERT_TRUE(shop.FindList("customer", "", 5));
  EXPECT_EQ(shop.GetFetchedCount("customer"), 4);
  // With 1 the result is "10", the sum of IDs 1 to 4.
  EXPECT_EQ(shop.Aggregate("customer", "cust_id", 1), "10");
  // With true the sort is descending by CITY, which gives Sopron, Pécs, Győr, Eger.
  shop.SortFetched("customer", "city", true);
  std::string cities;
  while (shop.NextFetched("customer")) cities += shop.GetFieldText(1) + ",";
  EXPECT_EQ(cities, "Sopron,Pécs,Győr,Eger,");

  shop.SetFieldText(2, "Kiss");
  ASSERT_TRUE(shop.FindList("customer", "name", 0));
  EXPECT_EQ(shop.GetFetchedCount("customer"), 2);
  shop.SetFieldText(2, "Kiss");
  ASSERT_TRUE(shop.FindGreater("customer", "name", 0));
  // From Kiss upward there are three rows, the two Kiss rows and Zala, so FindGreater includes an
  // equal key.
  EXPECT_EQ(shop.GetFetchedCount("customer"), 3);
  shop.SetFieldText(2, "Kiss");
  ASSERT_TRUE(shop.GetAllRecNotEqual("customer", "name", 0));
  // Not equal to Kiss leaves Abai and Zala.
  EXPECT_EQ(shop.GetFetchedCount("customer"), 2);
  shop.SetFieldText(2, "Zz");
  EXPECT_FALSE(shop.FindList("customer", "name", 0));
}

TEST_F(LiveTest, TransactionsSpanTheConnectionsDatabases) {
  shop.BeginTransaction("Teszt");
  // A second begin on another database of the same handle is refused while the first transaction
  // is open.
  Raised e = RaisedBy([&] { ledger.BeginTransaction("Teszt"); });
  EXPECT_EQ(e.code, 10023);
  EXPECT_EQ(e.message, "Tranzakció aktív!\n (Teszt)");
  shop.SetFieldText(0, "50");
  shop.NewRec("customer");
  ledger.SetFieldText(0, "1");
  ledger.SetFieldText(1, "nyitó tétel");
  ledger.NewRec("entry");
  EXPECT_EQ(ledger.GetCount("entry"), 1);
  // Ending from ledger without commit discards the new customer as well, so the counts go back to
  // 4 and 0.
  ledger.EndTransaction(false);
  EXPECT_EQ(shop.GetCount("customer"), 4);
  EXPECT_EQ(ledger.GetCount("entry"), 0);

  shop.BeginTransaction("Teszt");
  ledger.NewRec("entry");
  // A transaction begun on shop and ended on shop commits the entry written through ledger.
  shop.EndTransaction(true);
  EXPECT_EQ(ledger.GetCount("entry"), 1);
}

TEST_F(LiveTest, SequencesGiveTheirValues) {
  EXPECT_EQ(shop.GetNextId("CUST_SEQ"), 100);
  // The sequence belongs to the server, not the database: ledger's call gets the next value, 105.
  EXPECT_EQ(ledger.GetNextId("CUST_SEQ"), 105);
  EXPECT_THROW(shop.GetNextId("NO_SUCH"), DbDescError);
}

TEST_F(LiveTest, TwoCopiesOfABookmarkDropItOnce) {
  shop.DefineKey("customer", "cust_id");
  ASSERT_TRUE(shop.Navigate(3, "customer"));
  std::optional<RdmBookmark> first(std::in_place);
  ASSERT_EQ(first->Open(&shop, "customer"), 0);
  ASSERT_EQ(first->Mark(), 0);
  const int32_t id = first->GetServerId();
  // The copy refers to the same server bookmark as the original.
  std::optional<RdmBookmark> second(*first);

  ASSERT_TRUE(shop.Navigate(0, "customer"));
  // Dropping the first copy leaves the server bookmark in place, so the second can still return to
  // customer 4.
  first.reset();
  ASSERT_EQ(second->GoTo(), 0);
  ASSERT_TRUE(shop.ReadCurrentRec("customer", true));
  EXPECT_EQ(Id(), "4");
  second.reset();
  // Dropping the last copy removes the bookmark on the server, and a later operation on its ID is
  // answered with a non-zero code.
  EXPECT_NE(shop.BookmarkOperation(id, 1), 0);  // gone on the server
}

TEST_F(LiveTest, ACursorStepsAlongItsKeyOnly) {
  shop.DefineKey("customer", "cust_id");
  RdmCursor byName;
  // The cursor walks the NAME order while the description's own current key stays CUST_ID, as the
  // key name checks below show.
  byName.Open(&shop, "customer", "name");
  ASSERT_EQ(byName.Step(3), 0);
  EXPECT_EQ(Name(), "Zala");
  ASSERT_EQ(byName.Step(1), 0);
  EXPECT_EQ(Id(), "3");
  EXPECT_EQ(shop.GetKeyName("customer"), "CUST_ID");
  ASSERT_EQ(byName.Step(3), 0);
  // Stepping with 2 from the last record answers 10002 rather than raising.
  EXPECT_EQ(byName.Step(2), 10002);
  EXPECT_EQ(shop.GetKeyName("customer"), "CUST_ID");
}

}  // namespace
