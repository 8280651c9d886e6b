#pragma once
#include <QString>
#include <QTemporaryDir>

namespace qttest {

// A private home for one test program: settings ($XDG_CONFIG_HOME) and
// caches ($XDG_CACHE_HOME) in a temporary folder, and the temporary base
// on the system's default, so a run never touches the user's own. Made
// before the application object, kept until the program ends.
class TestHome {
public:
    TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    QString path() const { return folder_.path(); }
    QString configHome() const;

    // The offscreen platform with one 1400 x 900 screen at 96 dpi (the full
    // window's 900 x 600 and its moves fit), window system events delivered
    // at once.
    void useTestScreen() const;

private:
    QTemporaryDir folder_;
};

}  // namespace qttest
