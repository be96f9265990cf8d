// The login, the database map and tables against the real client library and
// a server made for the test.
#include <gtest/gtest.h>

#include <array>

#include "DbDescMap.h"
#include "FncLoader.h"
#include "LoginFixture_testutil.h"
#include "Raised_testutil.h"
#include "RdmTable.h"
#include "ScriptedUi.h"
#include "TQoLogin.h"
#include "TRdmLogin.h"
#include "TestServer.h"
#include "qordbcli_diag.h"

namespace {

using win::DialogDriver;

// Schema for database UGYFEL, id 21, version 3.1.4.1. The map test reads that version back as {3,
// 1, 4, 1}, and UGY_NEV is the key that Find and GetKeyName use.
const char* kUgyfel = R"(database UGYFEL id 21 version 3.1.4.1
record UGYFEL
  UGY_ID   l unique
  VAROS    c 21
  UGY_NEV  c 41 key
end
)";

// A second database with id 20, so the catalogue lists ALAP beside UGYFEL and SYSDB. The map test
// reopens it by this id.
const char* kAlap = R"(database ALAP id 20 version 1.2.0.7
record ELERTIP
  ELET_ID     l unique
  ELET_TIPUS  c 41
end
)";

class LiveLoginTest : public ::testing::Test {
 protected:
  // Each test starts from a fresh server with two databases, an enabled user, a disabled one,
  // three UGYFEL rows and two client configurations.
  void SetUp() override {
    // Without the loaded client library no call can reach a server. The test is skipped and server
    // stays empty, which is what TearDown checks.
    if (!GlobalFncLoader || !GlobalFncLoader->hModule)
      GTEST_SKIP() << "the client library is not next to the tests";
    server.emplace();
    server->AddDatabase(kUgyfel);
    server->AddDatabase(kAlap);
    server->AddUser("ADMIN", "SECRET");
    // The trailing false stores the user as disabled; logging in as it shows the disabled-user
    // message.
    server->AddUser("TILTOTT", "PASS", false);
    // Rows are tab-separated under a header line, whose field order need not follow the schema.
    server->Load("UGYFEL", "UGYFEL",
                 "UGY_ID\tUGY_NEV\tVAROS\n"
                 "1\tKiss Ágnes\tGyőr\n"
                 "2\tAbai Péter\tPécs\n"
                 "3\tKiss Béla\tEger\n");
    // A configuration with default settings named after the database; the logins by name go
    // through it.
    QorClientConfig client;
    client.name = "UGYFEL";
    server->AddClient(client);
    // This configuration points at another service. Logging in through it raises the same code as
    // an unknown configuration name.
    QorClientConfig broken;
    broken.name = "ROSSZ";
    broken.service = "masik";
    server->AddClient(broken);
  }
  // This check runs only when SetUp got past the skip. By then every buffer the client library
  // handed out must have been given back.
  void TearDown() override {
    if (server) {
      EXPECT_EQ(QorDbCliOutstandingBuffers(), 0);
    }
  }
  // The first field of a dbuser record is the user id, compared as text with the id the login
  // reports.
  std::string UserIdOf(size_t row) { return server->Records("SYSDB", "dbuser").at(row).at(0); }

  std::optional<QorTestServer> server;
  win::ScriptedUi ui;
  // Routes dialogs and message boxes to ui for the fixture's lifetime. It is declared after ui, so
  // it is destroyed first.
  win::ScopedUiBackend installed{ui};
};

TEST_F(LiveLoginTest, TypedNameAndPasswordLogInAndAWrongOneIsAskedAgain) {
  // Dialogs are used in queue order: the wrong password gives one message box, then the second
  // dialog logs in. Its lower-case name still matches ADMIN.
  ui.QueueDialog(TypeLogin("admin", "rossz"));
  ui.QueueDialog(TypeLogin("admin", "secret"));
  TQoLogin login;
  // Empty configuration, user and password with the dialog flag true make Login ask through the
  // dialog.
  ASSERT_TRUE(login.Login("", "", "", true, ""));
  ASSERT_EQ(ui.MessageBoxes().size(), 1u);
  EXPECT_EQ(ui.MessageBoxes()[0].text, "Ismeretlen a felhasználónév vagy hibás a jelszó!");
  EXPECT_EQ(ui.MessageBoxes()[0].caption, "Bejelentkezés");
  EXPECT_EQ(std::to_string(login.GetUserId()), UserIdOf(0));
  EXPECT_EQ(login.GetUserName(), "ADMIN");
  EXPECT_EQ(login.GetServer(), server->Name());
  EXPECT_EQ(login.GetDatabase(), "UGYFEL");
  EXPECT_NE(login.GetHandle(), kNoConnection);
  login.Logout();
  EXPECT_EQ(login.GetHandle(), kNoConnection);
}

