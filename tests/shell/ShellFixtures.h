/*
 * Replaces the exits of the application object with recorders so that a test can compare its
 * decisions as plain strings. A test builds a Shell, feeds its app with paths inside the temporary
 * folder, then reads calls or revealed. Two switches decide how much is real: recordOpening covers
 * archive windows, batches and extraction in a window, recordCreation covers the start of a
 * creation, and turning one off forwards those calls to HalvernApp. The remaining overrides record
 * or answer whatever the switches say. A separate Java session stub counts cache purges.
 */
#pragma once
// A shell whose exits are recorded: what the open rules and the dispatcher
// decide, without windows loading or extracting anything.
#include <QDir>
#include <QTemporaryDir>
#include <memory>

#include "BatchFixtures.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernDefaults.h"
#include "shell/HalvernApp.h"
#include "shell/RecentArchives.h"
#include "workspace/model/WorkspaceServices.h"

namespace shelltest {

using halvern::HalvernApp;

// A value outside the four cases falls through to "?", so a call still leaves a readable line.
inline const char* sourceName(HalvernApp::OpenSource source) {
    switch (source) {
        case HalvernApp::OpenSource::system:
            return "system";
        case HalvernApp::OpenSource::home:
            return "home";
        case HalvernApp::OpenSource::menu:
            return "menu";
        case HalvernApp::OpenSource::service:
            return "service";
    }
    return "?";
}

// Each decision as one line: "show a.zip system extract", "batch a.zip->/f b.zip->- service",
// "create a b", "extract a.zip->/f", "box a b", "missing a", "quick ...".
class RecordingApp : public HalvernApp {
public:
    using HalvernApp::HalvernApp;
    bool shift = false;
    std::optional<QString> chosenFolder;
    QStringList calls;
    QString base;  // names are written relative to it
    bool recordCreation = true;
    bool recordOpening = true;  // false: the real windows, loads and batches

    // The slash is part of the prefix test, so a sibling folder is not cut: with base /tmp/t,
    // /tmp/t/a.zip becomes a.zip while /tmp/t2/a.zip stays whole, as does the base itself.
    QString name(const QString& path) const {
        return path.startsWith(base + QLatin1Char('/')) ? path.mid(base.size() + 1) : path;
    }
    bool shiftHeld() const override { return shift; }
    void showArchive(const QString& archive, OpenSource source, bool extract,
                     std::optional<halvern::ReopenPosition> position) override {
        // Forwarded calls leave no line in calls; a test with recordOpening off has to look at the
        // windows instead.
        if (!recordOpening) return HalvernApp::showArchive(archive, source, extract, position);
        // The optional word brings its own leading space, so a line without it has no trailing
        // blank.
        calls << QStringLiteral("show %1 %2%3")
                     .arg(name(archive), sourceName(source),
                          extract ? QStringLiteral(" extract") : QString());
    }
    void startArchiveBatch(const QStringList& archives, bool mini, OpenSource source,
                           Destination destination) override {
        if (!recordOpening) return HalvernApp::startArchiveBatch(archives, mini, source, destination);
        QStringList parts;
        for (const QString& a : archives) {
            // The destination callback runs once for each archive, in list order, and an empty
            // result is written as "-".
            const auto d = destination(a);
            parts << name(a) + QStringLiteral("->") + (d ? name(*d) : QStringLiteral("-"));
        }
        calls << QStringLiteral("batch %1 %2%3")
                     .arg(parts.join(' '), sourceName(source), mini ? QStringLiteral(" mini") : QString());
    }
    void create(const QList<QUrl>& items) override {
        QStringList parts;
        for (const QUrl& u : items) parts << name(u.toLocalFile());
        calls << QStringLiteral("create ") + parts.join(' ');
    }
    void extractInWindow(const QString& archive, const QString& folder) override {
        if (!recordOpening) return HalvernApp::extractInWindow(archive, folder);
        calls << QStringLiteral("extract %1->%2").arg(name(archive), name(folder));
    }
    // The answer is whatever the test stored beforehand; while chosenFolder is unset the caller
    // gets an empty optional.
    std::optional<QString> chooseExtractFolder(const QString& from) override {
        calls << QStringLiteral("choose in ") + name(from);
        return chosenFolder;
    }
    void sendToBox(const QList<QUrl>& paths) override {
        QStringList parts;
        for (const QUrl& u : paths) parts << name(u.toLocalFile());
        calls << QStringLiteral("box ") + parts.join(' ');
    }
    void notifyMissing(const QString& path) override { calls << QStringLiteral("missing ") + name(path); }
    // One entry for each reveal call, kept apart from calls, so one reveal of two files differs
    // from two reveals of one.
    QList<QList<QUrl>> revealed;
    bool reveal(const QList<QUrl>& items) override {
        revealed << items;
        return true;
    }
    void startCreation(CreationRequest request) override {
        if (!recordCreation) {
            HalvernApp::startCreation(std::move(request));
            return;
        }
        QStringList parts;
        for (const QString& s : request.sources) parts << name(s);
        // Two sources a and b, each packed by itself into out as zip with 100 MB volumes, read
        // "creation a b -> out zip each split 100".
        calls << QStringLiteral("creation %1 -> %2 %3%4%5")
                     .arg(parts.join(' '), name(request.out), request.format,
                          request.each ? QStringLiteral(" each") : QString(),
                          request.volumeMB ? QStringLiteral(" split %1").arg(*request.volumeMB) : QString());
    }
};

// A store over its own settings file, and a recording shell using it.
struct Shell {
    // Members are destroyed in reverse order: the app goes before the history it refers to, the
    // history before its store, and the folder with the settings file last. Keep this order when
    // adding members.
    QTemporaryDir dir;
    std::unique_ptr<halvern::Defaults> defaults;
    std::unique_ptr<halvern::RecentArchives> history;
    std::unique_ptr<RecordingApp> app;
    Shell() {
        halvern::installHalvernDefaults();
        defaults = std::make_unique<halvern::Defaults>(QDir(dir.path()).filePath("recent.json"));
        history = std::make_unique<halvern::RecentArchives>(*defaults);
        app = std::make_unique<RecordingApp>(*history);
        // The canonical path resolves symbolic links in the temporary folder's path, so names
        // built from base match paths that were resolved on the way through the program.
        app->base = QDir(dir.path()).canonicalPath();
    }
    QString path(const QString& name) const { return QDir(app->base).filePath(name); }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }
    void touch(const QString& name) const { batchtest::writeFile(path(name), "x"); }
};

// A Java session that only counts how often memory pressure asked it to drop its sources.
class CountingJava : public halvern::WorkspaceJavaSession {
public:
    // The answers are fixed: there are classes, but no browsing, no reader page and no text
    // support, and the setters change nothing.
    bool browsing() const override { return false; }
    void setBrowsing(bool) override {}
    bool hasReaderPage() const override { return false; }
    halvern::JavaLayout layout() const override { return halvern::JavaLayout::packages; }
    void setLayout(halvern::JavaLayout) override {}
    QString query() const override { return {}; }
    bool hasClasses() const override { return true; }
    void filter(const QString&) override {}
    void stop(bool) override {}
    bool supportsText(const QString&) const override { return false; }
    void purgePreviewCache() override { ++purges; }
    int purges = 0;
};

}  // namespace shelltest
