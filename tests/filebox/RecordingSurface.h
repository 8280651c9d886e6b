/*
 * Keeps the state of a tray item and its panel in plain public fields and logs the controller's
 * requests in order, so that tests can read both without a display. Closing the panel also runs
 * the callback given at construction, which lets a test pass the close on to the box.
 */
#pragma once
// A box surface that records what the controller asks of the tray icon and the panel.
#include <QString>
#include <QStringList>
#include <functional>

#include "filebox/BoxSurface.h"

namespace boxtest {

class RecordingSurface : public halvern::BoxSurface {
public:
    explicit RecordingSurface(std::function<void()> closed = {}) : closed_(std::move(closed)) {}
    void createStatusItem() override {
        calls << QStringLiteral("create");
        item = true;
    }
    void removeStatusItem() override {
        // Logged only when an item exists, so repeated removal leaves no trace; dropPanel does
        // likewise for the panel.
        if (item) calls << QStringLiteral("remove");
        item = false;
    }
    bool hasStatusItem() const override { return item; }
    void setTooltip(const QString& text) override { tooltip = text; }
    void showPanel() override {
        calls << QStringLiteral("show");
        shown = true;
    }
    void closePanel() override {
        calls << QStringLiteral("close");
        shown = false;
        if (closed_) closed_();
    }
    void dropPanel() override {
        if (shown) calls << QStringLiteral("drop");
        shown = false;
    }
    bool panelShown() const override { return shown; }
    void setPinned(bool value) override { pinned = value; }

    bool item = false;
    bool shown = false;
    bool pinned = false;
    QString tooltip;
    QStringList calls;

private:
    std::function<void()> closed_;
};

}  // namespace boxtest