TEST_F(LiveLoginTest, DisabledUserCancelAndOneAttemptWithoutTheDialog) {
  ui.QueueDialog(TypeLogin("tiltott", "pass"));
  // Escape cancels the second dialog, so Login gives up and returns false after the disabled-user
  // message.
  ui.QueueDialog([](DialogDriver& d) { d.Escape(); });
  TQoLogin login;
  EXPECT_FALSE(login.Login("", "", "", true, ""));
  ASSERT_EQ(ui.MessageBoxes().size(), 1u);
  EXPECT_EQ(ui.MessageBoxes()[0].text, "A felhasználó tiltott!");
  EXPECT_EQ(login.GetHandle(), kNoConnection);

  // Clears what was recorded, so the counts below see only the next two logins.
  ui.Clear();
  // With the dialog flag false a failed login makes a single attempt. It reports in a message box
  // and opens no dialog.
  EXPECT_FALSE(login.Login("UGYFEL", "ADMIN", "ROSSZ", false, ""));
  EXPECT_EQ(ui.MessageBoxes().size(), 1u);
  EXPECT_TRUE(ui.Dialogs().empty());
  // Configuration, user name and password all match regardless of case.
  EXPECT_TRUE(login.Login("ugyfel", "admin", "secret", false, ""));
}

TEST_F(LiveLoginTest, ConfigurationFailures) {
  TQoLogin login;
  // RaisedBy records what the call raises; code 0 means nothing was raised, hence the ASSERT_NE
  // before the exact code.
  Raised missing = RaisedBy([&] { login.Login("NINCS", "ADMIN", "SECRET", false, ""); });
  ASSERT_NE(missing.code, 0);
  EXPECT_EQ(missing.code, 10039);
  Raised service = RaisedBy([&] { login.Login("ROSSZ", "ADMIN", "SECRET", false, ""); });
  ASSERT_NE(service.code, 0);
  EXPECT_EQ(service.code, 10039);
  EXPECT_EQ(login.GetHandle(), kNoConnection);
}

// Copies the bytes of a char8_t literal into a std::string, which the client calls take.
std::string Utf8(std::u8string_view text) { return {text.begin(), text.end()}; }

// A registry file written in UTF-8, as an administrator on Linux edits it: the
// configuration named with Hungarian letters shows in the dialog as the
// system's text, and leads to the server that qorserver made under its name.
TEST(LiveLoginUtf8Registry, AConfigurationWithHungarianLettersShowsAndLogsIn) {
  if (!GlobalFncLoader || !GlobalFncLoader->hModule)
    GTEST_SKIP() << "the client library is not next to the tests";
  // The server file name itself holds non-ASCII letters, so the registry value must reach the
  // client byte for byte.
  QorTestServer server(Utf8(u8"ügyfél.qdb"));
  server.AddDatabase(kUgyfel);
  server.AddUser("ADMIN", "SECRET");
  const std::string registry =
      server.WriteFile("utf8.reg", Utf8(u8"REGEDIT4\n\n"
                                        u8"[HKEY_LOCAL_MACHINE\\SOFTWARE\\QODBCLIENTS\\ÜGYFÉL]\n"
                                        u8"\"Service\"=\"qordb\"\n"
                                        u8"\"Server\"=\"ügyfél.qdb\"\n"
                                        u8"\n"
                                        u8"[HKEY_LOCAL_MACHINE\\SOFTWARE\\QODBCLIENTS\\ALAP]\n"
                                        u8"\"Service\"=\"qordb\"\n"
                                        u8"\"Server\"=\"alap.qdb\"\n"));
  // The client reads its configurations from the file named by QOR_REGISTRY. The final 1
  // overwrites any value already set.
  setenv("QOR_REGISTRY", registry.c_str(), 1);  // the server puts it back
  win::ScriptedUi ui;
  win::ScopedUiBackend installed{ui};
  ui.QueueDialog([](DialogDriver& d) {
    // The dialog lists the configuration keys in sorted order, the accented one as UTF-8 text.
    EXPECT_EQ(d.ListItems(TRdmLogin::kDatabaseList), (std::vector<std::string>{"ALAP", "ÜGYFÉL"}));
    TypeLogin("admin", "secret", "ÜGYFÉL")(d);
  });
  TQoLogin login;
  ASSERT_TRUE(login.Login("", "", "", true, ""));
  EXPECT_EQ(login.GetDatabase(), "ÜGYFÉL");
  EXPECT_EQ(login.GetServer(), "ügyfél.qdb");
  EXPECT_TRUE(ui.MessageBoxes().empty());
  login.Logout();
}

