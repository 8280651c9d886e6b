#pragma once
#include <QString>

#include "protocol/ArchiveIPCError.h"

namespace halvern {

// The file box's error: one Chinese message shown unchanged (never looked up). It is an
// ArchiveIPCError so the batch queue reports it as it reports every other failure.
class BoxFailure : public tessiva::ArchiveIPCError {
public:
    explicit BoxFailure(const char* message) : ArchiveIPCError(message) {}
    explicit BoxFailure(const QString& message) : ArchiveIPCError(message.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// The description of any failure as the box shows it in its message line.
QString boxErrorText(std::exception_ptr error);

}  // namespace halvern
