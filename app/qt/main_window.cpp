#include "app/qt/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QUrl>
#include <exception>

#include "app/action_names.h"
#include "app/qt/about_dialog.h"
#include "app/qt/artwork.h"
#include "app/qt/open_dialog.h"
#include "app/qt/qt_text.h"
#include "app/window/window_texts.h"

namespace updater::qt {

namespace an = action_name;

namespace {

using L = MainFormLayout;
using F = FaceLayout;

// Sized in pixels rather than points, so the text keeps its proportion to a layout that is itself
// fixed in pixels.
QFont pixel_font(const char* family, int pixels, QFont::StyleHint hint) {
  QFont font(family);
  font.setStyleHint(hint);  // the fallback when the family is not installed
  font.setPixelSize(pixels);
  return font;
}

// The window's settings, in the user's configuration folder.
constexpr const char* kFastLinkSetting = "fast_link";
// Each call opens the same INI file anew; the temporary object writes its changes out when it is
// destroyed, so a changed setting needs no separate save.
QSettings settings() { return QSettings(QSettings::IniFormat, QSettings::UserScope, "usb-jtag-spi-updater", "window"); }

}  // namespace

// `saved_face_` copies the form's face before bind_face overwrites parts of it, so the destructor
// can put it back. The widgets must exist before bind_models, which fills them at once, and the
// menus must be filled before the menu bar's height is read for the window size. The timers are
// set up here but stay stopped until start.
MainWindow::MainWindow(Application& app, QWidget* parent)
    : QMainWindow(parent),
      app_(app),
      form_(app.MainForm),
      saved_face_(app.MainForm.face),
      binder_([this](platform::Action& action) { guarded([&] { form_.actions.execute(action); }); }),
      url_opener_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
  setWindowTitle(to_qstring(form_.caption));
  setWindowIcon(app_icon());
  setFont(pixel_font(L::kFont, L::kFontPx, QFont::SansSerif));
  // No menu for hiding the tool bar: the window's parts are fixed.
  setContextMenuPolicy(Qt::NoContextMenu);

  build_menus();
  build_tool_bar();
  build_client_area();
  build_status_bar();
  bind_models();
  bind_face();

  // A single fixed border: the client area keeps its size under the menu bar.
  setFixedSize(L::kClientWidth, menuBar()->sizeHint().height() + L::kClientHeight);

  job_timer_.setInterval(app_.CForm.Timer1.interval_ms);
  connect(&job_timer_, &QTimer::timeout, this, [this] { guarded([this] { app_.CForm.Timer1.tick(); }); });
  device_timer_.setInterval(F::kDevicePollMs);
  connect(&device_timer_, &QTimer::timeout, this, [this] { poll_devices(); });
}

MainWindow::~MainWindow() {
  // The model outlives the window: take back every callback into it.
  job_timer_.stop();
  // The face goes back as a whole, while the other hooks are cleared one by one. They capture
  // `this`, so a hook added in bind_models or bind_face needs its counterpart here.
  device_timer_.stop();
  form_.face = saved_face_;
  form_.actions.get(an::kOpen).on_execute = nullptr;
  form_.LogMemo.changed = nullptr;
  form_.sb.changed = nullptr;
  form_.pb.changed = nullptr;
  form_.lbl_connection.changed = nullptr;
  form_.lbl_version.changed = nullptr;
}

void MainWindow::start(const std::string& program_folder) {
  guarded([&] {
    form_.set_fast_link(settings().value(kFastLinkSetting, false).toBool());
    app_.start(program_folder);
  });
  udev_rule_ = platform::find_udev_rule(program_folder);
  show_hint_text(window::programmer_hint_text(udev_rule_));
  show_programmer_hint();
  show_blue_led();
  job_timer_.start();
  device_timer_.start();
}

void MainWindow::poll_devices() {
  // Guarded by itself, so a failed refresh does not keep the hint and the LED from being updated.
  guarded([this] { form_.HidCtl.refresh(); });
  show_programmer_hint();
  show_blue_led();
}

void MainWindow::centre_on_screen() {
  // Subtracting half the frame from the screen's centre gives the top left corner. On a free area
  // of 1920 x 1080 at the origin, a 400 x 300 frame goes to (959 - 199, 539 - 149) = (760, 390).
  if (const QScreen* screen = this->screen())
    move(screen->availableGeometry().center() - QRect(QPoint(), frameGeometry().size()).center());
}

void MainWindow::build_menus() {
  for (const platform::Menu& menu : form_.menus) {
    QMenu* qmenu = menuBar()->addMenu(to_qstring(menu.caption));
    for (const platform::MenuItem& item : menu.items) {
      if (item.separator()) {
        qmenu->addSeparator();
        continue;
      }
      // The menu's caption comes from the item, but the action is looked up by name in the form,
      // as the tool bar does, so both trigger the same model action.
      qmenu->addAction(binder_.make(form_.actions.get(item.action), item.caption, this));
    }
  }
}

