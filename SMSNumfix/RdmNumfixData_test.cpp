// The real window on the real client library and a server made for the test,
// with every box and the login dialog answered by the scripted backend.
#include "RdmNumfixData.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <fstream>

#include "NumfixFakes_testutil.h"
#include "QorExceptBase.h"
#include "ScriptedUi.h"
#include "ServerAdmin.h"
#include "TForm1.h"
#include "TestServer.h"
#include "WinPrompts.h"

namespace {

// Pins the clock the form asks for the current time, so anything it derives from the time comes
// out the same on every run.
struct FixedClockPrompts : WinPrompts {
  std::time_t Now() override { return 1765360800; }
};

// Control identifiers the scripted dialog driver addresses in the login dialog: the user edit, the
// password edit, the database list, and the button pressed to accept.
constexpr int kUserEdit = 985, kPasswordEdit = 986, kDatabaseList = 987, kOk = 1;

// A server with the given destination databases, the user DEMO and the client configuration
// VOVDEMO.
void MakeServer(QorTestServer& server, std::initializer_list<const char*> databases) {
  // Each name is read as a schema file from the demo folder's destination directory; a name left
  // out of the list is a database the server simply lacks.
  for (const char* db : databases)
    server.AddDatabase(FileBytes(std::string(NUMFIX_DEMO_DIR) + "/destination/" + db + ".schema"));
  // The scripted login types "demo" in lower case, and the tests that log in still expect it to
  // succeed against this user.
  server.AddUser("DEMO", "DEMO");
  QorClientConfig client;
  // The login dialog's database list offers this client name, and the scripted login chooses it
  // there.
  client.name = "VOVDEMO";
  server.AddClient(client);
}

// Answers the next login dialog.
void QueueDemoLogin(win::ScriptedUi& ui, const char* user = "demo", const char* password = "demo") {
  // Queued answers are used in order, one per dialog shown; a dialog with nothing queued is
  // cancelled, which is what the cancelled-login test relies on.
  ui.QueueDialog([user, password](win::DialogDriver& d) {
    d.Replace(kUserEdit, user);
    d.Replace(kPasswordEdit, password);
    d.Choose(kDatabaseList, "VOVDEMO");
    d.Press(kOk);
  });
}

// ALAP is left off the server, so the login succeeds but connecting to the destinations cannot
// complete; the form must show exactly one error box and ask to exit.
TEST(NumfixServer, AMissingDatabaseShowsTheConnectBoxAndEnds) {
  QorTestServer server{"vovdemo.qdb"};
  MakeServer(server, {"DEVUDAVARER", "UGYFEL"});  // no ALAP
  win::ScriptedUi ui;
  win::ScopedUiBackend installed{ui};
  QueueDemoLogin(ui);
  // Constructing the form runs the whole login and connection, so all the expectations below hold
  // right after this line.
  TForm1 form(nullptr, std::make_unique<RdmNumfixData>(), std::make_unique<FixedClockPrompts>());
  EXPECT_TRUE(form.ExitRequested());
  ASSERT_EQ(ui.MessageBoxes().size(), 1u);
  EXPECT_EQ(ui.MessageBoxes()[0].caption, "Hiba történt!");
  // The expected text is a substring search, because the box text continues past the module,
  // procedure, line and code lines it names.
  EXPECT_NE(
      ui.MessageBoxes()[0].text.find("Modul: SMSNumfix\\frm_Numfix\nEljárás: TForm1::ConnectToDb\n"
                                     "Sor: 209\nKód: 2000\n"),
      std::string::npos)
      << ui.MessageBoxes()[0].text;
}

class NumfixServerTest : public testing::Test {
 protected:
  // Each test starts on a server that holds the seven contacts below, with the repair pattern file
  // copied into the server's folder.
  void SetUp() override {
    MakeDestination(
        "ELER_ID\tELER_OWNER\tELER_TABLECODE\tELET_ID\tELER_ADAT\n"
        "1\t1\t2\t6\t(36)20/123-45-67:\n"       // the import's shape
        "2\t1\t2\t6\t0630 / 7654321\n"          // older shape with blanks
        "3\t2\t2\t6\t(+36)70/111-22-33:\n"      // valid
        "4\t2\t2\t6\tnincs\n"                   // unknown
        "5\t0\t0\t6\t0620/9999999\n"            // no owner
        "6\t1\t2\t3\tkovacs.eva@freemail.hu\n"  // another type
        "7\t2\t3\t6\t0620/5555555\n");          // a partner's
    oldDir = std::filesystem::current_path();
    // The form reads SMS_tel_sablon.ini and writes SMS_converter.log relative to the current
    // folder, so the tests run inside the server's folder and the log is read back there.
    std::filesystem::current_path(server.Folder());
    std::ofstream("SMS_tel_sablon.ini", std::ios::binary)
        << FileBytes(std::string(NUMFIX_DEMO_DIR) + "/SMS_tel_sablon.ini");
  }
  void TearDown() override {
    // The form is destroyed before the old folder is restored, so anything it does while closing
    // still happens in the server's folder.
    form.reset();
    std::filesystem::current_path(oldDir);
  }

