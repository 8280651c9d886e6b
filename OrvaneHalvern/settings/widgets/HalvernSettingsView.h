#pragma once
#include <QAbstractButton>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "settings/HalvernPage.h"
#include "settings/SettingsActions.h"

class QLabel;
class QScrollArea;

namespace halvern {

class SettingsBindings;

// The exclusion rules editor, made by its owner over the bindings' shared
// list; the frame shows it as a window-modal sheet. Unset: nothing is shown.
std::function<QDialog*(SettingsBindings& bindings, QWidget* parent)>& exclusionsEditorFactory();

// The version the sidebar card names; the build's version by default. An
// empty answer shows as "1.0".
std::function<QString()>& settingsVersionSource();

// A row of the settings sidebar: the page symbol and its title, which shrinks
// down to 82 % when it does not fit and is then cut on one line.
class SettingsSidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    SettingsSidebarRow(const QString& symbol, const QString& title, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool selected() const { return selected_; }
    void setTitle(const QString& title);
    QString title() const { return title_; }

    // What the row draws for its width: the scale of the title font (1 down
    // to 0.82) and the text, cut with "…" when even the smallest size is too wide.
    qreal titleScale() const;
    QString shownTitle() const;
    int titleWidth() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QString title_;
    bool selected_ = false;
};

// The content of the settings window: the sidebar with the nine pages and
// the version card, and the selected page in a scroll area of its own (made
// anew for each page, so a page always starts at the top) under a fading
// band and the page title. It answers the requests of the bindings: the
// exclusion rules editor, the reset of all settings and showing a page at
// one of its cards. The change handlers run for its lifetime.
class HalvernSettingsView : public QWidget {
    Q_OBJECT
public:
    // An initial page name that is not exactly one of the nine titles opens "通用".
    explicit HalvernSettingsView(SettingsBindings& bindings, const QString& initialPageName = {},
                                 std::optional<QVariantMap> documentInfo = std::nullopt,
                                 SettingsEffects effects = SettingsEffects::standard(),
                                 QWidget* parent = nullptr);

    // The bindings of the view a page widget sits in, else the shared ones.
    static SettingsBindings& bindingsFor(const QWidget* widget);

    SettingsBindings& bindings() const { return bindings_; }
    const std::optional<QVariantMap>& documentInfo() const { return documentInfo_; }

    HalvernPage page() const { return page_; }
    // The selected page's title (its raw value).
    QString currentPage() const { return HalvernPages::rawValue(page_); }
    // What a click on a sidebar row does.
    void select(HalvernPage page);
    // The page named exactly `name`, else "通用".
    void showPage(const QString& name);
    // Selects the page (by its title) and scrolls its child named `card` to
    // just below the title band; an empty or unknown card leaves it at the top.
    void reveal(const QString& page, const QString& card = {});

    QScrollArea* scrollArea() const { return scroll_; }
    // The page's own widget inside the scroll area (null for a stand-in page).
    QWidget* pageContent() const { return pageContent_; }
    QWidget* fadeBand() const { return fade_; }
    QLabel* titleLabel() const { return title_; }
    const std::vector<SettingsSidebarRow*>& rows() const { return rows_; }
    QWidget* versionCard() const { return versionCard_; }
    // The exclusion rules sheet while it is shown.
    QDialog* exclusionsSheet() const { return exclusionsSheet_; }

    // Asks, then resets all settings when confirmed.
    void confirmReset();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void makePage();
    void layoutContent();
    void scrollTo(const QString& card);
    void presentExclusionsEditor();

    SettingsBindings& bindings_;
    std::optional<QVariantMap> documentInfo_;
    HalvernPage page_ = HalvernPage::general;
    std::vector<SettingsSidebarRow*> rows_;
    QWidget* versionCard_ = nullptr;
    QWidget* contentArea_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* pageContent_ = nullptr;
    QWidget* fade_ = nullptr;
    QLabel* title_ = nullptr;
    QPointer<QDialog> exclusionsSheet_;
};

// Installs the settings window's content (this view over the shared
// bindings), the window's reveal hook and the hosted pages.
void installSettingsWindow();

}  // namespace halvern
