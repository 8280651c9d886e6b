#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "java/JavaItem.h"
#include "java/JavaText.h"

class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace halvern {

class JavaSession;
class TaskHandle;
class WorkspaceModel;

// The details panel of the Java view: the archive overview while no single
// catalog item is selected, else the item's header, main action and its
// class facts or its path, size and (masked) text preview. A preview or
// parse still running when the selection changes is dropped: its result
// never shows under another item.
class JavaInspector : public QWidget {
    Q_OBJECT
public:
    JavaInspector(WorkspaceModel& model, JavaSession& session, QWidget* parent = nullptr);
    ~JavaInspector() override;

    // The catalog item of the single selected path, if any.
    const JavaItem* item() const;
    // What is shown: the re-read item of the same path, else the catalog's.
    std::optional<JavaItem> shown() const;
    const std::optional<JavaText>& preview() const { return preview_; }
    const std::optional<QString>& issue() const { return issue_; }
    // The first 1,800 characters (at most 30 lines) of a text preview as shown.
    static QString previewText(const JavaText& text);
    QWidget* content() const { return content_; }
    QScrollArea* scroll() const { return scroll_; }

    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void startLoad();
    void rebuild();
    void buildOverview(QVBoxLayout* column);
    void buildDetails(QVBoxLayout* column, const JavaItem& item);
    QWidget* typeLink(const QString& name, QWidget* parent);
    QWidget* link(const JavaItem& item, QWidget* parent);
    void select(const QString& path);

    QPointer<WorkspaceModel> model_;
    QPointer<JavaSession> session_;
    std::optional<JavaText> preview_;
    std::optional<JavaItem> extra_;
    std::optional<QString> issue_;
    QString loadKey_;
    bool started_ = false;
    int generation_ = 0;
    std::shared_ptr<TaskHandle> task_;
    QToolButton* overviewButton_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QString shownKey_;
};

}  // namespace halvern
