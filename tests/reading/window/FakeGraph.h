#pragma once
// Microsoft Graph on the loopback fixture for the reading layer's tests.

#include "GraphClient.h"
#include "HttpsFixture.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>

namespace windowtest {

// Microsoft Graph on the loopback fixture: messages and their attachment
// lists by id, drafts created on request (ids "draft-1", "draft-2"...), and
// failures on demand ("<METHOD> <path end>" -> Graph error code).
class TFakeGraph
{
public:
    explicit TFakeGraph(HttpsFixture &AWeb);
    ~TFakeGraph();

    QHash<QString, QByteArray> Messages;     // id -> message JSON
    QHash<QString, QByteArray> Attachments;  // id -> the list's "value" array
    QHash<QString, QByteArray> Mime;         // id -> raw message
    QHash<QString, QByteArray> Drafts;       // "createReply" etc. -> the draft's JSON
    // "<METHOD> <what>" -> error code; what: "message" (one message),
    // "messages" (a new draft) or the path after the message ("createReply").
    QHash<QString, QString> Failures;
    // Given to a draft's upload session ("createUploadSession"); empty: none.
    QString UploadUrl;

    QList<TFixtureRequest> Requests(const QString &AMethod, const QString &APathEnd) const;
    std::unique_ptr<TGraphClient> Client;

private:
    TFixtureResponse Answer(const TFixtureRequest &ARequest);
    HttpsFixture &Web;
    int FDrafts = 0;
};

} // namespace windowtest
