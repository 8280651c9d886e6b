#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace halvern {

// The shared error alert: warning style, `title` as its message text exactly
// as given, `message` below it, one button "好". Returns when it is closed.
void notifyError(const QString& title, const QString& message);

// The open panel for inputs: files always, folders when `folders`, several
// items when `multiple`; the message "选择要打开的压缩包" and a filter that
// shows the archives first (every file as its second choice) unless
// `creation` (choosing files to compress: every file). It opens in the folder
// the last one chose from, else the home folder, and remembers the folder of
// what is chosen. The chosen URLs in the panel's order, empty when cancelled.
QList<QUrl> chooseInputs(const QString& prompt, bool folders = true, bool multiple = true,
                         bool creation = false);

// The open panel for one destination folder (new folders can be made),
// starting at `base` when given. None when cancelled.
// The name patterns of the files the application opens as archives, from the format table:
// "*.zip", ..., and the volumes of split archives.
QStringList archivePatterns();

std::optional<QUrl> chooseDirectory(const QString& prompt, const std::optional<QUrl>& base = std::nullopt);

}  // namespace halvern
