#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace halvern {

// ReferencePasswords.chooseForCreation(): takes a password from the book for
// a new archive. A locked book is unlocked first (one attempt); then the
// entries are offered by name in stored order. `done` receives the chosen
// password, or none after a cancel, an empty book or a failure (shown as
// "无法读取密码本" with the book's text). Alerts are shown on the GUI thread
// through the presenter; the vault calls between them run on the book's
// queue, so the GUI thread keeps running during an unlock.
void chooseForCreation(QObject* parent, std::function<void(std::optional<QString>)> done);

// Installs the pick as the workspace hook the creation dialog calls.
void installPasswordPick();

}  // namespace halvern
