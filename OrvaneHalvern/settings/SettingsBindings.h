#pragma once
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "foundation/Defaults.h"

namespace halvern {

enum class SettingKind { Bool, Integer, Text };

// One stored setting of the settings window, as the settings catalogue
// (protocol/StoredSettings.h) gives it: the member name its pages use, the key
// in the settings file, its type, the default an absent or refused value reads
// as, whether launch registers it, the value "reset all" writes, and which
// stored values it accepts.
struct SettingBinding {
    QString member;
    QString key;
    SettingKind kind;
    QJsonValue fallback;
    bool registered;
    QJsonValue resetValue;
    std::function<bool(const QJsonValue&)> accepts;
};

// The settings window's stored settings as one model without widgets: the
// bindings over a typed store, and the view state its pages share. A binding
// reads the stored value, else the registered one, else its fallback; a value
// of another kind or one it does not accept reads as the fallback. Each
// binding remembers the value it last showed and `settingChanged` fires only
// when that shown value changes, whoever wrote the key (a page, another
// window, the reset). GUI thread only.
class SettingsBindings : public QObject {
    Q_OBJECT
public:
    explicit SettingsBindings(Defaults& store = Defaults::standard(), QObject* parent = nullptr);

    // The process's bindings over Defaults::standard(), made on first use.
    static SettingsBindings& shared();

    // The rows of the catalogue that the window holds, in the catalogue's order.
    static const std::vector<SettingBinding>& table();
    // The row of a key (or of a member name), else null.
    static const SettingBinding* find(const QString& keyOrMember);

    Defaults& store() const { return store_; }

    // The shown value of a key of the table (the fallback for an unknown key: undefined).
    QJsonValue value(const QString& key) const;
    bool boolValue(const QString& key) const;
    qint64 integerValue(const QString& key) const;
    QString stringValue(const QString& key) const;

    // Writes the key at once (also when the value equals the shown one).
    void set(const QString& key, const QJsonValue& value);
    void setBool(const QString& key, bool v) { set(key, QJsonValue(v)); }
    void setInteger(const QString& key, qint64 v) { set(key, QJsonValue(v)); }
    void setString(const QString& key, const QString& v) { set(key, QJsonValue(v)); }

    // Shared view state. The exclusion rules are read from "exclusions" once,
    // when first asked for; from then on this list is the master copy and
    // each change is signalled (the frame's handler writes it back whole).
    QStringList exclusions() const;
    void setExclusions(const QStringList& rules);
    // The interface language changes at the next start (general page, reset).
    bool languageChanged() const { return languageChanged_; }
    void setLanguageChanged(bool changed);

    // Requests the frame answers: the compression page asks for the exclusion
    // rules editor, the advanced page for the reset of all settings, the welcome
    // guide (or any page) to show a page scrolled to one of its cards (the
    // card's object name; empty: the top).
    void showExclusionsEditor() { emit exclusionsEditorRequested(); }
    void requestReset() { emit resetRequested(); }
    void reveal(const QString& page, const QString& card = {}) { emit revealRequested(page, card); }

signals:
    void exclusionsEditorRequested();
    void resetRequested();
    void revealRequested(const QString& page, const QString& card);
    // The shown value of `key` changed.
    void settingChanged(const QString& key);
    void exclusionsChanged();
    void languageChangedChanged();

private:
    QJsonValue read(const SettingBinding& row) const;
    void storeChanged(const QString& key);

    Defaults& store_;
    std::vector<QJsonValue> shown_;
    mutable bool exclusionsRead_ = false;
    mutable QStringList exclusions_;
    bool languageChanged_ = false;
};

}  // namespace halvern
