// The file box's jobs: save, collect, compress and extract, members of the controller.
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include "batch/ArchiveBatch.h"
#include "batch/BatchReport.h"
#include "creation/BatchCompressionCenter.h"
#include "creation/CreationOutput.h"
#include "filebox/BoxFailure.h"
#include "filebox/BoxPaths.h"
#include "filebox/ReferenceBox.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernText.h"
#include "platform/Presenter.h"
#include "protocol/Cancellation.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/extraction/ArchiveVolumes.h"
#include "workspace/extraction/ExtractionLayout.h"

namespace halvern {

namespace {

const QString lastSaveKey = QStringLiteral("referenceBoxLastSave");

QString fromPath(const std::string& path) { return QString::fromStdString(path); }

}  // namespace

// The catalogue accepts for "defaultFormat" only a format the worker creates (lower-cased): the
// text becomes an extension inside the product folder, so nothing else may pass.
QString ReferenceBox::compressionFormat() {
    return Defaults::standard().settingString(QStringLiteral("defaultFormat"));
}

int64_t ReferenceBox::compressionLevel() {
    return Defaults::standard().settingInteger(QStringLiteral("compressionLevel"));
}

bool ReferenceBox::compressionExcludesMetadata() {
    return Defaults::standard().settingBool(QStringLiteral("excludeMacMetadata"));
}

void ReferenceBox::saveSelection() {
    if (!isEnabled() || busy_ || selection_.isEmpty()) return;
    // Taken before the panel opens, so a selection changed meanwhile does not alter what is saved.
    const std::vector<BoxEntry> items = chosen();
    OpenPanelRequest request;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.canCreateDirectories = true;
    const QJsonValue last = Defaults::standard().value(lastSaveKey);
    if (last.isString() && !last.toString().isEmpty())
        request.directory = QUrl::fromLocalFile(last.toString());
    QPointer<ReferenceBox> guard(this);
    const QList<QUrl> answer = presentOpenPanel(request);
    if (!guard || answer.isEmpty() || !answer.first().isLocalFile()) return;
    const QString folder = answer.first().toLocalFile();
    run(
        [items, folder](const BoxStore& store) {
            // The first entry that throws ends the job, and nothing here removes the copies
            // already made. The empty product list leaves the index as it is.
            for (const BoxEntry& item : items) store.exportEntry(item, folder);
            return std::vector<Product>{};
        },
        [this, folder] {
            // Remembered only when the whole job succeeded, since run() calls this part in no
            // other case.
            Defaults::standard().setString(lastSaveKey, folder);
            if (surface_ && surface_->panelShown()) surface_->closePanel();
        });
}

void ReferenceBox::collectSelection() {
    const std::vector<BoxEntry> items = chosen();
    if (items.empty()) return;
    run([items](const BoxStore& store) {
        // A copy is needed because discard is not const. Once beginProduct has returned, any
        // failure has to discard the id, or a product folder would remain that no index entry
        // names.
        BoxStore box = store;
        const auto [id, folder] = box.beginProduct();
        const QString collection = folder + QStringLiteral("/收集的文件");
        try {
            // An errno of 0 would make an error that reads as success, so EIO takes its place.
            if (!QDir().mkdir(collection))
                throw std::system_error(errno ? errno : EIO, std::generic_category(),
                                        collection.toStdString());
            for (const BoxEntry& item : items) box.copyIntoCollection(item, collection, id);
        } catch (...) {
            box.discard(id);
            throw;
        }
        // The collection folder is the one product, so the box gains a single entry however many
        // items were copied into it.
        return std::vector<Product>{{id, collection}};
    });
}

void ReferenceBox::compressSelection(bool individually) {
    QStringList paths;
    for (const BoxEntry& entry : chosen()) paths << fromPath(store_.path(entry));
    compress(paths, individually);
}

void ReferenceBox::compress(const QStringList& paths, bool individually) {
    if (!isEnabled() || paths.isEmpty()) return;
    // The settings are read here, before the work starts, so a change made during the job does not
    // affect it.
    const QString format = compressionFormat();
    const int64_t level = compressionLevel();
    const bool skipMetadata = compressionExcludesMetadata();
    if (!individually) {
        run([paths, format, level, skipMetadata](const BoxStore& store) {
            BoxStore box = store;
            const auto [id, folder] = box.beginProduct();
            // A single path keeps its full name: "report.txt" with the format "zip" becomes
            // "report.txt.zip". Several paths share one fixed name, which cannot clash because the
            // product folder is new.
            const QString name =
                paths.size() == 1 ? QFileInfo(paths.first()).fileName() : QStringLiteral("归档");
            const QString archive = folder + QLatin1Char('/') + name + QLatin1Char('.') + format;
            try {
                ArchiveClient::create(paths, archive, format, level, std::nullopt, std::nullopt,
                                      skipMetadata);
            } catch (...) {
                box.discard(id);
                throw;
            }
            return std::vector<Product>{{id, archive}};
        });
        return;
    }

    // This way does not use run(), as the compression center does the work and reports through
    // callbacks. The same checks and the same taking of the slot are therefore repeated here and
    // have to stay in step with run().
    applyPreferences();
    if (!indexHealthy_ || busy_) return;
    const QUuid token = session_;
    BatchCompressionSettings settings;
    settings.format = format;
    settings.level = level;
    settings.excludeMacMetadata = skipMetadata;
    busy_ = true;
    message_.clear();
    publish();
    scheduleClose();
    auto accepted = std::make_shared<QSet<QUuid>>();
    QPointer<ReferenceBox> guard(this);
    auto store = std::make_shared<BoxStore>(store_);
    // Called with the whole updated list, which replaces entries_. accepted grows from call to
    // call, so after the second product both are selected.
    auto didStore = [guard, token, accepted](const QUuid& id, const BoxList& entries) {
        accepted->insert(id);
        if (!guard || guard->session_ != token || !guard->isEnabled()) return;
        guard->entries_ = entries;
        guard->selection_ = *accepted;
        guard->publish();
    };
    // Frees the slot if the session is still the same; after stop() it may already belong to
    // another job.
    auto ended = [guard, token](BatchCompressionRun& finished) {
        if (!guard || guard->session_ != token) return;
        guard->work_.reset();
        guard->busy_ = false;
        if (finished.failed > 0) guard->message_ = halvernText(QStringLiteral("部分文件未能打包"));
        guard->publish();
        guard->scheduleClose();
    };
    std::shared_ptr<BatchCompressionRun> batch;
    // When submitting throws, the slot is given back here, or the box would stay busy.
    try {
        batch =
            BatchCompressionCenter::shared().submitBox(paths, store, settings, this, true, didStore, ended);
    } catch (...) {
        busy_ = false;
        message_ = boxErrorText(std::current_exception());
        publish();
        return;
    }
    // A weak pointer, so the slot does not keep the run alive and a cancel after the run is gone
    // does nothing.
    std::weak_ptr<BatchCompressionRun> weak = batch;
    // The run may have ended already (nothing to do); then the slot stays free.
    if (busy_ && session_ == token)
        work_ = Work{[weak] {
            if (auto run = weak.lock()) BatchCompressionCenter::shared().cancel(*run);
        }};
}

void ReferenceBox::extractSelection() {
    QStringList locations;
    for (const BoxEntry& entry : chosen()) locations << fromPath(store_.path(entry));
    const QStringList archives = ArchiveVolumes::unique(locations);
    if (archives.isEmpty()) return;
    // One archive goes through extract() and run(); several become one batch that unpacks into a
    // single product folder and yields a single entry.
    if (archives.size() == 1) {
        extract(archives.first(), {}, std::nullopt);
        return;
    }
    if (!isEnabled() || !indexHealthy_ || busy_) return;
    const QUuid token = session_;
    std::shared_ptr<ArchiveBatch> batch = ArchiveBatch::make();
    QUuid id;
    QString folder;
    try {
        std::tie(id, folder) = store_.beginProduct();
    } catch (...) {
        setMessage(boxErrorText(std::current_exception()));
        return;
    }
    busy_ = true;
    message_.clear();
    publish();
    scheduleClose();
    auto listed = std::make_shared<bool>(false);
    auto cancelled = std::make_shared<bool>(false);
    QPointer<ReferenceBox> guard(this);
    // The flag is set before the batch is cancelled, so publishStep refuses even if the batch
    // reaches that step afterwards.
    work_ = Work{[batch, cancelled] {
        *cancelled = true;
        batch->cancel();
    }};
    // Throws rather than returns when the result is no longer wanted, so the batch can tell that
    // nothing was published. listed is set only after accept has succeeded; a throw or an empty
    // output leaves it false, and the folder is then discarded at the end.
    auto publishStep = [guard, token, id, listed, cancelled](const QStringList& outputs) {
        if (*cancelled || !guard || guard->session_ != token || !guard->isEnabled())
            throw tessiva::CancellationError();
        if (outputs.isEmpty()) return;
        guard->entries_ = guard->store_.accept(guard->entries_, outputs.first(), id);
        guard->selection_ = {id};
        *listed = true;
        guard->publish();
    };
    auto item = [batch, folder](const QString& archive, std::function<void(std::exception_ptr)> finished) {
        batch->extract(archive, folder, std::nullopt, {},
                       [finished](std::exception_ptr error, std::optional<QString>) { finished(error); });
    };
    BoxStore store = store_;
    batch->run(archives, {}, publishStep, item, [guard, token, id, listed, store, batch](BatchReport report) {
        // Done before guard is tested and with a store of its own, so the unlisted folder is
        // removed even when the box no longer exists.
        if (!*listed) BoxStore(store).discard(id);
        if (!guard) return;
        guard->finishBatchExtraction(token, id, *listed, report);
    });
}

void ReferenceBox::finishBatchExtraction(const QUuid& token, const QUuid&, bool, const BatchReport& report) {
    if (session_ != token || !isEnabled()) return;
    if (!report.trashed.isEmpty()) {
        // Entries whose files the batch moved to the trash would point at nothing, so they are
        // dropped. Both sides are compared in the same lexical form.
        QSet<QString> trashed;
        for (const QString& path : report.trashed)
            trashed.insert(fromPath(BoxPaths::lexical(path.toStdString())));
        QSet<QUuid> drop;
        for (const BoxEntry& entry : entries_)
            if (trashed.contains(fromPath(BoxPaths::lexical(store_.path(entry))))) drop.insert(entry.id);
        if (!drop.isEmpty()) {
            // A failed removal only sets the message; the slot is still released below.
            try {
                entries_ = store_.remove(drop, entries_);
                selection_.subtract(drop);
            } catch (...) {
                message_ = boxErrorText(std::current_exception());
            }
        }
    }
    busy_ = false;
    work_.reset();
    publish();
    scheduleClose();
    // Shown last, when the slot is free and the new state is published, so the box is not held
    // busy by the issues.
    ArchiveBatch::showIssues(report);
}

void ReferenceBox::extract(const QString& archive, const QStringList& paths,
                           const std::optional<QString>& password) {
    if (!isEnabled()) return;
    // Comes before run(), so the panel is shown even when run() turns the job down because another
    // is active.
    show();
    run([archive, paths, password](const BoxStore& store) {
        BoxStore box = store;
        const auto [id, folder] = box.beginProduct();
        try {
            const std::vector<QString> results = ExtractionLayout::extract(archive, paths, folder, password);
            // A product stands for exactly one item, so no result or several count as a failure,
            // and the catch below discards the folder with whatever was extracted.
            if (results.size() != 1) throw BoxFailure("没有可以放入文件盒的解压结果。");
            return std::vector<Product>{{id, results.front()}};
        } catch (...) {
            box.discard(id);
            throw;
        }
    });
}

}  // namespace halvern
