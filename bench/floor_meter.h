#pragma once
// The floor of a pin stream: the transfers it takes packed as densely as the
// link allows, 61 pin bytes a request, a sample point never in the last
// slot, a reply for each request with sample points. A pin byte equal to the
// one before it in the same request changes no pin and takes no slot; a
// sample point on it samples the one before, unless that is a sample point
// already or in the last slot.

#include <cstdint>

#include "link/programmer_link.h"

namespace updater::bench {

class FloorMeter final : public PinStreamObserver {
 public:
  // Where the stream must be cut: where the link is told to cut it (a value
  // read that decides what comes next, a wait), or only at take().
  enum class Cuts { Honoured, Ignored };
  explicit FloorMeter(Cuts cuts = Cuts::Honoured) : cuts_(cuts) {}

  void pin_byte(uint8_t b, bool sampled) override {
    if (bytes_ > 0 && b == last_) {
      if (!sampled) return;
      if (!last_sampled_ && bytes_ < ProgrammerLink::kMaxPinBytes) {
        last_sampled_ = sampled_ = true;
        return;
      }
    }
    if (bytes_ == ProgrammerLink::kMaxPinBytes || (sampled && bytes_ == ProgrammerLink::kMaxPinBytes - 1)) close();
    ++bytes_;
    sampled_ = sampled_ || sampled;
    last_ = b;
    last_sampled_ = sampled;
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
  bool sampled_ = false;  // the request holds a sample point
  uint8_t last_ = 0;      // its last pin byte
  bool last_sampled_ = false;
  uint64_t transfers_ = 0;
};

}  // namespace updater::bench
