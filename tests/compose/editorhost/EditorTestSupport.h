#pragma once
// Editor hosts on real windows for the browser tests: each test gets a fresh
// host (or several), waits until the page is ready and runs page functions
// synchronously. The "tolv-editor" scheme is registered before the
// application object exists, as the program does.

#include "uEditorHost.h"
#include "uHtmlPrepare.h"

#include <QString>
#include <QWidget>
#include <QtTest/QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace editortest {

bool WaitFor(const std::function<bool()> &condition, int timeoutMs = 30000);
bool WaitReady(TEditorHost &host, int timeoutMs = 60000);
// Runs the expression and returns its JSON result ("" when it never answered).
QString Js(TEditorHost &host, const QString &script, bool *success = nullptr);
// The body prepared for sending, once the callback came (and a moment more,
// to count late repeated calls in *calls).
TPreparedHtml Prepare(TEditorHost &host, int *calls = nullptr);
// Drops two files on the editor's body as a user would: "photo.PNG" (the PNG
// given in Base64) and "notes.txt" ("Bonjour\n"); the expression's value is
// whether the page took the drop over.
QString DropScript(const char *pngBase64);

class EditorPageTest : public ::testing::Test
{
protected:
    void TearDown() override;
    // A host on a shown window of its own, initialised and ready.
    TEditorHost &OpenEditor(const QString &hostName);
    // A host on a shown window, not initialised.
    TEditorHost &NewHost(const QString &hostName);
    // Frees the host as its window's owner would.
    void CloseEditor(TEditorHost &host);

private:
    struct TSlot
    {
        std::unique_ptr<QWidget> Window;
        std::unique_ptr<TEditorHost> Host;
    };
    std::vector<TSlot> FSlots;
};

} // namespace editortest
