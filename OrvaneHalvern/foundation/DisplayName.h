#pragma once
#include <QString>

namespace halvern {

// A member's or file's name as it is drawn (lists, titles, alerts, labels):
// every Cc and Cf character, the bidirectional embeddings, overrides and
// isolates among them, shown as one space, so a name cannot read as another.
// Operations, searches and edit fields keep the raw name; this is only for
// drawing. Shares the raw text when nothing changes.
QString displayName(const QString& raw);

// A message that may quote names (an error text from a tool, say): each line
// drawn as displayName draws a name, the line breaks between them kept.
// Names put into a message by the application are drawn with displayName
// first, so a line break inside a name never starts a line.
QString displayLines(const QString& text);

}  // namespace halvern
