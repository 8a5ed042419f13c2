#pragma once
// The floor of a pin stream: the transfers it takes packed as densely as the
// link allows, 61 pin bytes a request, a sample point never in the last
// slot, a reply for each request with sample points.

#include <cstdint>

#include "link/programmer_link.h"

namespace updater::bench {

class FloorMeter final : public PinStreamObserver {
 public:
  // Where the stream must be cut: where the link is told to cut it (a value
  // read that decides what comes next, a wait), or only at take().
  enum class Cuts { Honoured, Ignored };
  explicit FloorMeter(Cuts cuts = Cuts::Honoured) : cuts_(cuts) {}

  void pin_byte(uint8_t, bool sampled) override {
    if (bytes_ == ProgrammerLink::kMaxPinBytes || (sampled && bytes_ == ProgrammerLink::kMaxPinBytes - 1)) close();
    ++bytes_;
    sampled_ = sampled_ || sampled;
  }
  void cut() override {
    if (cuts_ == Cuts::Honoured) close();
  }
  void other_request(bool with_reply) override {
    close();
    transfers_ += with_reply ? 2 : 1;
  }
  // The transfers counted since the last take.
  uint64_t take() {
    close();
    const uint64_t t = transfers_;
    transfers_ = 0;
    return t;
  }

 private:
  void close() {
    if (bytes_ > 0) transfers_ += sampled_ ? 2 : 1;
    bytes_ = 0;
    sampled_ = false;
  }
  Cuts cuts_;
  int bytes_ = 0;
  bool sampled_ = false;
  uint64_t transfers_ = 0;
};

}  // namespace updater::bench
