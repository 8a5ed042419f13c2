#include "app/qt/main_window.h"

#include <gtest/gtest.h>

#include "qt/qt_printers.h"

#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/action_names.h"
#include "app/qt/about_dialog.h"
#include "app/qt/artwork.h"
#include "app/window/window_session.h"
#include "app/window/window_texts.h"
#include "app/qt/open_dialog.h"
#include "qt/log_sight.h"
#include "qt/wait_for.h"
#include "support/designs.h"
#include "support/files.h"
#include "tools/dat_builder.h"

namespace updater::qt {
namespace {

using L = MainFormLayout;

// The window on one simulated board, started as the program starts it.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { open_window(""); }

  // A new window on a board built from `sim_options`.
  void open_window(const std::string& sim_options) {
    window.reset();
    window::WindowOptions options;
    options.sim = sim_options;
    Result<std::unique_ptr<window::WindowSession>> created = window::WindowSession::create(options);
    ASSERT_TRUE(created) << created.cause();
    session = std::move(*created);
    window = std::make_unique<MainWindow>(session->app());
  }

  // Opens and starts a window on the smallest part; the small design's DAT
  // file for it goes into `folder`.
  std::string start_on_small_part(const updater::testing::TempFolder& folder) {
    open_window(updater::testing::kSmallPartOption);
    start();
    return folder.write("top.dat", tools::build_dat(updater::testing::small_design()));
  }

  // Chooses `dat` and runs a job from the FPGA menu; the hidden form's timer
  // tick starts it.
  Outcome run_job(const std::string& dat, const QString& item) {
    form().fodAccept(dat, updater::OpenFilter::Dat);
    menu_item("F&PGA", item)->trigger();
    // What the hidden form's timer tick does.
    std::optional<Outcome> job = form().run_engine_job();
    return job ? *job : Outcome::refusal("the FPGA job", "it did not start");
  }

  TMainForm& form() { return session->app().MainForm; }
  void start() { window->start(program_folder()); }
  static std::string program_folder() { return std::filesystem::temp_directory_path().string(); }

  // Every menu as its caption followed by its item captions, "-" for a separator.
  std::vector<QStringList> menus() const {
    std::vector<QStringList> out;
    for (QAction* top : window->menuBar()->actions()) {
      QStringList items{top->text()};
      for (QAction* item : top->menu()->actions()) items << (item->isSeparator() ? "-" : item->text());
      out.push_back(items);
    }
    return out;
  }

  QAction* menu_item(const QString& menu, const QString& item) const {
    for (QAction* top : window->menuBar()->actions())
      if (top->text() == menu)
        for (QAction* a : top->menu()->actions())
          if (a->text() == item) return a;
    ADD_FAILURE() << "no item " << item.toStdString() << " in " << menu.toStdString();
    return nullptr;
  }

  QAction* tool_button(const QString& caption) const {
    for (QAction* a : window->tool_bar()->actions())
      if (a->text() == caption) return a;
    ADD_FAILURE() << "no tool bar item " << caption.toStdString();
    return nullptr;
  }

  // Where a widget stands in the client area, which starts under the menu bar.
  QRect client_geometry(const QWidget* w) const {
    const QPoint top_left = w->mapTo(window.get(), QPoint(0, 0)) - QPoint(0, window->menuBar()->height());
    return QRect(top_left, w->size());
  }

  std::unique_ptr<window::WindowSession> session;
  std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, CarriesTheCaptionAndAFixedClientArea) {
  EXPECT_EQ(window->windowTitle(), "USB Programmer/Updater version 1.4");
  EXPECT_FALSE(window->windowIcon().isNull());
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  EXPECT_EQ(window->width(), L::kClientWidth);
  EXPECT_EQ(window->height() - window->menuBar()->sizeHint().height(), L::kClientHeight);
}

TEST_F(MainWindowTest, BuildsTheMenusInOrderWithTheirAccelerators) {
  const std::vector<QStringList> expected = {
      {"&File", "&Open...", "-", "E&xit"},
      {"&Test", "&Blue LED On", "B&lue LED Off", "-", "&TMS High", "T&MS Low", "-", "T&DI High", "TD&I Low", "-",
       "T&CK High", "TC&K Low", "-"},
      {"F&PGA", "&Update FPGA Code", "&Verify FPGA Code", "-", "&Read JTAG ID Code"},
      {"F&lash", "&Update SPI Flash", "-", "&Read Chip Serial (from flash)", "R&ead SPI ID Code", "&Verify SPI Flash"},
      {"P&rogrammer", "&Update Programmer Firmware", "-", "&Stop", "-", "&Fast Link"},
      {"&Help", "&Goto Marovel...", "G&oto Sandrel...", "Goto Tolvane...", "-", "&About..."},
  };
  EXPECT_EQ(menus(), expected);
}

TEST_F(MainWindowTest, OpenHasCtrlOAndItsHintSplitIntoToolTipAndStatusTip) {
  QAction* open = menu_item("&File", "&Open...");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  EXPECT_EQ(open->toolTip(), "Open");
  EXPECT_EQ(open->statusTip(), "Opens an existing file");
  QAction* link = menu_item("&Help", "&Goto Marovel...");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->statusTip(), "Browse URL");
}

