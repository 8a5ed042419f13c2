// The whole log within reach: the log's context menu, saving the log to a
// file, and the log window that wraps its lines and follows new ones.

#include "app/qt/log_menu.h"

#include <gtest/gtest.h>

#include "qt/qt_printers.h"

#include <QApplication>
#include <QFileDialog>
#include <QScrollBar>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/qt/log_window.h"
#include "app/qt/main_window.h"
#include "app/window/window_session.h"
#include "qt/wait_for.h"
#include "support/files.h"

namespace updater::qt {
namespace {

namespace fs = std::filesystem;
using updater::testing::TempFolder;

// Separators become "-", so one comparison checks the captions, their order and their grouping.
QStringList captions(const QMenu& menu) {
  QStringList out;
  for (const QAction* a : menu.actions()) out << (a->isSeparator() ? "-" : a->text());
  return out;
}

QAction* item(const QMenu& menu, const QString& caption) {
  for (QAction* a : menu.actions())
    if (a->text() == caption) return a;
  // ADD_FAILURE records the failure and goes on; an ASSERT macro would not compile in a function
  // that returns a value.
  ADD_FAILURE() << "no item " << caption.toStdString();
  return nullptr;
}

// Binary mode keeps line ends as they were written. A file that cannot be opened reads as an empty
// string.
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The accented letter takes two bytes in UTF-8, so saving in another encoding would show in the
// file's bytes.
const QString kLog = QString::fromUtf8("Chip serial: Caf\xC3\xA9\nERROR: 100\n");

// ---- the menu ---------------------------------------------------------------------------

TEST(LogMenu, OffersCopyOnlyForASelection) {
  QPlainTextEdit view;
  view.setPlainText("FPGA ID Code: 023261CF\n");
  LogMenu menu(view, [] { return kLog; });
  std::unique_ptr<QMenu> shown = menu.make_menu();
  EXPECT_EQ(captions(*shown), (QStringList{"Copy", "Select All", "-", "Save Log As..."}));
  EXPECT_FALSE(item(*shown, "Copy")->isEnabled());
  item(*shown, "Select All")->trigger();
  // QTextCursor gives a line break in selected text as U+2029, not as a newline.
  EXPECT_EQ(view.textCursor().selectedText(), "FPGA ID Code: 023261CF\u2029");
  // Copy is checked on a menu made after the selection. The temporary menu lives until the end of
  // the statement, so the action stays valid.
  EXPECT_TRUE(item(*menu.make_menu(), "Copy")->isEnabled());
}

TEST(LogMenu, SaveLogAsWritesTheWholeLogToTheChosenFile) {
  TempFolder folder;
  const std::string path = folder.file("saved.txt");
  QPlainTextEdit view;
  // The view stays empty here, so the saved text can only have come from this function.
  LogMenu menu(view, [] { return kLog; });
  bool dialog_seen = false;
  // Set up before the trigger, which blocks while the dialog is open: the timer fires inside the
  // dialog's own event loop and answers it from there.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    dialog_seen = true;
    dialog->selectFile(QString::fromStdString(path));
    // QFileDialog declares accept() protected while QDialog has it public. The call is virtual, so
    // QFileDialog's version still runs.
    static_cast<QDialog*>(dialog)->accept();
  });
  item(*menu.make_menu(), "Save Log As...")->trigger();  // returns once the dialog has closed
  ASSERT_TRUE(dialog_seen);
  EXPECT_EQ(file_text(path), kLog.toStdString());
}

// ---- the log window -----------------------------------------------------------------

// The window's log in a window of its own, from the log's menu.
class LogWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window::WindowOptions options;
    // An empty string, unlike no value, asks for the simulated board with its default options.
    options.sim = std::string();
    Result<std::unique_ptr<window::WindowSession>> created = window::WindowSession::create(options);
    ASSERT_TRUE(created) << created.cause();
    session = std::move(*created);
    window = std::make_unique<MainWindow>(session->app());
    window->start(fs::temp_directory_path().string());
  }
  TMainForm& form() { return session->app().MainForm; }
  LogWindow* open_from_the_log_menu() {
    std::unique_ptr<QMenu> menu = window->log_menu()->make_menu();
    EXPECT_EQ(captions(*menu), (QStringList{"Copy", "Select All", "-", "Save Log As...", "Open Log Window"}));
    item(*menu, "Open Log Window")->trigger();
    return window->log_window();
  }

  // Declared before the window, which is built on the session's app: members are destroyed in
  // reverse order, so the window goes first.
  std::unique_ptr<window::WindowSession> session;
  std::unique_ptr<MainWindow> window;
};

TEST_F(LogWindowTest, ShowsTheWholeLogWithItsLinesWrapped) {
  const std::string cause = "Error: data file is damaged: its length field (2218161679) exceeds the file (3000 bytes).";
  form().add_line(cause);
  LogWindow* log_window = open_from_the_log_menu();
  ASSERT_TRUE(log_window);
  EXPECT_TRUE(log_window->isVisible());
  EXPECT_TRUE(log_window->isWindow());
  EXPECT_EQ(log_window->view()->toPlainText(), window->log_view()->toPlainText());
  EXPECT_EQ(log_window->view()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  // The line does not fit a narrow window: it wraps instead of running out
  // of sight, and no horizontal scrolling is needed to read it.
  log_window->resize(300, 200);
  // The new size reaches the view through the layout, so the test waits for it before measuring.
  ASSERT_TRUE(testing::wait_for([&] { return log_window->view()->width() <= 300; }, "the log taking the narrow width"));
  // Shows that the line really is wider than the viewport; otherwise the missing scroll range
  // below would prove nothing about wrapping.
  EXPECT_GT(log_window->view()->fontMetrics().horizontalAdvance(QString::fromStdString(cause)),
            log_window->view()->viewport()->width());
  EXPECT_EQ(log_window->view()->horizontalScrollBar()->maximum(), 0);
  EXPECT_TRUE(log_window->view()->toPlainText().contains(QString::fromStdString(cause)));
  // Opened again, it is the same window.
  EXPECT_EQ(open_from_the_log_menu(), log_window);
}

TEST_F(LogWindowTest, FollowsNewLinesAtTheEndAndStaysWhereAReaderScrolledTo) {
  LogWindow* log_window = open_from_the_log_menu();
  ASSERT_TRUE(log_window);
  log_window->resize(400, 150);
  ASSERT_TRUE(testing::wait_for([&] { return log_window->view()->height() <= 150; }, "the log taking the low height"));
  QScrollBar* bar = log_window->view()->verticalScrollBar();
  for (int i = 0; i < 40; ++i) form().add_line("line " + std::to_string(i));
  // Without a scroll range the next check would pass as 0 equal to 0, whether or not the view
  // followed the new lines.
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());

  // Position 3 is away from the end, so the next line must arrive without moving the view.
  bar->setValue(3);  // the reader scrolls up
  form().add_line("one more");
  EXPECT_EQ(bar->value(), 3);
  EXPECT_TRUE(log_window->view()->toPlainText().contains("one more"));

  // Being at the end again is enough to resume following: the next line raises the maximum, and
  // the value must go with it.
  bar->setValue(bar->maximum());  // and back to the end
  form().add_line("and another");
  EXPECT_EQ(bar->value(), bar->maximum());
}

}  // namespace
}  // namespace updater::qt
