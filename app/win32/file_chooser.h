#pragma once
// The file dialogs the window asks for a file with: File, "&Open..." and the
// log's "Save Log As...". A seam, so tests can choose a file without a
// dialog on the screen; the program uses the system's common dialogs.

#include <windows.h>

#include <optional>
#include <string>

namespace updater::win32 {

struct ChosenFile {
  std::string path;      // UTF-8
  int filter_index = 0;  // the filter entry chosen, from 1
};

struct FileRequest {
  std::string title;
  std::string filter;          // "Description|*.ext|...", as the model gives it
  std::string default_ext;     // added to a name typed without one
  std::string initial_folder;  // UTF-8; empty: the system's choice
  std::string file_name;       // offered at first (the save dialog)
};

class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // The existing file the user chose and the filter entry chosen with it;
  // none when the dialog was cancelled.
  virtual std::optional<ChosenFile> open(HWND owner, const FileRequest& request) = 0;
  // Where to save; none when cancelled. A file that exists was agreed to be
  // replaced.
  virtual std::optional<std::string> save(HWND owner, const FileRequest& request) = 0;
};

// The common dialogs: GetOpenFileNameW and GetSaveFileNameW.
class SystemFileChooser final : public FileChooser {
 public:
  std::optional<ChosenFile> open(HWND owner, const FileRequest& request) override;
  std::optional<std::string> save(HWND owner, const FileRequest& request) override;
};

}  // namespace updater::win32
