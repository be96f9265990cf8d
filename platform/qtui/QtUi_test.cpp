/*
 * Tests the Qt backend by installing a QtUi with ScopedUiBackend and then making the same
 * win-style calls a program makes (MessageBox, MessageBoxA, DialogFromTemplate, ChooseSaveFile).
 * Each test first queues a callback with WhenModal. The callback runs once the modal window is up,
 * checks it, and then ends it with a key, a click, close or reject, so that the blocking call
 * returns and its result can be checked. The dialog tests share the Login procedure and its static
 * fields, which the fixture resets before every test. The X11 checks are compiled only with
 * QOR_QTUI_XCB and skip at run time on any platform other than xcb.
 */
#include "QtUi.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QTreeView>
#include <QWindow>
#include <functional>
#include <stdexcept>

#include "Cp1250Codec.h"
#include "QtDialog.h"
#include "QtTest_testutil.h"
#include "WinDialog.h"

#if QOR_QTUI_XCB
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#endif

namespace {

using namespace win;

// Control ids of the login template's two edits and its combo box. They must equal the ids given
// to those items in LoginDesc, or Item<> and the procedure find nothing.
constexpr int kUser = 985, kPassword = 986, kDatabase = 987;

// Expectations go through the same codec as the narrow text handed to MessageBoxA and the dialog
// template. A title compared against Q(same literal) therefore matches whatever the backend makes
// of those bytes.
QString Q(const char* narrow) { return Cp1250Codec::ToQString(narrow); }

TEST(QtMessageBox, ShowsAModalBoxOnTopAndEnterAnswersTheDefault) {
  QtUi ui;
  ScopedUiBackend installed(ui);
  bool checked = false;
  // The callback is queued before the blocking call below, because MessageBoxA does not return
  // until the callback has answered the box.
  WhenModal([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), Q("Bejelentkezés"));
    EXPECT_EQ(box->text(), Q("Ismeretlen a felhasználónév vagy hibás a jelszó!"));
    // MB_TOPMOST in the flags is what asks for this hint. The next test, without it, checks that
    // the hint is absent.
    EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
    // A dialog's title bar: the close button only.
    EXPECT_TRUE(box->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(box->windowFlags() & Qt::WindowMinMaxButtonsHint);
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    // MB_ICONEXCLAMATION is shown as Qt's warning icon.
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().front()->text(), QStringLiteral("OK"));
    checked = true;
    // Return presses the default button, here the only one, so the call below yields IDOK.
    QTest::keyClick(box, Qt::Key_Return);
  });
  EXPECT_EQ(MessageBoxA(nullptr, "Ismeretlen a felhasználónév vagy hibás a jelszó!",
                        "Bejelentkezés", MB_ICONEXCLAMATION | MB_TOPMOST),
            IDOK);
  // Proves the callback ran at all. If it never ran, none of the expectations inside it would have
  // been checked.
  EXPECT_TRUE(checked);
}

// Each row gives message-box flags, what the operator does, and the answer Windows gives for that.
// The whole table runs against one installed backend, one box after another.
TEST(QtMessageBox, KeysAndButtonsGiveTheAnswersTheyGiveOnWindows) {
  struct Case {
    UINT flags;
    const char* action;  // "enter", "escape", or a button's caption
    int answer;
  } cases[] = {
      {MB_OK, "escape", IDOK},
      {MB_OKCANCEL, "escape", IDCANCEL},
      {MB_OKCANCEL, "enter", IDOK},
      {MB_YESNO | MB_DEFBUTTON2, "enter", IDNO},
      {MB_YESNO, "Igen", IDYES},
      {MB_YESNOCANCEL, "Nem", IDNO},
      {MB_RETRYCANCEL | MB_DEFBUTTON2, "enter", IDCANCEL},
  };
  QtUi ui;
  ScopedUiBackend installed(ui);
  for (const auto& c : cases) {
    WhenModal([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      // None of these rows has MB_TOPMOST, so no box may stay on top.
      EXPECT_FALSE(box->windowFlags() & Qt::WindowStaysOnTopHint);
      const std::string action = c.action;
      if (action == "enter") {
        QTest::keyClick(box, Qt::Key_Return);
      } else if (action == "escape") {
        QTest::keyClick(box, Qt::Key_Escape);
      } else {
        // Finds the button by the caption ButtonText gives the expected answer, so the click
        // checks the caption and the answer together. When no caption matches, nothing is clicked.
        for (QAbstractButton* b : box->buttons())
          if (b->text() == QtUi::ButtonText(c.answer)) b->click();
      }
    });
    // The flags and the action are streamed with a failure to name the failing row.
    EXPECT_EQ(MessageBox("Folytatja?", "Figyelem!", c.flags), c.answer)
        << c.flags << " " << c.action;
  }
}

