#pragma once
#include <QList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Presenter.h"

namespace halvern {

// A presenter for tests: it records every request and answers from scripts
// queued in advance. An unscripted alert answers with its cancel button (or the
// first), an unscripted panel cancels; both count as unexpected.
class ScriptedPresenter final : public Presenter {
public:
    // Queued answers, used in order.
    void answerAlert(int code, bool checkbox = false, QStringList fieldTexts = {});
    void answerAlertWithButton(const QString& title);  // by the button's title
    void answerOpenPanel(QList<QUrl> urls);
    void answerSavePanel(std::optional<QUrl> url);
    // A handler consulted when no queued answer is left.
    std::function<std::optional<AlertResponse>(const AlertRequest&)> alertHandler;

    AlertResponse alert(const AlertRequest& request) override;
    QList<QUrl> openPanel(const OpenPanelRequest& request) override;
    std::optional<QUrl> savePanel(const SavePanelRequest& request) override;

    QList<AlertRequest> alerts;
    QList<OpenPanelRequest> openPanels;
    QList<SavePanelRequest> savePanels;
    int unexpected = 0;

private:
    struct ScriptedAlert {
        int code = -1;  // -1: answer by title
        QString title;
        bool checkbox = false;
        QStringList fieldTexts;
    };
    std::deque<ScriptedAlert> alertAnswers_;
    std::deque<QList<QUrl>> openAnswers_;
    std::deque<std::optional<QUrl>> saveAnswers_;
};

// Installs a scripted presenter for the lifetime of the object and puts the
// one before it back afterwards.
class ScopedPresenter {
public:
    ScopedPresenter();
    ~ScopedPresenter();
    ScopedPresenter(const ScopedPresenter&) = delete;
    ScopedPresenter& operator=(const ScopedPresenter&) = delete;
    ScriptedPresenter& operator*() const { return *presenter; }
    ScriptedPresenter* operator->() const { return presenter.get(); }

    const std::shared_ptr<ScriptedPresenter> presenter;

private:
    std::shared_ptr<Presenter> previous_;
};

}  // namespace halvern