TEST_F(MainWindowTest, ToolBarHoldsTheTwoUpdatesThenStop) {
  QStringList captions;
  for (QAction* a : window->tool_bar()->actions()) {
    captions << a->text();
    EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
  }
  EXPECT_EQ(captions, (QStringList{"&Update FPGA Code", "U&pdate SPI Flash", "&Stop"}));
}

// Esc on the menu item only: Qt fires neither of two actions that share a key.
TEST_F(MainWindowTest, StopHasEscAndIsDisabledWhileNothingRuns) {
  start();
  QAction* menu_stop = menu_item("P&rogrammer", "&Stop");
  QAction* tool_stop = tool_button("&Stop");
  ASSERT_TRUE(menu_stop && tool_stop);
  EXPECT_EQ(menu_stop->shortcut(), QKeySequence(Qt::Key_Escape));
  EXPECT_TRUE(tool_stop->shortcut().isEmpty());
  EXPECT_FALSE(menu_stop->isEnabled());
  EXPECT_FALSE(tool_stop->isEnabled());
}

TEST_F(MainWindowTest, PlacesThePartsOfTheClientArea) {
  start();  // places the missing programmer hint
  window->show();  // lays the window out
  EXPECT_EQ(client_geometry(window->picture()), QRect(0, L::kClientHeight - L::kPictureHeight - L::kLogHeight -
                                                              FaceLayout::kStatusHeight,
                                                      L::kPictureWidth, L::kPictureHeight));
  EXPECT_EQ(client_geometry(window->progress_bar()),
            QRect(L::kProgressX, L::kProgressY, L::kProgressWidth, L::kProgressHeight));
  EXPECT_EQ(client_geometry(window->connection_label()).topLeft(), QPoint(L::kConnectionX, L::kConnectionY));
  EXPECT_EQ(client_geometry(window->version_label()).topLeft(), QPoint(L::kVersionX, L::kVersionY));
  // The chosen file's label, one more line down, in the labels' style.
  EXPECT_EQ(client_geometry(window->file_label()).topLeft(), QPoint(L::kVersionX, FaceLayout::kFileLabelY));
  EXPECT_EQ(window->file_label()->font(), window->version_label()->font());
  EXPECT_FALSE(window->file_label()->autoFillBackground());
  EXPECT_EQ(window->file_label()->text(), "File:");
  // The missing programmer hint stands over the backdrop, above the progress bar.
  const QRect hint = client_geometry(window->programmer_hint());
  EXPECT_EQ(hint.left(), L::kProgressX);
  EXPECT_EQ(hint.width(), L::kProgressWidth);
  EXPECT_EQ(hint.bottom(), L::kProgressY - FaceLayout::kHintGap - 1);
  EXPECT_GE(hint.top(), client_geometry(window->file_label()).bottom());
  const QRect log = client_geometry(window->log_view());
  EXPECT_EQ(log.top(), client_geometry(window->picture()).bottom() + 1);
  EXPECT_EQ(log.height(), L::kLogHeight);
  EXPECT_EQ(client_geometry(window->statusBar()).top(), log.bottom() + 1);
  EXPECT_EQ(client_geometry(window->statusBar()).bottom(), L::kClientHeight - 1);
}

TEST_F(MainWindowTest, ProgressBarIsHiddenUntilTheFirstReport) {
  start();
  window->show();
  QProgressBar* pb = window->progress_bar();
  EXPECT_EQ(pb->minimum(), 0);
  EXPECT_EQ(pb->maximum(), 100);
  EXPECT_FALSE(pb->isVisible());
  form().progress_bar(40);
  EXPECT_TRUE(pb->isVisible());
  EXPECT_EQ(pb->value(), 40);
}

TEST_F(MainWindowTest, StatusBarShowsPanelZeroInTwoPanels) {
  StatusPanels* panels = window->status_panels();
  EXPECT_EQ(panels->panel(0)->width(), L::kStatusPanel0);
  EXPECT_EQ(panels->panel(1)->width(), L::kStatusPanel1);
  form().status("Done... Success!");
  EXPECT_EQ(panels->panel(0)->text(), "Done... Success!");
  EXPECT_EQ(panels->panel(1)->text(), "");
}

