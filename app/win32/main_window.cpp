#include "app/win32/main_window.h"

#include <commctrl.h>
#include <dbt.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>
#include <stdexcept>

#include "app/action_names.h"
#include "app/win32/about_box.h"
#include "app/win32/win32_text.h"
#include "app/win32/window_class.h"
#include "app/window/artwork.h"
#include "app/window/window_layout.h"
#include "app/window/window_texts.h"
#include "platform/udev_rule.h"

namespace updater::win32 {

namespace an = action_name;

namespace {

using L = MainFormLayout;
using F = window::FaceLayout;

// A single fixed border: not resizable, no maximise box.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr UINT kFirstActionId = 100;
// The hint box's inner margin and its colours.
constexpr int kHintMargin = 4;
constexpr COLORREF kHintBackground = RGB(255, 253, 225);
// The labels' colour on the picture's light sky.
constexpr COLORREF kLabelColour = RGB(0, 0, 0);
// Windows' own icon resource of the program (usb-updater-gui.rc).
constexpr int kIconResource = 1;
constexpr UINT_PTR kEditSubclass = 1;

HFONT make_font(const wchar_t* family, int pixels) {
  return CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, family);
}

// "Ctrl+O", "Esc": the key of an action's shortcut; false for one it does
// not know.
bool accelerator_of(std::string_view shortcut, ACCEL& accel) {
  accel.fVirt = FVIRTKEY;
  for (;;) {
    const std::size_t plus = shortcut.find('+');
    if (plus == std::string_view::npos) break;
    const std::string_view modifier = shortcut.substr(0, plus);
    if (modifier == "Ctrl")
      accel.fVirt |= FCONTROL;
    else if (modifier == "Shift")
      accel.fVirt |= FSHIFT;
    else if (modifier == "Alt")
      accel.fVirt |= FALT;
    else
      return false;
    shortcut.remove_prefix(plus + 1);
  }
  if (shortcut == "Esc") {
    accel.key = VK_ESCAPE;
  } else if (shortcut.size() == 1 && std::isalnum(static_cast<unsigned char>(shortcut[0]))) {
    accel.key = static_cast<WORD>(std::toupper(static_cast<unsigned char>(shortcut[0])));
  } else {
    return false;
  }
  return true;
}

void move(HWND child, const RECT& r) { MoveWindow(child, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE); }

}  // namespace

MainWindow::MainWindow(Application& app, MainWindowOptions options)
    : app_(app),
      form_(app.MainForm),
      options_(std::move(options)),
      files_(options_.files ? *options_.files : system_files_),
      saved_face_(app.MainForm.face) {
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                      ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  register_window_class(kClass, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  register_window_class(kPictureClass, nullptr);
  hint_brush_ = CreateSolidBrush(kHintBackground);
  create_window();
  build_menus();
  build_tool_bar();
  build_accelerators();
  apply_dpi(GetDpiForWindow(hwnd_));
  bind_models();
  bind_face();
}

MainWindow::~MainWindow() {
  // The model outlives the window: take back every callback into it.
  form_.face = saved_face_;
  form_.actions.get(an::kOpen).on_execute = nullptr;
  for (auto& [id, action] : commands_) action->changed = nullptr;
  form_.LogMemo.changed = nullptr;
  form_.sb.changed = nullptr;
  form_.pb.changed = nullptr;
  form_.lbl_connection.changed = nullptr;
  form_.lbl_version.changed = nullptr;
  log_window_.reset();
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  if (accelerators_) DestroyAcceleratorTable(accelerators_);
  if (glyphs_) ImageList_Destroy(glyphs_);
  for (HGDIOBJ object : {static_cast<HGDIOBJ>(font_), static_cast<HGDIOBJ>(log_font_),
                         static_cast<HGDIOBJ>(hint_brush_)})
    if (object) DeleteObject(object);
  for (HICON icon : {icon_big_, icon_small_})
    if (icon) DestroyIcon(icon);
}

// ---- building ------------------------------------------------------------------------------

void MainWindow::create_window() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  hwnd_ = CreateWindowExW(0, kClass, wide(form_.caption).c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT, 100, 100,
                          nullptr, nullptr, instance, nullptr);
  if (!hwnd_) throw std::runtime_error("the main window could not be created");
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MainWindow::procedure));

  tool_bar_ = CreateWindowExW(0, TOOLBARCLASSNAMEW, L"",
                              WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NORESIZE |
                                  CCS_NOPARENTALIGN | CCS_NODIVIDER,
                              0, 0, 0, 0, hwnd_, nullptr, instance, nullptr);
  picture_ = CreateWindowExW(0, kPictureClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 0, hwnd_,
                             nullptr, instance, nullptr);
  SetWindowLongPtrW(picture_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(picture_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MainWindow::picture_procedure));
  // The hint and the progress bar stand on the picture, as its children.
  hint_ = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_BORDER | ES_MULTILINE | ES_READONLY, 0, 0, 0, 0, picture_,
                          nullptr, instance, nullptr);
  progress_ = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, 0, 0, 0, 0, picture_, nullptr, instance, nullptr);
  SendMessageW(progress_, PBM_SETRANGE32, static_cast<WPARAM>(form_.pb.min()), form_.pb.max());
  // Read-only, both scroll bars, no wrapping.
  log_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                         WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY |
                             ES_AUTOHSCROLL | ES_AUTOVSCROLL,
                         0, 0, 0, 0, hwnd_, nullptr, instance, nullptr);
  SetWindowSubclass(log_, &MainWindow::edit_procedure, kEditSubclass, reinterpret_cast<DWORD_PTR>(this));
  log_mirror_ = std::make_unique<LogMirror>(log_, LogMirror::Follow::Always);
  status_ = CreateWindowExW(0, STATUSCLASSNAMEW, L"",
                            WS_CHILD | WS_VISIBLE | CCS_NORESIZE | CCS_NOPARENTALIGN | SBT_TOOLTIPS,
                            0, 0, 0, 0, hwnd_, nullptr, instance, nullptr);
}

