#pragma once
#include <QJsonValue>
#include <QString>

namespace qttest {

// Stores a setting for the lifetime of the object, then puts the old value
// back (or removes the key when it had none).
class ScopedSetting {
public:
    ScopedSetting(QString key, const QJsonValue& value);
    ~ScopedSetting();
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    QString key_;
    QJsonValue previous_;
    bool had_;
};

}  // namespace qttest