// At the bar's fixed height the panels take all of it, so a line of text
// with descenders fits; a status tip shows in their place for a while.
// A long status text is cut by its panel; its tool tip shows all of it.
TEST_F(MainWindowTest, TheStatusPanelsToolTipHoldsTheWholeText) {
  const std::string text = "Busy: the FPGA job is still running; Read JTAG ID Code was not started.";
  form().status(text);
  QLabel* panel = window->status_panels()->panel(0);
  EXPECT_LT(panel->width(), panel->fontMetrics().horizontalAdvance(panel->text())) << "the text fits: no test";
  EXPECT_EQ(panel->toolTip().toStdString(), text);
  form().status("\r\nProgramming RLOCK...");
  EXPECT_EQ(panel->toolTip(), "Programming RLOCK...");
}

TEST_F(MainWindowTest, StatusPanelsFitALineOfTextAndMakeWayForAStatusTip) {
  window->show();
  QLabel* panel = window->status_panels()->panel(0);
  form().status("Failed: damaged DAT file (error 100)");
  EXPECT_EQ(panel->height(), window->statusBar()->height());
  EXPECT_GE(panel->contentsRect().height(), panel->fontMetrics().height());
  EXPECT_GE(panel->contentsRect().width(), panel->fontMetrics().horizontalAdvance(panel->text()));

  window->statusBar()->showMessage("Opens an existing file");
  EXPECT_FALSE(window->status_panels()->isVisible());
  window->statusBar()->clearMessage();
  EXPECT_TRUE(window->status_panels()->isVisible());
  EXPECT_EQ(panel->text(), "Failed: damaged DAT file (error 100)");
}

// Every menu stands in the bar at the window's fixed width: none is left to
// the bar's overflow button.
TEST_F(MainWindowTest, EveryMenuFitsTheFixedMenuBar) {
  window->show();
  QMenuBar* bar = window->menuBar();
  for (QAction* menu : bar->actions()) {
    const QRect place = bar->actionGeometry(menu);
    EXPECT_FALSE(place.isEmpty()) << menu->text().toStdString();
    EXPECT_LE(place.right(), bar->width() - 1) << menu->text().toStdString();
  }
  for (const QWidget* child : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (child->objectName() == "qt_menubar_ext_button") {
      EXPECT_FALSE(child->isVisible());
    }
}

TEST_F(MainWindowTest, LabelsShowTheProgrammerAfterStart) {
  EXPECT_EQ(window->connection_label()->text(), "Connection:");
  EXPECT_EQ(window->version_label()->text(), "Version:");
  start();
  EXPECT_EQ(window->connection_label()->text(), "Connected: JTAG Programmer mode (FPGA/SPI)");
  EXPECT_EQ(window->version_label()->text(), "Programmer Firmware v 1.4");
  // Labels size themselves to their text, so nothing is cut off.
  EXPECT_GE(window->connection_label()->width(),
            window->connection_label()->fontMetrics().horizontalAdvance(window->connection_label()->text()));
}

TEST_F(MainWindowTest, ReadJtagIdCodeWritesTheIdIntoTheLog) {
  start();
  QAction* read_id = menu_item("F&PGA", "&Read JTAG ID Code");
  ASSERT_TRUE(read_id);
  ASSERT_TRUE(read_id->isEnabled());
  read_id->trigger();
  EXPECT_TRUE(window->log_view()->toPlainText().contains("FPGA ID Code: 023261CF"));
}

TEST_F(MainWindowTest, ActionsFollowTheModelsEnabledStateInMenuAndToolBar) {
  QAction* blue_on = menu_item("&Test", "&Blue LED On");
  QAction* spi_menu = menu_item("F&lash", "&Update SPI Flash");
  QAction* spi_tool = tool_button("U&pdate SPI Flash");
  ASSERT_TRUE(blue_on && spi_menu && spi_tool);
  EXPECT_TRUE(blue_on->isEnabled());  // enabled at creation
  start();
  EXPECT_TRUE(blue_on->isEnabled());
  EXPECT_FALSE(spi_menu->isEnabled());
  EXPECT_FALSE(spi_tool->isEnabled());
  form().fodAccept("/tmp/image.spi", updater::OpenFilter::Spi);
  EXPECT_TRUE(spi_menu->isEnabled());
  EXPECT_TRUE(spi_tool->isEnabled());
}

TEST_F(MainWindowTest, FormShowDisablesTheProgrammerActionsBeforeAnyScan) {
  QAction* blue_on = menu_item("&Test", "&Blue LED On");
  ASSERT_TRUE(blue_on);
  form().FormShow(program_folder());
  EXPECT_FALSE(blue_on->isEnabled());
}

TEST_F(MainWindowTest, TestMenuMarksFollowTheModel) {
  start();
  QAction* blue_on = menu_item("&Test", "&Blue LED On");
  QAction* blue_off = menu_item("&Test", "B&lue LED Off");
  QAction* tms_high = menu_item("&Test", "&TMS High");
  QAction* tms_low = menu_item("&Test", "T&MS Low");
  ASSERT_TRUE(blue_on && blue_off && tms_high && tms_low);

  blue_on->trigger();
  EXPECT_TRUE(blue_on->isChecked());
  blue_on->trigger();  // chosen again while marked: stays marked
  EXPECT_TRUE(blue_on->isChecked());
  EXPECT_TRUE(form().actions.find("act_blue_on")->checked);

  blue_off->trigger();  // never marked, and leaves the mark of Blue LED On
  EXPECT_FALSE(blue_off->isChecked());
  EXPECT_TRUE(blue_on->isChecked());

  tms_high->trigger();
  tms_low->trigger();
  EXPECT_FALSE(tms_high->isChecked());
  EXPECT_TRUE(tms_low->isChecked());
  tms_low->trigger();
  EXPECT_TRUE(tms_low->isChecked());
  EXPECT_TRUE(blue_on->isChecked());  // other groups keep their marks
}

TEST_F(MainWindowTest, AboutShowsAModalPictureThatClosesOnAClick) {
  start();
  QAction* about = menu_item("&Help", "&About...");
  ASSERT_TRUE(about);
  QString title;
  QSize size;
  bool shown_in_model = false;
  // The box runs its own modal loop; click its picture from inside it.
  QTimer::singleShot(0, [&] {
    auto* box = dynamic_cast<AboutDialog*>(QApplication::activeModalWidget());
    if (!box) return;
    title = box->windowTitle();
    size = box->size();
    shown_in_model = session->app().AboutForm.visible;
    QWidget* picture = box->picture();
    const QPointF at(10, 10);
    QMouseEvent press(QEvent::MouseButtonPress, at, picture->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, picture->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(picture, &press);
    QApplication::sendEvent(picture, &release);
  });
  about->trigger();  // returns once the box has closed
  EXPECT_EQ(title, "About...");
  EXPECT_EQ(size, QSize(TAboutForm::kClientWidth, TAboutForm::kClientHeight));
  EXPECT_TRUE(shown_in_model);
  EXPECT_FALSE(session->app().AboutForm.visible);
}

TEST_F(MainWindowTest, ExitClosesTheWindow) {
  window->show();
  QAction* exit = menu_item("&File", "E&xit");
  ASSERT_TRUE(exit);
  exit->trigger();
  EXPECT_TRUE(testing::wait_for([&] { return !window->isVisible(); }, "the window closing"));
}

// Chooses `file` under filter entry `entry` (0-based) in the dialog that
// File, Open... shows; the folder the dialog opened in.
QString choose_in_dialog(QAction* open, const std::string& file, int entry) {
  QString opened_in;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    opened_in = dialog->directory().absolutePath();
    dialog->selectNameFilter(dialog->nameFilters().at(entry));
    dialog->selectFile(QString::fromStdString(file));
    static_cast<QDialog*>(dialog)->accept();
  });
  open->trigger();
  return opened_in;
}

