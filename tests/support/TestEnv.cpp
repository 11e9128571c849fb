#include "TestEnv.h"

#include <QDir>
#include <cstdlib>

namespace testenv {

std::unique_ptr<QTemporaryDir> MakeTempDir()
{
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tolv-test-XXXXXX"));
    dir->setAutoRemove(true);
    return dir;
}

ScopedDataHome::ScopedDataHome() : FDir(MakeTempDir())
{
    FHadOld = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    FOld = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", FDir->path().toLocal8Bit());
}

ScopedDataHome::~ScopedDataHome()
{
    if (FHadOld)
        qputenv("XDG_DATA_HOME", FOld);
    else
        qunsetenv("XDG_DATA_HOME");
}

QString SupportDir()
{
    return QStringLiteral(TOLV_TEST_SUPPORT_DIR);
}

} // namespace testenv
