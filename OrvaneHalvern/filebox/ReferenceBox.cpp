/*
 * Keeps the box's state on the GUI thread and brings the outside pieces in line with it. A change
 * of the switch is stored first, and applyPreferences then settles the Services entry, the index
 * and the tray icon. Jobs go through run(), which takes the one work slot, runs a body in the
 * background on a copy of the store and accepts its products into the index back here. The session
 * id marks which jobs still count: stop() replaces it, so a late result is recognised and its
 * products are discarded. The idle close is decided in scheduleClose alone, which has to be called
 * after a change to one of its conditions.
 */
#include "filebox/ReferenceBox.h"

#include <QCoreApplication>
#include <QJsonValue>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "filebox/BoxFailure.h"
#include "filebox/BoxIndexSaver.h"
#include "filebox/BoxPaths.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernText.h"
#include "platform/DetachedTask.h"
#include "platform/FileManager.h"
#include "platform/Presenter.h"

namespace halvern {

namespace {

QStringList urlTexts(const QList<QUrl>& urls) {
    QStringList out;
    out.reserve(urls.size());
    for (const QUrl& url : urls) out << url.toString(QUrl::FullyEncoded);
    return out;
}

}  // namespace

ReferenceBox& ReferenceBox::shared() {
    // Never deleted, so the destructor does not run for this box; the flush on aboutToQuit is what
    // waits for its last save.
    static ReferenceBox* box = new ReferenceBox();
    return *box;
}

ReferenceBox::ReferenceBox(std::optional<BoxStore> store, QObject* parent)
    : QObject(parent), store_(store ? *store : BoxStore(BoxStore::defaultRoot())) {
    applicationId = [] { return QCoreApplication::organizationDomain(); };
    // The index is written off the GUI thread; a write that fails is told on the message line,
    // and the next change writes the whole list again.
    store_.setBackgroundSaves(true);
    QPointer<ReferenceBox> guard(this);
    BoxIndexSaver::forRoot(store_.root())->setFailureHandler([guard](std::exception_ptr error) {
        // Queued on the application object, so the message is set on the GUI thread and guard is
        // looked at only when the call runs, by which time the box may be gone or switched off.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, error] {
                if (guard && guard->isEnabled()) guard->setMessage(boxErrorText(error));
            },
            Qt::QueuedConnection);
    });
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { store_.flush(); });
}

ReferenceBox::~ReferenceBox() {
    if (work_ && work_->cancel) work_->cancel();
    store_.flush();
    BoxIndexSaver::forRoot(store_.root())->setFailureHandler({});
}

void ReferenceBox::setSurface(std::unique_ptr<BoxSurface> surface) { surface_ = std::move(surface); }

void ReferenceBox::publish() { emit changed(); }

void ReferenceBox::setSelection(const QSet<QUuid>& ids) {
    if (selection_ == ids) return;
    selection_ = ids;
    publish();
}

void ReferenceBox::setMessage(const QString& text) {
    if (message_ == text) return;
    message_ = text;
    publish();
}

void ReferenceBox::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    publish();
}

void ReferenceBox::setPinned(bool pinned) {
    const bool change = pinned_ != pinned;
    pinned_ = pinned;
    // The surface is told even when the value is the same, while changed() is emitted only for a
    // real change. The scheduleClose below drops a pending close on pinning and can start one on
    // unpinning.
    if (surface_) surface_->setPinned(pinned);
    if (change) publish();
    scheduleClose();
}

bool ReferenceBox::isEnabled() const { return Defaults::standard().settingBool(HalvernModules::boxKey); }

QString ReferenceBox::tooltip() { return halvernText(QStringLiteral("文件盒：拖入文件，集中处理")); }

std::vector<BoxEntry> ReferenceBox::chosen() const {
    std::vector<BoxEntry> out;
    for (const BoxEntry& entry : entries_)
        if (selection_.contains(entry.id)) out.push_back(entry);
    return out;
}

void ReferenceBox::applyPreferences() {
    const bool on = isEnabled();
    // A copy running under another application id never touches the Services folder.
    if (serviceSync && applicationId && applicationId() == QLatin1String(hostID) &&
        (!serviceVisible_ || *serviceVisible_ != on)) {
        // serviceVisible_ holds the last state that was applied, so repeated calls do not sync
        // again. A failure empties it, which makes the next call try once more.
        serviceVisible_ = on;
        try {
            serviceSync(on);
            if (!serviceProblem_.isEmpty()) {
                serviceProblem_.clear();
                publish();
            }
        } catch (...) {
            serviceProblem_ = boxErrorText(std::current_exception());
            serviceVisible_.reset();
            publish();
        }
    }
    if (!surface_) return;
    // With the icon already there the index is not read again and entries_ stays as it is, so the
    // operations can call this method first each time.
    if (on && surface_->hasStatusItem()) {
        surface_->setTooltip(tooltip());
        return;
    }
    if (on) {
        // A failed load still creates the icon, so the message can be seen, but indexHealthy_ then
        // blocks receiving, removing and jobs. The index is not read again until the icon has been
        // removed, which switching the box off and on does.
        try {
            entries_ = store_.load();
            indexHealthy_ = true;
        } catch (...) {
            message_ = boxErrorText(std::current_exception());
            indexHealthy_ = false;
        }
        surface_->createStatusItem();
        surface_->setTooltip(tooltip());
        publish();
        return;
    }
    stop();
}

