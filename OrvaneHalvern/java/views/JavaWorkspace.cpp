/*
 * Keeps one stacked layout in step with the session, so that the file view, the browser or the
 * reader page is the visible layer. Every session or model signal connected here leads to
 * refresh(), which compares the session's state with the widgets it has, creates or drops the
 * browser and reader, then picks the layer to show. The reader wins over the base layer whenever
 * it exists. The file view is only borrowed: takeFiles() must run before this widget is destroyed
 * if the view is to outlive it.
 */
#include "java/views/JavaWorkspace.h"

#include <QScopedValueRollback>
#include <QStackedLayout>

#include "java/JavaSession.h"
#include "java/views/JavaBrowser.h"
#include "java/views/JavaReader.h"
#include "java/views/JavaWarmUp.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

JavaWorkspace::JavaWorkspace(WorkspaceModel& model, JavaSession& session, QWidget* files, QWidget* parent)
    : QWidget(parent), model_(&model), session_(&session), files_(files) {
    setObjectName(QStringLiteral("java.workspace"));
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    if (files) stack_->addWidget(files);
    for (auto signal :
         {&JavaSession::browsingChanged, &JavaSession::readerChanged, &JavaSession::catalogChanged})
        connect(&session, signal, this, &JavaWorkspace::refresh);
    connect(&model, &WorkspaceModel::changed, this, &JavaWorkspace::refresh);
    refresh();
    // refresh() has just run, so a null browser_ here means the classes are there but the file
    // view is showing.
    if (session.hasClasses() && !browser_) warmJavaViews(this);
}

QWidget* JavaWorkspace::takeFiles() {
    QWidget* files = files_;
    if (files) {
        // Leaving the layout does not change the parent; clearing it too keeps this widget's
        // destructor from deleting the view.
        stack_->removeWidget(files);
        files->setParent(nullptr);
    }
    files_ = nullptr;
    return files;
}

QWidget* JavaWorkspace::base() const {
    if (session_ && !session_->stopped() && session_->browsing()) return browser_;
    return files_;
}

void JavaWorkspace::refresh() {
    // Building a layer announces model changes of its own.
    if (!model_ || refreshing_) return;
    const QScopedValueRollback<bool> guard(refreshing_, true);
    const bool live = session_ && !session_->stopped();
    const bool browsing = live && session_->browsing();
    if (browsing && !browser_) {
        browser_ = new JavaBrowser(*model_, *session_, this);
        stack_->addWidget(browser_);
    } else if (!browsing && browser_) {
        // The file view replaces the browser: it goes.
        stack_->removeWidget(browser_);
        // Deletion waits for the event loop, since the signal that led here may have come from a
        // handler of this very widget.
        browser_->deleteLater();
        browser_ = nullptr;
    }
    QWidget* base = browsing ? static_cast<QWidget*>(browser_) : files_.data();

    const bool reading = live && session_->reader().has_value();
    // A different page id drops the old reader here, and the block below builds its successor in
    // the same call.
    if (!reading || session_->reader()->id != readerPage_) {
        if (reader_) {
            stack_->removeWidget(reader_);
            reader_->deleteLater();
            reader_ = nullptr;
        }
        readerPage_ = QUuid();
    }
    if (reading && !reader_) {
        readerPage_ = session_->reader()->id;
        reader_ = new JavaReader(*session_, *session_->reader(), this);
        stack_->addWidget(reader_);
    }
    QWidget* shown = reader_ ? static_cast<QWidget*>(reader_) : base;
    if (shown && stack_->currentWidget() != shown) {
        const bool hadFocus = reader_ && shown == reader_;
        stack_->setCurrentWidget(shown);
        if (hadFocus) reader_->setFocus(Qt::OtherFocusReason);
    }
}

}  // namespace halvern
