#pragma once
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace halvern {

enum class EditedCopyCloseAction { back, keep, exportAll };

// The export's progress: begin(count), file(copy, position from 1, count,
// fraction of this copy), end.
struct EditedCopyExportProgress {
    enum class Kind { begin, file, end };
    Kind kind = Kind::begin;
    QString copy;
    int position = 0;
    int count = 0;
    double fraction = 0;
};

// The close prompt's user interface, replaceable as a whole.
struct EditedCopyCloseUI {
    std::function<EditedCopyCloseAction(const QStringList& copies, bool quitting)> choose;
    std::function<std::optional<QString>()> directory;
    std::function<void(const QStringList& copies)> reveal;
    std::function<bool(const QString& message)> retry;
    // False: the user cancelled.
    std::function<bool(const EditedCopyExportProgress& progress)> progress;

    // The built-in prompt, folder chooser, reveal, retry prompt and the
    // progress panel (made through exportProgressPanel()).
    static EditedCopyCloseUI application();
};

// The export progress panel as the built-in progress function drives it.
class ExportProgressPanel {
public:
    virtual ~ExportProgressPanel() = default;
    // Shows the panel application-modal with its title.
    virtual void begin(const QString& title) = 0;
    // Label and bar (0..1); keeps the panel responding. False once cancelled.
    virtual bool update(const QString& label, double value) = 0;
    virtual void end() = 0;
};

// The panel's maker, installed by the widgets; none: no panel, never cancelled.
std::function<std::unique_ptr<ExportProgressPanel>()>& exportProgressPanel();

}  // namespace halvern
