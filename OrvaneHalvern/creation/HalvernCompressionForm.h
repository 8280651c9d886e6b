#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <memory>
#include <optional>

#include "creation/CompressionInputAudit.h"
#include "creation/CompressionPurpose.h"

namespace halvern {

class TaskHandle;

// The model behind one creation dialog: items, name and folder, purpose, format and level,
// password, volumes and the background audit of the items. Main thread only; the audit runs
// on a detached job and its result is dropped once a newer request superseded it.
class HalvernCompressionForm : public QObject {
    Q_OBJECT
public:
    // The formats a new archive can have, in the order they are offered.
    static const QStringList& creatableFormats();

    HalvernCompressionForm(const QList<QUrl>& sources, bool planOptions, QObject* parent = nullptr);
    ~HalvernCompressionForm() override;

    // Observable values: every setter emits changed() when the value differs.
    QList<QUrl> sources;
    QString filename;
    QUrl destination;
    CompressionPurpose purpose;
    QString format;
    int level = 5;
    bool protect = false;
    bool savePassword = false;
    bool reveal = false;
    QString password;
    QString confirmation;
    const bool planOptions;
    bool embedded = false;
    bool separate = false;
    bool split = false;
    QString splitMethod = QStringLiteral("size");
    QString partSize = QStringLiteral("100");
    QString partCount = QStringLiteral("3");
    bool excludeMetadata = true;
    std::optional<CompressionInputAudit> audit;
    QString auditFailure;
    bool showIssues = false;
    // Plain values.
    std::shared_ptr<TaskHandle> pendingAudit;
    QUuid auditID;
    QString generatedName;

    void setFilename(const QString& v);
    void setDestination(const QUrl& v);
    void setLevel(int v);
    void setProtect(bool v);
    void setSavePassword(bool v);
    void setReveal(bool v);
    void setPassword(const QString& v);
    void setConfirmation(const QString& v);
    void setEmbedded(bool v);
    void setSeparate(bool v);
    void setSplit(bool v);
    void setSplitMethod(const QString& v);
    void setPartSize(const QString& v);
    void setPartCount(const QString& v);
    void setExcludeMetadata(bool v);
    void setShowIssues(bool v);

    void choose(const QString& newFormat);
    void preset(CompressionPurpose p);
    void updateSources(const QList<QUrl>& urls);
    void scan();
    void clear();

    bool canProtect() const;
    std::optional<int> volumeMB() const;
    std::optional<int> volumeCount() const;
    std::optional<QString> validation() const;
    QString compatibilitySummary() const;
    QString strengthName() const;
    // The key of the scale word a level belongs to: "更快" below 4, "更小" above 6, else "均衡".
    static QString strengthKey(int level);

    static QString baseName(const QList<QUrl>& sources);
    static std::optional<QString> formatInFilename(const QString& name);
    // A decimal integer with an optional sign and ASCII digits only, within [low, high].
    static std::optional<int> parseBounded(const QString& text, int low, int high);

    // The audit job's body; tests may replace it to control timing. Receives the snapshot.
    using AuditRunner = std::function<CompressionInputAudit(const QStringList& sources, bool windows,
                                                            bool ignoreMetadata, const QStringList& rules)>;
    static AuditRunner& auditRunner();

signals:
    void changed();
    void auditFinished();

private:
    template <typename T>
    void assign(T& field, const T& value) {
        if (field == value) return;
        field = value;
        emit changed();
    }
};

}  // namespace halvern
