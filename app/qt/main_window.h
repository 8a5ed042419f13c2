#pragma once
// The main window: the Qt face of the window model. It builds the menus and
// the tool bar from the model's actions, mirrors the model's log, labels,
// status bar and progress bar into widgets, provides the face hooks (message
// pump, About box, web links, closing), and drives the hidden form's job
// timer and the device polling. Of its own it shows the chosen file under
// the version label and, while no programmer is plugged in, what to check;
// its backdrop shows the programmer's blue LED as the pins were set; the
// log's context menu copies and saves the log and opens it in a window.

#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <functional>
#include <optional>
#include <string>

#include "app/mainform.h"
#include "app/qt/action_binder.h"
#include "app/qt/log_menu.h"
#include "app/qt/log_view.h"
#include "app/qt/log_window.h"
#include "app/qt/programmer_hint.h"
#include "app/qt/status_panels.h"
#include "app/window/window_layout.h"
#include "platform/udev_rule.h"

namespace updater::qt {

using window::FaceLayout;

class MainWindow : public QMainWindow {
 public:
  explicit MainWindow(Application& app, QWidget* parent = nullptr);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // What entering the message loop does once the window is shown: FormShow,
  // the first device scan, then the job timer and device polling start.
  void start(const std::string& program_folder);
  // Chooses `path` as the open dialog would, under the filter entry its
  // extension names (usb-updater-gui FILE); false when the form refused it.
  bool open_start_file(const std::string& path);
  void centre_on_screen();
  // What the device timer runs: the controller's refresh, then the missing
  // programmer hint shown or hidden.
  void poll_devices();

  QToolBar* tool_bar() const { return tool_bar_; }
  QLabel* picture() const { return picture_; }
  QLabel* connection_label() const { return lbl_connection_; }
  QLabel* version_label() const { return lbl_version_; }
  QLabel* file_label() const { return lbl_file_; }
  ProgrammerHint* programmer_hint() const { return programmer_hint_; }
  QProgressBar* progress_bar() const { return pb_; }
  LogView* log_view() const { return log_; }
  LogMenu* log_menu() const { return log_menu_; }
  // Log, "Open Log Window": the whole log, wrapped, in a window of its own.
  void open_log_window();
  // Null until the log window was first opened.
  LogWindow* log_window() const { return log_window_; }
  // The backdrop shows the blue LED lit.
  bool backdrop_led_lit() const { return backdrop_led_lit_; }
  StatusPanels* status_panels() const { return panels_; }
  const QTimer& job_timer() const { return job_timer_; }
  const QTimer& device_timer() const { return device_timer_; }
  // How the Help menu's links are opened; true when a browser took the
  // link. A link nothing could open is shown in a message box instead.
  void set_url_opener(std::function<bool(const QUrl&)> opener) { url_opener_ = std::move(opener); }

 protected:
  // Closing during an operation asks it to stop; the window closes once it
  // has (TMainForm::FormCloseQuery).
  void closeEvent(QCloseEvent* event) override;

 private:
  void build_menus();
  void build_tool_bar();
  void build_client_area();
  void build_status_bar();
  void bind_models();
  void bind_face();
  void show_label(QLabel* label, const platform::LabelModel& model);
  void show_progress();
  void show_programmer_hint();
  void show_hint_text(std::string text);
  void show_blue_led();
  void show_log();
  // Moves a window of ours beside this one, so that neither hides the other.
  void place_beside(QWidget& other) const;
  void open_file();
  void show_chosen_file(const std::string& path, int filter_index);
  void open_link(const std::string& url);
  // Runs a handler; an error escaping it is shown in a message box and the
  // program goes on.
  void guarded(const std::function<void()>& handler);

  Application& app_;
  TMainForm& form_;
  FaceHooks saved_face_;
  ActionBinder binder_;
  QToolBar* tool_bar_ = nullptr;
  QLabel* picture_ = nullptr;
  QLabel* lbl_connection_ = nullptr;
  QLabel* lbl_version_ = nullptr;
  QLabel* lbl_file_ = nullptr;
  ProgrammerHint* programmer_hint_ = nullptr;
  std::optional<platform::UdevRule> udev_rule_;  // as found at start, for the hint's text
  std::string hint_text_;                          // what the hint shows now
  bool backdrop_led_lit_ = false;
  QProgressBar* pb_ = nullptr;
  LogView* log_ = nullptr;
  LogMenu* log_menu_ = nullptr;
  LogWindow* log_window_ = nullptr;
  StatusPanels* panels_ = nullptr;
  QTimer job_timer_;
  QTimer device_timer_;
  std::function<bool(const QUrl&)> url_opener_;
};

}  // namespace updater::qt
