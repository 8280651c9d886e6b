#pragma once
#include <QIcon>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QListWidget;
class QStackedWidget;

namespace halvern {

// One page of the settings window, registered by the part of the program
// that owns it: its name (the Chinese title, also its key), its icon name
// and the factory of its content.
struct SettingsPage {
    QString name;
    QString icon;
    std::function<QWidget*(QWidget* parent)> make;
};

// The registered pages, in registration order. A page registered under a
// name already present replaces it.
void registerSettingsPage(SettingsPage page);
const std::vector<SettingsPage>& settingsPages();

// Cards that other parts of the program add to the general page while it is
// the shell's stand-in, below its own card, in registration order.
void addGeneralCard(std::function<QWidget*(QWidget* parent)> make);

// The settings' content: a sidebar of the pages and a stack holding each page
// once it was first shown. An unknown or empty page name opens "通用".
class HalvernSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit HalvernSettingsView(const QString& initialPageName = {}, QWidget* parent = nullptr);
    QString currentPage() const;
    void showPage(const QString& name);

private:
    QListWidget* sidebar_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    std::vector<QWidget*> made_;
};

// The single settings window: 900 x 712, at least 740 x 530, hidden on close
// and never deleted, so its page survives until the program ends.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize size{900, 712};
    static constexpr QSize minimum{740, 530};
    explicit SettingsWindow(QWidget* parent = nullptr);
    HalvernSettingsView* view() const { return view_; }

private:
    HalvernSettingsView* view_ = nullptr;
};

}  // namespace halvern
