#pragma once
#include <QImage>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace halvern {

class ArchiveNode;
class TaskHandle;
class WorkspaceModel;

// The larger preview of the one selected member above the inspector's rows:
// a picture (images and PDF first pages, decoded at 460 pixels), a card with
// the first lines of a text, or the member's icon; with nothing selected the
// archive artwork. It extracts the member on its own into a private scratch
// folder, removed at once, for members of 1 to 83,886,080 bytes; a result is
// applied only while its listing and member are still the current ones. In
// a Java archive, entries the JAR reader shows as text come from the Java
// session, masked, without the worker.
class InspectorPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int64_t sizeLimit = 83'886'080;
    static constexpr int pixels = 460;
    static constexpr int javaLimit = 1'048'576;
    static constexpr int javaCharacters = 400;
    static constexpr QSize pictureBound{230, 245};
    static constexpr QSize iconBound{125, 130};

    // `path`: the selected member (none: the archive itself).
    InspectorPreview(WorkspaceModel& model, const std::optional<QString>& path, QWidget* parent = nullptr);
    ~InspectorPreview() override;

    // Another member (or none): the running work is dropped and the new one starts.
    void setPath(const std::optional<QString>& path);
    const std::optional<QString>& path() const { return path_; }

    const std::optional<QImage>& image() const { return image_; }
    const std::optional<QString>& excerpt() const { return excerpt_; }
    bool loading() const { return task_ != nullptr; }
    // What is drawn: the picture's frame (for a card: the card's).
    QRectF shownFrame() const { return frame_; }
    bool showsCard() const { return excerpt_ && path_; }
    // The excerpt's lines as the card draws them (at most 10).
    int cardLines() const { return cardLines_; }

    // Results applied so far (each one of a current listing and member).
    int applied() const { return applied_; }

    // Worker extractions the inspector started (in this process).
    static int64_t extractions();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restart();
    void apply(const std::optional<QImage>& image, const std::optional<QString>& excerpt);
    const ArchiveNode* node() const;

    QPointer<WorkspaceModel> model_;
    std::optional<QString> path_;
    QUuid generation_;
    bool started_ = false;
    std::shared_ptr<TaskHandle> task_;
    std::optional<QImage> image_;
    std::optional<QString> excerpt_;
    QRectF frame_;
    int cardLines_ = 0;
    int applied_ = 0;
    // The current loading task; an earlier one's completion finds it changed.
    int serial_ = 0;
};

}  // namespace halvern