// The dialog opens where the file chosen last was, as file dialogs do.
TEST_F(MainWindowTest, TheOpenDialogOpensWhereTheLastFileWasChosen) {
  start();
  updater::testing::TempFolder designs, images;
  const std::string dat = designs.write("top.dat", {1});
  const std::string spi = images.write("image.spi", {2});
  QAction* open = menu_item("&File", "&Open...");
  ASSERT_TRUE(open);
  EXPECT_EQ(choose_in_dialog(open, dat, 0), QString::fromStdString(program_folder()));
  EXPECT_EQ(choose_in_dialog(open, spi, 1), QString::fromStdString(designs.path().string()));
  EXPECT_EQ(make_open_dialog(form(), window.get())->directory().absolutePath(),
            QString::fromStdString(images.path().string()));
}

// Installed, the program's folder is the system's: the dialog starts in
// the home folder instead.
TEST_F(MainWindowTest, TheOpenDialogStartsInTheHomeFolderForAProgramInstalledWithTheSystems) {
  updater::testing::TempFolder home;
  const char* saved = std::getenv("HOME");
  const std::string before = saved ? saved : "";
  setenv("HOME", home.path().string().c_str(), 1);
  window->start("/usr/bin");
  const QString opens_in = make_open_dialog(form(), window.get())->directory().absolutePath();
  if (saved)
    setenv("HOME", before.c_str(), 1);
  else
    unsetenv("HOME");
  EXPECT_EQ(opens_in, QString::fromStdString(home.path().string()));
}

