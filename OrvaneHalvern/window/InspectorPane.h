#pragma once
#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace halvern {

class WorkspaceModel;

// The width of the details pane of the full window.
inline constexpr int workspaceInspectorWidth = 270;

// A date as the inspector and the list show it: year, abbreviated month,
// day, hour (with the day period where the locale uses a 12-hour clock) and
// minute in the locale's order; "—" for an invalid date.
QString dateLabel(const QDateTime& date, const QLocale& locale);
QString dateLabel(const QDateTime& date);

// What the pane shows, worked out from the model: the single selected
// member, or the archive itself when there is none (nothing or several
// members selected, or a path the listing lacks).
struct InspectorDescription {
    enum class BadgeColour { purple, green };
    struct Badge {
        QString text;
        BadgeColour colour;
        bool operator==(const Badge&) const = default;
    };
    struct Row {
        QString label;
        QString value;
        bool operator==(const Row&) const = default;
    };

    bool member = false;  // a member is the subject
    bool folder = false;  // ... and it is a folder
    QString memberPath;   // the subject member's path
    QString archivePath;  // the file the picture of the archive is made from
    QString heading;
    int previewHeight = 162;
    QString name;
    QString kind;
    std::vector<Badge> badges;
    std::vector<Row> rows;
    QString comment;         // empty: no comment line
    QString readOnlyReason;  // why the archive is read-only; empty: none to say

    bool operator==(const InspectorDescription&) const = default;

    static InspectorDescription of(const WorkspaceModel& model);
};

// One label/value row of the inspector with its divider below: the label in
// the secondary colour, the value at the trailing edge on at most 2 lines, 11 pt.
class InspectorLine : public QWidget {
    Q_OBJECT
public:
    InspectorLine(const QString& label, const QString& value, QWidget* parent = nullptr);
};

// The details pane at the right of the full window: a picture of the
// subject, its name and kind, the archive's badges, size, items, encryption
// and date rows and the archive comment. Every archive-derived text is plain.
class InspectorPane : public QWidget {
    Q_OBJECT
public:
    explicit InspectorPane(WorkspaceModel& model, QWidget* parent = nullptr);

    void refresh();
    const InspectorDescription& description() const { return shown_; }
    QLabel* headingLabel() const { return heading_; }
    QWidget* previewPicture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void render();

    QPointer<WorkspaceModel> model_;
    InspectorDescription shown_;
    bool rendered_ = false;
    QLabel* heading_;
    QWidget* picture_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
};

}  // namespace halvern