// ---- The map and tables on the login's connection ----

class LiveMapTest : public LiveLoginTest {
 protected:
  void SetUp() override {
    LiveLoginTest::SetUp();
    // The base SetUp may have skipped. Without this return the login would run with no server
    // behind it.
    if (IsSkipped()) return;
    ASSERT_TRUE(login.Login("UGYFEL", "ADMIN", "SECRET", false, ""));
    // The map shares the login's connection. Members are destroyed in reverse order, so map goes
    // before login closes it.
    map.SetHandle(login.GetHandle());
  }
  TQoLogin login;
  DbDescMap map;
};

TEST_F(LiveMapTest, OpenAllOpensTheListedDatabasesThatOpen) {
  // A catalogue row for a database the server does not hold.
  server->Load("SYSDB", "tablespace", "name\tdbid\nNINCS\t77\n");
  ASSERT_TRUE(map.OpenAll(0));
  // The NINCS row does not open, so three databases remain, ordered by name.
  ASSERT_EQ(map.Count(), 3u);
  EXPECT_STREQ(map.GetDescriptionAt(0).GetName(), "ALAP");
  EXPECT_STREQ(map.GetDescriptionAt(1).GetName(), "SYSDB");
  EXPECT_STREQ(map.GetDescriptionAt(2).GetName(), "UGYFEL");
  // Descriptions are looked up by name regardless of case.
  EXPECT_EQ(VersionOf(map.GetDescription("ugyfel")), (std::array<int32_t, 4>{3, 1, 4, 1}));
  EXPECT_EQ(VersionOf(map.GetDescription("Alap")), (std::array<int32_t, 4>{1, 2, 0, 7}));
  EXPECT_TRUE(ui.MessageBoxes().empty());
  // Opening again: the server answers "already open" or serves the dictionary.
  EXPECT_TRUE(map.OpenDb("alap", 20, 0, false));
  EXPECT_EQ(map.Count(), 3u);
  // With true the failure comes back as false; with false it is raised, as the next line checks.
  EXPECT_FALSE(map.OpenDb("NINCS", 77, 0, true));
  EXPECT_NE(RaisedBy([&] { map.OpenDb("NINCS", 77, 0, false); }).code, 0);
}

TEST_F(LiveMapTest, TablesOnACopyReadAndWriteTheServer) {
  ASSERT_TRUE(map.OpenAll(0));
  // Each GetDescription call gives its own description. Tables on different ones keep separate
  // positions, as u.IsEmpty shows after t is read.
  DbDescription desc = map.GetDescription("UGYFEL");
  DbDescription other = map.GetDescription("UGYFEL");
  RdmTable t(&desc, "ugyfel");
  RdmTable u(&other, "UGYFEL");

  ASSERT_TRUE(t.Select("", 5));
  std::vector<std::string> names;
  while (t.Next()) names.push_back(t.GetField("ugy_nev").AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"Kiss Ágnes", "Abai Péter", "Kiss Béla"}));
  EXPECT_FALSE(t.Next());
  EXPECT_TRUE(u.IsEmpty());  // the copies are independent

  // The alias lets "nev" stand for ugy_nev. Find then searches by that field, which reaches the
  // record whose id is 3.
  t.SetFieldAlias("nev", "ugy_nev");
  t.GetField("nev").SetText("Kiss Béla");
  ASSERT_TRUE(t.Find("nev"));
  EXPECT_EQ(t.GetField("ugy_id").AsLong(), 3);
  // Option 0 on one table: another table on the same description rewrites
  // by the unique key and keeps its own key afterwards.
  RdmTable same(&desc, "UGYFEL");
  same.AddTableOption(0);
  t.GetField("varos").SetText("Sopron");
  EXPECT_TRUE(same.Update(1));
  EXPECT_EQ(t.GetKeyName(), "NEV");
  // Finding by the unique id reads the record back from the server. This shows the update by same
  // changed that record.
  t.GetField("ugy_id").SetLong(3);
  ASSERT_TRUE(t.Find("ugy_id"));
  EXPECT_STREQ(t.GetField("varos").GetText(), "Sopron");

  u.GetField("ugy_id").SetLong(9);
  u.GetField("ugy_nev").SetText("Új Ügyfél");
  u.Append();
  EXPECT_EQ(u.GetCount(), 4);
  // Appending the same record again, with unique id 9, raises instead of adding a fifth record.
  EXPECT_EQ(RaisedBy([&] { u.Append(); }).code, 10005);
}