// What a title bar leaves a window's caption at the window's width, drawn by
// the style with every button that a window manager may show, less the
// caption in the desktop's title font, bold as title bars mostly draw it.
int CaptionRoomLeft(QWidget* window) {
  QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  titleFont.setBold(true);
  QStyleOptionTitleBar bar;
  bar.initFrom(window);
  // Every title-bar button is on, so the label rectangle is the narrowest any window manager would
  // leave for the caption.
  bar.titleBarFlags = Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                      Qt::WindowCloseButtonHint;
  // The bar's height comes from the style's own title-bar metric for these same options, so
  // subControlRect lays the label out as the style would draw it.
  bar.rect = QRect(0, 0, window->width(),
                   window->style()->pixelMetric(QStyle::PM_TitleBarHeight, &bar, window));
  const QRect label =
      window->style()->subControlRect(QStyle::CC_TitleBar, &bar, QStyle::SC_TitleBarLabel, window);
  // A negative result means the caption would be cut short at the box's present width.
  return label.width() - QFontMetrics(titleFont).horizontalAdvance(window->windowTitle());
}

TEST(QtMessageBox, IsWideEnoughForItsCaptionOnATitleBar) {
  const struct {
    const char* text;
    const char* caption;
  } cases[] = {{"A logállomány elkészült.", "Kelvimport"},
               {"", "Kelvimport"},
               {"", "Numfix"},
               {"Kész.", "Hiba történt!"}};
  // The rows with empty text leave the caption alone to decide how wide the box must be.
  QtUi ui;
  ScopedUiBackend installed(ui);
  for (const auto& c : cases) {
    WhenModal([&](QWidget* box) {
      EXPECT_EQ(box->windowTitle(), Q(c.caption));
      // The box must be widened to fit its caption even when its text is short or empty.
      EXPECT_GE(CaptionRoomLeft(box), 0)
          << c.caption << " over \"" << c.text << "\", " << box->width() << " wide";
      QTest::keyClick(box, Qt::Key_Return);
    });
    // The answer is not checked. Only the geometry inspected in the callback matters here.
    MessageBox(c.text, c.caption, MB_OK);
  }
}

TEST(QtMessageBox, EscapeDoesNothingWithoutACancelButton) {
  QtUi ui;
  ScopedUiBackend installed(ui);
  WhenModal([](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    // Nor a close button, nor a close from the window manager.
    EXPECT_FALSE(box->windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint));
    // MB_YESNO has no cancel button, so Escape has nothing to press and the box must stay open.
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_TRUE(box->isVisible());
    // A close request on the native window is refused as well.
    box->windowHandle()->close();
    EXPECT_TRUE(box->isVisible());
    // Answering Yes is the only way the box ends, and it lets the call return IDYES.
    for (QAbstractButton* b : box->buttons())
      if (b->text() == QStringLiteral("Igen")) b->click();
  });
  EXPECT_EQ(MessageBox("Töröljem?", "Kérdés", MB_YESNO | MB_ICONQUESTION), IDYES);
}

