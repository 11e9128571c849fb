#pragma once
// Small helpers every test can use.

#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace testenv {

// The message of the error of class E that `call` raises, or "<no error>".
// Errors of other classes pass through (and fail the test).
template <typename E, typename F>
QString ErrorOf(F &&call)
{
    try {
        call();
    } catch (const E &e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

// A fresh private folder removed when the returned object goes away.
std::unique_ptr<QTemporaryDir> MakeTempDir();

// Points XDG_DATA_HOME (and so the data root) at a fresh folder for the
// lifetime of the object, and restores the old value afterwards.
class ScopedDataHome
{
public:
    ScopedDataHome();
    ~ScopedDataHome();
    QString Path() const { return FDir->path(); }

private:
    std::unique_ptr<QTemporaryDir> FDir;
    QByteArray FOld;
    bool FHadOld = false;
};

// The folder of the harness scripts (tests/support in the source tree).
QString SupportDir();

} // namespace testenv