// usb-updater-gui FILE: the file is chosen at start as the dialog would,
// under the entry its extension names; another extension is a DAT file,
// and the status bar says so.
TEST_F(MainWindowTest, AFileGivenAtStartIsChosenForTheKindItsExtensionNames) {
  struct Case {
    const char* name;
    const char* label;
    const char* action;  // the action it enables
    std::string status;
  };
  const Case cases[] = {
      {"top.dat", "DAT file: top.dat", action_name::kFpgaUpdate, ""},
      {"image.spi", "SPI file: image.spi", action_name::kSpiUpdate, ""},
      {"flash.bin", "DAT file: flash.bin", action_name::kFpgaVerify,
       "flash.bin taken as a DAT file (the default kind)"},
  };
  for (const Case& c : cases) {
    open_window("");
    start();
    updater::testing::TempFolder folder;
    const std::string path = folder.write(c.name, {0});
    ASSERT_TRUE(window->open_start_file(path)) << c.name;
    EXPECT_EQ(window->file_label()->text().toStdString(), c.label);
    EXPECT_TRUE(form().actions.find(c.action)->enabled) << c.name;
    EXPECT_EQ(window->status_panels()->panel(0)->text().toStdString(), c.status) << c.name;
    EXPECT_EQ(form().open_dialog_folder, folder.path().string());
  }
  // A firmware update, on a programmer in firmware update mode.
  open_window("mode=bootloader");
  start();
  updater::testing::TempFolder folder;
  ASSERT_TRUE(window->open_start_file(folder.write("fw.upd", {0})));
  EXPECT_EQ(window->file_label()->text(), "UPD file: fw.upd");
  EXPECT_TRUE(form().actions.find(action_name::kFirmwareUpdate)->enabled);
}

TEST_F(MainWindowTest, OpenDialogOffersTheThreeKindsAndStartsInTheProgramFolder) {
  start();
  const std::unique_ptr<QFileDialog> dialog = make_open_dialog(form(), window.get());
  EXPECT_EQ(dialog->nameFilters().size(), 3);
  EXPECT_EQ(dialog->defaultSuffix(), "dat");
  EXPECT_EQ(dialog->directory().absolutePath(), QString::fromStdString(program_folder()));
}

// A folder with one file for the open dialog, removed afterwards.
class FileFolder {
 public:
  explicit FileFolder(const std::string& file_name) : file_(folder_.write_text(file_name, "x")) {}
  std::filesystem::path file() const { return file_; }
  std::string dir() const { return folder_.path().string(); }

 private:
  updater::testing::TempFolder folder_;
  std::filesystem::path file_;
};

TEST_F(MainWindowTest, OpenFromTheMenuGivesTheFileTheRoleOfTheChosenFilter) {
  start();
  FileFolder folder("image.spi");
  form().open_dialog_folder = folder.dir();
  QAction* open = menu_item("&File", "&Open...");
  ASSERT_TRUE(open);
  bool dialog_seen = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    dialog_seen = true;
    dialog->selectNameFilter(dialog->nameFilters().at(0));  // the DAT entry
    dialog->selectFile(QString::fromStdString(folder.file().string()));
    static_cast<QDialog*>(dialog)->accept();  // as the dialog's Open button does
  });
  open->trigger();  // returns once the dialog has closed
  ASSERT_TRUE(dialog_seen);
  EXPECT_EQ(std::string(form().job.get_filename()), folder.file().string());
  EXPECT_TRUE(form().job.var_spifile.empty());
  EXPECT_EQ(window->file_label()->text(), "DAT file: image.spi");
  EXPECT_TRUE(menu_item("F&PGA", "&Update FPGA Code")->isEnabled());
  EXPECT_TRUE(tool_button("&Update FPGA Code")->isEnabled());
}

TEST_F(MainWindowTest, AnAcceptedDialogReportsItsOneBasedFilterEntry) {
  start();
  FileFolder folder("image.spi");
  form().open_dialog_folder = folder.dir();
  const std::unique_ptr<QFileDialog> dialog = make_open_dialog(form(), window.get());
  dialog->selectNameFilter(dialog->nameFilters().at(1));  // the SPI entry
  dialog->selectFile(QString::fromStdString(folder.file().string()));
  const std::optional<ChosenFile> chosen = accept_open_dialog(*dialog, form());
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->filter_index, 2);
  EXPECT_EQ(chosen_file_text(*chosen), "SPI file: image.spi");
  EXPECT_EQ(form().job.var_spifile, folder.file().string());
  EXPECT_TRUE(form().actions.find("act_SPI_update")->enabled);
}

// A DAT path too long for the job's file field is refused, so the file
// label does not name it.
TEST_F(MainWindowTest, AFileTheFormRefusesIsNoChosenFile) {
  start();
  FileFolder folder(std::string(250, 'd') + ".dat");
  form().open_dialog_folder = folder.dir();
  const std::unique_ptr<QFileDialog> dialog = make_open_dialog(form(), window.get());
  dialog->selectNameFilter(dialog->nameFilters().at(0));
  dialog->selectFile(QString::fromStdString(folder.file().string()));
  EXPECT_FALSE(accept_open_dialog(*dialog, form()));
  EXPECT_FALSE(form().actions.find("act_FPGA_update")->enabled);
}

