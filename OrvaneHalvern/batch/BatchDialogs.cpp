// The batch's dialogs: the password panel, the summary and the originals question.
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "batch/ArchiveBatch.h"
#include "foundation/DisplayName.h"
#include "foundation/HalvernText.h"
#include "foundation/UserPrompts.h"
#include "platform/Presenter.h"
#include "window/PasswordPrompt.h"

namespace halvern {

namespace {

constexpr int kNamedLimit = 8;

QString names(const QStringList& archives, const QString& separator) {
    QStringList shown;
    for (const QString& archive : archives.mid(0, kNamedLimit))
        shown << displayName(QFileInfo(archive).fileName());
    return shown.join(separator);
}

// The counts of a table text: its "%d" in order (the default texts), or
// "%1", "%2", ... where a translation orders them itself; plain integers,
// no locale grouping.
QString withCounts(QString format, std::initializer_list<qsizetype> counts) {
    if (format.contains(QLatin1String("%1"))) {
        for (const qsizetype count : counts) format = format.arg(QString::number(count));
        return format;
    }
    for (const qsizetype count : counts) {
        const qsizetype at = format.indexOf(QLatin1String("%d"));
        if (at < 0) break;
        format.replace(at, 2, QString::number(count));
    }
    return format;
}

}  // namespace

HeldDialog<PasswordPrompt> ArchiveBatch::passwordPanel(const QString& archive, bool retry) {
    HeldDialog<PasswordPrompt> panel(new PasswordPrompt(archive, retry, QApplication::activeWindow()));
    // The name stays plain text (the prompt's label is plain), with the
    // batch's line under it.
    panel->informative()->setText(displayName(QFileInfo(archive).fileName()) + QLatin1Char('\n') +
                                  text("reuse"));
    // The prompt's own two buttons become "继续" and "取消本批次"; "跳过此
    // 压缩包" joins them in the same button row.
    panel->cancelButton()->setText(text("cancel"));
    if (auto* box = panel->findChild<QDialogButtonBox*>()) {
        QPushButton* skip = box->addButton(text("skip"), QDialogButtonBox::ActionRole);
        skip->setAutoDefault(false);
        skip->setObjectName(QStringLiteral("skipButton"));
        PasswordPrompt* dialog = panel.get();
        QObject::connect(skip, &QPushButton::clicked, dialog, [dialog] { dialog->done(skipResult); });
    }
    panel->setMinimumSize(0, 0);
    panel->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    panel->adjustSize();
    panel->setFixedSize(panel->sizeHint());
    return panel;
}

BatchPasswordDecision ArchiveBatch::decisionOf(const PasswordPrompt& panel) {
    if (panel.result() == QDialog::Accepted)
        return BatchPasswordDecision::use(panel.fields()->current()->text(),
                                          panel.fields()->save()->isChecked());
    if (panel.result() == skipResult) return BatchPasswordDecision::skip();
    return BatchPasswordDecision::cancel();
}

void ArchiveBatch::showIssues(const BatchReport& report) {
    if (report.quiet) return;
    if (report.errors.empty() && report.skipped.isEmpty() && report.keptChanged.isEmpty() &&
        report.keptUnverified.isEmpty())
        return;
    QStringList lines;
    lines << withCounts(text("summary"),
                        {report.completed.size(), qsizetype(report.errors.size()), report.skipped.size()});
    // One line per archive: its name and message are drawn by the names' rule, line breaks
    // inside them included.
    for (size_t i = 0; i < report.errors.size() && i < size_t(kNamedLimit); ++i)
        lines << displayName(QFileInfo(report.errors[i].first).fileName()) + QStringLiteral(" \u2014 ") +
                     displayName(report.errors[i].second);
    const QString separator = QStringLiteral("\u3001");
    if (!report.keptChanged.isEmpty()) lines << text("changed") + names(report.keptChanged, separator);
    if (!report.keptUnverified.isEmpty())
        lines << text("unverified") + names(report.keptUnverified, separator);
    notifyError(text("finished"), lines.join(QLatin1Char('\n')));
}

bool ArchiveBatch::askForOriginals(const QStringList& archives) {
    QString listed = names(archives, QStringLiteral("\n"));
    if (archives.size() > kNamedLimit) listed += QStringLiteral("\n\u2026");
    AlertRequest request;
    request.style = AlertStyle::warning;
    request.messageText = text("originals");
    request.informativeText = withCounts(countText("originals-detail", archives.size()), {archives.size()}) +
                              QStringLiteral("\n\n") + listed;
    request.buttons = {AlertButton{halvernText(QStringLiteral("保留原包")), ButtonRole::cancel},
                       AlertButton{halvernText(QStringLiteral("移到回收站")), ButtonRole::normal}};
    return presentAlert(request).buttonIndex() == 1;
}

}  // namespace halvern
