#include "app/win32/file_chooser.h"

#include <commdlg.h>

#include <vector>

#include "app/win32/win32_text.h"
#include "app/window/window_texts.h"

namespace updater::win32 {

namespace {

// Room for a path of the longest length Windows gives (32767 characters).
constexpr DWORD kPathRoom = 32768;

// "Description\0*.ext\0...\0\0", as the dialogs take their filter.
std::wstring dialog_filter(const std::string& pipe_filter) {
  std::wstring filter;
  for (const window::FilterEntry& entry : window::filter_entries(pipe_filter)) {
    filter += wide(entry.description) + L'\0';
    filter += wide(entry.patterns) + L'\0';
  }
  return filter + L'\0';
}

struct Dialog {
  OPENFILENAMEW ofn{};
  std::vector<wchar_t> name = std::vector<wchar_t>(kPathRoom, L'\0');
  std::wstring filter, title, folder, ext;

  Dialog(HWND owner, const FileRequest& request)
      : filter(dialog_filter(request.filter)),
        title(wide(request.title)),
        folder(wide(request.initial_folder)),
        ext(wide(request.default_ext)) {
    const std::wstring first = wide(request.file_name);
    first.copy(name.data(), std::min<std::size_t>(first.size(), kPathRoom - 1));
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = name.data();
    ofn.nMaxFile = kPathRoom;
    ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.lpstrDefExt = ext.empty() ? nullptr : ext.c_str();
  }
};

}  // namespace

std::optional<ChosenFile> SystemFileChooser::open(HWND owner, const FileRequest& request) {
  Dialog dialog(owner, request);
  // The read-only box hidden, share-aware, resizable; and the file must be
  // there. The current folder stays where it was.
  dialog.ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_SHAREAWARE | OFN_ENABLESIZING | OFN_FILEMUSTEXIST |
                     OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  if (!GetOpenFileNameW(&dialog.ofn)) return std::nullopt;
  return ChosenFile{utf8(dialog.name.data()), static_cast<int>(dialog.ofn.nFilterIndex)};
}

std::optional<std::string> SystemFileChooser::save(HWND owner, const FileRequest& request) {
  Dialog dialog(owner, request);
  dialog.ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST |
                     OFN_NOCHANGEDIR;
  if (!GetSaveFileNameW(&dialog.ofn)) return std::nullopt;
  return utf8(dialog.name.data());
}

}  // namespace updater::win32
