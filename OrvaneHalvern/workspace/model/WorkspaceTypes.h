#pragma once
#include <QHash>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

#include "workspace/model/ArchiveDraft.h"
#include "workspace/model/FileStamp.h"

namespace halvern {

// The layouts of the JAR view (kept for an outer archive of a nested one).
enum class JavaLayout { packages, tree, columns };

// Scroll offsets, expanded folders and the path to reveal for the browsers of
// the current folder. Every presentation has its own id, so a browser applies
// each one once.
struct BrowserPresentation {
    BrowserPresentation() : id(QUuid::createUuid()) {}
    BrowserPresentation(QHash<QString, QPointF> offsets, QSet<QString> expanded,
                        std::optional<QString> reveal)
        : id(QUuid::createUuid()),
          offsets(std::move(offsets)),
          expanded(std::move(expanded)),
          reveal(std::move(reveal)) {}

    QUuid id;
    QHash<QString, QPointF> offsets;  // viewport key to scroll origin
    QSet<QString> expanded;           // folders shown expanded in the list layout
    std::optional<QString> reveal;    // member path to bring into view
};

// One history entry.
struct BrowserLocation {
    QString directory;
    QString query;
    bool searching = false;
    QSet<QString> selected;
    BrowserPresentation presentation;
};

// The position remembered for a closed archive by the recent-archives list.
struct ReopenPosition {
    QString directory;
    QSet<QString> selected;
    QString layout;
    bool mini = false;
    BrowserPresentation presentation;
};

// One outer archive of a nested archive.
struct ParentLayer {
    QString url;
    std::optional<QString> pw;
    QString dir;
    QSet<QString> selection;
    QString childPath;
    std::optional<bool> javaMode;
    std::optional<JavaLayout> javaLayout;
    std::optional<QString> javaQuery;
    FileStamp stamp;
};

// One member extracted into the scratch space.
struct Materialized {
    QString file;
    QString directory;
    bool previewOnly = false;
};

}  // namespace halvern