void ReferenceBox::stop() {
    // A new session id makes the callbacks of running work see a different token, so they leave
    // the state cleared below alone.
    session_ = QUuid::createUuid();
    if (work_) {
        if (work_->cancel) work_->cancel();
        work_.reset();
    }
    closer_.reset();
    if (surface_) {
        surface_->dropPanel();
        surface_->removeStatusItem();
    }
    entries_.clear();
    selection_.clear();
    busy_ = false;
    message_.clear();
    pinned_ = false;
    if (surface_) surface_->setPinned(false);
    hovered_ = false;
    left_ = false;
    publish();
}

void ReferenceBox::setEnabled(bool on) {
    Defaults::standard().setBool(HalvernModules::boxKey, on);
    applyPreferences();
}

void ReferenceBox::retryServiceRegistration() {
    // Forgetting the applied state makes applyPreferences call serviceSync even when the wanted
    // state has not changed.
    serviceVisible_.reset();
    applyPreferences();
}

void ReferenceBox::cancel() {
    if (work_ && work_->cancel) work_->cancel();
}

void ReferenceBox::show() {
    if (!isEnabled()) return;
    applyPreferences();
    if (!surface_ || !surface_->hasStatusItem()) return;
    // A panel that opens starts no idle close: the user has not been in it yet.
    if (!surface_->panelShown()) left_ = false;
    surface_->setPinned(pinned_);
    surface_->showPanel();
    scheduleClose();
}

void ReferenceBox::toggle() {
    if (surface_ && surface_->panelShown()) {
        surface_->closePanel();
        return;
    }
    show();
}

void ReferenceBox::popoverDidClose() {
    closer_.reset();
    hovered_ = false;
    left_ = false;
}

void ReferenceBox::hover(bool inside) {
    hovered_ = inside;
    if (!inside) left_ = true;
    scheduleClose();
}

int ReferenceBox::idleDelay() {
    // Returns milliseconds: a stored 0.5 is raised to 1.0 and gives 1000, 10 gives 6000, and text
    // or a missing value gives 3000. The finite check has to come before clamp, which would pass
    // NaN through.
    const QJsonValue stored = Defaults::standard().value(QStringLiteral("referenceBoxIdle"));
    double seconds = stored.isDouble() ? stored.toDouble() : 3.0;
    if (!std::isfinite(seconds)) seconds = 3.0;
    seconds = std::clamp(seconds, 1.0, 6.0);
    return static_cast<int>(seconds * 1000.0);
}

void ReferenceBox::scheduleClose() {
    // Dropping the old timer first means a call either restarts the full delay or, when one
    // condition forbids closing, leaves no close pending.
    closer_.reset();
    if (!surface_ || !surface_->panelShown() || busy_ || hovered_ || pinned_ || !left_) return;
    closer_ = std::make_unique<QTimer>();
    closer_->setSingleShot(true);
    closer_->setInterval(idleDelay());
    connect(closer_.get(), &QTimer::timeout, this, [this] { fireClose(); });
    closer_->start();
}

std::optional<int> ReferenceBox::pendingCloseMs() const {
    if (!closer_ || !closer_->isActive()) return std::nullopt;
    return closer_->interval();
}

void ReferenceBox::fireClose() {
    if (!closer_) return;
    closer_->stop();
    if (surface_ && surface_->panelShown()) surface_->closePanel();
}

void ReferenceBox::receiveFromService(const QList<QUrl>& urls) {
    if (urls.isEmpty()) return;
    if (!isEnabled()) {
        AlertRequest request;
        request.style = AlertStyle::informational;
        request.messageText = halvernText(QStringLiteral("启用文件盒？"));
        request.informativeText = halvernText(QStringLiteral("启用后，所选文件将作为引用加入文件盒。"));
        request.buttons = {{halvernText(QStringLiteral("启用并加入")), ButtonRole::normal},
                           {halvernText(QStringLiteral("取消")), ButtonRole::cancel}};
        // Index 0 is the enabling button, the first in the list above; any other answer leaves the
        // box off and drops the files.
        if (presentAlert(request).buttonIndex() != 0) return;
        setEnabled(true);
    }
    receive(urls);
}

