// Files dropped into the editor of a compose window, with the real page: a
// PDF is attached at once, an image asks whether it goes into the body or
// becomes an attachment, and what is not a dropped file is ignored.

#include "ComposeWindowFixture.h"
#include "uEditorHost.h"
#include "uEditorScript.h"
#include "uMessageBox.h"

using namespace composetest;

namespace {

class ComposeDropTest : public ComposeWindowTest
{
protected:
    TfrmCompose *Ready()
    {
        TfrmCompose *w = Open(ImapArgs(Imap));
        EXPECT_NE(w, nullptr);
        if (w) {
            EXPECT_TRUE(WaitFor([&] { return w->BodyLoaded(); }, 120000));
        }
        return w;
    }
    // The page's value of AScript, as JSON text.
    static QString Js(TfrmCompose &AWindow, const QString &AScript)
    {
        QString result;
        bool answered = false;
        AWindow.EditorHost()->ExecJS(AScript, [&](const QString &AResult, bool) {
            result = AResult;
            answered = true;
        });
        EXPECT_TRUE(WaitFor([&] { return answered; }, 10000)) << AScript.toStdString();
        return result;
    }
    // Drops one file on the editor's body, as the browser hands it over.
    static void Drop(TfrmCompose &AWindow, const QString &AName, const QString &AType, const QByteArray &ABytes)
    {
        const QString script = QStringLiteral(
            "(function(){var ed=hugerte.activeEditor;var bin=atob(%1),b=new Uint8Array(bin.length);"
            "for(var i=0;i<bin.length;i++) b[i]=bin.charCodeAt(i);var dt=new DataTransfer();"
            "dt.items.add(new File([b],%2,{type:%3}));"
            "var ev=new DragEvent('drop',{dataTransfer:dt,bubbles:true,cancelable:true});"
            "ed.getBody().dispatchEvent(ev);return ev.defaultPrevented;})()")
                                   .arg(JsonQuote(QString::fromLatin1(ABytes.toBase64())), JsonQuote(AName),
                                        JsonQuote(AType));
        EXPECT_EQ(Js(AWindow, script), QStringLiteral("true"));
    }
    static int CachedDrops(TfrmCompose &AWindow)
    {
        return Js(AWindow, QStringLiteral("Object.keys(window.__tolviDropCache).length")).toInt();
    }
    static QString Names(const TfrmCompose &AWindow)
    {
        QStringList out;
        for (const TComposeAttachment &a : AWindow.Attachments())
            out << a.DisplayName;
        return out.join(u',');
    }
};

const QByteArray kPdf = "%PDF-1.4\n\x01\x02\xFF fin\n";
const QByteArray kJpeg = "\xFF\xD8\xFF\xE0 JFIF image";
const QString kImageQuestion =
    QStringLiteral("Intégrer l'image \"vacances.jpeg\" dans le corps du message, ou la joindre comme pièce jointe ?");

} // namespace

TEST_F(ComposeDropTest, APdfIsAttachedAtOnce)
{
    TfrmCompose *w = Ready();
    ASSERT_NE(w, nullptr);
    Drop(*w, QStringLiteral("Rapport.pdf"), QStringLiteral("application/pdf"), kPdf);
    ASSERT_TRUE(WaitFor([&] { return w->Attachments().size() == 1; }));
    EXPECT_EQ(w->Attachments()[0].DisplayName, QStringLiteral("Rapport.pdf"));
    EXPECT_EQ(w->Attachments()[0].RawBytes, kPdf);
    EXPECT_EQ(w->Attachments()[0].SizeBytes, kPdf.size());
    EXPECT_TRUE(Dialogs.Asked().empty());
    EXPECT_EQ(CachedDrops(*w), 0);
    EXPECT_FALSE(JsonUnquote(Js(*w, QStringLiteral("GetEditorHtml()"))).contains(QStringLiteral("Rapport")));
}

