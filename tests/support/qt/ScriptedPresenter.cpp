/*
 * Answers presenter requests without a user. Each call first records its request, then takes the
 * oldest queued answer; alerts fall back to alertHandler and then to a cancel button, panels
 * straight to a cancel. Tests therefore queue answers in the order the code under test will ask.
 * ScopedPresenter makes such a presenter current and reinstates the earlier one when it goes.
 */
#include "support/qt/ScriptedPresenter.h"

namespace halvern {

void ScriptedPresenter::answerAlert(int code, bool checkbox, QStringList fieldTexts) {
    alertAnswers_.push_back({code, QString(), checkbox, std::move(fieldTexts)});
}

void ScriptedPresenter::answerAlertWithButton(const QString& title) {
    alertAnswers_.push_back({-1, title, false, {}});
}

void ScriptedPresenter::answerOpenPanel(QList<QUrl> urls) { openAnswers_.push_back(std::move(urls)); }

void ScriptedPresenter::answerSavePanel(std::optional<QUrl> url) { saveAnswers_.push_back(std::move(url)); }

AlertResponse ScriptedPresenter::alert(const AlertRequest& request) {
    alerts.append(request);
    AlertResponse response;
    // Starts from an untouched dialog: preset checkbox, preset texts, first choice. A queued
    // answer replaces the checkbox even when left at its default false, but the texts only when it
    // brings some.
    response.checkboxChecked = request.checkboxChecked;
    for (const auto& f : request.fields) response.fieldTexts << f.text;
    if (!request.choices.isEmpty()) response.choiceIndex = 0;
    if (!alertAnswers_.empty()) {
        auto answer = alertAnswers_.front();
        alertAnswers_.pop_front();
        if (answer.code >= 0) {
            response.code = answer.code;
        } else {
            // With buttons OK and Cancel, the title Cancel gives index 1 and so
            // kFirstButtonResponse + 1; an unknown title counts as unexpected and presses the
            // first button.
            int index = -1;
            for (int i = 0; i < request.buttons.size(); ++i)
                if (request.buttons[i].title == answer.title) index = i;
            if (index < 0) ++unexpected;
            response.code = kFirstButtonResponse + std::max(index, 0);
        }
        response.checkboxChecked = answer.checkbox;
        if (!answer.fieldTexts.isEmpty()) response.fieldTexts = answer.fieldTexts;
        return response;
    }
    if (alertHandler) {
        if (auto handled = alertHandler(request)) return *handled;
    }
    ++unexpected;
    for (int i = 0; i < request.buttons.size(); ++i)
        if (request.buttons[i].role == ButtonRole::cancel) response.code = kFirstButtonResponse + i;
    return response;
}

QList<QUrl> ScriptedPresenter::openPanel(const OpenPanelRequest& request) {
    openPanels.append(request);
    if (openAnswers_.empty()) {
        ++unexpected;
        return {};
    }
    auto answer = openAnswers_.front();
    openAnswers_.pop_front();
    return answer;
}

std::optional<QUrl> ScriptedPresenter::savePanel(const SavePanelRequest& request) {
    savePanels.append(request);
    if (saveAnswers_.empty()) {
        ++unexpected;
        return std::nullopt;
    }
    auto answer = saveAnswers_.front();
    saveAnswers_.pop_front();
    // A message from validate refuses the scripted URL: the answer is used up and the panel
    // cancels, without counting as unexpected.
    if (answer && request.validate && !request.validate(*answer).isEmpty()) return std::nullopt;
    return answer;
}

ScopedPresenter::ScopedPresenter()
    : presenter(std::make_shared<ScriptedPresenter>()), previous_(installPresenter(presenter)) {}

ScopedPresenter::~ScopedPresenter() { installPresenter(previous_); }

}  // namespace halvern