bool ReferenceBox::receive(const QList<QUrl>& urls) {
    if (!isEnabled() || urls.isEmpty()) return false;
    // Loads the index if the box has not been opened yet. add() extends entries_, so working on a
    // list that was not loaded would save it without the stored entries.
    applyPreferences();
    if (!indexHealthy_) {
        show();
        return false;
    }
    const QStringList texts = urlTexts(urls);
    BoxList updated;
    try {
        updated = store_.add(texts, entries_);
    } catch (...) {
        setMessage(boxErrorText(std::current_exception()));
        show();
        return false;
    }
    QSet<QString> given;
    // Both sides are standardized before comparing, so different spellings of one location match.
    // Files that were in the box before the drop are selected too, not just the new ones.
    for (const QString& text : texts) given.insert(BoxPaths::standardized(text));
    QSet<QUuid> picked;
    for (const BoxEntry& entry : updated)
        if (entry.source && given.contains(BoxPaths::standardized(*entry.source))) picked.insert(entry.id);
    entries_ = std::move(updated);
    selection_ = picked;
    message_.clear();
    publish();
    show();
    return true;
}

void ReferenceBox::removeSelection() {
    if (!isEnabled() || !indexHealthy_ || busy_ || selection_.isEmpty()) return;
    try {
        // A throw leaves both entries_ and the selection untouched, so the user can try again.
        entries_ = store_.remove(selection_, entries_);
    } catch (...) {
        setMessage(boxErrorText(std::current_exception()));
        return;
    }
    selection_.clear();
    message_.clear();
    publish();
}

void ReferenceBox::reveal(const BoxEntry& entry) {
    if (!isEnabled()) return;
    revealInFileManager({url(entry)});
}

void ReferenceBox::addPanel() {
    if (!isEnabled()) return;
    OpenPanelRequest request;
    request.canChooseFiles = true;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = true;
    QPointer<ReferenceBox> guard(this);
    const QList<QUrl> chosenUrls = presentOpenPanel(request);
    // The box may be destroyed while the panel is open, so guard is tested before any member is
    // used.
    if (!guard || chosenUrls.isEmpty()) return;
    receive(chosenUrls);
}

void ReferenceBox::run(Body body, std::function<void()> finished) {
    if (!isEnabled()) return;
    // May load the index, so its health is tested afterwards. A request made while another job
    // runs is dropped without a message.
    applyPreferences();
    if (!indexHealthy_ || busy_) return;
    const QUuid token = session_;
    busy_ = true;
    message_.clear();
    publish();
    scheduleClose();
    // The background body works on its own copy and does not touch store_, which belongs to the
    // GUI thread.
    const BoxStore copy = store_;
    auto handle =
        detachThen([body = std::move(body), copy] { return body(copy); }, this,
                   [this, token, finished = std::move(finished)](TaskOutcome<std::vector<Product>> outcome) {
                       // The job outlived its session or the box was switched off: its products
                       // are not in the index, so their folders are discarded. busy_ and work_ are
                       // left alone because a newer job may hold them.
                       if (session_ != token || !isEnabled()) {
                           if (outcome.succeeded()) {
                               BoxStore late = store_;
                               for (const Product& product : outcome.get()) late.discard(product.first);
                           }
                           return;
                       }
                       std::exception_ptr failure = outcome.error();
                       if (outcome.succeeded()) {
                           const std::vector<Product> products = outcome.get();
                           QSet<QUuid> accepted;
                           for (size_t i = 0; i < products.size(); ++i) {
                               try {
                                   entries_ = store_.accept(entries_, products[i].second, products[i].first);
                                   accepted.insert(products[i].first);
                               } catch (...) {
                                   failure = std::current_exception();
                                   // With three products and a failure on the second (i = 1), the
                                   // first stays in the index while the second and third are
                                   // discarded. The selection is then not changed and finished is
                                   // not called.
                                   for (size_t j = i; j < products.size(); ++j)
                                       store_.discard(products[j].first);
                                   break;
                               }
                           }
                           if (!failure) {
                               // A job without products, such as saving to a folder, keeps the
                               // selection. finished runs while busy_ is still set, so it cannot
                               // start another job through run().
                               if (!accepted.isEmpty()) selection_ = accepted;
                               publish();
                               if (finished) finished();
                           }
                       }
                       if (failure) message_ = boxErrorText(failure);
                       work_.reset();
                       busy_ = false;
                       publish();
                       scheduleClose();
                   });
    // Cancelling is only a request: the slot stays taken until the outcome arrives above, unless
    // stop() clears it first.
    work_ = Work{[handle] { handle->cancel(); }};
}

}  // namespace halvern
