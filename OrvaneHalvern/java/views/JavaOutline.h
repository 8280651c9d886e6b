#pragma once
#include <QPointer>
#include <QString>
#include <QUuid>
#include <optional>

#include "window/browsers/ItemOutline.h"

class QMenu;

namespace halvern {

class ArchiveNode;
class JavaCell;
class JavaOutlineModel;
class JavaSession;
class WorkspaceModel;

// One list of the Java browser: the packages or tree layout of the whole
// archive, or one column of the columns layout. It keeps the window's
// selection and the session's saved positions in step with what it shows,
// restores expansion and scroll per layout and per search, reveals what the
// session asks for and opens rows on double click, Return, Space and Enter.
class JavaOutline : public ItemOutline {
    Q_OBJECT
public:
    JavaOutline(WorkspaceModel& model, JavaSession& session, bool showHidden, std::optional<QString> column,
                QWidget* parent = nullptr);
    ~JavaOutline() override;

    JavaOutlineModel* outlineModel() const { return model_; }
    // "java." and the layout's title, or "java.column/" and the column path.
    QString identifier() const;
    // The identifier, behind "search/" while a search text is set.
    QString positionKey() const;
    const QString& key() const { return key_; }

    void setShowHidden(bool showHidden);
    // Re-reads the session and the model: rebuilds, re-selects, restores.
    // A large packages layout is gathered in slices: its place is restored,
    // its selection made and its reveal done once its rows are shown.
    void update();
    void save();
    void open(const QModelIndex& index);
    QMenu* menuFor(const QModelIndex& index);

private:
    // Selects the active node's row and, after a rebuild or for a reveal,
    // restores the saved place or shows the row.
    void place(bool rebuilt, bool reveal);
    void restoreExpansion();
    void expandParents(ArchiveNode* node);
    ArchiveNode* target() const;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

    QPointer<WorkspaceModel> workspace_;
    QPointer<JavaSession> session_;
    JavaOutlineModel* model_;
    JavaCell* cell_;
    std::optional<QString> column_;
    bool showHidden_;
    bool previousShowHidden_;
    bool updating_ = false;
    bool revealPending_ = false;
    std::optional<QUuid> listingID_;
    std::optional<QUuid> revealID_;
    QString key_;
};

}  // namespace halvern
