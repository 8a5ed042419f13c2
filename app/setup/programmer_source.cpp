#include "app/setup/programmer_source.h"

#include <filesystem>

#include "platform/file_path.h"
#include "platform/usb_backend.h"

namespace updater {

namespace {

// Two boards of one run on one folder would each save over the other, and
// the second would wait for the first's lock for ever.
Status distinct_folders(const std::vector<std::string>& boards) {
  std::vector<std::filesystem::path> folders;
  for (const std::string& text : boards) {
    const std::filesystem::path folder = sim::Board::folder_of(text);
    if (folder.empty()) continue;
    std::error_code ec;
    // The folder may not exist yet: "b", "b/" and "b/." are one folder.
    std::filesystem::path same = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, ec), ec);
    if (same.filename().empty()) same = same.parent_path();
    for (const std::filesystem::path& other : folders)
      if (other == same)
        return Status::failure("two simulated boards name the folder " + platform::utf8_path(folder) +
                               "; each board needs a folder of its own");
    folders.push_back(same);
  }
  return {};
}

}  // namespace

Result<std::unique_ptr<ProgrammerSource>> ProgrammerSource::create(const SourceOptions& options) {
  std::unique_ptr<ProgrammerSource> source(new ProgrammerSource());
  source->simulated_ = options.simulate;
  if (!options.simulate) {
    source->backend_ = platform::make_usb_backend();
    return source;
  }
  if (Status distinct = distinct_folders(options.boards); !distinct) return distinct;
  auto backend = std::make_unique<sim::SimHidBackend>();
  for (const std::string& text : options.boards) {
    Result<std::unique_ptr<sim::Board>> board = sim::Board::create(text, options.lock_wait);
    if (!board) return board.status();
    backend->add(**board);
    source->boards_.push_back(std::move(*board));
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
