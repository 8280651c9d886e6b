#pragma once
#include <QDialog>
#include <QFrame>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "creation/HalvernCompressionForm.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QKeyEvent;

namespace halvern {

class HalvernChoice;
class CompressionSourceList;
class CompressionStrengthSlider;
class HalvernSwitch;

// What a confirmed creation dialog hands over.
struct CompressionDialogRequest {
    QList<QUrl> sources;
    QUrl destination;  // the archive, or the folder for one archive per item
    QString format;
    int level = 5;
    std::optional<QString> password;
    std::optional<int> volumeMB;
    std::optional<int> volumeCount;
    bool excludeMacMetadata = true;
    bool separate = false;
};

// The dialog's content: header, the scrolling sections, the footer. It shows the form and
// writes every change back into it; it decides nothing about archives.
class HalvernCompressionView : public QWidget {
    Q_OBJECT
public:
    HalvernCompressionView(HalvernCompressionForm* form, bool showSources, QWidget* parent = nullptr);

    // The names of the visible sections, top to bottom.
    QStringList sectionOrder() const;
    QWidget* section(const QString& name) const;
    QPushButton* createButton() const { return create_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* footerSummary() const { return summary_; }
    QWidget* sourceArea() const;
    QLineEdit* nameField() const { return name_; }
    QLineEdit* passwordField() const { return password_; }
    QLineEdit* confirmationField() const { return confirmation_; }
    QAbstractButton* pickButton() const;
    QDialog* issuesSheet() const { return issues_; }
    // The form shown: its audit's end is what the issues sheet waits for.
    HalvernCompressionForm* form() const { return form_; }
    HalvernChoice* formatChoice() const { return formatChoice_; }
    CompressionStrengthSlider* slider() const { return slider_; }
    void setAdvanced(bool open);
    void refresh();

signals:
    void cancelRequested();
    void confirmRequested();
    void pickPasswordRequested();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildNameAndLocation();
    QWidget* buildSourceList();
    QWidget* buildPurposes();
    QWidget* buildConfiguration();
    QWidget* buildPasswordSettings();
    QWidget* buildAdvanced();
    void placeSections();
    void showIssuesSheet();

    HalvernCompressionForm* form_;
    bool showSources_;
    bool advanced_ = false;
    bool dragging_ = false;
    QVBoxLayout* column_ = nullptr;
    QList<QWidget*> sections_;
    QWidget* nameLocation_ = nullptr;
    QWidget* sourceCard_ = nullptr;
    QLabel* header_ = nullptr;
    QLabel* separateNote_ = nullptr;
    QLineEdit* name_ = nullptr;
    QToolButton* place_ = nullptr;
    QToolButton* sourceToggle_ = nullptr;
    QLabel* sourceCount_ = nullptr;
    CompressionSourceList* sourceList_ = nullptr;
    QLabel* sourceEmpty_ = nullptr;
    QList<QAbstractButton*> purposeCards_;
    HalvernChoice* formatChoice_ = nullptr;
    QWidget* tarRow_ = nullptr;
    QComboBox* tarVariant_ = nullptr;
    QLabel* strengthText_ = nullptr;
    CompressionStrengthSlider* slider_ = nullptr;
    QLabel* overviewFormat_ = nullptr;
    QLabel* overviewStrength_ = nullptr;
    QLabel* overviewPurpose_ = nullptr;
    QLabel* overviewMetadata_ = nullptr;
    QLabel* overviewSettings_ = nullptr;
    QPushButton* windowsCheck_ = nullptr;
    HalvernSwitch* separate_ = nullptr;
    QCheckBox* protect_ = nullptr;
    QLabel* protectNote_ = nullptr;
    QWidget* passwordRows_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* confirmation_ = nullptr;
    QToolButton* eye_ = nullptr;
    QCheckBox* savePassword_ = nullptr;
    QPushButton* pick_ = nullptr;
    QToolButton* advancedToggle_ = nullptr;
    QWidget* advancedBody_ = nullptr;
    QCheckBox* excludeMetadata_ = nullptr;
    QCheckBox* split_ = nullptr;
    QComboBox* splitMethod_ = nullptr;
    QWidget* sizeRow_ = nullptr;
    QLineEdit* partSize_ = nullptr;
    QWidget* countRow_ = nullptr;
    QLineEdit* partCount_ = nullptr;
    QLabel* countNote_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* create_ = nullptr;
    QPointer<QDialog> issues_;
};

// Laid over a workspace window's content: dims it and takes every click beside the dialog.
class CreationWorkspaceOverlay : public QWidget {
    Q_OBJECT
public:
    CreationWorkspaceOverlay(QWidget* window, std::function<void()> cancel);
    std::function<void()> cancel;
    HalvernCompressionView* view() const { return view_; }
    void setView(HalvernCompressionView* view);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    HalvernCompressionView* view_ = nullptr;
};

// One creation dialog: in its own window or laid over a workspace window; it turns the
// confirmed form into one call of its create action and creates nothing itself.
class CompressionDialog : public QObject {
    Q_OBJECT
public:
    using CreateAction = std::function<void(const CompressionDialogRequest&)>;
    CompressionDialog(const QList<QUrl>& sources, CreateAction onCreatePlan, QObject* parent = nullptr);
    ~CompressionDialog() override;

    HalvernCompressionForm& model() { return *form_; }
    std::function<void(bool save)> onPasswordSavingPreference;
    // Runs when the dialog stops being presented: the overlay or the own window closed.
    std::function<void()> onClosed;

    void configure(const QString& name, const QUrl& destination);
    void present(QWidget* attachedTo);
    void attach(QWidget* window);
    bool isPresented() const;
    void save();
    bool savePasswordOnSuccess() const;
    void close();
    void pickPassword();

    // The dialog's own window and its view, made on first use.
    QWidget* ownWindow();
    HalvernCompressionView* ownView();
    CreationWorkspaceOverlay* overlay() const { return overlay_; }

    static bool isPresenting(QWidget* window);
    static bool cancelOverlay(QWidget* window);
    // Installs the window and browser hooks (once).
    static void installHooks();
    // The key monitor's answer for one event, as the application's filter gives it.
    bool eventFilter_forTest(QObject* watched, QEvent* event) { return eventFilter(watched, event); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void wire(HalvernCompressionView* view);
    bool handleKey(QObject* watched, QKeyEvent* event);
    bool concernsOverlay(QObject* watched) const;
    bool takesKey(QObject* watched, QKeyEvent* event) const;
    bool editingText() const;

    std::unique_ptr<HalvernCompressionForm> form_;
    CreateAction createAction_;
    QPointer<QWidget> window_;
    HalvernCompressionView* ownView_ = nullptr;
    QPointer<QWidget> workspace_;
    QPointer<QWidget> previousFocus_;
    QPointer<CreationWorkspaceOverlay> overlay_;
    bool keyMonitor_ = false;
    bool saving_ = false;
};

}  // namespace halvern
