#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

namespace halvern {

// The single entry for actions that arrive from outside the application's
// windows: the service entry (on this desktop the D-Bus action entry) and the
// custom URLs of the file-manager helper. It checks and decodes; `perform`
// acts.
class HalvernServices {
public:
    using Perform = std::function<void(const QString& action, const QList<QUrl>& urls)>;
    Perform perform;

    // The two failures of the service entry, as Chinese source texts.
    static QString unavailableText();  // no such action, or nothing to perform it
    static QString noFilesText();      // no usable file URL

    // The service entry: an action raw value and URL texts. nullopt when the
    // action was performed, else the source text of the failure.
    std::optional<QString> service(const QString& action, const QStringList& urlTexts) const;

    // A URL that the system asked the application to open, as written. False
    // when it is not of the hand-off scheme; true otherwise, whether or not an
    // action followed (a malformed or stale hand-off is consumed silently).
    bool handle(const QString& url) const;
};

}  // namespace halvern