void MainWindow::build_menus() {
  menu_ = CreateMenu();
  const auto& actions = form_.actions.actions();
  for (std::size_t i = 0; i < actions.size(); ++i)
    commands_[kFirstActionId + static_cast<UINT>(i)] = actions[i].get();
  for (const platform::Menu& menu : form_.menus) {
    HMENU popup = CreatePopupMenu();
    for (const platform::MenuItem& item : menu.items) {
      if (item.separator()) {
        AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
        continue;
      }
      const platform::Action& action = form_.actions.get(item.action);
      std::wstring text = wide(item.caption);
      if (!action.shortcut.empty()) text += L"\t" + wide(action.shortcut);
      AppendMenuW(popup, MF_STRING, command_id(item.action), text.c_str());
    }
    AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), wide(menu.caption).c_str());
  }
  SetMenu(hwnd_, menu_);
}

void MainWindow::build_tool_bar() {
  SendMessageW(tool_bar_, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  std::vector<TBBUTTON> buttons;
  tool_texts_.reserve(form_.toolbar.size());
  for (const platform::MenuItem& item : form_.toolbar) {
    tool_texts_.push_back(without_accelerator(item.caption));
    TBBUTTON button{};
    button.iBitmap = static_cast<int>(buttons.size());
    button.idCommand = static_cast<int>(command_id(item.action));
    button.fsState = TBSTATE_ENABLED;
    button.fsStyle = BTNS_BUTTON | BTNS_AUTOSIZE;
    button.iString = reinterpret_cast<INT_PTR>(tool_texts_.back().c_str());
    buttons.push_back(button);
  }
  SendMessageW(tool_bar_, TB_ADDBUTTONSW, buttons.size(), reinterpret_cast<LPARAM>(buttons.data()));
}

void MainWindow::build_accelerators() {
  std::vector<ACCEL> keys;
  for (const auto& [id, action] : commands_) {
    ACCEL accel{};
    if (!action->shortcut.empty() && accelerator_of(action->shortcut, accel)) {
      accel.cmd = static_cast<WORD>(id);
      keys.push_back(accel);
    }
  }
  accelerators_ = CreateAcceleratorTableW(keys.data(), static_cast<int>(keys.size()));
}

UINT MainWindow::command_id(std::string_view action) const {
  for (const auto& [id, a] : commands_)
    if (a->name == action) return id;
  throw std::logic_error("no action " + std::string(action) + " in the window");
}

void MainWindow::bind_models() {
  for (const auto& [id, action] : commands_) {
    platform::Action* a = action;
    a->changed = [this, a] { sync(*a); };
    sync(*a);
  }
  form_.LogMemo.changed = [this] { show_log(); };
  form_.sb.changed = [this] { show_status(); };
  form_.pb.changed = [this] { show_progress(); };
  form_.lbl_connection.changed = [this] { show_labels(); };
  form_.lbl_version.changed = [this] { show_labels(); };
  show_log();
  show_status();
  show_progress();
}

void MainWindow::bind_face() {
  form_.face.process_pending = [this] { process_pending(); };
  form_.face.open_url = [this](const std::string& url) { open_link(url); };
  form_.face.show_about = [this] {
    AboutBox about(app_.AboutForm, hwnd_, dpi());
    about.show_modal();
  };
  // Posted: the model may ask from inside an operation that is ending.
  form_.face.close_main = [this] {
    if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  };
  form_.face.fast_link_changed = [this](bool on) { options_.settings.set_fast_link(on); };
  // An operation may have changed the pins (the Test menu's LED items, a job).
  form_.face.operation_ended = [this](const Outcome&) { show_blue_led(); };
  form_.actions.get(an::kOpen).on_execute = [this] {
    open_file();
    return true;
  };
}

// ---- DPI and layout ---------------------------------------------------------------------------

void MainWindow::apply_dpi(UINT dpi) {
  layout_ = window_layout(dpi ? dpi : kDefaultDpi);
  for (HFONT font : {font_, log_font_})
    if (font) DeleteObject(font);
  // The model's "MS Sans Serif" is a bitmap font that does not scale;
  // Windows draws its outline twin for it.
  font_ = make_font(L"Microsoft Sans Serif", layout_.font_px);
  log_font_ = make_font(wide(L::kLogFont).c_str(), layout_.font_px);
  for (HWND control : {tool_bar_, hint_, status_})
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  SendMessageW(log_, WM_SETFONT, reinterpret_cast<WPARAM>(log_font_), FALSE);
  if (log_window_) log_window_->set_font(log_font_);

  const double scale = layout_.dpi / double(kDefaultDpi);
  const window::Size backdrop{L::kPictureWidth, L::kPictureHeight};
  auto backdrop_with = [&](bool lit) {
    return Picture::render(backdrop, scale, [&](window::Canvas& c) { window::draw_backdrop(c, backdrop, lit); });
  };
  backdrop_dark_ = backdrop_with(false);
  backdrop_lit_ = backdrop_with(true);

  // The tool bar's glyphs, in the order of its buttons.
  if (glyphs_) ImageList_Destroy(glyphs_);
  glyphs_ = ImageList_Create(layout_.tool_bar_icon, layout_.tool_bar_icon, ILC_COLOR32, 0,
                             static_cast<int>(form_.toolbar.size()));
  for (const platform::MenuItem& item : form_.toolbar) {
    const std::optional<window::Glyph> glyph = window::tool_bar_glyph(item.action);
    const window::Size side{window::kGlyphSide, window::kGlyphSide};
    const Picture picture = Picture::render(side, layout_.tool_bar_icon / double(window::kGlyphSide),
                                            [&](window::Canvas& c) {
                                              if (glyph) window::draw_glyph(c, *glyph);
                                            });
    HICON icon = picture.icon();
    ImageList_AddIcon(glyphs_, icon);
    DestroyIcon(icon);
  }
  SendMessageW(tool_bar_, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(glyphs_));

  // The window's icon: the program's resource, else the same picture drawn now.
  for (HICON icon : {icon_big_, icon_small_})
    if (icon) DestroyIcon(icon);
  auto icon_of = [&](int metric) {
    const int side = GetSystemMetricsForDpi(metric, layout_.dpi);
    auto icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                              side, side, LR_DEFAULTCOLOR));
    if (icon) return icon;
    return Picture::render({side, side}, 1.0, [side](window::Canvas& c) { window::draw_app_icon(c, side); }).icon();
  };
  icon_big_ = icon_of(SM_CXICON);
  icon_small_ = icon_of(SM_CXSMICON);
  SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_big_));
  SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_small_));

  place_children();
}

