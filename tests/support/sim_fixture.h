#pragma once
// A window model wired to one simulated board, for end-to-end tests.

#include <memory>
#include <string>
#include <vector>

#include "app/mainform.h"
#include "platform/clock.h"
#include "sim/board.h"
#include "support/printers.h"

namespace updater::testing {

struct SimRig {
  // Builds a board from `options` (the --sim option text) and an application
  // started on it: FormShow, then the first device scan.
  explicit SimRig(const std::string& options = "");

  std::unique_ptr<sim::Board> board;
  sim::SimHidBackend backend;
  platform::VirtualClock clock;
  std::unique_ptr<Application> app;
  std::vector<std::string> trace;  // every HID transfer, as --trace writes it

  TMainForm& form() { return app->MainForm; }
  // The log lines as the window shows them (without the empty last line).
  std::vector<std::string> log_lines() const;
  // Re-runs the controller's device scan after a plug or unplug.
  void refresh() { app->MainForm.HidCtl.refresh(); }
  // Chooses `dat` and runs "Update FPGA Code" (`program`) or "Verify FPGA
  // Code" as the window does: the action, then the hidden form's timer tick.
  Outcome run_job(const std::string& dat, bool program);
};

}  // namespace updater::testing
