/*
 * Passes source text, links and selection to a code pane, doing only the work that changed since
 * the last call. Each update stores the newest follow callback, renders if needed, then applies
 * the selection. Link clicks read the stored table and callback at click time.
 */
#include "java/views/JavaCodeView.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "java/JavaCodeSpans.h"
#include "java/views/CodePane.h"

namespace halvern {

JavaCodeView::JavaCodeView(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    pane_ = new CodePane(this);
    column->addWidget(pane_);
    pane_->linkClicked = [this](const QString& token) {
        // Only a token of the current table leads anywhere.
        const auto target = links_.constFind(token);
        if (target != links_.constEnd() && follow_) follow_(target.value());
    };
}

void JavaCodeView::update(const QString& value, std::optional<TextRange> selection, const QString& language,
                          const QHash<QString, QString>& links, std::function<void(const QString&)> follow) {
    follow_ = std::move(follow);
    if (!rendered_ || pane_->text() != value || links_ != links) {
        links_ = links;
        pane_->render(value, JavaCodeSpans::spans(value, language, links));
        rendered_ = true;
        ++renders_;
        // Rendering replaces the text, so the remembered selection is dropped and a requested one
        // is applied again below.
        previous_.reset();
    }
    if (selection == previous_) return;
    previous_ = selection;
    // A range outside the text clears the selection instead.
    if (selection && selection->location >= 0 && selection->end() <= value.size()) {
        const TextRange range = *selection;
        pane_->selectText(range);
        QPointer<CodePane> pane(pane_);
        // Scrolling waits for the event loop and is skipped if the selection has moved on.
        QTimer::singleShot(0, pane_, [pane, range] {
            if (!pane || pane->selectedText() != range) return;
            pane->ensureCursorVisible();
            if (pane->isVisible()) pane->flash(range);
        });
    } else {
        pane_->selectText(TextRange{0, 0});
    }
}

}  // namespace halvern