void MainWindow::place_children() {
  const WindowLayout& l = layout_;
  move(tool_bar_, l.tool_bar);
  const int button_height = l.tool_bar.bottom - l.tool_bar.top - scaled(4, l.dpi);
  SendMessageW(tool_bar_, TB_SETBUTTONSIZE, 0, MAKELPARAM(0, button_height));
  SendMessageW(tool_bar_, TB_AUTOSIZE, 0, 0);
  move(tool_bar_, l.tool_bar);
  move(picture_, l.picture);
  move(log_, l.log);
  move(status_, l.status);
  SendMessageW(status_, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(l.status_panels));
  // The progress bar stands on the picture: its place counts from there.
  const int top = l.picture.top;
  MoveWindow(progress_, l.progress.left, l.progress.top - top, l.progress.right - l.progress.left,
             l.progress.bottom - l.progress.top, TRUE);
  SendMessageW(hint_, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN,
               MAKELPARAM(scaled(kHintMargin, l.dpi), scaled(kHintMargin, l.dpi)));
  show_programmer_hint();
  InvalidateRect(picture_, nullptr, FALSE);
}

void MainWindow::fit_client_area(int left, int top) {
  RECT frame{0, 0, layout_.client.cx, layout_.client.cy};
  AdjustWindowRectExForDpi(&frame, kStyle, TRUE, 0, layout_.dpi);
  int width = frame.right - frame.left, height = frame.bottom - frame.top;
  SetWindowPos(hwnd_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  // The frame the system computed for the DPI may differ from the one the
  // window has (a menu bar that needs two lines, a menu font of the
  // system's own DPI): the client area is what must come out exact.
  RECT client;
  GetClientRect(hwnd_, &client);
  width += layout_.client.cx - client.right;
  height += layout_.client.cy - client.bottom;
  if (client.right != layout_.client.cx || client.bottom != layout_.client.cy)
    SetWindowPos(hwnd_, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
}

// ---- start-up and polling ------------------------------------------------------------------------

void MainWindow::start(const std::string& program_folder) {
  program_folder_ = program_folder;
  // Centred on the screen.
  RECT frame{0, 0, layout_.client.cx, layout_.client.cy};
  AdjustWindowRectExForDpi(&frame, kStyle, TRUE, 0, layout_.dpi);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& area = monitor.rcWork;
  fit_client_area(area.left + (area.right - area.left - (frame.right - frame.left)) / 2,
                  area.top + (area.bottom - area.top - (frame.bottom - frame.top)) / 2);
  guarded([&] {
    form_.set_fast_link(options_.settings.fast_link());
    app_.start(program_folder);
  });
  udev_rule_ = platform::find_udev_rule(program_folder);
  hint_text_ = window::programmer_hint_text(udev_rule_);
  show_programmer_hint();
  show_blue_led();
  SetTimer(hwnd_, kJobTimer, static_cast<UINT>(app_.CForm.Timer1.interval_ms), nullptr);
  SetTimer(hwnd_, kDeviceTimer, F::kDevicePollMs, nullptr);
}

void MainWindow::poll_devices() {
  guarded([this] { form_.HidCtl.refresh(); });
  show_programmer_hint();
  show_blue_led();
}

// ---- showing the model --------------------------------------------------------------------------

void MainWindow::sync(const platform::Action& action) {
  const UINT id = command_id(action.name);
  EnableMenuItem(menu_, id, MF_BYCOMMAND | (action.enabled ? MF_ENABLED : MF_GRAYED));
  // Only actions that mark themselves show a mark: "Blue LED Off" shares a
  // group with "Blue LED On" but never shows one.
  CheckMenuItem(menu_, id, MF_BYCOMMAND | ((action.auto_check || action.toggles) && action.checked ? MF_CHECKED
                                                                                                     : MF_UNCHECKED));
  SendMessageW(tool_bar_, TB_ENABLEBUTTON, id, MAKELPARAM(action.enabled ? TRUE : FALSE, 0));
}

void MainWindow::show_status() {
  for (int i = 0; i < platform::StatusBarModel::kPanels; ++i) {
    const std::wstring text = wide_from_windows1252(form_.sb.panel(i));
    SendMessageW(status_, SB_SETTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.c_str()));
    // Shown when the part cuts its text.
    const std::wstring tip = wide_from_windows1252(window::status_tool_tip(form_.sb.panel(i)));
    SendMessageW(status_, SB_SETTIPTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(tip.c_str()));
  }
}

void MainWindow::show_progress() {
  SendMessageW(progress_, PBM_SETPOS, static_cast<WPARAM>(form_.pb.position()), 0);
  ShowWindow(progress_, form_.pb.visible() ? SW_SHOWNA : SW_HIDE);
}

void MainWindow::show_log() {
  log_mirror_->show(form_.LogMemo.text());
  if (log_window_) log_window_->show_text(form_.LogMemo.text());
}

std::wstring MainWindow::label_text(Label label) const {
  switch (label) {
    case Label::Connection:
      return wide(form_.lbl_connection.text());
    case Label::Version:
      return wide(form_.lbl_version.text());
    case Label::File:
      return file_label_;
  }
  return {};
}

void MainWindow::show_labels() { InvalidateRect(picture_, nullptr, FALSE); }

void MainWindow::show_programmer_hint() {
  const ProgrammerSession& session = form_.session();
  const bool missing = !session.programmer_present() && !hint_text_.empty();
  if (missing) {
    // The box agrees with the labels: once the programmer they show is
    // gone it names that one.
    hint_text_ = window::programmer_hint_text(udev_rule_,
                                              session.connections().empty() ? nullptr : &session.connections().back());
    // An edit control breaks lines at CR LF only.
    std::wstring shown;
    for (const wchar_t c : wide(hint_text_)) {
      if (c == L'\n') shown += L'\r';
      shown += c;
    }
    SetWindowTextW(hint_, shown.c_str());
    // As high as its text needs, its bottom edge where the layout puts it.
    const int margin = scaled(kHintMargin, layout_.dpi);
    RECT text_box{0, 0, layout_.hint_width - 2 * margin - 2 * GetSystemMetricsForDpi(SM_CXBORDER, layout_.dpi), 0};
    HDC dc = GetDC(hint_);
    const HGDIOBJ old = SelectObject(dc, font_);
    DrawTextW(dc, shown.c_str(), -1, &text_box, DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(hint_, dc);
    const int height = text_box.bottom + 2 * margin;
    MoveWindow(hint_, layout_.hint_left, layout_.hint_bottom - height - layout_.picture.top, layout_.hint_width,
               height, TRUE);
  }
  ShowWindow(hint_, missing ? SW_SHOWNA : SW_HIDE);
}

void MainWindow::show_blue_led() {
  const bool lit = form_.session().blue_led_lit();
  if (lit == led_lit_) return;
  led_lit_ = lit;
  InvalidateRect(picture_, nullptr, FALSE);
}

void MainWindow::paint_picture(HDC dc) {
  (led_lit_ ? backdrop_lit_ : backdrop_dark_).draw(dc, 0, 0);
  // The labels are transparent: the picture shows through them.
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kLabelColour);
  const HGDIOBJ old = SelectObject(dc, font_);
  const int line = layout_.font_px * 2;
  for (const auto& [label, at] : {std::pair{Label::Connection, layout_.connection}, {Label::Version, layout_.version},
                                  {Label::File, layout_.file}}) {
    const std::wstring text = label_text(label);
    RECT box{at.x, at.y, at.x + layout_.label_width, at.y + line};
    // A long file name loses its middle, not its end.
    DrawTextW(dc, text.c_str(), -1, &box, DT_SINGLELINE | DT_NOPREFIX | DT_PATH_ELLIPSIS);
  }
  SelectObject(dc, old);
}

void MainWindow::show_menu_hint(UINT id, UINT flags) {
  // A menu item's long hint shows in the status bar while it is selected;
  // the panels come back when the menu closes.
  const auto found = commands_.find(id);
  const bool item = !(flags & (MF_POPUP | MF_SEPARATOR)) && found != commands_.end() && !found->second->hint.empty();
  if (flags == 0xFFFF || !item) {
    SendMessageW(status_, SB_SIMPLE, FALSE, 0);
    return;
  }
  const std::wstring text = wide(window::split_hint(found->second->hint).long_hint);
  SendMessageW(status_, SB_SIMPLE, TRUE, 0);
  SendMessageW(status_, SB_SETTEXTW, SB_SIMPLEID, reinterpret_cast<LPARAM>(text.c_str()));
}

// ---- the log's menu and window ----------------------------------------------------------------------

HMENU MainWindow::make_log_menu(HWND edit) const {
  HMENU menu = CreatePopupMenu();
  DWORD from = 0, to = 0;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  AppendMenuW(menu, MF_STRING | (from == to ? MF_GRAYED : 0), kLogCopy, (wide(window::kLogCopy) + L"\tCtrl+C").c_str());
  AppendMenuW(menu, MF_STRING, kLogSelectAll, (wide(window::kLogSelectAll) + L"\tCtrl+A").c_str());
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kLogSaveAs, wide(window::kLogSaveAs).c_str());
  if (edit == log_) AppendMenuW(menu, MF_STRING, kLogOpenWindow, wide(window::kLogOpenWindow).c_str());
  return menu;
}

