#include "uBackgroundTasks.h"

#include "uException.h"

#include <QMetaObject>
#include <QThreadPool>

namespace {

// Many jobs wait on the network at once: never let them queue behind each other.
constexpr int kPoolThreadLimit = 256;

} // namespace

TBackgroundTasks::TBackgroundTasks(QObject *AContext, int &ACounter, TExecutor AExecutor)
    : FContext(AContext), FCounter(ACounter), FExecutor(std::move(AExecutor))
{
    if (!FExecutor) {
        FPool = std::make_unique<QThreadPool>();
        FPool->setMaxThreadCount(kPoolThreadLimit);
        FPool->setExpiryTimeout(30000);
        QThreadPool *pool = FPool.get();
        FExecutor = [pool](std::function<void()> AJob) { pool->start(std::move(AJob)); };
    }
}

TBackgroundTasks::~TBackgroundTasks()
{
    WaitForPool();
}

void TBackgroundTasks::WaitForPool()
{
    if (FPool)
        FPool->waitForDone();
}

void TBackgroundTasks::StartCounted(std::function<void()> AWork, std::function<void()> ACompletion)
{
    Run(std::move(AWork), std::move(ACompletion), true);
}

void TBackgroundTasks::StartUncounted(std::function<void()> AWork, std::function<void()> ACompletion)
{
    Run(std::move(AWork), std::move(ACompletion), false);
}

void TBackgroundTasks::Run(std::function<void()> AWork, std::function<void()> ACompletion, bool ACounted)
{
    if (ACounted)
        ++FCounter;
    QObject *context = FContext;
    int *counter = &FCounter;
    // The error handler is read on the UI thread when the completion runs.
    auto *self = this;
    FExecutor([=, work = std::move(AWork), done = std::move(ACompletion)]() mutable {
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        // Queued with the window as context: should the window go before the
        // completion runs, Qt drops it (and the counter with it).
        QMetaObject::invokeMethod(
            context,
            [=, done = std::move(done)] {
                if (ACounted)
                    --*counter;
                if (error) {
                    if (self->FOnError)
                        self->FOnError(QStringLiteral("Erreur en tâche de fond : ") + DescribeException(error));
                    return;
                }
                if (done)
                    done();
            },
            Qt::QueuedConnection);
    });
}
