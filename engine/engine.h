#pragma once
// The FPGA programming engine: a job driven by an argument list (action name
// and DAT file) over the Fs2 JTAG port, reporting through the host hooks.

#include <cstdint>

#include "engine/engine_host.h"
#include "engine/fs2_port.h"
#include "platform/clock.h"

namespace updater::engine {

class Engine {
 public:
  Engine(Fs2Port& port, EngineHost& host, platform::Clock& clock) : port_(port), host_(host), clock_(clock) {}

  // Entry: 0, or an entry result 101 to 108.
  int engine_main(int argc, const char* const argv[]);
  // The result of the last job (0 = success).
  uint8_t error_code() const { return error_code_; }

 private:
  Fs2Port& port_;
  EngineHost& host_;
  platform::Clock& clock_;
  uint8_t error_code_ = 0;
};

// Starts a job from the host's job variables: the action option and the DAT
// path. Returns the entry result.
int start_engine_job(Engine& engine, const char* action, const char* filename);

}  // namespace updater::engine
