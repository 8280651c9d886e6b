/*
 * Replaces the clipboard's text through Qt, doing nothing when no clipboard exists.
 */
#include "java/views/JavaCopy.h"

#include <QClipboard>
#include <QGuiApplication>

namespace halvern {

void javaCopy(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

}  // namespace halvern
