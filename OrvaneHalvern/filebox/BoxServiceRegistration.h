#pragma once
#include <QString>
#include <functional>

namespace halvern {

class Defaults;

// Installs, replaces and retires the file box's Services bundle ("Tessiva File Box.service" in
// the Services folder), never touching an item of that name it cannot prove to be the bundle it
// recorded. The bundle is unpacked from the application's payload into a private folder beside
// the Services folder, its seal checked, and moved into place with one exclusive or swapping
// rename under an exclusive lock on the Services folder. What was installed is recorded in three
// settings. Without a signing key: the identity is the digest of the bundle's seal, which names
// every file's digest, so equal identities mean byte-identical bundles (a key shipped inside the
// application would prove nothing on a machine the user owns).
class BoxServiceRegistration {
public:
    static constexpr const char* hostID = "local.halvern.Orvane";
    static constexpr const char* providerID = "local.halvern.Orvane.BoxService";
    static constexpr const char* filename = "Tessiva File Box.service";
    static constexpr const char* codeHashKey = "tessivaBoxServiceCodeHash";
    static constexpr const char* payloadKey = "tessivaBoxServicePayload";
    static constexpr const char* hostKey = "tessivaBoxServiceHost";
    static constexpr qint64 payloadLimit = 8 * 1024 * 1024;  // the payload must be smaller
    static constexpr qint64 sealLimit = 64 * 1024;

    BoxServiceRegistration(QString services, Defaults& defaults, std::function<void()> update);

    // $XDG_DATA_HOME/OrvaneHalvern/Services.
    static QString defaultServices();
    // The payload of a host: <host>/resources/TessivaBoxService.payload in a build tree, else
    // <host>/share/orvane-halvern/TessivaBoxService.payload.
    static QString payloadPath(const QString& host);

    // Brings the Services folder into the wanted state; true when it changed (update was called).
    // Throws BoxFailure, or the system's error (std::system_error) unchanged.
    bool sync(bool visible, const QString& host);

    // The identity of the bundle at folder after checking it: walked through descriptors without
    // following links, exactly the six files and their folders, the seal well-formed and at most
    // 64 KiB, every digest equal, the identifier providerID.
    static QString signedIdentity(const QString& folder);

    const QString& services() const { return services_; }

private:
    QString services_;
    Defaults& defaults_;
    std::function<void()> update_;
};

}  // namespace halvern