void MainWindow::show_log_menu(HWND edit, LPARAM at) {
  POINT point{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
  if (at == -1) {  // from the keyboard: at the edit's corner
    point = {0, 0};
    ClientToScreen(edit, &point);
  }
  HMENU menu = make_log_menu(edit);
  const UINT id = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, 0,
                                                   GetAncestor(edit, GA_ROOT), nullptr));
  DestroyMenu(menu);
  if (id) log_command(edit, id);
}

void MainWindow::log_command(HWND edit, UINT id) {
  switch (id) {
    case kLogCopy:
      SendMessageW(edit, WM_COPY, 0, 0);
      return;
    case kLogSelectAll:
      SendMessageW(edit, EM_SETSEL, 0, -1);
      return;
    case kLogSaveAs:
      save_log();
      return;
    case kLogOpenWindow:
      open_log_window();
      return;
  }
}

void MainWindow::save_log() {
  FileRequest request;
  request.title = window::kLogSaveTitle;
  request.filter = window::kLogFileFilter;
  request.default_ext = window::kLogFileExt;
  request.initial_folder = last_log_folder_;
  request.file_name = window::kLogFileName;
  const std::optional<std::string> path = files_.save(hwnd_, request);
  if (!path) return;
  last_log_folder_ = path->substr(0, path->find_last_of("\\/"));
  if (const Status saved = window::save_log(*path, window::log_display_text(form_.LogMemo.text())); !saved)
    message_box(window::log_save_failure(*path, saved.cause()), MB_ICONWARNING);
}