#if QOR_QTUI_XCB
// The Motif hints that the X server holds for a window, as a window manager
// reads them: flags, functions, decorations and two more; empty for none.
std::vector<uint32_t> MotifHintsOf(QWidget* window) {
  // Without the X11 native interface or its connection the function returns no hints, which fails
  // the size check in the test.
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (c == nullptr) return {};
  static constexpr char kName[] = "_MOTIF_WM_HINTS";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof kName - 1, kName), nullptr);
  if (atom == nullptr) return {};
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, xcb_window_t(window->winId()), atom->atom, atom->atom, 0, 5),
      nullptr);
  // xcb replies are allocated with malloc and are released with free.
  std::free(atom);
  std::vector<uint32_t> hints;
  if (reply != nullptr && reply->format == 32) {
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    // The value length is in bytes, so dividing by 4 gives the count of 32-bit items.
    hints.assign(values, values + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return hints;
}
#endif

// What a window manager that honours the hints offers: a box without Cancel
// cannot be closed from its title bar or its window menu, and has no menu;
// every other box keeps its close button.
TEST(QtX11, ABoxWithoutCancelAsksForNoCloseAndTheOthersKeepTheirs) {
#if !QOR_QTUI_XCB
  GTEST_SKIP() << "built without xcb";
#else
  // A build with xcb can still run on another platform, for example offscreen. The hints are then
  // not read from an X server.
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    GTEST_SKIP() << "needs an X display: the qtui_x11_tests run";
  // Bits as the code names them. In the first value, kFunctions and kDecorations say which of the
  // next two values are present. Function bits are kAll, kMove and kClose; decoration bits are
  // kMenu and kTitle.
  enum : uint32_t { kFunctions = 1, kDecorations = 2, kAll = 1, kMove = 4, kClose = 0x20 };
  enum : uint32_t { kMenu = 0x10, kTitle = 8 };
  // A bit of the hints' functions or decorations is on when the hints leave
  // that part out, or when kAll inverts what they list.
  auto on = [](const std::vector<uint32_t>& h, uint32_t part, size_t at, uint32_t bit) {
    // Example: h = {1, 0x21, 0, 0, 0}. Functions are present with kAll|kClose, so kAll inverts the
    // list and close is off while move is on. Decorations are absent from h[0], so the title and
    // the menu both count as on.
    return !(h[0] & part) || ((h[at] & kAll) ? !(h[at] & bit) : (h[at] & bit) != 0);
  };
  const struct {
    UINT flags;
    bool closes;
  } cases[] = {{MB_YESNO | MB_ICONEXCLAMATION, false},
               {MB_YESNO | MB_TOPMOST, false},
               {MB_ABORTRETRYIGNORE, false},
               {MB_OK, true},
               {MB_OK | MB_TOPMOST, true},
               {MB_OKCANCEL, true},
               {MB_YESNOCANCEL, true}};
  QtUi ui;
  ScopedUiBackend installed(ui);
  for (const auto& c : cases) {
    WhenModal([&](QWidget* box) {
      const std::vector<uint32_t> h = MotifHintsOf(box);
      // All five values must be present, because the lambda indexes h[0], h[1] and h[2].
      ASSERT_EQ(h.size(), 5u) << c.flags;
      EXPECT_EQ(on(h, kFunctions, 1, kClose), c.closes) << c.flags;
      EXPECT_TRUE(on(h, kFunctions, 1, kMove)) << c.flags;
      EXPECT_TRUE(on(h, kDecorations, 2, kTitle)) << c.flags;
      // Only a box that cannot close must also drop the window menu. A closable box may keep its
      // menu.
      if (!c.closes) {
        EXPECT_FALSE(on(h, kDecorations, 2, kMenu)) << c.flags;
      }
      // The first button ends every kind of box; its answer is not checked.
      static_cast<QMessageBox*>(box)->buttons().front()->click();
    });
    MessageBox("Folytatja?", "Figyelem!", c.flags);
  }
#endif
}

// The login dialog's items and a procedure in its manner.
DialogDesc LoginDesc() {
  // The style values are the template's raw Windows bits, passed through as a dialog resource
  // would hold them.
  DialogDesc d;
  d.style = 0x90c008c0;
  // WS_EX_TOPMOST is what the stay-on-top check in IsAModalWindowOnTopWithTheTemplatesControls
  // relies on.
  d.exStyle = WS_EX_TOPMOST;
  // Size and positions are in dialog units. The tests compare pixels through the dialog's PixelsX
  // and PixelsY.
  d.cx = 160;
  d.cy = 75;
  d.title = "Bejelentkezés";
  d.pointSize = 8;
  d.typeface = "MS Sans Serif";
  auto item = [](ControlKind kind, WORD id, short x, short y, short cx, short cy, DWORD style,
                 const char* text) {
    DialogItemDesc i;
    i.kind = kind;
    i.id = id;
    i.x = x;
    i.y = y;
    i.cx = cx;
    i.cy = cy;
    i.style = style;
    i.text = text;
    return i;
  };
  // Ids 1 and 2 are IDOK and IDCANCEL, which the procedure's WM_COMMAND branch turns into the
  // dialog's end.
  d.items = {item(ControlKind::Static, 982, 10, 9, 48, 10, 0x50000000, "Felhasználó:"),
             item(ControlKind::Edit, 985, 60, 7, 90, 12, 0x50810008, ""),
             item(ControlKind::Static, 983, 10, 24, 48, 10, 0x50000000, "Jelszó:"),
             item(ControlKind::Edit, 986, 60, 22, 90, 12, 0x50810028, ""),
             item(ControlKind::Static, 984, 10, 39, 48, 10, 0x50000000, "Adatbázis:"),
             item(ControlKind::ComboBox, 987, 60, 37, 90, 88, 0x5081010b, ""),
             item(ControlKind::Button, 1, 22, 55, 50, 15, 0x50010001, "OK"),
             item(ControlKind::Button, 2, 85, 55, 50, 15, 0x50010000, "Mégse")};
  return d;
}

// State is static because the procedure is a plain function pointer with no context. It also lets
// tests read the values after the dialog is gone.
struct Login {
  static inline std::string user, password, database;

  // GetDlgItemTextA writes at most sizeof buffer bytes, terminator included, so longer text is cut
  // to fit.
  static std::string Read(HWND dlg, int id) {
    char buffer[100];
    GetDlgItemTextA(dlg, id, buffer, sizeof buffer);
    return buffer;
  }
  // OK is enabled only when the preset database was found and all three values are non-empty.
  static void EnableOk(HWND dlg, bool found) {
    EnableWindow(GetDlgItem(dlg, IDOK),
                 found && !user.empty() && !password.empty() && !database.empty());
  }
  static INT_PTR Proc(HWND dlg, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
      SetDlgItemTextA(dlg, kUser, user.c_str());
      // The limit stops typing at 15 characters, but text set before it is applied is kept whole,
      // as the 20-character password preset shows.
      SendDlgItemMessageA(dlg, kUser, EM_LIMITTEXT, 15, 0);
      SetDlgItemTextA(dlg, kPassword, password.c_str());
      SendDlgItemMessageA(dlg, kPassword, EM_LIMITTEXT, 15, 0);
      // The names are added in this order. The combo box sorts them, so KELVADO ends up first.
      for (const char* name : {"UGYFEL", "KELVADO"})
        SendDlgItemMessageA(dlg, kDatabase, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
      // A start index of -1 searches the whole list. CB_ERR means no entry matched, which leaves
      // nothing selected.
      LRESULT found = SendDlgItemMessageA(dlg, kDatabase, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                                          reinterpret_cast<LPARAM>(database.c_str()));
      EnableOk(dlg, found != CB_ERR);
      return TRUE;
    }
    // Returning FALSE for every other message leaves it to the dialog's default handling.
    if (message != WM_COMMAND) return FALSE;
    const int id = LOWORD(wParam);
    if (id == IDOK || id == IDCANCEL) {
      // EndDialog's 1 or 0 is the value DialogFromTemplate returns to the test.
      EndDialog(dlg, id == IDOK ? 1 : 0);
    } else if (HIWORD(wParam) == CBN_SELCHANGE) {
      database = Read(dlg, kDatabase);
      EnableOk(dlg, true);
    } else if (HIWORD(wParam) == EN_CHANGE) {
      (id == kUser ? user : password) = Read(dlg, id);
      EnableOk(dlg, true);
    }
    return TRUE;
  }
};

class QtDialogTest : public ::testing::Test {
 protected:
  // Resets the shared static state before each test, because earlier tests type into it and cancel
  // or accept with changed values.
  void SetUp() override {
    Login::user = "ADMIN";
    Login::password = "SECRET";
    Login::database = "UGYFEL";
  }
  // Queues act for the dialog's appearance and then runs the template modally. act must end the
  // dialog itself or the call never returns. The result is EndDialog's value.
  INT_PTR Run(std::function<void(QtDialog*)> act) {
    WhenModal([act](QWidget* w) {
      auto* dialog = qobject_cast<QtDialog*>(w);
      ASSERT_NE(dialog, nullptr);
      act(dialog);
    });
    return DialogFromTemplate(LoginDesc(), nullptr, Login::Proc, 0);
  }
  // ui_ is declared before installed_, so it is built first and destroyed last. The backend is
  // installed only while it exists.
  QtUi ui_;
  ScopedUiBackend installed_{ui_};
};

TEST_F(QtDialogTest, IsAModalWindowOnTopWithTheTemplatesControls) {
  EXPECT_EQ(
      Run([](QtDialog* d) {
        EXPECT_TRUE(d->isModal());
        EXPECT_TRUE(d->windowFlags() & Qt::WindowStaysOnTopHint);
        // A caption without a system menu: no buttons on the title bar.
        EXPECT_FALSE(d->windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint));
        EXPECT_EQ(d->windowTitle(), Q("Bejelentkezés"));
        // 160 by 75 dialog units, converted with the dialog's own factors.
        EXPECT_EQ(d->size(), QSize(d->PixelsX(160), d->PixelsY(75)));
        EXPECT_EQ(Item<QLabel>(d, 982)->text(), Q("Felhasználó:"));
        auto* user = Item<QLineEdit>(d, kUser);
        auto* password = Item<QLineEdit>(d, kPassword);
        EXPECT_EQ(user->text(), QStringLiteral("ADMIN"));
        EXPECT_EQ(user->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(password->echoMode(), QLineEdit::Password);
        EXPECT_EQ(password->text(), QStringLiteral("SECRET"));
        EXPECT_EQ(user->geometry().topLeft(), QPoint(d->PixelsX(60), d->PixelsY(7)));
        auto* combo = Item<QComboBox>(d, kDatabase);
        EXPECT_EQ(combo->count(), 2);
        EXPECT_EQ(combo->itemText(0), QStringLiteral("KELVADO"));  // sorted
        EXPECT_EQ(combo->currentText(), QStringLiteral("UGYFEL"));
        // The OK item is the template's default push button, and with all three presets valid it
        // starts enabled.
        EXPECT_TRUE(Item<QPushButton>(d, IDOK)->isDefault());
        EXPECT_TRUE(Item<QPushButton>(d, IDOK)->isEnabled());
        EXPECT_EQ(Item<QPushButton>(d, IDCANCEL)->text(), Q("Mégse"));
        // Return in an edit presses the default OK, so Run returns 1.
        QTest::keyClick(user, Qt::Key_Return);
      }),
      1);
}

TEST_F(QtDialogTest, TypingIsUpperCasedAndStopsAtTheLimit) {
  Login::user = "";
  Login::password = "ABCDEFGHIJKLMNOPQRST";  // a preset past the limit stays whole
  EXPECT_EQ(Run([](QtDialog* d) {
              auto* user = Item<QLineEdit>(d, kUser);
              auto* password = Item<QLineEdit>(d, kPassword);
              // The 20-character preset was set before the limit applied, so it is kept whole.
              EXPECT_EQ(password->text().size(), 20);
              // The user preset is empty, so OK starts disabled.
              EXPECT_FALSE(Item<QPushButton>(d, IDOK)->isEnabled());
              QTest::keyClicks(user, QStringLiteral("abc"));
              EXPECT_EQ(user->text(), QStringLiteral("ABC"));
              // Each keystroke's EN_CHANGE copies the upper-cased text into Login::user and
              // re-enables OK.
              EXPECT_EQ(Login::user, "ABC");
              EXPECT_TRUE(Item<QPushButton>(d, IDOK)->isEnabled());
              // Only 12 of the 16 characters fit: 3 + 12 = 15, the limit set at WM_INITDIALOG.
              QTest::keyClicks(user, QStringLiteral("defghijklmnopqrs"));  // 16 more
              EXPECT_EQ(user->text(), QStringLiteral("ABCDEFGHIJKLMNO"));
              QTest::keyClicks(password, QStringLiteral("u"));
              // The password is already past its limit, so typed characters are refused.
              EXPECT_EQ(password->text().size(), 20);
              // A character with no Windows-1250 byte is refused.
              QKeyEvent han(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                            QString::fromUtf16(u"\u4E2D"));
              QApplication::sendEvent(user, &han);
              EXPECT_EQ(user->text(), QStringLiteral("ABCDEFGHIJKLMNO"));
              // Escape cancels, so Run returns 0, yet Login::user keeps the last text written by
              // EN_CHANGE.
              QTest::keyClick(user, Qt::Key_Escape);
            }),
            0);
  EXPECT_EQ(Login::user, "ABCDEFGHIJKLMNO");
}

TEST_F(QtDialogTest, ClearingThePasswordDisablesOkAndEnterDoesNothingThen) {
  EXPECT_EQ(Run([](QtDialog* d) {
              auto* password = Item<QLineEdit>(d, kPassword);
              auto* ok = Item<QPushButton>(d, IDOK);
              password->selectAll();
              QTest::keyClick(password, Qt::Key_Backspace);
              EXPECT_EQ(Login::password, "");
              EXPECT_FALSE(ok->isEnabled());
              // The default button is disabled, so Enter neither ends the dialog nor marks it as
              // ended.
              QTest::keyClick(password, Qt::Key_Return);
              EXPECT_TRUE(d->isVisible());
              EXPECT_FALSE(d->Model().Ended());
              // The typed "x" is upper-cased, which makes the password "X" and re-enables OK.
              QTest::keyClicks(password, QStringLiteral("x"));
              EXPECT_TRUE(ok->isEnabled());
              QTest::mouseClick(ok, Qt::LeftButton);
            }),
            1);
  EXPECT_EQ(Login::password, "X");
}

TEST_F(QtDialogTest, AnUnknownPresetWaitsForAPick) {
  Login::database = "NOSUCH";
  EXPECT_EQ(Run([](QtDialog* d) {
              auto* combo = Item<QComboBox>(d, kDatabase);
              auto* ok = Item<QPushButton>(d, IDOK);
              // CB_SELECTSTRING found no entry, so nothing is selected and OK stays disabled.
              EXPECT_EQ(combo->currentIndex(), -1);
              EXPECT_FALSE(ok->isEnabled());
              // After the sort the first entry is KELVADO, and CBN_SELCHANGE stores it.
              QTest::keyClick(combo, Qt::Key_Down);  // picks the first entry
              EXPECT_EQ(Login::database, "KELVADO");
              EXPECT_TRUE(ok->isEnabled());
              // The keypad's Enter presses the default button as Return does.
              QTest::keyClick(Item<QLineEdit>(d, kUser), Qt::Key_Enter);
            }),
            1);
}

TEST_F(QtDialogTest, ClosingTheWindowCancels) {
  // A window close gives the same result, 0, as the Cancel button.
  EXPECT_EQ(Run([](QtDialog* d) { d->close(); }), 0);
}

// A window manager that offers to minimise every window let the operator
// minimise the dialog: a click on a window that it blocks, or its
// activation, brings it back; other events leave it.
TEST_F(QtDialogTest, AMinimisedDialogComesBackWhenABlockedWindowIsClickedOrActivated) {
#if !QOR_QTUI_XCB
  GTEST_SKIP() << "built without xcb";
#else
  // Builds a bare xcb event of the given type and feeds it through the dispatcher's native
  // filters, where the backend's restorer sees it. processEvents then lets any change of window
  // state take effect.
  auto deliver = [](uint8_t kind) {
    xcb_generic_event_t event{};
    event.response_type = kind;
    qintptr result = 0;
    QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", &event, &result);
    QApplication::processEvents();
  };
  // Each event kind gets a fresh dialog run, so the first restore cannot hide a failure of the
  // second.
  for (uint8_t kind : {uint8_t(XCB_FOCUS_IN), uint8_t(XCB_BUTTON_PRESS)}) {
    EXPECT_EQ(Run([&](QtDialog* d) {
                d->showMinimized();
                QApplication::processEvents();
                ASSERT_TRUE(d->windowState() & Qt::WindowMinimized);
                // Key, motion and focus-out events must leave the dialog minimised. The event type
                // is streamed with a failure.
                for (uint8_t other : {XCB_KEY_PRESS, XCB_MOTION_NOTIFY, XCB_FOCUS_OUT}) {
                  deliver(other);
                  EXPECT_TRUE(d->windowState() & Qt::WindowMinimized) << int(other);
                }
                deliver(kind);
                EXPECT_FALSE(d->windowState() & Qt::WindowMinimized) << int(kind);
                EXPECT_TRUE(d->isVisible());
                QTest::mouseClick(Item<QPushButton>(d, IDCANCEL), Qt::LeftButton);
              }),
              0);
  }
#endif
}

// Returns TRUE only for WM_INITDIALOG and throws on any WM_COMMAND, so the Cancel click below
// throws inside Qt's event loop.
INT_PTR ThrowOnCommand(HWND, UINT message, WPARAM, LPARAM) {
  if (message == WM_COMMAND) throw std::runtime_error("procedure failed");
  return message == WM_INITDIALOG;
}

// Qt cannot carry an exception through its event loop; the dialog ends and
// the exception comes out of the call that ran it.
TEST_F(QtDialogTest, AnExceptionOfTheProcedureEndsTheDialogAndComesOut) {
  WhenModal([](QWidget* w) { QTest::mouseClick(Item<QPushButton>(w, IDCANCEL), Qt::LeftButton); });
  EXPECT_THROW(DialogFromTemplate(LoginDesc(), nullptr, ThrowOnCommand, 0), std::runtime_error);
  // After the exception comes out, no modal widget remains and no window is active.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST(QtUiParts, NameFiltersAndInstallation) {
  // A filter is pairs of description and pattern separated by '|'. A description that already
  // holds parentheses is used as it stands.
  EXPECT_EQ(QtUi::NameFilters("Log fájlok (*.log)|*.log|Szöveges fájlok (*.txt)|*.txt"),
            (QStringList{Q("Log fájlok (*.log)"), Q("Szöveges fájlok (*.txt)")}));
  // A description without parentheses gets its patterns appended, with ';' turned into spaces.
  EXPECT_EQ(QtUi::NameFilters("Képek|*.png;*.jpg"), (QStringList{Q("Képek (*.png *.jpg)")}));
  EXPECT_EQ(QtUi::NameFilters(""), QStringList());
  // A trailing empty pattern still yields an entry, with empty parentheses.
  EXPECT_EQ(QtUi::NameFilters("odd|"), (QStringList{QStringLiteral("odd ()")}));
  UiBackend* before = CurrentUiBackend();
  // InstallQtUi returns the backend installed before it. The test puts that one back afterwards.
  EXPECT_EQ(InstallQtUi(), before);
  EXPECT_NE(dynamic_cast<QtUi*>(CurrentUiBackend()), nullptr);
  InstallUiBackend(before);
}

// The save dialog's types come from the names alone and are Hungarian
// whatever texts the system's MIME data carries.
TEST(QtUiParts, FileTypesAreNamedInHungarian) {
  // Each name is made as a real empty file in a temporary folder, so FileTypeName sees existing
  // files.
  QTemporaryDir folder;
  const struct {
    const char* name;
    const char16_t* type;
  } cases[] = {
      {"import.log", u"alkalmazás naplója"},
      {"RÉGI.LOG", u"alkalmazás naplója"},
      {"jegyzet.txt", u"egyszerű szöveges dokumentum"},
      {"vovdemo.qdb", u"QDB fájl"},
      {"vovdemo.qdb-wal", u"QDB-WAL fájl"},
      {"mentés.tar.gz", u"GZ fájl"},
      {"README", u"fájl"},
  };
  // The matches are case-insensitive (RÉGI.LOG). Only the last suffix counts (tar.gz gives GZ),
  // and a name without a suffix gets the generic type.
  for (const auto& c : cases) {
    const QString path = folder.filePath(Q(c.name));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << c.name;
    EXPECT_EQ(QtUi::FileTypeName(QFileInfo(path)), QString::fromUtf16(c.type)) << c.name;
  }
  // A folder whose name ends in .log is still named as a folder.
  ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("régi.log")));
  EXPECT_EQ(QtUi::FileTypeName(QFileInfo(folder.filePath(Q("régi.log")))), Q("mappa"));
}

