#include "app/qt/action_binder.h"

#include <QKeySequence>

#include "app/qt/qt_text.h"
#include "app/window/window_texts.h"

namespace updater::qt {

ActionBinder::ActionBinder(Trigger on_trigger) : on_trigger_(std::move(on_trigger)) {}

ActionBinder::~ActionBinder() {
  // The model outlives the window: leave no callback into a dead binder.
  for (auto& [action, qactions] : bound_) const_cast<platform::Action*>(action)->changed = nullptr;
}

QAction* ActionBinder::make(platform::Action& action, const std::string& caption, QObject* owner) {
  auto* qaction = new QAction(to_qstring(caption), owner);
  qaction->setObjectName(to_qstring(action.name));
  const bool first = bound_[&action].empty();
  // The shortcut goes to the first place only: Qt fires neither of two
  // actions of one window that share a key.
  if (first && !action.shortcut.empty()) qaction->setShortcut(QKeySequence(to_qstring(action.shortcut)));
  if (!action.hint.empty()) {
    const window::HintParts hint = window::split_hint(action.hint);
    qaction->setToolTip(to_qstring(hint.short_hint));
    qaction->setStatusTip(to_qstring(hint.long_hint));
  }
  // Only actions that mark themselves can show a mark: "Blue LED Off" shares
  // a group with "Blue LED On" but never shows one.
  qaction->setCheckable(action.auto_check || action.toggles);
  QObject::connect(qaction, &QAction::triggered, qaction, [this, &action] { triggered(action); });
  bound_[&action].push_back(qaction);
  if (first) action.changed = [this, &action] { sync(action); };
  sync(action);
  return qaction;
}

void ActionBinder::sync(const platform::Action& action) {
  const auto it = bound_.find(&action);
  if (it == bound_.end()) return;
  for (const QPointer<QAction>& qaction : it->second) {
    if (!qaction) continue;
    qaction->setEnabled(action.enabled);
    qaction->setChecked((action.auto_check || action.toggles) && action.checked);
  }
}

void ActionBinder::triggered(platform::Action& action) {
  on_trigger_(action);
  // Qt has already flipped the mark of a checkable QAction; the model's rule
  // (choosing a marked item again keeps it marked) decides, so re-read it.
  sync(action);
}

}  // namespace updater::qt