TEST_F(ComposeDropTest, AJpegAsksWhereItGoes)
{
    TfrmCompose *w = Ready();
    ASSERT_NE(w, nullptr);

    // "Joindre": an attachment.
    Dialogs.AnswerResult(mrNo);
    Drop(*w, QStringLiteral("vacances.jpeg"), QStringLiteral("image/jpeg"), kJpeg);
    ASSERT_TRUE(WaitFor([&] { return w->Attachments().size() == 1; }));
    EXPECT_EQ(w->Attachments()[0].RawBytes, kJpeg);
    ASSERT_EQ(Dialogs.Asked().size(), 1u);
    EXPECT_EQ(Dialogs.Asked()[0].Text, kImageQuestion);
    EXPECT_EQ(Dialogs.Asked()[0].Extra,
              (QStringList{QStringLiteral("Intégrer"), QStringLiteral("Joindre"), QStringLiteral("Annuler")}));

    // "Intégrer": the image enters the body, nothing more is attached.
    Dialogs.AnswerResult(mrYes);
    Drop(*w, QStringLiteral("vacances.jpeg"), QStringLiteral("image/jpeg"), kJpeg);
    ASSERT_TRUE(WaitFor([&] { return Dialogs.Asked().size() == 2 && CachedDrops(*w) == 0; }));
    const QString html = JsonUnquote(Js(*w, QStringLiteral("GetEditorHtml()")));
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"data:image/jpeg;base64,") + QString::fromLatin1(kJpeg.toBase64())))
        << html.toStdString();
    EXPECT_EQ(w->Attachments().size(), 1);

    // "Annuler": the page lets the file go.
    Dialogs.AnswerResult(mrCancel);
    Drop(*w, QStringLiteral("vacances.jpeg"), QStringLiteral("image/jpeg"), kJpeg);
    ASSERT_TRUE(WaitFor([&] { return Dialogs.Asked().size() == 3 && CachedDrops(*w) == 0; }));
    EXPECT_EQ(w->Attachments().size(), 1);
    EXPECT_EQ(JsonUnquote(Js(*w, QStringLiteral("GetEditorHtml()"))), html);
}

TEST_F(ComposeDropTest, WhatIsNotADroppedFileIsIgnored)
{
    TfrmCompose *w = Ready();
    ASSERT_NE(w, nullptr);
    // Files the page holds with a data URL that is not one, or without a name.
    const QString entries[] = {
        QStringLiteral("{name:'a.pdf',mimeType:'application/pdf',dataUrl:'data:application/pdf,JVBERi0='}"),
        QStringLiteral("{name:'b.pdf',mimeType:'application/pdf',dataUrl:'https://x.test/b.pdf'}"),
        QStringLiteral("{name:'',mimeType:'application/pdf',dataUrl:'data:application/pdf;base64,JVBERi0='}"),
    };
    int i = 0;
    for (const QString &entry : entries) {
        const QString id = QStringLiteral("bad%1").arg(i++);
        Js(*w, QStringLiteral("window.__tolviDropCache['%1']=%2,true").arg(id, entry));
        w->HandleEditorWebMessage(
            QStringLiteral("{\"type\":\"tolviDropFile\",\"kind\":\"other\",\"id\":\"%1\",\"name\":\"x.pdf\"}").arg(id));
    }
    // Messages that do not announce a dropped file.
    for (const char *message : {"pas du JSON", "[1,2]", R"({"type":"autre","id":"d","name":"x.pdf"})",
                                R"({"type":"tolviDropFile","id":"","name":"x.pdf"})",
                                R"({"type":"tolviDropFile","kind":"image","id":"d","name":""})"})
        w->HandleEditorWebMessage(QString::fromUtf8(message));
    // A good drop afterwards goes through: the bad ones were handled first.
    Drop(*w, QStringLiteral("Rapport.pdf"), QStringLiteral("application/pdf"), kPdf);
    ASSERT_TRUE(WaitFor([&] { return !w->Attachments().isEmpty(); }));
    EXPECT_EQ(Names(*w), QStringLiteral("Rapport.pdf"));
    EXPECT_TRUE(Dialogs.Asked().empty()) << Dialogs.Messages().join(u'\n').toStdString();
    EXPECT_EQ(CachedDrops(*w), 0);
}