  // The server's destination databases with two customers, their addresses
  // and the contacts given (a tab-separated ELERHETOSEG).
  void MakeDestination(const std::string& contacts) {
    // This also registers the user and client, so it can serve again on a server file made anew,
    // as the re-created-server test does.
    MakeServer(server, {"DEVUDAVARER", "UGYFEL", "ALAP"});
    // Customers 1 and 2 are the owners the contacts and addresses below refer to.
    server.Load("UGYFEL", "UGYFEL",
                "UGY_ID\tUGY_NEV\n"
                "1\tKovács Éva\n"
                "2\tSzűcs Ödön\n");
    // Addresses 1 and 2 belong to customer 1 with table code 2. Address 3 has owner 2 but table
    // code 3, so customer 2 is shown with no address.
    server.Load("ALAP", "CIM",
                "CIM_ID\tCIM_OWNER\tCIM_TABLECODE\tCIMT_ID\tCIM_IRSZAM\tCIM_TELEPULES\tCIM_"
                "KOZTERULET\tCIM_HAZSZAM\n"
                "1\t1\t2\t1\t9021\tGyőr\tBaross Gábor utca\t12/B\n"
                "2\t1\t2\t2\t1054\tBudapest\tSzabadság tér\t7.\n"
                "3\t2\t3\t1\t6720\tSzeged\tKárász utca\t1.\n");
    server.Load("ALAP", "ELERHETOSEG", contacts);
  }

  void QueueLogin(const char* user = "demo", const char* password = "demo") {
    QueueDemoLogin(ui, user, password);
  }
  void Open() {
    form = std::make_unique<TForm1>(nullptr, std::make_unique<RdmNumfixData>(),
                                    std::make_unique<FixedClockPrompts>());
  }
  const TForm1::ListItem* ItemById(long id) const { return ItemOf(*form, id); }
  std::vector<long> ListedIds() const {
    std::vector<long> ids;
    for (int i = 0; i < form->ItemCount(); ++i) ids.push_back(TForm1::ItemElerId(form->Item(i)));
    return ids;
  }
  // Column 0 is ELER_ID and column 4 is ELER_ADAT, following the header MakeDestination loads;
  // "<gone>" marks an ID with no row.
  std::string StoredValue(long id) const {
    for (const auto& row : server.Records("ALAP", "ELERHETOSEG"))
      if (row.at(0) == std::to_string(id)) return row.at(4);
    return "<gone>";
  }
  // Every contact's ELER_ID and ELER_ADAT, as another process reads them.
  std::vector<std::string> DumpedContacts() const {
    std::vector<std::string> contacts;
    for (const auto& row : server.DumpedRecords("ALAP", "ELERHETOSEG"))
      contacts.push_back(row.at(0) + " " + row.at(4));
    return contacts;
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& b : ui.MessageBoxes()) texts.push_back(b.text);
    return texts;
  }

  // The server, the recording UI and its installation are built before any test body, and in that
  // order, so the backend is in place before a form exists.
  QorTestServer server{"vovdemo.qdb"};
  win::ScriptedUi ui;
  win::ScopedUiBackend installed{ui};
  std::filesystem::path oldDir;
  // The form is created only in Open, so a test can queue its login answers before the constructor
  // shows the dialog.
  std::unique_ptr<TForm1> form;
};

// Contact 3 is already valid, 5 has owner 0 and 6 is of another type, so they are left out.
// Contact 2 is listed with its blanks removed, and contact 4, which fits no shape, carries state
// 1.
TEST_F(NumfixServerTest, LogsInAndListsOwnedTypeSixContactsThatNeedRepair) {
  QueueLogin();
  Open();
  ASSERT_FALSE(form->ExitRequested());
  EXPECT_TRUE(ui.MessageBoxes().empty());
  // Any owner table counts: the partner's number 7 is listed too.
  EXPECT_EQ(ListedIds(), (std::vector<long>{1, 2, 4, 7}));
  // The count label must agree with the four rows listed.
  EXPECT_EQ(form->lItemCount->text(), "4");
  EXPECT_EQ(TForm1::ItemText(ItemById(1), TForm1::kColSuggestion), "(+36)20/123-45-67:");
  EXPECT_EQ(TForm1::ItemText(ItemById(2), TForm1::kColNumber), "0630/7654321");
  EXPECT_EQ(TForm1::ItemText(ItemById(2), TForm1::kColSuggestion), "(+36)30/765-43-21:");
  EXPECT_EQ(TForm1::ItemState(ItemById(4)), 1);
}

