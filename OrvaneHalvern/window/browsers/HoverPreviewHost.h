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

class MemberPreviewView;

// The small floating panel of a hover preview: a picture, a PDF document or
// the start of a text, which never take the focus nor the mouse, so the
// pointer passes through them to the rows below; or audio and video in a
// player, whose panel takes the mouse for its controls.
class HoverPreviewPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize contentSize{270, 200};
    // `autoplay` and `muted` apply to audio and video only.
    HoverPreviewPanel(const QString& file, MemberKind kind, bool autoplay = false, bool muted = false);
    MemberKind kind() const { return kind_; }
    // Whether the panel shows anything of the file.
    bool hasContent() const { return hasContent_; }
    // Only the media player takes the mouse.
    bool acceptsMouse() const { return kind_ == MemberKind::movie || kind_ == MemberKind::audio; }
    MemberPreviewView* view() const { return view_; }

private:
    MemberKind kind_;
    bool hasContent_ = false;
    MemberPreviewView* view_ = nullptr;
};

// The hover preview of one archive window. When the setting "hoverPreview"
// is on, the pointer resting on a member for 650 ms extracts it into a
// private folder of the window's scratch and shows it next to the pointer;
// every dismissal pauses a player, closes the panel and deletes that folder.
// What it extracts is capped by the setting "hoverMediaLimitMB" (at least
// 1 MiB), whatever the member's kind. Videos show only with "hoverVideo" on,
// muted with "hoverMute" on; a video plays at once, audio only with
// "hoverAudio" on. From an open media panel the preview hands over to another
// member only 220 ms later, and not while the pointer stays inside the panel
// (checked every 130 ms), so the player's controls can be reached. GUI thread only.
class HoverPreviewHost : public QObject {
    Q_OBJECT
public:
    static constexpr int restMs = 650;
    static constexpr int handOverMs = 220;
    static constexpr int handOverCheckMs = 130;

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
    // A hand-over from an open media panel is waiting.
    bool handingOver() const { return leavePending_; }

    // Replaces the pointer and window checks (tests drive the host without a
    // real pointer); empty: the real checks.
    std::function<bool()> canHoverOverride;
    // Replaces the test whether the pointer is inside the panel; empty: the real one.
    std::function<bool()> pointerInPanelOverride;

private:
    bool canHoverNow() const;
    void begin();
    void show(const QString& path, const QString& folder, MemberKind kind);
    void handOver();
    bool pointerInPanel() const;

    QPointer<WorkspaceController> controller_;
    QTimer timer_;
    std::shared_ptr<TaskHandle> task_;
    std::optional<QString> hoverPath_;
    MemberKind kind_ = MemberKind::none;
    QPointer<HoverPreviewPanel> panel_;
    QString directory_;
    // The hand-over: its timer, and the member it will hover next (a null one: none).
    QTimer leave_;
    bool leavePending_ = false;
    std::optional<QString> nextHoverPath_;
    ArchiveNode* nextNode_ = nullptr;
    QUuid leaveGeneration_;
};

// Hands the hovered member to the hover preview of the model's window
// controller, when it has one.
void hoverMember(const WorkspaceModel& model, ArchiveNode* node);

}  // namespace halvern