TEST(ChosenFileText, NamesTheRoleAndTheFileWithoutItsFolder) {
  EXPECT_EQ(chosen_file_text({"/work/designs/top.dat", 1}), "DAT file: top.dat");
  EXPECT_EQ(chosen_file_text({"/tmp/image.bin", 2}), "SPI file: image.bin");
  EXPECT_EQ(chosen_file_text({"fw.upd", 3}), "UPD file: fw.upd");
}

TEST_F(MainWindowTest, VerifySpiFlashComparesTheChosenFileWithTheFlash) {
  start();
  QAction* verify = menu_item("F&lash", "&Verify SPI Flash");
  ASSERT_TRUE(verify);
  EXPECT_FALSE(verify->isEnabled()) << "no SPI file chosen yet";
  FileFolder folder("image.spi");  // one byte, 'x'; the simulated flash is erased there
  form().fodAccept(folder.file().string(), updater::OpenFilter::Spi);
  ASSERT_TRUE(verify->isEnabled());
  verify->trigger();
  EXPECT_TRUE(window->log_view()->toPlainText().contains(
      "Verify failed: 1 of 1 bytes differ, the first at 0x000000 (flash 0xFF, file 0x78)."));

  std::ofstream(folder.file(), std::ios::binary | std::ios::trunc) << std::string(16, '\xFF');
  verify->trigger();
  EXPECT_TRUE(window->log_view()->toPlainText().contains("SPI flash verified: 16 bytes match."));
}

TEST_F(MainWindowTest, StartRunsTheJobTimerAndDevicePolling) {
  EXPECT_FALSE(window->job_timer().isActive());
  start();
  EXPECT_TRUE(window->job_timer().isActive());
  EXPECT_EQ(window->job_timer().interval(), session->app().CForm.Timer1.interval_ms);
  EXPECT_TRUE(window->device_timer().isActive());
  EXPECT_EQ(window->device_timer().interval(), FaceLayout::kDevicePollMs);
}

TEST_F(MainWindowTest, ModelCallbacksAreReleasedWithTheWindow) {
  window.reset();
  EXPECT_FALSE(form().LogMemo.changed);
  EXPECT_FALSE(form().actions.find("act_blue_on")->changed);
  EXPECT_FALSE(form().face.process_pending);
  form().add_line("after the window");  // must not reach a dead widget
  EXPECT_EQ(form().LogMemo.last_line(), "after the window");
}

// The Fast Link item shows its mark, and the window keeps the setting for
// the next start.
TEST_F(MainWindowTest, FastLinkIsACheckableSettingKeptForTheNextStart) {
  QAction* fast = menu_item("P&rogrammer", "&Fast Link");
  ASSERT_TRUE(fast);
  EXPECT_TRUE(fast->isCheckable());
  EXPECT_FALSE(fast->isChecked());
  fast->trigger();
  EXPECT_TRUE(fast->isChecked());
  EXPECT_TRUE(form().fast_link_wanted());

  window::WindowOptions options;
  options.sim = std::string();
  Result<std::unique_ptr<window::WindowSession>> created = window::WindowSession::create(options);
  ASSERT_TRUE(created) << created.cause();
  const std::unique_ptr<window::WindowSession> next_session = std::move(*created);
  MainWindow next(next_session->app());
  next.start("/opt/updater");
  EXPECT_TRUE(next_session->app().MainForm.fast_link_wanted());
  EXPECT_TRUE(next_session->app().MainForm.session().link().fast());
  fast->trigger();  // leave the setting as the other tests expect it
  EXPECT_FALSE(fast->isChecked());
}

// ---- jobs in the window ----------------------------------------------------------------

// A simulated board answers at once: its session runs on virtual time, so
// the engine's waits cost no host time.
TEST_F(MainWindowTest, ASimulatedBoardRunsOnVirtualTime) {
  updater::testing::TempFolder folder;
  const std::string dat = start_on_small_part(folder);
  auto* clock = dynamic_cast<platform::VirtualClock*>(&session->clock());
  ASSERT_NE(clock, nullptr);
  ASSERT_TRUE(run_job(dat, "&Update FPGA Code").succeeded());
  const uint64_t before = clock->now_ns();
  ASSERT_TRUE(run_job(dat, "&Verify FPGA Code").succeeded());
  EXPECT_GT(clock->now_ns(), before);  // the verify's waits went by in virtual time
}

