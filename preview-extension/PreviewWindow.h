/*
 * Declares the preview window, its list view and the model between them. The view turns keys into
 * two callbacks that the window fills in; the model serves the nodes of one folder and asks the
 * window for pictures while painting. The window owns the navigation state and both background
 * jobs, the listing and the thumbnails. Its state belongs to the GUI thread; workers get copies
 * and shared requests.
 */
#pragma once
#include <QAbstractItemModel>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QToolButton>
#include <QTreeView>
#include <functional>
#include <optional>

#include "preview-extension/PreviewNode.h"
#include "preview-extension/PreviewReader.h"

namespace halvern::preview {

class HalvernArchivePreview;

// The member list's keys: back and enter, else the view's own handling.
class HalvernPreviewTable : public QTreeView {
public:
    using QTreeView::QTreeView;
    // Left empty, its keys go to QTreeView as usual; the same holds for enter.
    std::function<void()> back;
    // Receives an invalid index when no row is selected.
    std::function<void(const QModelIndex&)> enter;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The shown folder's tree: names with icon or picture, and sizes.
class PreviewModel : public QAbstractItemModel {
public:
    // The owner is used without a null check in data, so it must outlive the model's use.
    explicit PreviewModel(HalvernArchivePreview* owner) : owner_(owner) {}
    void setFolder(NodePtr folder);
    HalvernPreviewNode* nodeAt(const QModelIndex& index) const;
    QModelIndex indexOf(const HalvernPreviewNode* node, int column) const;

    QModelIndex index(int row, int column, const QModelIndex& parent) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent) const override;
    int columnCount(const QModelIndex& parent) const override;
    bool hasChildren(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void indexParents(const HalvernPreviewNode* node);
    HalvernArchivePreview* owner_;
    // Keeps alive the nodes whose raw pointers sit in indexes and in places_.
    NodePtr folder_;
    // A node's position: its row in parent->children. Nodes hold no such link for the model, and
    // parent() would otherwise need a search.
    struct Place {
        const HalvernPreviewNode* parent;
        int row;
    };
    QHash<const HalvernPreviewNode*, Place> places_;
};

// The file manager's byte-count text: decimal units, the system locale's digits.
QString byteCountText(qint64 bytes);

// The preview window and its controller.
class HalvernArchivePreview : public QWidget {
public:
    using Completion = std::function<void(std::optional<PreviewError>)>;
    using ThumbnailRead = std::function<void(
        const QString& path, const QString& fingerprint, const QSet<QString>& paths, RequestPtr job,
        std::function<void(const QString&, const QImage&)> deliver, std::function<void()> finished)>;
    using Later = std::function<void(std::function<void()>)>;

    explicit HalvernArchivePreview(QWidget* parent = nullptr);
    ~HalvernArchivePreview() override;

    void preparePreview(const QString& path, Completion completion);
    HalvernPreviewNode* current() const;
    void reloadFolder();
    void enterIndex(const QModelIndex& index);
    void goBack();

    // Member pictures.
    std::optional<QImage> thumbnailFor(HalvernPreviewNode* node);
    void scheduleThumbnails();
    void resetThumbnails();

    // The seams the tests replace: the 35 ms delay and the background read.
    Later later;
    // Must call finished even when nothing was delivered, or thumbnailScheduled stays set and no
    // further batch starts until a reset. Both callbacks may come from another thread.
    ThumbnailRead readThumbnails;
    // Printed once the first rows are painted (bench mode).
    std::function<void()> firstRowsPainted;

    HalvernPreviewTable* outline = nullptr;
    PreviewModel* model = nullptr;
    QLabel* heading = nullptr;
    QLabel* status = nullptr;
    QLabel* breadcrumb = nullptr;
    QLabel* summary = nullptr;
    QLabel* archiveIcon = nullptr;
    QLabel* appIcon = nullptr;
    QToolButton* backButton = nullptr;

    NodePtr root;
    RequestPtr request;
    // The folders entered from the root, innermost last; the root itself is not in it.
    QList<NodePtr> location;
    std::optional<QString> indexStatus;
    // When false, a non-empty indexStatus is added to the status line.
    bool indexComplete = false;
    QString archivePath;
    // Without a value no pictures are looked up or read.
    std::optional<QString> fingerprint;

    // Raw pointers into the shown tree, so resetThumbnails must clear them when the folder
    // changes. Its keys match pendingOrder.
    QHash<QString, HalvernPreviewNode*> pendingThumbs;
    QList<QString> pendingOrder;  // the order requests arrived in
    // Paths already handed to a read, including those that gave no picture.
    QSet<QString> attemptedThumbs;
    RequestPtr thumbnailJob;
    bool thumbnailScheduled = false;

protected:
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void batchStep(RequestPtr job);
    void stopWork();
};

}  // namespace halvern::preview