TEST(QtTranslations, QtsOwnDialogsAndButtonsSpeakHungarianAfterStartUp) {
  QtAsItStarts restored;
  // With no argument the translations come from Qt's own translations path.
  ASSERT_TRUE(InstallQtTranslations());
  QDialogButtonBox buttons(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Save)->text(), Q("Mentés"));
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), Q("Mégse"));
  // The log's save dialog as the backend shows it.
  QFileDialog chooser;
  chooser.setAcceptMode(QFileDialog::AcceptSave);
  EXPECT_EQ(chooser.windowTitle(), Q("Mentés másként"));
  EXPECT_EQ(chooser.findChild<QLabel*>("lookInLabel")->text(), Q("Keresés itt:"));
  // Releases word this one differently ("Fájl &neve:", "Fájl&név:"): it is
  // Qt's Hungarian, whichever that is.
  const QString fileName = QCoreApplication::translate("QFileDialog", "File &name:");
  EXPECT_NE(fileName, QStringLiteral("File &name:"));
  EXPECT_EQ(chooser.findChild<QLabel*>("fileNameLabel")->text(), fileName);
  auto* chooserButtons = chooser.findChild<QDialogButtonBox*>("buttonBox");
  ASSERT_NE(chooserButtons, nullptr);
  EXPECT_EQ(chooserButtons->button(QDialogButtonBox::Cancel)->text(), Q("Mégse"));
}

