#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>

#include "platform/DefaultApplications.h"

namespace halvern {

// An application that can open a type: an installed desktop entry.
struct AssociationApplication {
    QString id;    // the desktop ID without ".desktop", lower-cased; every comparison uses it
    QString name;  // shown only
    QString url;   // the entry's path; the ID written into mimeapps.list is worked out from it

    AssociationApplication() = default;
    AssociationApplication(const QString& id, QString name, QString url)
        : id(id.toLower()), name(std::move(name)), url(std::move(url)) {}

    // The application of a desktop entry file, or none when the file is no usable
    // application entry of one of the applications folders.
    static std::optional<AssociationApplication> at(const QString& path,
                                                    const DefaultApplications& applications);
    static std::optional<AssociationApplication> of(const DesktopEntry& entry);

    bool operator==(const AssociationApplication&) const = default;
};

// One system type with the catalog suffixes that map to it.
struct AssociationType {
    QString type;  // the canonical MIME type name
    QStringList extensions;

    const QString& id() const { return type; }
    QString label() const;
};

// A failure of AssociationSystem::set, with the message shown after the suffix label.
class AssociationError : public std::runtime_error {
public:
    explicit AssociationError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// What the associations feature asks of the desktop. Operations 1 to 4 are called on the
// GUI thread and from background tasks; implementations keep no state that would stop a
// shared value from being used by both.
class AssociationSystem {
public:
    virtual ~AssociationSystem() = default;
    // The system type of a suffix (without its dot), or none.
    virtual std::optional<QString> typeFor(const QString& suffix) const = 0;
    // The suffixes the type declares.
    virtual QStringList declaredSuffixes(const QString& type) const = 0;
    // The application that opens the type now.
    virtual std::optional<AssociationApplication> current(const QString& type) const = 0;
    // The applications able to open it: each id once (the first the system lists), sorted
    // by name the way a file manager sorts (case-insensitive, numbers by value).
    virtual QList<AssociationApplication> choices(const QString& type) const = 0;
    // Makes the application the default for the type; throws AssociationError.
    virtual void set(const AssociationApplication& application, const QString& type) const = 0;
};

// The freedesktop system: types from shared-mime-info, applications from desktop entries,
// defaults read from and written to the association lists.
class DesktopAssociationSystem : public AssociationSystem {
public:
    // `ownDesktopId` is this application's ("orvane-halvern.desktop"): the writer puts it in
    // front of the user's entries and takes it out when giving a type back.
    explicit DesktopAssociationSystem(DefaultApplications applications = DefaultApplications(),
                                      QString ownDesktopId = defaultOwnDesktopId());

    static QString defaultOwnDesktopId();
    // This application as installed, or none (a build tree where the entry is not installed).
    std::optional<AssociationApplication> ownApplication() const;
    const DefaultApplications& applications() const { return applications_; }

    std::optional<QString> typeFor(const QString& suffix) const override;
    QStringList declaredSuffixes(const QString& type) const override;
    std::optional<AssociationApplication> current(const QString& type) const override;
    QList<AssociationApplication> choices(const QString& type) const override;
    void set(const AssociationApplication& application, const QString& type) const override;

    // Runs between the writer's read and its rename (tests).
    std::function<void()> beforeReplace;

private:
    DefaultApplications applications_;
    QString ownDesktopId_;
};

// The entry's Name= localised for the interface language.
QStringList desktopNameLocales(const QString& language);

}  // namespace halvern
