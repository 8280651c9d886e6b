#pragma once
#include <QHash>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "java/JavaNavigation.h"

namespace halvern {

class CodePane;

// The reader's source pane as the page renders it: re-coloured only when
// the text or the link table changed, a new selection applied once (so the
// user's own selection survives unrelated renders), a clicked link followed.
class JavaCodeView : public QWidget {
    Q_OBJECT
public:
    explicit JavaCodeView(QWidget* parent = nullptr);

    // `selection` none: nothing to select. Every render passes all values.
    void update(const QString& value, std::optional<TextRange> selection, const QString& language,
                const QHash<QString, QString>& links, std::function<void(const QString& target)> follow);

    CodePane* pane() const { return pane_; }
    bool rendered() const { return rendered_; }
    int renders() const { return renders_; }

private:
    CodePane* pane_;
    std::optional<TextRange> previous_;
    QHash<QString, QString> links_;
    std::function<void(const QString&)> follow_;
    bool rendered_ = false;
    int renders_ = 0;
};

}  // namespace halvern
