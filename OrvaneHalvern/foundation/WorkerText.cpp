/*
 * Turns exceptions into the text a user reads. errorDescription first asks userTextOf for a keyed
 * text and words it with wordedText; an error without one goes to wordedMessage, which compares
 * its what() with known prefixes. Both routes end by localizing a system error's ending, except
 * that a prefix match returns at once. The exception_ptr overloads rethrow to reach the same code,
 * and hasTextKey compares keys without wording anything.
 */
#include "foundation/WorkerText.h"

#include <QList>
#include <algorithm>
#include <string_view>

#include "foundation/DisplayName.h"
#include "foundation/HalvernText.h"
#include "foundation/SystemErrors.h"
#include "handoff/HalvernSelection.h"
#include "protocol/ArchiveIPCError.h"
#include "protocol/InputFile.h"

namespace halvern {

namespace {

// A worker that sends no keys refuses an item that is no archive with these prefixes; they
// are worded by the whole texts' keys, the name filled in.
struct PrefixTemplate {
    const char* prefix;
    const char* key;
};
constexpr PrefixTemplate prefixTemplates[] = {
    {tessiva::folderInputMessage, tessiva::folderInputText},
    {tessiva::specialInputMessage, tessiva::specialInputText},
};
// Each key must be its prefix plus "%@", so a 10-byte prefix needs a 12-byte key; a mismatch stops
// the build.
static_assert(std::ranges::all_of(prefixTemplates, [](const PrefixTemplate& entry) {
    const std::string_view prefix(entry.prefix), key(entry.key);
    return key.size() == prefix.size() + 2 && key.starts_with(prefix) && key.ends_with("%@");
}));

QString wordedMessage(const QString& message) {
    for (const PrefixTemplate& entry : prefixTemplates) {
        const QString prefix = QString::fromUtf8(entry.prefix);
        // Whatever follows the prefix is taken as the name, even when nothing does.
        if (message.startsWith(prefix))
            return halvernFormat(QString::fromUtf8(entry.key), displayName(message.mid(prefix.size())));
    }
    return localizeSystemErrorEnding(message);
}

}  // namespace

QString wordedText(const tessiva::UserText& text) {
    QList<FormatArgument> arguments;
    arguments.reserve(qsizetype(text.arguments.size()));
    for (const std::string& argument : text.arguments)
        arguments << FormatArgument(displayName(QString::fromStdString(argument)));
    return formatWithArguments(halvernText(QString::fromStdString(text.key)), arguments);
}

// The dynamic type decides, so the error must arrive by reference; a copy sliced to std::exception
// would lose its key.
std::optional<tessiva::UserText> userTextOf(const std::exception& error) {
    if (const auto* ipc = dynamic_cast<const tessiva::ArchiveIPCError*>(&error)) return ipc->text();
    if (const auto* handoff = dynamic_cast<const HalvernSelection::HandoffError*>(&error))
        return handoff->text();
    return std::nullopt;
}

QString errorDescription(const std::exception& error) {
    // A system's reason given as an argument ends the text: it is worded as before.
    if (const auto text = userTextOf(error)) return localizeSystemErrorEnding(wordedText(*text));
    return wordedMessage(QString::fromUtf8(error.what()));
}

QString errorDescription(std::exception_ptr error) {
    // Rethrowing a null pointer is undefined, so no error gives an empty text here.
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorDescription(e);
    } catch (...) {
        return halvernText(QStringLiteral("未知错误"));
    }
}

bool hasTextKey(const std::exception& error, const char* key) {
    const auto text = userTextOf(error);
    return text && text->key == key;
}

bool hasTextKey(std::exception_ptr error, const char* key) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return hasTextKey(e, key);
    } catch (...) {
        // A thrown value outside std::exception cannot carry a key.
        return false;
    }
}

}  // namespace halvern
