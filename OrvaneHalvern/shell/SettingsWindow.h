#pragma once
#include <QIcon>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace halvern {

// One page of the settings window, registered by the part of the program
// that owns it: its name (the Chinese title, also its key), its icon name
// and the factory of its content. The window's frame puts the content into
// a scroll area of its own under the page title, so a page returns its cards
// only. `makeForDocument`, when set, is used instead of `make` and receives
// the document information the window was opened with (none from the shell).
struct SettingsPage {
    QString name;
    QString icon;
    std::function<QWidget*(QWidget* parent)> make;
    std::function<QWidget*(QWidget* parent, const std::optional<QVariantMap>& documentInfo)> makeForDocument;
};

// The registered pages, in registration order. A page registered under a
// name already present replaces it.
void registerSettingsPage(SettingsPage page);
const std::vector<SettingsPage>& settingsPages();
// The page registered under `name`, else null.
const SettingsPage* findSettingsPage(const QString& name);

// The window's content, installed by the program at start (the settings
// frame lives above the shell). Without one the window stays empty.
std::function<QWidget*(QWidget* parent)>& settingsContentFactory();
// Opens the one settings window on a page, scrolled to the child of that
// page with the object name `card` (empty: the top); installed with the
// content. Without one nothing happens.
std::function<void(const QString& page, const QString& card)>& settingsRevealHook();

// The single settings window: 900 x 712, hidden on close and never deleted,
// so its page survives until the program ends. Its content needs 790 wide,
// which wins over the shell's own 740: at least 790 x 530.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize size{900, 712};
    static constexpr QSize minimum{790, 530};
    explicit SettingsWindow(QWidget* parent = nullptr);
    QWidget* content() const { return content_; }

private:
    QWidget* content_ = nullptr;
};

}  // namespace halvern
