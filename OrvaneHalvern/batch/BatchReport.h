#pragma once
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace halvern {

// The outcome of one batch run. Archives are named as the run processed
// them (a volume set by its first volume).
struct BatchReport {
    QStringList completed;                            // finished normally, in processing order
    QStringList skipped;                              // left out by the user, empty, or not reached
    std::vector<std::pair<QString, QString>> errors;  // (archive, message)
    QStringList outputs;                              // published batch folders, by destination path
    bool cancelled = false;
    bool quiet = false;  // ended by quitting: nobody shows anything
    QStringList trashed;
    QStringList keptChanged;
    QStringList keptUnverified;
};

}  // namespace halvern
