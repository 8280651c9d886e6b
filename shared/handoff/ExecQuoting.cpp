/*
 * Escapes text for desktop entry files and for shell command lines. A desktop Exec argument passes
 * through two layers, the Exec quoting and then the general string escapes, while shell arguments
 * use single quotes alone. desktopStringOf undoes the string escapes only, not the Exec quoting or
 * the doubled "%".
 */
#include "handoff/ExecQuoting.h"

namespace halvern::ExecQuoting {

// The text a$5% becomes "a\$5%" after quoting and "a\\$5%%" in the file. The order matters: the
// string escapes must also double the backslashes added here, so one backslash in the argument
// ends up as four.
QString desktopExecArgument(const QString& argument) {
    QString quoted = QStringLiteral("\"");
    for (QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    // Then the value's own escapes, which a reader undoes before the Exec rules, and "%"
    // doubled so that no field code can be forged.
    return desktopStringValue(quoted).replace(QLatin1Char('%'), QLatin1String("%%"));
}

QString desktopStringValue(const QString& text) {
    QString value;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\\'))
            value += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            value += QLatin1String("\\n");
        else if (c == QLatin1Char('\t'))
            value += QLatin1String("\\t");
        else if (c == QLatin1Char('\r'))
            value += QLatin1String("\\r");
        else if (c == QLatin1Char(' ') && i == 0)
            value += QLatin1String("\\s");
        else
            value += c;
    }
    return value;
}

QString desktopStringOf(const QString& value) {
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A lone backslash at the very end has nothing to escape and is kept.
        if (c != QLatin1Char('\\') || i + 1 >= value.size()) {
            text += c;
            continue;
        }
        // Stepping over the escaped character keeps it from being read twice: two backslashes and
        // an "n" give a backslash and an "n", not a newline.
        const QChar next = value[++i];
        if (next == QLatin1Char('s'))
            text += QLatin1Char(' ');
        else if (next == QLatin1Char('n'))
            text += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            text += QLatin1Char('\t');
        else if (next == QLatin1Char('r'))
            text += QLatin1Char('\r');
        else if (next == QLatin1Char('\\'))
            text += QLatin1Char('\\');
        else
            text += QLatin1Char('\\') + QString(next);
    }
    return text;
}

// The text it's becomes 'it'\''s': the quote closes, an escaped "'" follows, and a new quote
// opens. Empty text gives '', which still counts as one argument.
QString shellArgument(const QString& argument) {
    QString quoted = QStringLiteral("'");
    for (QChar c : argument) {
        if (c == QLatin1Char('\''))
            quoted += QLatin1String("'\\''");
        else
            quoted += c;
    }
    return quoted + QLatin1Char('\'');
}

}  // namespace halvern::ExecQuoting
