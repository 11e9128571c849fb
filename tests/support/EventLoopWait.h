#pragma once
// Waiting for a condition the way the program waits: inside a running event
// loop that sleeps until something arrives (QEventLoop::exec), the condition
// checked every 20 ms.
//
// QTest::qWaitFor instead takes one pass over the events already waiting and
// then sleeps 10 ms. The web engine's work on this thread schedules itself
// one step at a time, so under qWaitFor it advances by about a step a pass.
// That is enough for pages that are still, not when a shown view animates
// without end (a marquee, an SVG or CSS animation, drawn in software as in
// the tests): its frames then take the steps, and a page loaded meanwhile
// (the compose window's editor beside a message window showing such a
// message) waits next to for ever. Wait with this wherever a shown view may
// animate.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

inline bool WaitInEventLoop(const std::function<bool()> &ACondition, int ATimeoutMs = 30000)
{
    if (ACondition())
        return true;
    QEventLoop loop;
    QTimer tick;
    QElapsedTimer elapsed;
    elapsed.start();
    bool met = false;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        met = ACondition();
        if (met || elapsed.elapsed() > ATimeoutMs)
            loop.quit();
    });
    tick.start(20);
    loop.exec();
    return met;
}
