#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>

namespace halvern {

// The application's settings: one typed store in a JSON file
// ($XDG_CONFIG_HOME/OrvaneHalvern/settings.json, default ~/.config/...),
// rewritten whole and atomically (temporary file, then rename) on every change.
//
// Registered values live in memory only: they answer for a key the user has
// not stored and are never written. A reader of an unregistered key passes
// its own fallback. Reads and writes may come from any thread; `changed` is
// emitted on the thread that made the change (queued to receivers elsewhere).
class Defaults : public QObject {
    Q_OBJECT
public:
    explicit Defaults(QString filePath, QObject* parent = nullptr);

    // The process's store at standardFilePath(), made on first use.
    static Defaults& standard();
    static QString standardFilePath();

    QString filePath() const { return filePath_; }

    // Adds values to the registration (memory only); stored values win.
    void registerDefaults(const QJsonObject& values);
    QJsonObject registeredDefaults() const;

    // The stored value, else the registered one, else undefined.
    QJsonValue value(const QString& key) const;
    // Only what the user stored.
    QJsonValue storedValue(const QString& key) const;
    bool contains(const QString& key) const;  // the user stored a value
    QStringList storedKeys() const;

    // Typed reads. A value of another type converts where that is natural
    // (numbers and the texts "true"/"false"/"yes"/"no" to Bool, numbers and
    // numeric texts to integers, numbers to text); otherwise the fallback.
    bool boolValue(const QString& key, bool fallback = false) const;
    qint64 integerValue(const QString& key, qint64 fallback = 0) const;
    double doubleValue(const QString& key, double fallback = 0) const;
    QString stringValue(const QString& key, const QString& fallback = {}) const;
    // A list only when every element is a text.
    QStringList stringListValue(const QString& key, const QStringList& fallback = {}) const;

    // A shared setting (protocol/StoredSettings.h) as every program reads it: the stored (else
    // registered) value when the setting accepts it, else the setting's one default. A key
    // outside the catalogue is a programming error.
    QJsonValue setting(const QString& key) const;
    bool settingBool(const QString& key) const { return setting(key).toBool(); }
    qint64 settingInteger(const QString& key) const { return setting(key).toInteger(); }
    QString settingString(const QString& key) const { return setting(key).toString(); }
    QStringList settingStringList(const QString& key) const;
    // The catalogue's default of a shared setting.
    static QJsonValue settingDefault(const QString& key);

    // Stores a value (an undefined or null value removes the key).
    void set(const QString& key, const QJsonValue& value);
    void setBool(const QString& key, bool value) { set(key, QJsonValue(value)); }
    void setInteger(const QString& key, qint64 value) { set(key, QJsonValue(value)); }
    void setString(const QString& key, const QString& value) { set(key, QJsonValue(value)); }
    void setStringList(const QString& key, const QStringList& value);
    void remove(const QString& key);

    // Reads the file again (after another process changed it); signals the
    // keys whose value changed.
    void reload();

    // Calls `handler(key)` on `context`'s thread whenever `key` changes, for
    // as long as `context` lives.
    QMetaObject::Connection observe(const QString& key, QObject* context, std::function<void()> handler);

signals:
    void changed(const QString& key);

private:
    QJsonObject readFile(bool* broken) const;
    bool writeFile(const QJsonObject& values);

    QString filePath_;
    mutable std::mutex mutex_;
    QJsonObject stored_;
    QJsonObject registered_;
    bool brokenFileOnDisk_ = false;
};

}  // namespace halvern
