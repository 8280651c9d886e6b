#pragma once
#include <QPointer>

namespace halvern {

// A dialog run with exec() over another window. What runs inside its event loop (a
// queued reply, a batch's end, a window's close) may delete that window, and a window
// deletes its children: the dialog lives on the heap, watched, so that deletion never
// frees a stack object or deletes it twice, and the caller can tell that it is gone.
template <typename Dialog>
class HeldDialog {
public:
    // Takes the dialog, made with new.
    explicit HeldDialog(Dialog* dialog) : dialog_(dialog) {}
    ~HeldDialog() { delete dialog_.data(); }
    HeldDialog(HeldDialog&& other) noexcept : dialog_(other.dialog_) { other.dialog_ = nullptr; }
    HeldDialog(const HeldDialog&) = delete;
    HeldDialog& operator=(const HeldDialog&) = delete;
    HeldDialog& operator=(HeldDialog&&) = delete;

    Dialog* operator->() const { return dialog_.data(); }
    Dialog& operator*() const { return *dialog_; }
    Dialog* get() const { return dialog_.data(); }
    // False once the dialog was deleted with its window; nothing of it can be read then.
    bool alive() const { return !dialog_.isNull(); }

private:
    QPointer<Dialog> dialog_;
};

}  // namespace halvern