void MainWindow::open_log_window() {
  if (!log_window_) {
    log_window_ = std::make_unique<LogWindow>(hwnd_, log_font_, dpi());
    SetWindowSubclass(log_window_->edit(), &MainWindow::edit_procedure, kEditSubclass,
                      reinterpret_cast<DWORD_PTR>(this));
    log_window_->show_text(form_.LogMemo.text());
    // To the right of this window where the screen has room, else to its left.
    RECT frame, other;
    GetWindowRect(hwnd_, &frame);
    GetWindowRect(log_window_->hwnd(), &other);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor);
    const int width = other.right - other.left;
    if (frame.right + width <= monitor.rcWork.right)
      SetWindowPos(log_window_->hwnd(), nullptr, frame.right, frame.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    else if (frame.left - width >= monitor.rcWork.left)
      SetWindowPos(log_window_->hwnd(), nullptr, frame.left - width, frame.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
  log_window_->show();
}

// ---- actions ---------------------------------------------------------------------------------------

void MainWindow::execute(UINT id) {
  const auto found = commands_.find(id);
  if (found == commands_.end()) return;
  platform::Action& action = *found->second;
  guarded([&] { form_.actions.execute(action); });
}

void MainWindow::open_file() {
  FileRequest request;
  request.title = "Open";
  request.filter = kOpenFilter;
  request.default_ext = kOpenDefaultExt;
  request.initial_folder = form_.open_dialog_folder;
  const std::optional<ChosenFile> chosen = files_.open(hwnd_, request);
  if (!chosen || !form_.fodAccept(chosen->path, static_cast<OpenFilter>(chosen->filter_index))) return;
  file_label_ = wide(window::chosen_file_text(chosen->path, chosen->filter_index));
  show_labels();
}

bool MainWindow::open_start_file(const std::string& path) {
  bool taken = false;
  guarded([&] {
    if (const std::optional<OpenFilter> filter = window::choose_start_file(form_, path)) {
      file_label_ = wide(window::chosen_file_text(path, static_cast<int>(*filter)));
      show_labels();
      taken = true;
    }
  });
  return taken;
}

void MainWindow::open_link(const std::string& url) {
  const bool opened =
      options_.open_url ? options_.open_url(url)
                        : reinterpret_cast<INT_PTR>(ShellExecuteW(hwnd_, L"open", wide(url).c_str(), nullptr, nullptr,
                                                                  SW_SHOWNORMAL)) > 32;
  // Without a browser the link would do nothing visible: show it, so it can
  // be copied into one (Ctrl+C copies a message box's text).
  if (!opened) message_box(window::no_browser_text(url), MB_ICONINFORMATION);
}

void MainWindow::guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    message_box(e.what(), MB_ICONERROR);
  } catch (...) {
    message_box("An unexpected error occurred.", MB_ICONERROR);
  }
}

