#pragma once
#include <QString>

namespace halvern {

// The description of a system error (an errno value) in the interface
// language: the common ones (EEXIST, ENOENT, EACCES, EPERM, ENOSPC, EDQUOT,
// EROFS, ENAMETOOLONG, ENOTDIR, EISDIR, ENOTEMPTY, ELOOP, EOPNOTSUPP, EXDEV,
// EIO) have their own texts; any other is "系统错误" with its symbolic name
// (EBADF), never the C library's wording, which follows the process locale
// and not the interface language.
QString systemErrorText(int code);

// The text of systemErrorText for a message whose end is the system's own
// description of one of the common errors; `otherwise` for any other message.
QString systemErrorTextOf(const QString& message, const QString& otherwise);

// A failure text whose end is the system's own description of one of the
// common errors (as the worker and the C library write it) gets that end in
// the interface language; any other text is returned unchanged.
QString localizeSystemErrorEnding(const QString& message);

}  // namespace halvern