TEST_F(NumfixServerTest, CancelledLoginEndsWithoutAMessage) {
  Open();  // no script: the dialog is cancelled
  EXPECT_TRUE(form->ExitRequested());
  EXPECT_TRUE(ui.MessageBoxes().empty());
  // Exactly one login dialog is shown; a cancel does not ask again.
  EXPECT_EQ(ui.Dialogs().size(), 1u);
}

// The first queued answer is rejected with one box and the second is accepted, so the form stays
// open with all four rows.
TEST_F(NumfixServerTest, WrongPasswordAsksAgain) {
  QueueLogin("demo", "rossz");
  QueueLogin();
  Open();
  EXPECT_FALSE(form->ExitRequested());
  EXPECT_EQ(BoxTexts(),
            std::vector<std::string>{"Ismeretlen a felhasználónév vagy hibás a jelszó!"});
  EXPECT_EQ(form->ItemCount(), 4);
}

// Two rows are repaired from their suggestions, and row 4 is typed by hand; the write-back then
// stores all three and reloads the list.
TEST_F(NumfixServerTest, WriteBackRewritesMarkedContactsInOneTransaction) {
  QueueLogin();
  Open();
  form->ListView1->setCurrentIndex(form->IndexOf(ItemById(1)));
  form->Execute(form->aRepairThisOne);
  form->ListView1->setCurrentIndex(form->IndexOf(ItemById(2)));
  form->Execute(form->aRepairThisOne);
  // The unknown number typed in the editor, without extension.
  form->ListView1->setCurrentIndex(form->IndexOf(ItemById(4)));
  form->Execute(form->aEnterEditMode);
  // Country, area and number go into their own edits; Return in the last one accepts the typed
  // number and moves row 4 to state 2.
  for (auto [edit, digits] :
       {std::pair{form->eOrszag, "36"}, {form->eKorzet, "70"}, {form->eSzam, "9876543"}})
    TypeDigits(edit, digits);
  QTest::keyClick(form->eSzam, Qt::Key_Return);
  ASSERT_EQ(TForm1::ItemState(ItemById(4)), 2);
  form->Execute(form->aSetRecordList);

  EXPECT_EQ(StoredValue(1), "(+36)20/123-45-67:");
  EXPECT_EQ(StoredValue(2), "(+36)30/765-43-21:");
  EXPECT_EQ(StoredValue(4), "(+36)70/987-65-43:    ");  // the free places stay blanks
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"A javítások bekerültek az adatbázisba."});
  const std::string log = FileBytes("SMS_converter.log");
  const std::string tail =
      "Tranzakcio indul.\r\n"
      " OK - Rekord frissitve: [1] (36)20/123-45-67: -> (+36)20/123-45-67:\r\n"
      " OK - Rekord frissitve: [2] 0630 / 7654321 -> (+36)30/765-43-21:\r\n"
      " OK - Rekord frissitve: [4] nincs -> (+36)70/987-65-43:    \r\n"
      "Tranzakcio lezarva.\r\n"
      "Konvertalas rendben.\r\n";
  // The log's first 74 bytes are skipped, and the size check makes sure nothing follows the
  // expected tail.
  ASSERT_EQ(log.size(), 74 + tail.size());
  EXPECT_EQ(log.substr(74), tail);
  // Only the partner's contact 7 was left unrepaired, so it alone remains after the reload.
  EXPECT_EQ(ListedIds(), std::vector<long>{7});  // reloaded: the repaired numbers are valid
}

TEST_F(NumfixServerTest, FailingRewriteRollsBackEveryRecord) {
  // A repair pattern whose result does not fit ELER_ADAT makes the rewrite fail.
  std::ofstream("SMS_tel_sablon.ini", std::ios::binary | std::ios::app)
      << "[HIBASABLONOK]\r\n"
         "(AA)AA/AAA-AA-AA:=(+AA)AA/AAA-AA-AA:\r\n"
         "06AA/AAAAAAA=(+36)AA/AAA-AA-AA: ez a javaslat nem fér el a mezőben\r\n";
  QueueLogin();
  Open();
  form->Execute(form->aRepairAll);
  form->Execute(form->aSetRecordList);

  // Contact 1 was logged as rewritten, yet it reads its old value, so the first write was rolled
  // back together with the second.
  EXPECT_EQ(StoredValue(1), "(36)20/123-45-67:");
  EXPECT_EQ(StoredValue(2), "0630 / 7654321");
  // One error box names the write-back procedure, and a second box reports that the repairs were
  // not carried over.
  ASSERT_EQ(ui.MessageBoxes().size(), 2u);
  EXPECT_EQ(ui.MessageBoxes()[0].caption, "Hiba történt!");
  EXPECT_NE(ui.MessageBoxes()[0].text.find("Eljárás: TForm1::aSetRecordListExecute\nSor: 450\n"),
            std::string::npos);
  EXPECT_EQ(ui.MessageBoxes()[1].text, "Hiba a javítások átvezetése során.");
  const std::string log = FileBytes("SMS_converter.log");
  EXPECT_EQ(log.substr(74),
            "Tranzakcio indul.\r\n"
            " OK - Rekord frissitve: [1] (36)20/123-45-67: -> (+36)20/123-45-67:\r\n"
            "A konvertálás sikertelen.\r\n");
  // The list is unchanged, with every row still waiting for repair.
  EXPECT_EQ(ListedIds(), (std::vector<long>{1, 2, 4, 7}));
}

