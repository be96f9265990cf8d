// The library's login dialog shown by the Qt backend, driven with QTest as
// an operator would drive it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "QtDialog.h"
#include "QtTest_testutil.h"
#include "QtUi.h"
#include "TQoLogin.h"
#include "TRdmLogin.h"

namespace {

// Each test gets a Qt backend installed for its whole life, and a login with two databases, a user
// and a password preset. SetUp registers that login as CurrentLoginDialog, and TearDown clears it
// again.
class QtLoginDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    login_.SetDatabases(StringVector() << "ugyfel"
                                       << "KELVADO");
    login_.SetUser("ADMIN");
    login_.SetPassword("SECRET");
    login_.SetDatabase("UGY");
    CurrentLoginDialog = &login_;
  }
  void TearDown() override { CurrentLoginDialog = nullptr; }

  // Runs the dialog; act gets it once it shows and must end it.
  bool Execute(std::function<void(QtDialog*)> act) {
    // If act returns with the dialog still showing, Escape closes it so that login_.Execute can
    // return and the test records a failure instead of hanging.
    WhenModal([act](QWidget* w) {
      auto* dialog = qobject_cast<QtDialog*>(w);
      ASSERT_NE(dialog, nullptr);
      act(dialog);
      if (dialog->isVisible()) {
        ADD_FAILURE() << "the dialog was left open";
        QTest::keyClick(dialog, Qt::Key_Escape);
      }
    });
    // By the tests below, this is true when the dialog ends with OK and false when it ends with
    // Escape.
    return login_.Execute();
  }

  // The declaration order matters: ui_ must exist before installed_ installs it, and installed_ is
  // destroyed before ui_.
  QtUi ui_;
  win::ScopedUiBackend installed_{ui_};
  TRdmLogin login_;
};

TEST_F(QtLoginDialogTest, TypedValuesComeBackUpperCasedWhenOkIsPressed) {
  EXPECT_TRUE(Execute([](QtDialog* d) {
    EXPECT_TRUE(d->windowFlags() & Qt::WindowStaysOnTopHint);
    // Its template has no system menu: a title bar without buttons.
    EXPECT_FALSE(d->windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint));
    EXPECT_TRUE(d->isModal());
    auto* user = Item<QLineEdit>(d, TRdmLogin::kUserEdit);
    EXPECT_EQ(Item<QComboBox>(d, TRdmLogin::kDatabaseList)->currentText(),
              QStringLiteral("UGYFEL"));
    EXPECT_EQ(Item<QLineEdit>(d, TRdmLogin::kPasswordEdit)->echoMode(), QLineEdit::Password);
    user->selectAll();
    QTest::keyClicks(user, QStringLiteral("abc"));
    EXPECT_EQ(user->text(), QStringLiteral("ABC"));
    // Return in the user edit presses the default OK button. The preset password, left untouched,
    // comes back unchanged.
    QTest::keyClick(user, Qt::Key_Return);
  }));
  EXPECT_EQ(login_.GetUser(), "ABC");
  EXPECT_EQ(login_.GetPassword(), "SECRET");
}

// Typing stops at 15 characters: the sixteenth "u" is refused, and of the 16 password letters only
// the first 15 are kept, upper-cased. A preset of 20 characters is still shown and kept whole.
TEST_F(QtLoginDialogTest, SixteenthCharacterIsRefusedButALongerPresetStaysWhole) {
  login_.SetUser("ABCDEFGHIJKLMNOPQRST");
  login_.SetPassword("");
  EXPECT_FALSE(Execute([](QtDialog* d) {
    auto* user = Item<QLineEdit>(d, TRdmLogin::kUserEdit);
    auto* password = Item<QLineEdit>(d, TRdmLogin::kPasswordEdit);
    EXPECT_EQ(user->text(), QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
    QTest::keyClick(user, Qt::Key_End);  // the focused edit starts all selected
    QTest::keyClicks(user, QStringLiteral("u"));
    EXPECT_EQ(user->text().size(), 20);
    QTest::keyClicks(password, QStringLiteral("abcdefghijklmnop"));
    EXPECT_EQ(password->text(), QStringLiteral("ABCDEFGHIJKLMNO"));
    QTest::keyClick(password, Qt::Key_Escape);
  }));
}

TEST_F(QtLoginDialogTest, OkFollowsTheDialogsRules) {
  // The preset database is not in the list, so no database is chosen and OK starts disabled.
  login_.SetDatabase("NOSUCH");
  EXPECT_TRUE(Execute([](QtDialog* d) {
    auto* ok = Item<QPushButton>(d, win::IDOK);
    auto* password = Item<QLineEdit>(d, TRdmLogin::kPasswordEdit);
    EXPECT_FALSE(ok->isEnabled());
    QTest::keyClick(password, Qt::Key_Return);  // a disabled OK is not pressed
    EXPECT_TRUE(d->isVisible());
    // The Down key chooses KELVADO, as the check of GetDatabase after the dialog confirms.
    QTest::keyClick(Item<QComboBox>(d, TRdmLogin::kDatabaseList), Qt::Key_Down);
    EXPECT_TRUE(ok->isEnabled());
    password->selectAll();
    // With the password empty, OK is disabled again. OK needs both a chosen database and a
    // non-empty password.
    QTest::keyClick(password, Qt::Key_Backspace);
    EXPECT_FALSE(ok->isEnabled());
    QTest::keyClicks(password, QStringLiteral("x"));
    EXPECT_TRUE(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
  }));
  EXPECT_EQ(login_.GetDatabase(), "KELVADO");
  EXPECT_EQ(login_.GetPassword(), "X");
}

// A registry file written in UTF-8 lists a configuration named with
// Hungarian letters: the operator reads it as it was written.
TEST_F(QtLoginDialogTest, AConfigurationOfAUtf8RegistryFileShowsItsHungarianLetters) {
  // The process id in the name keeps parallel test runs from sharing one file.
  const std::string path = ::testing::TempDir() + "qtlogin_" + std::to_string(getpid()) + ".reg";
  const std::u8string_view text =
      u8"REGEDIT4\n"
      u8"[HKEY_LOCAL_MACHINE\\SOFTWARE\\QODBCLIENTS\\ÜGYFÉL ŐRZŐ]\n"
      u8"\"Server\"=\"ő.qdb\"\n";
  // The file is written in binary so that the UTF-8 bytes reach the file unchanged.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(text.data()), text.size());
  // The variable points TQoLogin at this file only while the list is read. The file is removed
  // before the dialog runs.
  setenv("QOR_REGISTRY", path.c_str(), 1);
  StringVector list;
  TQoLogin().GetDatabaseList(list);
  unsetenv("QOR_REGISTRY");
  std::remove(path.c_str());
  CurrentLoginDialog = &login_;  // a login clears it when it is made
  login_.SetDatabases(list);
  // An empty database leaves the one listed configuration as the only item in the combo.
  login_.SetDatabase("");
  EXPECT_FALSE(Execute([](QtDialog* d) {
    auto* databases = Item<QComboBox>(d, TRdmLogin::kDatabaseList);
    ASSERT_EQ(databases->count(), 1);
    EXPECT_EQ(databases->itemText(0), QStringLiteral(u"ÜGYFÉL ŐRZŐ"));
    QTest::keyClick(databases, Qt::Key_Escape);
  }));
}

}  // namespace