TEST_F(MainWindowTest, AFailedJobSaysSoResetsTheBarAndKeepsItsCauseInView) {
  updater::testing::TempFolder folder;
  const std::string dat = start_on_small_part(folder);
  window->show();
  std::vector<uint8_t> bytes = updater::testing::read_bytes(dat);
  bytes[bytes.size() / 2] ^= 0xFF;
  const std::string damaged = folder.write("damaged.dat", bytes);
  ASSERT_TRUE(run_job(dat, "&Update FPGA Code").succeeded());
  ASSERT_EQ(window->status_panels()->panel(0)->text(), "Done... Success!");
  ASSERT_EQ(window->progress_bar()->value(), 100);

  EXPECT_FALSE(run_job(damaged, "&Verify FPGA Code").succeeded());
  EXPECT_EQ(window->status_panels()->panel(0)->text(), "Failed: damaged DAT file (error 100)");
  EXPECT_TRUE(window->progress_bar()->isVisible());
  EXPECT_EQ(window->progress_bar()->value(), 0);

  // The cause and the log's end stand wholly in view, scrolled to the left,
  // after a line wider than the log; how many lines fit above them depends
  // on the font, and so does where Qt puts the scroll bar's maximum.
  LogView* log = window->log_view();
  const QTextBlock end = log->document()->lastBlock();  // the empty line after the last line break
  const QTextBlock cause = end.previous();
  ASSERT_EQ(cause.text(), "ERROR: 100");
  ASSERT_GT(log->horizontalScrollBar()->maximum(), 0) << "no line wider than the log";
  EXPECT_TRUE(testing::wait_for(
      [&] { return testing::wholly_in_view(*log, cause) && testing::wholly_in_view(*log, end); },
      "the cause and the log's end in view"));
  EXPECT_TRUE(testing::wholly_in_view(*log, cause));
  EXPECT_TRUE(testing::wholly_in_view(*log, end));
  EXPECT_EQ(log->horizontalScrollBar()->value(), log->horizontalScrollBar()->minimum());
}

// The message pump runs inside a job: a click on Stop arrives there.
TEST_F(MainWindowTest, StopChosenWhileAJobRunsEndsItAtASafePoint) {
  updater::testing::TempFolder folder;
  const std::string dat = start_on_small_part(folder);
  QAction* stop = menu_item("P&rogrammer", "&Stop");
  ASSERT_TRUE(stop);
  bool enabled_in_job = false;
  QTimer::singleShot(0, [&] {
    enabled_in_job = stop->isEnabled();
    stop->trigger();
  });
  const Outcome job = run_job(dat, "&Update FPGA Code");
  EXPECT_TRUE(enabled_in_job);
  EXPECT_TRUE(job.stopped());
  EXPECT_EQ(window->status_panels()->panel(0)->text(), "Stopped");
  EXPECT_EQ(window->progress_bar()->value(), 0);
  EXPECT_FALSE(stop->isEnabled());
  EXPECT_FALSE(session->board()->fpga().device()->programming_mode());
}

// Closing the window during a job asks the job to stop, and the window
// closes once it has.
TEST_F(MainWindowTest, ClosingWhileAJobRunsStopsItAndClosesOnceItHasEnded) {
  updater::testing::TempFolder folder;
  const std::string dat = start_on_small_part(folder);
  window->show();
  bool open_in_job = false;
  QTimer::singleShot(0, [&] {
    window->close();
    open_in_job = window->isVisible();
  });
  const Outcome job = run_job(dat, "&Update FPGA Code");
  EXPECT_TRUE(open_in_job) << "the window stays while the job runs";
  EXPECT_TRUE(job.stopped());
  EXPECT_FALSE(session->board()->fpga().device()->programming_mode());
  EXPECT_TRUE(testing::wait_for([&] { return !window->isVisible(); }, "the window closing"));
}

TEST_F(MainWindowTest, ATestItemRefusedDuringAJobKeepsItsMark) {
  updater::testing::TempFolder folder;
  const std::string dat = start_on_small_part(folder);
  QAction* blue_on = menu_item("&Test", "&Blue LED On");
  ASSERT_TRUE(blue_on);
  QTimer::singleShot(0, [&] { blue_on->trigger(); });
  ASSERT_TRUE(run_job(dat, "&Update FPGA Code").succeeded());
  EXPECT_TRUE(window->log_view()->toPlainText().contains("Blue LED On was not started."));
  EXPECT_FALSE(blue_on->isChecked());
  EXPECT_TRUE(session->board()->pins().led_off);
}

// The log's texts are Windows-1252: a chip serial byte 0xE9 is an e with an
// acute accent.
TEST_F(MainWindowTest, ShowsAChipSerialInTheCodePageOfTheLog) {
  open_window("serial=Caf\xE9");
  start();
  QAction* read = menu_item("F&lash", "&Read Chip Serial (from flash)");
  ASSERT_TRUE(read);
  read->trigger();
  EXPECT_TRUE(window->log_view()->toPlainText().contains(QString::fromUtf8("Chip serial: Caf\xC3\xA9\n")));
}

// ---- the window's own hints ----------------------------------------------------------------