// The import log's save question; false when it is cancelled.
bool ChooseLogFile() {
  // Two filters with log as the default extension, as the import log's save question asks.
  SaveFileRequest request;
  request.filter = "Log fájlok (*.log)|*.log|Szöveges fájlok (*.txt)|*.txt";
  request.defaultExt = "log";
  std::string name;
  return ChooseSaveFile(request, name);
}

// The log's save dialog as the backend shows it: every place and column title
// whole in Hungarian, also where an earlier session left the places narrow.
TEST(QtTranslations, TheSaveDialogShowsItsTextsWhole) {
  QtAsItStarts restored;
  ASSERT_TRUE(InstallQtTranslations());
  // What an earlier session leaves in Qt's settings.
  QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
  // Removes any earlier FileDialog group, so only the values set below act as the earlier
  // session's settings.
  settings.remove(QStringLiteral("FileDialog"));
  settings.setValue(QStringLiteral("FileDialog/viewMode"), QStringLiteral("Detail"));
  settings.setValue(QStringLiteral("FileDialog/shortcuts"),
                    QStringList{QStringLiteral("file:"), QStringLiteral("file:///")});
  // A sidebar only 40 pixels wide is the narrow case the dialog must widen.
  settings.setValue(QStringLiteral("FileDialog/sidebarWidth"), 40);
  settings.sync();
  QtUi ui;
  ScopedUiBackend installed(ui);
  WhenModal([](QWidget* w) {
    auto* chooser = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->windowTitle(), Q("Mentés másként"));
    auto* places = chooser->findChild<QListView*>(QStringLiteral("sidebar"));
    ASSERT_NE(places, nullptr);
    // The places list must be at least as wide as its widest entry.
    EXPECT_GE(places->viewport()->width(), places->sizeHintForColumn(0));
    auto* files = chooser->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(files, nullptr);
    const QHeaderView* header = files->header();
    // Every column must be at least its size hint, and together the columns must fit the view.
    for (int i = 0; i < header->count(); ++i)
      EXPECT_GE(header->sectionSize(i), header->sectionSizeHint(i))
          << header->model()->headerData(i, Qt::Horizontal).toString().toStdString();
    EXPECT_LE(header->length(), files->viewport()->width());
    // Rejecting the chooser makes ChooseSaveFile return false.
    chooser->reject();
  });
  EXPECT_FALSE(ChooseLogFile());
}

