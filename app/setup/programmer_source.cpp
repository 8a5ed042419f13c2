#include "app/setup/programmer_source.h"

#include "platform/usb_backend.h"

namespace updater {

std::unique_ptr<ProgrammerSource> ProgrammerSource::create(const SourceOptions& options, std::string& error) {
  std::unique_ptr<ProgrammerSource> source(new ProgrammerSource());
  source->simulated_ = options.simulate;
  if (!options.simulate) {
    source->backend_ = platform::make_usb_backend();
    return source;
  }
  auto backend = std::make_unique<sim::SimHidBackend>();
  for (const std::string& text : options.boards) {
    std::unique_ptr<sim::Board> board = sim::Board::create(text, error);
    if (!board) return nullptr;
    backend->add(*board);
    source->boards_.push_back(std::move(board));
  }
  source->backend_ = std::move(backend);
  return source;
}

// The backend goes before the boards it shows.
ProgrammerSource::~ProgrammerSource() { backend_.reset(); }

std::unique_ptr<platform::Clock> ProgrammerSource::make_clock() const {
  if (simulated_) return std::make_unique<platform::VirtualClock>();
  return std::make_unique<platform::SystemClock>();
}

Status ProgrammerSource::save_boards() const {
  Status first_failure;
  for (const std::unique_ptr<sim::Board>& board : boards_) {
    Status saved = board->save();
    if (!saved && first_failure.ok()) first_failure = std::move(saved);  // the first one says why
  }
  return first_failure;
}

}  // namespace updater
