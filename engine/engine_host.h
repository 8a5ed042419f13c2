#pragma once
// The engine's only ways out besides the JTAG port: the five host hooks,
// and the question whether to stop.
// Texts are zero-terminated single-byte strings, passed unchanged.

#include <cstdint>

namespace updater::engine {

class EngineHost {
 public:
  virtual ~EngineHost() = default;
  virtual void myprint(const char* text) = 0;     // a new log line
  virtual void myprintl(const char* text) = 0;    // appended to the last line
  virtual void myprogress(int32_t value) = 0;     // progress bar position
  virtual void myerror(int32_t code) = 0;         // "ERROR: " line
  virtual void mystatus(const char* text) = 0;    // status bar text
  // The status a job that succeeded ends with. The host may hold it until
  // the job's last pin bytes have reached the programmer.
  virtual void myresult(const char* text) { mystatus(text); }
  // Asked at the job's safe points (between array rows, FlashROM pages and
  // NVM pages): true when the user asked the job to stop. The job then ends
  // with kErrorStopped after the exit sequence.
  virtual bool stop_requested() { return false; }
};

}  // namespace updater::engine