TEST_F(MainWindowTest, ShowsWhatToCheckWhileNoProgrammerIsPluggedIn) {
  window->show();
  start();
  ProgrammerHint* hint = window->programmer_hint();
  EXPECT_FALSE(hint->isVisible());
  session->board()->unplug();
  window->poll_devices();
  EXPECT_TRUE(hint->isVisible());
  // The labels still show the programmer, as the window always has; the
  // box agrees with them.
  EXPECT_EQ(window->connection_label()->text(), "Connected: JTAG Programmer mode (FPGA/SPI)");
  EXPECT_EQ(hint->toPlainText().toStdString(),
            "Programmer unplugged: the one shown above, at sim:0.0, is gone. Plug it in again to go on with it.");
  // The whole text shows: the box is as high as its text.
  EXPECT_GE(hint->viewport()->height(), static_cast<int>(hint->document()->size().height()));
  session->board()->plug();
  window->poll_devices();
  EXPECT_FALSE(hint->isVisible());
}

TEST(MainWindowWithoutProgrammer, ShowsTheHintFromTheStart) {
  sim::SimHidBackend nothing_plugged_in;
  platform::VirtualClock clock;
  Application app(nothing_plugged_in, clock);
  MainWindow window(app);
  window.show();
  window.start("/opt/updater");
  EXPECT_TRUE(window.programmer_hint()->isVisible());
}


// ---- the backdrop's blue LED -------------------------------------------------------------

QImage picture_image(const MainWindow& window) { return window.picture()->pixmap().toImage(); }
QImage backdrop_image(bool led_lit) {
  return backdrop_picture(QSize(L::kPictureWidth, L::kPictureHeight), led_lit).toImage();
}

TEST_F(MainWindowTest, TheBackdropShowsTheBlueLedAsThePinsAre) {
  start();
  EXPECT_EQ(picture_image(*window), backdrop_image(false));
  EXPECT_NE(backdrop_image(false), backdrop_image(true));
  menu_item("&Test", "&Blue LED On")->trigger();
  ASSERT_FALSE(session->board()->pins().led_off);
  EXPECT_EQ(picture_image(*window), backdrop_image(true));
  menu_item("&Test", "B&lue LED Off")->trigger();
  ASSERT_TRUE(session->board()->pins().led_off);
  EXPECT_EQ(picture_image(*window), backdrop_image(false));
  // Lit again, then the programmer goes: nothing is there to light it.
  menu_item("&Test", "&Blue LED On")->trigger();
  session->board()->unplug();
  window->poll_devices();
  EXPECT_EQ(picture_image(*window), backdrop_image(false));
}

TEST(MainWindowWithoutProgrammer, ShowsTheBlueLedDark) {
  sim::SimHidBackend nothing_plugged_in;
  platform::VirtualClock clock;
  Application app(nothing_plugged_in, clock);
  MainWindow window(app);
  window.start("/opt/updater");
  EXPECT_EQ(picture_image(window), backdrop_image(false));
}

// Modal boxes that open while `action` runs are closed, and their texts kept.
QStringList message_boxes_during(QAction* action) {
  QStringList texts;
  bool looked = false;
  std::function<void()> close_box = [&] {
    looked = true;
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      texts << box->text();
      box->button(QMessageBox::Ok)->click();
    }
  };
  QTimer::singleShot(0, close_box);
  action->trigger();
  // Without a box, the look comes after the action; it must have come before
  // `texts` goes out of scope.
  EXPECT_TRUE(testing::wait_for([&] { return looked; }, "a look for a message box"));
  return texts;
}

// A Help link goes to the browser; one that no browser can open is shown
// in a message box, so it can be copied into one.
struct HelpLinkCase {
  const char* name;
  const char* item;
  int link;  // in kHelpLinks
  bool browser_opens_it;
};

void PrintTo(const HelpLinkCase& row, std::ostream* os) { *os << row.name; }

class HelpLinkTest : public MainWindowTest, public ::testing::WithParamInterface<HelpLinkCase> {};

TEST_P(HelpLinkTest, GoesToTheBrowserOrElseToAMessage) {
  const HelpLinkCase& c = GetParam();
  start();
  QList<QUrl> asked;
  window->set_url_opener([&](const QUrl& url) {
    asked << url;
    return c.browser_opens_it;
  });
  QAction* link = menu_item("&Help", c.item);
  ASSERT_TRUE(link);
  const QStringList boxes = message_boxes_during(link);
  const char* url = kHelpLinks[c.link].url;
  EXPECT_EQ(asked, QList<QUrl>{QUrl(url)});
  if (c.browser_opens_it) {
    EXPECT_TRUE(boxes.isEmpty());
  } else {
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.front().contains(url));
  }
}

INSTANTIATE_TEST_SUITE_P(Links, HelpLinkTest,
                         ::testing::Values(HelpLinkCase{"no_browser", "&Goto Marovel...", 0, false},
                                           HelpLinkCase{"browser", "Goto Tolvane...", 2, true}),
                         [](const ::testing::TestParamInfo<HelpLinkCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace updater::qt
