#pragma once
#include <QString>
#include <array>
#include <optional>

namespace halvern {

// The quick actions of an archive window, in their declaration order. The
// raw value is the Chinese title, the key looked up for the title wherever
// it is shown.
enum class ArchiveFlowAction {
    extract,
    destination,
    open,
    preview,
    browse,
    installApp,
    openApp,
    installFont,
    installer,
    box,
    add,
    save,
};

namespace ArchiveFlowActions {

inline constexpr std::array<ArchiveFlowAction, 12> allCases = {
    ArchiveFlowAction::extract, ArchiveFlowAction::destination, ArchiveFlowAction::open,
    ArchiveFlowAction::preview, ArchiveFlowAction::browse,      ArchiveFlowAction::installApp,
    ArchiveFlowAction::openApp, ArchiveFlowAction::installFont, ArchiveFlowAction::installer,
    ArchiveFlowAction::box,     ArchiveFlowAction::add,         ArchiveFlowAction::save,
};

// The title (the untranslated key), e.g. "解压到…" with U+2026.
QString rawValue(ArchiveFlowAction action);
// Exactly the twelve titles; none for any other text.
std::optional<ArchiveFlowAction> fromRawValue(const QString& text);
// The symbol drawn for the action (a name of the symbol table).
QString symbol(ArchiveFlowAction action);
// The case name ("extract", "installApp", ...), used in accessibility identifiers.
QString caseName(ArchiveFlowAction action);

}  // namespace ArchiveFlowActions

}  // namespace halvern