TEST_F(NumfixServerTest, AServerMadeAnewUnderTheWindowFailsTheWriteBackUntilALoginReachesIt) {
  QueueLogin();
  Open();
  form->Execute(form->aRepairAll);
  // The operator removes the server and makes it again while the window is
  // open: the window's handle still has the old file.
  for (const char* suffix : {"", "-wal", "-shm"})
    ASSERT_TRUE(std::filesystem::remove(server.Path() + suffix));
  qordb::ServerAdmin::Create(server.Path());
  MakeDestination(
      "ELER_ID\tELER_OWNER\tELER_TABLECODE\tELET_ID\tELER_ADAT\n"
      "11\t1\t2\t6\t(36)30/222-33-44:\n"
      "12\t2\t2\t6\t0670 / 1234567\n");
  // The new server's contacts, captured before the write-back so the end of the test can show they
  // are untouched.
  const std::vector<std::string> made = DumpedContacts();

  form->Execute(form->aSetRecordList);
  const std::vector<std::string> boxes = BoxTexts();
  ASSERT_EQ(boxes.size(), 4u) << boxes.front();
  // rfind with start 0 matches only at position 0, so these checks test that the box text begins
  // with the given prefix.
  EXPECT_EQ(boxes[0].rfind("Modul: SMSNumfix\\frm_Numfix\nEljárás: TForm1::aSetRecordListExecute\n"
                           "Sor: 450\nKód: 10015\nÜzenet: Hibás kapcsolat!",
                           0),
            0u)
      << boxes[0];
  EXPECT_EQ(boxes[1], "Hiba a javítások átvezetése során.");
  // After the failed write-back the window tries to reload, and the reload fails on the same stale
  // handle and code.
  EXPECT_EQ(boxes[2].rfind("Modul: SMSNumfix\\frm_Numfix\nEljárás: TForm1::aGetRecordListExecute\n"
                           "Sor: 262\nKód: 10015\n",
                           0),
            0u)
      << boxes[2];
  EXPECT_EQ(boxes[3],
            "Hiba történt az adatok felolvasása közben, az eszköz használata nem biztonságos!");
  // Only the failure line is logged, with no transaction start, so the write-back stops before it
  // begins a transaction.
  EXPECT_EQ(FileBytes("SMS_converter.log").substr(74), "A konvertálás sikertelen.\r\n");
  EXPECT_EQ(DumpedContacts(), made) << "nothing reported stored, nothing stored";

  // Logged out and in again, the window lists the new server and stores there.
  form.reset();
  // Clearing the recorded boxes and dialogs lets the second half compare only what the new window
  // shows.
  ui.Clear();
  QueueLogin();
  Open();
  EXPECT_EQ(ListedIds(), (std::vector<long>{11, 12}));
  form->Execute(form->aRepairAll);
  form->Execute(form->aSetRecordList);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"A javítások bekerültek az adatbázisba."});
  // Contact 12's older shape "0670 / 1234567" becomes "(+36)70/123-45-67:", stored on the new
  // file.
  EXPECT_EQ(DumpedContacts(),
            (std::vector<std::string>{"11 (+36)30/222-33-44:", "12 (+36)70/123-45-67:"}));
}

TEST_F(NumfixServerTest, CustomerInformationOfACustomerOnly) {
  QueueLogin();
  Open();
  struct {
    long id;
    const char* text;
  } cases[] = {
      {1,
       "Név: Kovács Éva\rCím: 9021 Győr Baross Gábor utca 12/B\rCím: 1054 Budapest Szabadság tér "
       "7."},
      {4, "Név: Szűcs Ödön"},           // its only address is not a customer address
      {7, "Az ügyfél nem található."},  // owner 2 of the partner table is no customer
  };
  for (const auto& c : cases) {
    // Cleared on each pass, so every case compares exactly the one box its own info request shows.
    ui.Clear();
    form->ListView1->setCurrentIndex(form->IndexOf(ItemById(c.id)));
    form->Execute(form->aGetInfo);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.text}) << c.id;
  }
}

}  // namespace