void MainWindow::build_tool_bar() {
  tool_bar_ = new QToolBar(this);
  tool_bar_->setObjectName("ToolBar1");
  tool_bar_->setMovable(false);
  tool_bar_->setFloatable(false);
  // Must stay equal to the height that build_client_area subtracts, or the labels and the progress
  // bar would shift against the picture.
  tool_bar_->setFixedHeight(F::kToolBarHeight);
  tool_bar_->setIconSize(QSize(F::kToolBarIcon, F::kToolBarIcon));
  tool_bar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  for (const platform::MenuItem& item : form_.toolbar) {
    QAction* qaction = binder_.make(form_.actions.get(item.action), item.caption, this);
    qaction->setIcon(tool_bar_icon(item.action));
    tool_bar_->addAction(qaction);
  }
  addToolBar(Qt::TopToolBarArea, tool_bar_);
}

void MainWindow::build_client_area() {
  // The client area's coordinates count from below the menu bar; this widget
  // starts below the tool bar.
  const int top = F::kToolBarHeight;
  auto* client = new QWidget(this);
  client->setFixedSize(L::kClientWidth, L::kPictureHeight + L::kLogHeight);

  picture_ = new QLabel(client);
  picture_->setObjectName("Image1");
  picture_->setGeometry(0, 0, L::kPictureWidth, L::kPictureHeight);
  // Drawn from `backdrop_led_lit_`, so the picture and the flag agree from the start;
  // show_blue_led relies on that when it skips redrawing.
  picture_->setPixmap(backdrop_picture(QSize(L::kPictureWidth, L::kPictureHeight), backdrop_led_lit_));

  // Plain labels paint no background, so the picture shows through them.
  lbl_connection_ = new QLabel(client);
  lbl_connection_->setObjectName("lbl_connection");
  lbl_connection_->move(L::kConnectionX, L::kConnectionY - top);
  lbl_version_ = new QLabel(client);
  lbl_version_->setObjectName("lbl_version");
  lbl_version_->move(L::kVersionX, L::kVersionY - top);
  lbl_file_ = new QLabel("File:", client);
  lbl_file_->setObjectName("lbl_file");
  lbl_file_->move(L::kVersionX, F::kFileLabelY - top);
  lbl_file_->adjustSize();

  // Its text and place follow at start, once the program's folder is known.
  programmer_hint_ = new ProgrammerHint(client);
  programmer_hint_->hide();

  pb_ = new QProgressBar(client);
  pb_->setObjectName("pb");
  pb_->setGeometry(L::kProgressX, L::kProgressY - top, L::kProgressWidth, L::kProgressHeight);
  pb_->setRange(form_.pb.min(), form_.pb.max());
  pb_->setTextVisible(false);

  log_ = new LogView(client);
  log_->setObjectName("LogMemo");
  log_->setFont(pixel_font(L::kLogFont, L::kFontPx, QFont::Monospace));
  log_->setGeometry(0, L::kPictureHeight, L::kClientWidth, L::kLogHeight);
  // The menu gets the model's text, not the widget's, and the function for opening the log window,
  // which adds that item here.
  log_menu_ = new LogMenu(
      *log_, [this] { return log_display_text(form_.LogMemo.text()); }, [this] { open_log_window(); });

  setCentralWidget(client);
}

void MainWindow::build_status_bar() {
  auto* bar = new QStatusBar(this);
  bar->setObjectName("sb");
  bar->setSizeGripEnabled(false);
  bar->setFixedHeight(F::kStatusHeight);
  setStatusBar(bar);
  panels_ = new StatusPanels({L::kStatusPanel0, L::kStatusPanel1}, bar);
}

void MainWindow::bind_models() {
  form_.LogMemo.changed = [this] { show_log(); };
  form_.sb.changed = [this] { panels_->show_model(form_.sb); };
  form_.pb.changed = [this] { show_progress(); };
  form_.lbl_connection.changed = [this] { show_label(lbl_connection_, form_.lbl_connection); };
  form_.lbl_version.changed = [this] { show_label(lbl_version_, form_.lbl_version); };

  // The models may already hold text and positions from before the callbacks were set, so their
  // present state is shown once by hand.
  show_log();
  panels_->show_model(form_.sb);
  show_progress();
  show_label(lbl_connection_, form_.lbl_connection);
  show_label(lbl_version_, form_.lbl_version);
}

void MainWindow::bind_face() {
  form_.face.process_pending = [] { QCoreApplication::processEvents(); };
  form_.face.open_url = [this](const std::string& url) { open_link(url); };
  form_.face.show_about = [this] {
    AboutDialog about(app_.AboutForm, this);
    about.show_modal();
  };
  // Queued: the model may ask from inside an operation that is ending.
  form_.face.close_main = [this] { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); };
  form_.face.fast_link_changed = [](bool on) { settings().setValue(kFastLinkSetting, on); };
  // An operation may have changed the pins (the Test menu's LED items, a job).
  form_.face.operation_ended = [this](const Outcome&) { show_blue_led(); };
  form_.actions.get(an::kOpen).on_execute = [this] {
    open_file();
    return true;
  };
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (form_.FormCloseQuery())
    QMainWindow::closeEvent(event);
  else
    event->ignore();
}