TEST_F(LiveMapTest, BookmarksAndCursorsOnTheServer) {
  ASSERT_TRUE(map.OpenAll(0));
  DbDescription desc = map.GetDescription("UGYFEL");
  RdmTable t(&desc, "UGYFEL");
  ASSERT_TRUE(t.Go(0));
  ASSERT_TRUE(t.CreateBookmark("b"));
  // Bookmark names are case-sensitive: a second "b" raises, while "B" is a new bookmark.
  EXPECT_EQ(RaisedBy([&] { t.CreateBookmark("b"); }).code, 2036);
  EXPECT_TRUE(t.CreateBookmark("B"));
  ASSERT_TRUE(t.SetBookmark("b"));
  ASSERT_TRUE(t.Go(3));
  ASSERT_TRUE(t.GetBookmark("b"));
  ASSERT_TRUE(t.Go(4));
  EXPECT_EQ(t.GetField("ugy_id").AsLong(), 1);

  // The cursor orders by ugy_nev, but the table's key stays the one DefineKey set, as the last
  // check shows.
  t.DefineKey("ugy_id");
  ASSERT_TRUE(t.CreateCursor("nevek", "ugy_nev"));
  ASSERT_TRUE(t.GoCursor("nevek", 0));
  EXPECT_EQ(t.GetField("ugy_nev").AsString(), "Abai Péter");
  // Character keys order by their bytes: B before Á.
  ASSERT_TRUE(t.GoCursor("nevek", 2));
  EXPECT_EQ(t.GetField("ugy_nev").AsString(), "Kiss Béla");
  // Each step of 2 gives the next name in cursor order, and GoCursor returns false once the names
  // run out.
  ASSERT_TRUE(t.GoCursor("nevek", 2));
  EXPECT_EQ(t.GetField("ugy_nev").AsString(), "Kiss Ágnes");
  EXPECT_FALSE(t.GoCursor("nevek", 2));
  EXPECT_EQ(t.GetKeyName(), "UGY_ID");
}

TEST_F(LiveMapTest, ServerParameters) {
  std::string volume;
  // The return value is ignored. The volume id read here is compared later with the one the
  // package route gives.
  map.GetServerParam("VolumeId", volume);
  EXPECT_FALSE(volume.empty());
  std::string param;
  Raised unsupported = RaisedBy([&] { map.GetServerParam("RegLmgrName", param); });
  ASSERT_NE(unsupported.code, 0);  // the test server has no such setting
  EXPECT_EQ(unsupported.code, 10059);

  // Without the parameter entry the volume id comes through the extension package.
  QorFn_GetServerParam saved = GlobalFncLoader->pfGetServerParam;
  // A null entry sends the request down the package path. It is restored before any assertion, so
  // a failing check cannot leave it null for later tests.
  GlobalFncLoader->pfGetServerParam = nullptr;
  std::string viaPackage;
  Raised e = RaisedBy([&] { map.GetServerParam("VolumeId", viaPackage); });
  // On the package path the parameter name is matched by exact case: the lower-case spelling
  // raises, while "VolumeId" succeeds.
  Raised lower = RaisedBy([&] { map.GetServerParam("volumeid", param); });
  GlobalFncLoader->pfGetServerParam = saved;
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(viaPackage, volume);
  ASSERT_NE(lower.code, 0);
  EXPECT_EQ(lower.code, 10038);
}

}  // namespace
