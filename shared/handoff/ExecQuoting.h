#pragma once
#include <QString>

namespace halvern::ExecQuoting {

// One argument of a desktop entry's Exec key, ready to stand in the key's
// value: always in double quotes (single quotes are reserved there), with `"`,
// "`", "$" and "\" escaped inside, then the value's own escapes (backslash,
// newline, tab) and "%" doubled so field codes cannot be forged. Used by every
// writer of a desktop entry or a service menu.
QString desktopExecArgument(const QString& argument);

// A plain string value of a desktop entry key (TryExec, Path, ...): no quoting,
// only the format's own escapes (backslash, newline, tab, carriage return, and
// a leading space as "\s", which a reader would otherwise trim).
QString desktopStringValue(const QString& text);
// Such a value read back: those escapes undone, an unknown one kept as written.
QString desktopStringOf(const QString& value);

// One argument for a command line that its reader splits like a POSIX shell
// (Nemo actions, Thunar custom actions, shell scripts): single quotes, with
// each "'" written as '\''.
QString shellArgument(const QString& argument);

}  // namespace halvern::ExecQuoting
