#pragma once
// The link's test header: a ProgrammerLink whose batch, sample points and
// pin requests a test may drive directly, to see the framing and the
// batching on their own. Product code reaches them only through the JTAG
// cable (link/jtag_cable.h); only tests include this.

#include "link/programmer_link.h"

namespace updater::testing {

class LinkProbe : public ProgrammerLink {
 public:
  using ProgrammerLink::discard_pin_batch;
  using ProgrammerLink::flush_pin_batch;
  using ProgrammerLink::queue_pin_byte;
  using ProgrammerLink::rw_byte;
  using ProgrammerLink::sample_pin_byte;
  using ProgrammerLink::samples_ready;
  using ProgrammerLink::send_request;
  using ProgrammerLink::shift24;
  using ProgrammerLink::shift_byte;
  using ProgrammerLink::sync;
  using ProgrammerLink::take_sample;
  using ProgrammerLink::wr_byte;
  using ProgrammerLink::write_block32;
  using ProgrammerLink::write_byte2;
  using ProgrammerLink::write_bytes;
};

}  // namespace updater::testing
