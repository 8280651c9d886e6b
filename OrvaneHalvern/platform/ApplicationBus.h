#pragma once
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

#include "platform/HalvernServices.h"

namespace halvern {

class ApplicationReceiver;

// The application's entry on the session bus: the well-known name
// "local.halvern.Orvane" with org.freedesktop.Application on
// /local/halvern/Orvane. Every call is answered only for callers whose Unix
// user is the application's own; others get an error and nothing happens.
class ApplicationBus : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    static constexpr const char* serviceName = "local.halvern.Orvane";
    static constexpr const char* objectPath = "/local/halvern/Orvane";
    static constexpr const char* failedError = "local.halvern.Orvane.Error.Failed";

    // `services` decodes (its perform is the receiver's dispatcher); `text`
    // gives the user text of a Chinese source text (the failures of the action
    // entry are shown by the caller).
    ApplicationBus(ApplicationReceiver& receiver, const HalvernServices& services,
                   std::function<QString(const QString&)> text, QObject* parent = nullptr);

    // Exports the object and takes the name; false when the bus or the name
    // is not to be had. Call only once the receiver can take requests.
    bool start();

public slots:
    // Each URI: a hand-off URL to the custom-URL handler, a file URI to the
    // open rule; anything else is ignored.
    void Open(const QStringList& uris, const QVariantMap& platformData);
    // The service entry: an action raw value and one array of URI strings.
    void ActivateAction(const QString& actionName, const QVariantList& parameter,
                        const QVariantMap& platformData);
    // The reopen request.
    void Activate(const QVariantMap& platformData);

private:
    bool fromOwnUser();
    void takeActivation(const QVariantMap& platformData);

    ApplicationReceiver& receiver_;
    std::function<QString(const QString&)> text_;
    const HalvernServices& services_;
};

}  // namespace halvern
