#include "cli/session.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>

namespace updater::cli {

namespace {

// The folder of the running program, where the open dialog starts.
std::string program_folder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path(ec).string() : exe.parent_path().string();
}

}  // namespace

Session::Session(const Invocation& invocation, ConsoleView& console) : invocation_(invocation), console_(console) {}

bool Session::prepare(std::string& error) {
  if (!invocation_.trace_path.empty()) {
    trace_.open(invocation_.trace_path, std::ios::out | std::ios::trunc);
    if (!trace_) {
      error = "cannot open trace file " + invocation_.trace_path + ": " + std::strerror(errno);
      return false;
    }
  }
  for (const std::string& options : invocation_.sim_boards) {
    std::unique_ptr<sim::Board> board = sim::Board::create(options, error);
    if (!board) return false;
    sim_backend_.add(*board);
    boards_.push_back(std::move(board));
  }
  if (!invocation_.simulate) usb_backend_ = std::make_unique<platform::HidapiBackend>();
  if (!invocation_.device_path.empty()) {
    platform::HidBackend& inner = invocation_.simulate ? static_cast<platform::HidBackend&>(sim_backend_)
                                                       : *usb_backend_;
    filter_ = std::make_unique<DeviceFilter>(inner, invocation_.device_path);
  }
  return true;
}

platform::HidBackend& Session::backend() {
  if (filter_) return *filter_;
  if (invocation_.simulate) return sim_backend_;
  return *usb_backend_;
}

// The simulated board answers at once; its waits need not cost real time.
platform::Clock& Session::clock() {
  if (invocation_.simulate) return virtual_clock_;
  return system_clock_;
}

int Session::run(const Command& command) {
  app_ = std::make_unique<Application>(backend(), clock());
  TMainForm& form = app_->MainForm;
  console_.watch(form);
  if (trace_.is_open())
    form.link.set_trace([this](std::string_view line) { trace_ << line << '\n'; });
  // The scan connects each programmer in turn; its version label is the last
  // thing it sets, with hid_dev already on that programmer.
  form.lbl_version.changed = [this] { record_connection(); };

  form.set_fast_link(invocation_.fast_link);
  app_->start(program_folder());
  if (std::string(command.name) != "list" && form.hid_dev) {
    std::string line = form.hid_dev->info().path + ": " + form.lbl_connection.text() + ", " + form.lbl_version.text();
    if (invocation_.fast_link) line += form.link.fast() ? ", fast link" : ", standard link";
    console_.message(line);
  }

  int status = kExitFailed;
  try {
    CommandContext context{*app_, console_, connections_, missing_programmer_hint()};
    status = command.run(context, invocation_.args);
  } catch (const std::exception& e) {
    // What the window would show in a message box: the log so far, then why.
    console_.finish();
    console_.message(std::string("usb-updater: error: ") + e.what());
  }
  console_.finish();

  if (!save_boards()) status = kExitFailed;
  if (trace_.is_open()) {
    trace_.flush();
    if (!trace_) {
      console_.message("usb-updater: error: writing the trace file " + invocation_.trace_path + " failed");
      status = kExitFailed;
    }
  }
  return status;
}

void Session::record_connection() {
  const TMainForm& form = app_->MainForm;
  if (!form.hid_dev) return;
  connections_.push_back({form.hid_dev->info().path, form.lbl_connection.text(), form.lbl_version.text()});
}

std::string Session::missing_programmer_hint() {
  if (filter_) {
    std::string hint = "nothing at " + invocation_.device_path;
    const std::vector<std::string> paths = filter_->programmer_paths();
    if (!paths.empty()) {
      hint += " (programmers at:";
      for (const std::string& p : paths) hint += " " + p;
      hint += ")";
    }
    return hint;
  }
  if (invocation_.simulate) return "";
  return "check that it is plugged in (product ID 0xBEEF or 0xDEAD) and that you may open it "
         "(see the udev rule in the README)";
}

bool Session::save_boards() {
  bool ok = true;
  for (const std::unique_ptr<sim::Board>& board : boards_) {
    std::string error;
    if (!board->save(error)) {
      console_.message("usb-updater: error: saving the simulated board failed: " + error);
      ok = false;
    }
  }
  return ok;
}

}  // namespace updater::cli
