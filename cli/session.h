#pragma once
// One run of the CLI: the device source (simulated boards or USB), the clock,
// the trace file and the application started on them.

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/mainform.h"
#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/device_filter.h"
#include "platform/clock.h"
#include "platform/hidapi/hidapi_backend.h"
#include "sim/board.h"

namespace updater::cli {

class Session {
 public:
  Session(const Invocation& invocation, ConsoleView& console);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Opens the trace file and builds the boards; false with a message.
  bool prepare(std::string& error);
  // Starts the application (the first device scan) and runs the command;
  // returns the exit status. The boards keep what the run wrote.
  int run(const Command& command);

 private:
  platform::HidBackend& backend();
  platform::Clock& clock();
  std::string missing_programmer_hint();
  void record_connection();
  bool save_boards();

  const Invocation& invocation_;
  ConsoleView& console_;
  std::ofstream trace_;
  std::vector<std::unique_ptr<sim::Board>> boards_;
  sim::SimHidBackend sim_backend_;
  std::unique_ptr<platform::HidapiBackend> usb_backend_;
  std::unique_ptr<DeviceFilter> filter_;
  platform::VirtualClock virtual_clock_;
  platform::SystemClock system_clock_;
  std::unique_ptr<Application> app_;
  std::vector<Connection> connections_;
};

}  // namespace updater::cli
