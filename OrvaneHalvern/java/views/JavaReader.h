#pragma once
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "java/JavaItem.h"
#include "java/JavaNavigation.h"
#include "java/JavaSession.h"
#include "java/JavaText.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace halvern {

class JavaCodeView;
class JavaRowButton;
class TaskHandle;

// The read-only page over the Java view for one entry: a class as its
// decompiled source with the member outline, related classes, type links,
// in-file search, jump to a member and export; any other text entry masked
// where it holds secrets, with switches to reveal them and to show the
// formatted or the original text. A fresh page per opened page; its loads
// run in the background and a left page drops their results.
class JavaReader : public QWidget {
    Q_OBJECT
public:
    JavaReader(JavaSession& session, JavaSession::Page page, QWidget* parent = nullptr);
    ~JavaReader() override;

    // The export file for a proposed name; empty when cancelled. Default: the save panel.
    static std::function<QString(QWidget* parent, const QString& proposed)>& chooseExportFile();

    const JavaSession::Page& page() const { return page_; }
    bool classPage() const { return page_.path.endsWith(QLatin1String(".class")); }
    QString display() const;
    const QString& source() const { return source_; }
    const std::optional<JavaItem>& item() const { return item_; }
    const std::optional<QString>& error() const { return error_; }
    const QHash<QString, QString>& links() const { return links_; }
    const QString& notice() const { return notice_; }
    const std::optional<TextRange>& selection() const { return selection_; }
    const std::optional<std::string>& selectedMethod() const { return selectedMethod_; }
    JavaCodeView* codeView() const { return code_; }
    QLineEdit* searchField() const { return search_; }

    void setTerm(const QString& term);
    void find(bool first);
    void jump(const JavaMember& member, const JavaClass& type);
    void exportSource();
    void escape();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildToolbar(QVBoxLayout* column);
    void load();
    void cancelLoads();
    void refresh();
    void rebuildOutline();
    void clearSearch();

    QPointer<JavaSession> session_;
    JavaSession::Page page_;
    QString source_;
    std::optional<JavaText> text_;
    std::optional<JavaItem> item_;
    std::optional<QString> error_;
    bool formatted_ = true;
    bool reveal_ = false;
    QString term_;
    std::optional<TextRange> selection_;
    std::optional<std::string> selectedMethod_;
    QString notice_;
    QHash<QString, QString> links_;
    std::string archiveFile_;

    std::shared_ptr<TaskHandle> reading_;
    std::shared_ptr<TaskHandle> decompiling_;
    int generation_ = 0;

    QToolButton* back_ = nullptr;
    QLabel* caption_ = nullptr;
    QToolButton* export_ = nullptr;
    QWidget* outlinePanel_ = nullptr;
    QScrollArea* outlineScroll_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLabel* noticeLabel_ = nullptr;
    QToolButton* next_ = nullptr;
    QToolButton* clear_ = nullptr;
    QToolButton* revealButton_ = nullptr;
    QToolButton* formatButton_ = nullptr;
    QToolButton* copy_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QLabel* progress_ = nullptr;
    JavaCodeView* code_ = nullptr;
    std::vector<std::pair<std::string, JavaRowButton*>> memberButtons_;
};

}  // namespace halvern
