#pragma once
#include <QList>
#include <QString>
#include <QUrl>

namespace halvern {

// Where requests from outside the application's own windows end: the action
// dispatcher, the open rule for files the system hands over, and the reopen
// request. The application points the D-Bus entry and the custom-URL handler
// at one object of this kind.
class ApplicationReceiver {
public:
    virtual ~ApplicationReceiver() = default;
    // One action raw value of HalvernAction and its file URLs (never empty).
    virtual void receive(const QString& action, const QList<QUrl>& urls) = 0;
    // Files that the system asks the application to open (never empty).
    virtual void openFiles(const QList<QUrl>& files) = 0;
    // The application was started again without arguments.
    virtual void reopen() = 0;
};

}  // namespace halvern