void MainWindow::message_box(const std::string& text, UINT type) const {
  MessageBoxW(hwnd_, wide(text).c_str(), wide(kApplicationTitle).c_str(), MB_OK | type);
}

void MainWindow::process_pending() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // For the loop that ends the program.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    dispatch(msg);
  }
}

void MainWindow::dispatch(MSG& msg) {
  if (hwnd_ && accelerators_ && TranslateAcceleratorW(hwnd_, accelerators_, &msg)) return;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

// ---- messages ---------------------------------------------------------------------------------------

LRESULT CALLBACK MainWindow::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return self ? self->handle(hwnd, message, wparam, lparam) : DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK MainWindow::picture_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return self ? self->handle_picture(hwnd, message, wparam, lparam) : DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK MainWindow::edit_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                            DWORD_PTR self) {
  if (message == WM_CONTEXTMENU) {
    reinterpret_cast<MainWindow*>(self)->show_log_menu(hwnd, lparam);
    return 0;
  }
  if (message == WM_NCDESTROY) RemoveWindowSubclass(hwnd, &MainWindow::edit_procedure, kEditSubclass);
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

LRESULT MainWindow::handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wparam) <= 1) execute(LOWORD(wparam));  // a menu item, a shortcut or a tool bar button
      return 0;
    case WM_TIMER:
      if (wparam == kJobTimer) guarded([this] { app_.CForm.Timer1.tick(); });
      if (wparam == kDeviceTimer) poll_devices();
      return 0;
    case WM_DEVICECHANGE:
      // A device came or went: look now rather than at the next poll.
      if (wparam == DBT_DEVNODES_CHANGED || wparam == DBT_DEVICEARRIVAL || wparam == DBT_DEVICEREMOVECOMPLETE)
        poll_devices();
      return TRUE;
    case WM_MENUSELECT:
      show_menu_hint(LOWORD(wparam), HIWORD(wparam));
      return 0;
    case WM_EXITMENULOOP:
      SendMessageW(status_, SB_SIMPLE, FALSE, 0);
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      if (header->code == TTN_GETDISPINFOW) {
        // The tool bar's tips: the action's short hint, else its caption.
        auto* tip = reinterpret_cast<NMTTDISPINFOW*>(lparam);
        const auto found = commands_.find(static_cast<UINT>(header->idFrom));
        if (found != commands_.end()) {
          static std::wstring text;
          const platform::Action& action = *found->second;
          text = action.hint.empty() ? without_accelerator(action.caption)
                                     : wide(window::split_hint(action.hint).short_hint);
          tip->lpszText = text.data();
        }
      }
      return 0;
    }
    case WM_CTLCOLORSTATIC:  // the read-only log asks for its colours
      if (reinterpret_cast<HWND>(lparam) == log_) {
        SetBkColor(reinterpret_cast<HDC>(wparam), GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      }
      break;
    case WM_DPICHANGED: {
      // Moved to a monitor of another DPI: everything is laid out again for
      // it, where the system suggests.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      apply_dpi(HIWORD(wparam));
      fit_client_area(suggested->left, suggested->top);
      return 0;
    }
    case WM_CLOSE:
      // During an operation the close waits for it to stop.
      if (form_.FormCloseQuery()) DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      KillTimer(hwnd, kJobTimer);
      KillTimer(hwnd, kDeviceTimer);
      if (options_.quit_on_destroy) PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      hwnd_ = nullptr;
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT MainWindow::handle_picture(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      paint_picture(dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_CTLCOLORSTATIC:  // the read-only hint box asks for its colours
      if (reinterpret_cast<HWND>(lparam) == hint_) {
        SetBkColor(reinterpret_cast<HDC>(wparam), kHintBackground);
        return reinterpret_cast<LRESULT>(hint_brush_);
      }
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

int run_message_loop(MainWindow& window) {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) window.dispatch(msg);
  return static_cast<int>(msg.wParam);
}

}  // namespace updater::win32
