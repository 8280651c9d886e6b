/*
 * Lets the user pick a saved password through a series of alerts. Vault work runs on the password
 * queue, and its completion carries on with the next alert. The book is read first; if it is
 * locked, the user is asked to unlock it and it is read again before the list appears. The outcome
 * goes to the done callback, which gets no value after a cancel, a failure or an empty book.
 */
#include "passwords/widgets/PasswordPick.h"

#include <QPointer>
#include <memory>

#include "foundation/HalvernText.h"
#include "passwords/ReferencePasswordError.h"
#include "passwords/ReferencePasswordQueue.h"
#include "passwords/ReferencePasswords.h"
#include "platform/Presenter.h"
#include "platform/SecureMemory.h"
#include "workspace/model/WorkspaceServices.h"

namespace halvern {

namespace {

using Done = std::function<void(std::optional<QString>)>;

// Shared by the queued work and its completion; the rows are wiped when the last of them lets go.
struct StateResult {
    ReferenceVaultState state;
    ~StateResult() {
        for (auto& r : state.rows) r.wipe();
    }
};

// Reports no value just as a cancel does, so the caller needs no error handling of its own.
void fail(std::exception_ptr error, const Done& done) {
    AlertRequest request;
    request.style = AlertStyle::warning;
    request.messageText = halvernText(QStringLiteral("无法读取密码本"));
    request.informativeText = bookFailureText(error);
    presentAlert(request);
    done(std::nullopt);
}

void choose(const ReferenceVaultState& state, const Done& done) {
    if (state.rows.empty()) {
        AlertRequest request;
        request.style = AlertStyle::informational;
        request.messageText = halvernText(QStringLiteral("尚未保存密码"));
        request.buttons = {AlertButton{halvernText(QStringLiteral("确定"))}};
        presentAlert(request);
        done(std::nullopt);
        return;
    }
    AlertRequest request;
    request.style = AlertStyle::informational;
    request.messageText = halvernText(QStringLiteral("选择已保存的密码"));
    // The choices follow the row order, so the chosen index leads straight to its record even when
    // two names are equal.
    for (const auto& record : state.rows) request.choices << record.name;
    request.buttons = {AlertButton{halvernText(QStringLiteral("使用"))},
                       AlertButton{halvernText(QStringLiteral("取消")), ButtonRole::cancel}};
    const AlertResponse answer = presentAlert(request);
    // An index outside the rows, such as -1, is treated like a cancel.
    if (answer.buttonIndex() == 0 && answer.choiceIndex >= 0 &&
        std::size_t(answer.choiceIndex) < state.rows.size()) {
        done(state.rows[std::size_t(answer.choiceIndex)].password);
        return;
    }
    done(std::nullopt);
}

// Reads the book on the queue, then goes on with `then` on the GUI thread.
void readState(QObject* context, Done done, std::function<void(const ReferenceVaultState&, Done)> then) {
    auto result = std::make_shared<StateResult>();
    ReferencePasswordQueue::shared().submit(
        context, [result] { result->state = ReferencePasswords::vault().state(); },
        [result, done, then](std::exception_ptr error) {
            // Must come before the state is used: after a failed read it still has its default
            // values, which look like an unlocked, empty book.
            if (error) return fail(error, done);
            then(result->state, done);
        });
}

void unlockThenChoose(QObject* context, const Done& done) {
    AlertRequest request;
    request.style = AlertStyle::informational;
    request.messageText = halvernText(QStringLiteral("解锁密码本"));
    // The placeholder stands as it is, in every language.
    request.fields = {AlertField{QStringLiteral("密码本密码"), QString(), true}};
    request.buttons = {AlertButton{halvernText(QStringLiteral("解锁"))},
                       AlertButton{halvernText(QStringLiteral("取消")), ButtonRole::cancel}};
    // Added last so that the indexes 0 and 1 keep their meaning; index 2 exists only when this
    // setting is on.
    if (ReferencePasswords::quickUnlock())
        request.buttons << AlertButton{halvernText(QStringLiteral("快捷解锁"))};
    AlertResponse answer = presentAlert(request);
    std::function<void()> unlock;
    if (answer.buttonIndex() == 0) {
        auto typed = std::make_shared<QString>(answer.fieldTexts.value(0));
        for (QString& text : answer.fieldTexts) wipeString(text);
        unlock = [typed] {
            // The destructor wipes the typed password even when unlock throws. The closure is
            // therefore good for one run only.
            struct Wipe {
                QString& text;
                ~Wipe() { wipeString(text); }
            } wipe{*typed};
            ReferencePasswords::vault().unlock(*typed);
        };
    } else if (answer.buttonIndex() == 2 && request.buttons.size() == 3) {
        unlock = [] { ReferencePasswords::vault().unlockWithDevice(); };
    } else {
        done(std::nullopt);
        return;
    }
    QPointer<QObject> guard(context);
    // Unlocking derives a key, which is slow enough to stall the interface, so it is queued. It
    // returns no rows, hence the second read once it succeeds.
    ReferencePasswordQueue::shared().submit(
        context, std::move(unlock), [guard, context, done](std::exception_ptr error) {
            if (error) return fail(error, done);
            readState(context, done,
                      [](const ReferenceVaultState& state, Done next) { choose(state, next); });
        });
}

}  // namespace

void chooseForCreation(QObject* parent, std::function<void(std::optional<QString>)> done) {
    // Calling an empty std::function throws, so a callback that does nothing takes its place.
    if (!done) done = [](std::optional<QString>) {};
    readState(parent, done, [parent](const ReferenceVaultState& state, Done next) {
        // Tested before the rows are looked at, because a locked book also has none and would be
        // announced as having no saved passwords.
        if (state.locked) return unlockThenChoose(parent, next);
        choose(state, next);
    });
}

void installPasswordPick() {
    workspaceServices().choosePasswordForCreation = [](QObject* parent,
                                                       std::function<void(std::optional<QString>)> done) {
        chooseForCreation(parent, std::move(done));
    };
}

}  // namespace halvern
