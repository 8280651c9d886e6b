#pragma once
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "window/browsers/MemberPictures.h"

namespace halvern {

class ArchiveNode;
class TaskHandle;
class WorkspaceController;
class WorkspaceModel;

// The small floating panel of a hover preview: a picture, the first page of
// a PDF document or the start of a text. It never takes the focus nor the
// mouse, so the pointer passes through it to the rows below.
class HoverPreviewPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize contentSize{270, 200};
    HoverPreviewPanel(const QString& file, MemberKind kind);
    MemberKind kind() const { return kind_; }
    // Whether the panel shows anything of the file.
    bool hasContent() const { return hasContent_; }

private:
    MemberKind kind_;
    bool hasContent_ = false;
};

// The hover preview of one archive window. When the setting "hoverPreview"
// is on, the pointer resting on a member for 650 ms extracts it into a
// private folder of the window's scratch and shows it next to the pointer;
// every dismissal closes the panel and deletes that folder. What it extracts
// is capped by the setting "hoverMediaLimitMB" (at least 1 MiB), whatever
// the member's kind. GUI thread only.
class HoverPreviewHost : public QObject {
    Q_OBJECT
public:
    static constexpr int restMs = 650;

    // The host of a window controller (made on first use, owned by it).
    static HoverPreviewHost* of(WorkspaceController* controller);

    explicit HoverPreviewHost(WorkspaceController* controller);
    ~HoverPreviewHost() override;

    // The member under the pointer (null: none).
    void hover(ArchiveNode* node);
    // Ends every pending or shown preview at once.
    void dismiss();

    // The byte cap on a member that is extracted to be shown.
    static int64_t extractionLimit();
    // Where a panel goes for the pointer at `pointer` inside `area`.
    static QPoint placement(const QPoint& pointer, const QRect& area);

    const std::optional<QString>& hoverPath() const { return hoverPath_; }
    HoverPreviewPanel* panel() const { return panel_; }
    const QString& directory() const { return directory_; }
    bool pending() const { return timer_.isActive() || task_ != nullptr; }

    // Replaces the pointer and window checks (tests drive the host without a
    // real pointer); empty: the real checks.
    std::function<bool()> canHoverOverride;

private:
    bool canHoverNow() const;
    void begin();
    void show(const QString& path, const QString& folder, MemberKind kind);

    QPointer<WorkspaceController> controller_;
    QTimer timer_;
    std::shared_ptr<TaskHandle> task_;
    std::optional<QString> hoverPath_;
    MemberKind kind_ = MemberKind::none;
    QPointer<HoverPreviewPanel> panel_;
    QString directory_;
};

// Hands the hovered member to the hover preview of the model's window
// controller, when it has one.
void hoverMember(const WorkspaceModel& model, ArchiveNode* node);

}  // namespace halvern
