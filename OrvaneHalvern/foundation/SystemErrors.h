#pragma once
#include <QString>

namespace halvern {

// The description of a system error (an errno value) in the interface
// language: the common ones (EEXIST, ENOENT, EACCES, EPERM, ENOSPC, EROFS,
// ENAMETOOLONG, EXDEV, EIO) have their own texts, the rest read as the
// system words them.
QString systemErrorText(int code);

// A failure text whose end is the system's own description of one of the
// common errors (as the worker and the C library write it) gets that end in
// the interface language; any other text is returned unchanged.
QString localizeSystemErrorEnding(const QString& message);

}  // namespace halvern