// Qt's own question before a file is replaced, with the save dialog's
// caption, as wide as that caption needs.
TEST(QtTranslations, TheOverwriteQuestionShowsItsCaptionWhole) {
  QtAsItStarts restored;
  ASSERT_TRUE(InstallQtTranslations());
  QTemporaryDir folder;
  QFile existing(folder.filePath(QStringLiteral("import.log")));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.close();
  QtUi ui;
  ScopedUiBackend installed(ui);
  bool asked = false;
  WhenModal([&](QWidget* w) {
    auto* chooser = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(chooser, nullptr);
    // Points the chooser at an existing file, so Save raises Qt's overwrite question.
    chooser->setDirectory(folder.path());
    chooser->selectFile(existing.fileName());
    // Queued before Save is clicked, because the question runs modally inside that click.
    WhenModal([&](QWidget* q) {
      auto* question = qobject_cast<QMessageBox*>(q);
      ASSERT_NE(question, nullptr);
      asked = true;
      EXPECT_EQ(question->windowTitle(), Q("Mentés másként"));
      EXPECT_GE(CaptionRoomLeft(question), 0) << question->width() << " wide";
      // Answering No keeps the file and returns to the chooser.
      question->button(QMessageBox::No)->click();
    });
    chooser->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
        ->button(QDialogButtonBox::Save)
        ->click();
    // Not replaced: the dialog waits for another name.
    EXPECT_TRUE(chooser->isVisible());
    chooser->reject();
  });
  EXPECT_FALSE(ChooseLogFile());
  EXPECT_TRUE(asked);
}

// Without the file Qt's texts stay English; the locale, which is Qt's own
// data, is Hungarian all the same.
TEST(QtTranslations, AMissingFileLeavesQtsTextsEnglish) {
  QtAsItStarts restored;
  QTemporaryDir empty;
  // The temporary folder is empty, so no translation file is found.
  EXPECT_FALSE(InstallQtTranslations(empty.path()));
  // A failed load must leave no translator installed on the application.
  EXPECT_TRUE(QCoreApplication::instance()->findChildren<QTranslator*>().isEmpty());
  QDialogButtonBox buttons(QDialogButtonBox::Cancel);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));
  // 41882 / 1024 = 40.90, written with the Hungarian decimal comma.
  EXPECT_EQ(QLocale().formattedDataSize(41882), QStringLiteral("40,90 KiB"));
}

}  // namespace