void MainWindow::show_label(QLabel* label, const platform::LabelModel& model) {
  label->setText(to_qstring(model.text()));
  label->adjustSize();  // labels size themselves to their text
}

void MainWindow::show_progress() {
  pb_->setValue(form_.pb.position());
  pb_->setVisible(form_.pb.visible());
}

// The box agrees with the labels: once the programmer they show is gone it
// names that one; before any was found it says what to check.
void MainWindow::show_programmer_hint() {
  const ProgrammerSession& session = form_.session();
  const bool present = session.programmer_present();
  if (!present) {
    const Connection* unplugged = session.connections().empty() ? nullptr : &session.connections().back();
    show_hint_text(window::programmer_hint_text(udev_rule_, unplugged));
  }
  programmer_hint_->setVisible(!present);
}

void MainWindow::show_hint_text(std::string text) {
  if (text == hint_text_) return;
  hint_text_ = std::move(text);
  programmer_hint_->set_text(hint_text_, L::kProgressX, L::kProgressWidth,
                             L::kProgressY - F::kHintGap - 1 - F::kToolBarHeight);
}

void MainWindow::show_blue_led() {
  const bool lit = form_.session().blue_led_lit();
  // This runs at each device poll; comparing with the state last drawn avoids painting the whole
  // backdrop again when nothing changed.
  if (lit == backdrop_led_lit_) return;
  backdrop_led_lit_ = lit;
  picture_->setPixmap(backdrop_picture(QSize(L::kPictureWidth, L::kPictureHeight), lit));
}

void MainWindow::show_log() {
  log_->show_text(form_.LogMemo.text());
  // Null until the log window is first opened. From then on it is updated even while closed, so it
  // is current when shown again.
  if (log_window_) log_window_->show_text(form_.LogMemo.text());
}

void MainWindow::open_log_window() {
  // Built on first use and kept: closing it just hides it. Later calls therefore find the same
  // window, still where the user left it, as it is placed once.
  if (!log_window_) {
    log_window_ = new LogWindow(this);
    log_window_->view()->setFont(log_->font());
    // Given no function to open a window, so the menu here lacks that item. The view owns the
    // LogMenu.
    new LogMenu(*log_window_->view(), [this] { return log_display_text(form_.LogMemo.text()); });
    log_window_->show_text(form_.LogMemo.text());
    place_beside(*log_window_);
  }
  log_window_->show();
  log_window_->raise();
  log_window_->activateWindow();
}

void MainWindow::open_file() {
  const std::unique_ptr<QFileDialog> dialog = make_open_dialog(form_, this);
  if (dialog->exec() != QDialog::Accepted) return;
  if (const std::optional<ChosenFile> file = accept_open_dialog(*dialog, form_))
    show_chosen_file(file->path.toStdString(), file->filter_index);
}

bool MainWindow::open_start_file(const std::string& path) {
  bool taken = false;
  guarded([&] {
    if (const std::optional<OpenFilter> filter = window::choose_start_file(form_, path)) {
      show_chosen_file(path, static_cast<int>(*filter));
      taken = true;
    }
  });
  return taken;
}

void MainWindow::show_chosen_file(const std::string& path, int filter_index) {
  const int width = L::kClientWidth - 2 * L::kVersionX;
  const QString text = to_qstring(window::chosen_file_text(path, filter_index));
  lbl_file_->setText(lbl_file_->fontMetrics().elidedText(text, Qt::ElideMiddle, width));
  lbl_file_->adjustSize();
}

void MainWindow::place_beside(QWidget& other) const {
  const QScreen* screen = this->screen();
  if (!screen) return;
  // To the right of this window where the screen has room, else to its left;
  // where neither has room, the window system decides.
  const QRect area = screen->availableGeometry();
  const QRect frame = frameGeometry();
  const int width = other.frameGeometry().width();
  // With a screen ending at 1919 and a window 400 wide, a frame ending at 1500 fits (1900 < 1919)
  // and the other window starts at 1501. A frame from 1201 to 1600 does not (2000), so it goes to
  // the left, at 801.
  if (frame.right() + width < area.right())
    other.move(frame.right() + 1, frame.top());
  else if (frame.left() - width >= area.left())
    other.move(frame.left() - width, frame.top());
}

void MainWindow::open_link(const std::string& url) {
  const QString link = to_qstring(url);
  if (url_opener_(QUrl(link))) return;
  // Without a browser the link would do nothing visible: show it, so it can
  // be copied into one.
  QMessageBox box(QMessageBox::Information, QCoreApplication::applicationName(),
                  to_qstring(window::no_browser_text(url)), QMessageBox::Ok, this);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  box.exec();
}

// Qt does not support exceptions thrown through its event loop, so handlers called from it are
// wrapped here. The rest of the failed handler is skipped, the message is shown, and the window
// carries on.
void MainWindow::guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    // The text of what() is read in the system's local 8-bit encoding.
    QMessageBox::critical(this, QCoreApplication::applicationName(), QString::fromLocal8Bit(e.what()));
  } catch (...) {
    QMessageBox::critical(this, QCoreApplication::applicationName(), "An unexpected error occurred.");
  }
}

}  // namespace updater::qt
