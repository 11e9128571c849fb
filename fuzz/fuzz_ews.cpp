// EWS answers: the answer checks of every exchange (status, depth limit,
// XML, SOAP fault, response code) and the XML helpers every operation reads
// its records with, over the elements the operations look for.

#include "EwsClient.h"
#include "FuzzCheck.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (int status : {200, 500}) {
        QDomDocument doc;
        try {
            doc = ReadEwsAnswer(status, bytes);
        } catch (const EEwsError &e) {
            FUZZ_CHECK(!e.Message().isEmpty());
            continue;
        }
        FUZZ_CHECK(status == 200);
        static const char *const kNames[] = {"t:Folder",  "t:Message",   "t:ItemId",     "t:FolderId",
                                             "t:Mailbox", "t:Attachments", "t:FileAttachment", "t:DistributionList",
                                             "t:Member",  "m:RootFolder", "t:MimeContent", "t:Content"};
        for (const char *name : kNames) {
            const QString n = QString::fromLatin1(name);
            QList<QDomNode> nodes;
            CollectXmlNodes(doc, n, nodes);
            for (const QDomNode &node : nodes) {
                (void)XmlAttrText(node, QStringLiteral("Id"), QString());
                (void)XmlNodeText(node, QStringLiteral("t:Name"), QString());
                (void)FindXmlChild(node, QStringLiteral("t:Subject"));
                (void)RecipientAddressesText(node);
                (void)CategoryStringsText(node);
            }
        }
    }
    return 0;
}
