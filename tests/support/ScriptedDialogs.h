#pragma once
// A dialog service for widget tests: every question, notice, input box and
// file choice is recorded and answered from a script instead of showing a
// modal window. An unscripted dialog fails the test and answers "cancel".
// Link the test with tolv_foundation_ui.
#include "uDialogService.h"

#include <QStringList>
#include <deque>
#include <optional>
#include <vector>
#include <gtest/gtest.h>

class TScriptedDialogs : public TDialogService
{
public:
    struct TAsked
    {
        QString Kind;    // "message", "choice", "input", "save", "open", "folder"
        QString Text;    // the message, or the caption of an input box or file dialog
        TMsgDlgType DlgType = mtCustom;
        QStringList Extra; // prompts, choice captions, or the proposed file name
    };

    TScriptedDialogs() { FPrevious = SetDialogService(this); }
    ~TScriptedDialogs() override { SetDialogService(FPrevious); }
    TScriptedDialogs(const TScriptedDialogs &) = delete;
    TScriptedDialogs &operator=(const TScriptedDialogs &) = delete;

    // Answers, used in the order the dialogs are asked: a modal result for
    // message and choice dialogs, the typed values (empty list = cancel) for
    // input boxes, a path (empty = cancel) for file dialogs.
    void AnswerResult(int modalResult) { FResults.push_back(modalResult); }
    void AnswerInput(const QStringList &values) { FInputs.push_back(values); }
    void AnswerPath(const QString &path) { FPaths.push_back(path); }
    // Answers every further message and choice dialog with this result.
    void AnswerAllWith(int modalResult) { FDefaultResult = modalResult; }

    const std::vector<TAsked> &Asked() const { return FAsked; }
    QStringList Messages() const
    {
        QStringList texts;
        for (const TAsked &a : FAsked)
            texts << a.Text;
        return texts;
    }

    int MessageDialog(const QString &message, TMsgDlgType kind, TMsgDlgButtons, TMsgDlgBtn) override
    {
        FAsked.push_back({QStringLiteral("message"), message, kind, {}});
        return NextResult(message, mrCancel);
    }
    int ChoiceDialog(const QString &message, TMsgDlgType kind, const QStringList &captions,
                     const QList<int> &, int, int cancelIndex) override
    {
        FAsked.push_back({QStringLiteral("choice"), message, kind, captions});
        return NextResult(message, cancelIndex);
    }
    bool InputQuery(const QString &caption, const QStringList &prompts, QStringList &values,
                    bool) override
    {
        FAsked.push_back({QStringLiteral("input"), caption, mtCustom, prompts});
        if (FInputs.empty()) {
            ADD_FAILURE() << "unscripted input box: " << caption.toStdString();
            return false;
        }
        const QStringList answer = FInputs.front();
        FInputs.pop_front();
        if (answer.isEmpty())
            return false;
        values = answer;
        return true;
    }
    QString SaveFileName(QWidget *, const QString &caption, const QString &fileName, const QString &) override
    {
        FAsked.push_back({QStringLiteral("save"), caption, mtCustom, {fileName}});
        return NextPath(caption);
    }
    QStringList OpenFileNames(QWidget *, const QString &caption, const QString &folder, const QString &,
                              bool) override
    {
        FAsked.push_back({QStringLiteral("open"), caption, mtCustom, {folder}});
        const QString path = NextPath(caption);
        return path.isEmpty() ? QStringList() : QStringList{path};
    }
    QString FolderName(QWidget *, const QString &caption, const QString &folder) override
    {
        FAsked.push_back({QStringLiteral("folder"), caption, mtCustom, {folder}});
        return NextPath(caption);
    }

private:
    int NextResult(const QString &text, int cancel)
    {
        if (!FResults.empty()) {
            const int r = FResults.front();
            FResults.pop_front();
            return r;
        }
        if (FDefaultResult)
            return *FDefaultResult;
        ADD_FAILURE() << "unscripted dialog: " << text.toStdString();
        return cancel;
    }
    QString NextPath(const QString &caption)
    {
        if (FPaths.empty()) {
            ADD_FAILURE() << "unscripted file dialog: " << caption.toStdString();
            return QString();
        }
        const QString p = FPaths.front();
        FPaths.pop_front();
        return p;
    }

    TDialogService *FPrevious = nullptr;
    std::vector<TAsked> FAsked;
    std::deque<int> FResults;
    std::deque<QStringList> FInputs;
    std::deque<QString> FPaths;
    std::optional<int> FDefaultResult;
};
