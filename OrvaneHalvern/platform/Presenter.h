#pragma once
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace halvern {

// Everything the application asks the user goes through one Presenter: the
// real one shows Qt dialogs (installed by the program at start), tests
// install a scripted one. Every call is modal: it returns with the answer.
// The free functions below may be called from any thread; off the GUI thread
// they block on a queued call to it.

enum class AlertStyle { informational, warning, critical };

enum class ButtonRole {
    normal,
    cancel,       // answers Escape
    destructive,  // drawn as a dangerous choice
};

struct AlertButton {
    QString title;
    ButtonRole role = ButtonRole::normal;
};

// A text field shown inside an alert (for example a password).
struct AlertField {
    QString placeholder;
    QString text;
    bool secure = false;
};

// One item of an alert's accessory pop-up list.
struct AlertPopupItem {
    QString title;
    QIcon icon;    // drawn at 18 px
    QString data;  // what the item stands for; empty for none
};

struct AlertRequest {
    AlertStyle style = AlertStyle::warning;
    QString messageText;                   // the bold first line
    QString informativeText;               // the smaller text below it
    QList<AlertButton> buttons;            // left to right in reading order; none means one "好"
    std::optional<QString> checkboxTitle;  // a tick box under the texts
    bool checkboxChecked = false;
    QList<AlertField> fields;
    // A pop-up of choices (260 x 28) under the fields, the first selected;
    // none shown when empty. Choices are plain text.
    QStringList choices;
    // An accessory pop-up list (320 x 27) with icons, the first item
    // selected; its chosen index is the response's choiceIndex. Not shown
    // together with `choices`.
    QList<AlertPopupItem> popupItems;
};

// Response codes follow the button order: the first button 1000, then 1001, ...
constexpr int kFirstButtonResponse = 1000;

struct AlertResponse {
    int code = kFirstButtonResponse;
    bool checkboxChecked = false;
    QStringList fieldTexts;
    int choiceIndex = -1;  // the selected choice or pop-up item; -1 without either

    int buttonIndex() const { return code - kFirstButtonResponse; }
};

// One choice of a panel's file filter: its title and its name patterns ("*.zip", "*").
struct PanelFilter {
    QString title;
    QStringList patterns;
};

struct OpenPanelRequest {
    QString title;
    QString prompt;   // the confirm button
    QString message;  // shown above the files; empty for none
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    bool canCreateDirectories = false;
    std::optional<QUrl> directory;  // where the panel starts
    QStringList allowedSuffixes;    // empty: any file
    // The filter's choices in order, the first one chosen; they take the place of allowedSuffixes.
    QList<PanelFilter> filters;
};

struct SavePanelRequest {
    QString title;
    QString prompt;
    QString message;
    std::optional<QUrl> directory;
    QString proposedName;
    bool canCreateDirectories = true;
    QStringList allowedSuffixes;
    // Checked before the panel closes: an empty answer accepts the URL, any
    // other text is shown to the user and keeps the panel open.
    std::function<QString(const QUrl&)> validate;
};

class Presenter {
public:
    virtual ~Presenter() = default;
    virtual AlertResponse alert(const AlertRequest& request) = 0;
    // The chosen URLs in the panel's order; empty when cancelled.
    virtual QList<QUrl> openPanel(const OpenPanelRequest& request) = 0;
    // The chosen URL; none when cancelled.
    virtual std::optional<QUrl> savePanel(const SavePanelRequest& request) = 0;
};

// Replaces the presenter of the process (the previous one is returned).
std::shared_ptr<Presenter> installPresenter(std::shared_ptr<Presenter> presenter);

// The presenter in use. Without an installed one, a silent presenter answers
// every alert with its first button (or its cancel button when it has one) and
// cancels every panel.
std::shared_ptr<Presenter> currentPresenter();

// Thread-safe entry points: they run the presenter on the GUI thread.
AlertResponse presentAlert(const AlertRequest& request);
QList<QUrl> presentOpenPanel(const OpenPanelRequest& request);
std::optional<QUrl> presentSavePanel(const SavePanelRequest& request);

}  // namespace halvern
