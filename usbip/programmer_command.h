#pragma once
// The usbip-programmer program: one simulated board served as a USB device
// over USB/IP.
//
//   usbip-programmer [--sim[=OPTIONS]] [--listen ADDR] [--port N] [--attach]
//
// OPTIONS are usb-updater's simulated board options, read by the same
// table. Without --attach the server listens for USB/IP clients on
// 127.0.0.1:3240 (`usbip attach -r 127.0.0.1 -b 1-1`); with --attach it
// plugs the board into this machine through vhci-hcd and listens only
// when --listen or --port is given. The board folder's lock is held for
// the whole run. Ctrl-C (or SIGTERM) takes the device off the bus and
// saves the board folder.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/listen_options.h"
#include "platform/result.h"

namespace updater::usbip {

struct ProgrammerOptions {
  std::string board;  // the --sim option text
  bool attach = false;
  platform::ListenOptions listen;
  bool listen_given = false;  // --listen or --port
  bool help = false;
  bool version = false;
};

// Fails with a message for a bad command line.
Result<ProgrammerOptions> parse_programmer_arguments(const std::vector<std::string>& args);
std::string programmer_usage();

// The whole program; `args` without the program's name. Its exit status:
// 0 ended by a stop, the board leaving the bus or the host dropping it;
// 1 a failure (listening, attaching, saving the board); 2 a bad command
// line or bad board options.
int run_programmer(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace updater::usbip
