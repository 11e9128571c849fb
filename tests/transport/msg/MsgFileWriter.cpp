/*
 * Builds Outlook message files for the tests as a tree of TMsgObject values, then writes that tree
 * out with libgsf's compound-file writer. The setters add named property streams, fixed-size
 * properties, and child storages for recipients, attachments and an embedded message, each
 * returning a reference so calls can be chained. Nothing reaches disk until WriteMsgFile walks the
 * tree depth first. For each object it writes the streams in name order, including one built from
 * the fixed properties, and then the child storages in name order.
 */
#include "MsgFileWriter.h"

#include <QFile>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-utils.h>

namespace {

// Property id and type are written as four upper-case hex digits each: id 0x0037 with type 0x001F
// gives __substg1.0_0037001F.
QString StreamName(quint16 AId, quint16 AType)
{
    return QString::asprintf("__substg1.0_%.4X%.4X", unsigned(AId), unsigned(AType));
}

// Appends the low ABytes bytes of AValue, least significant first: 0x0C150003 over 4 bytes appends
// 03 00 15 0C.
void PutLe(QByteArray &AOut, quint64 AValue, int ABytes)
{
    for (int i = 0; i < ABytes; ++i)
        AOut += char((AValue >> (8 * i)) & 0xFF);
}

// Writes one object's streams and storages under AOut, recursing into storages. A failed write or
// close clears the result but writing continues; only a child that cannot be created stops at
// once.
bool WriteObject(GsfOutfile *AOut, const TMsgObject &AObject)
{
    bool ok = true;
    // Working on a copy lets the property stream be added without changing the const object. An
    // object with no fixed properties gets no property stream.
    QMap<QString, QByteArray> streams = AObject.Streams;
    if (!AObject.Fixed.isEmpty()) {
        // The property stream starts with FixedHeaderSize zero bytes: 32 at the top, 24 for an
        // embedded message, 8 for recipients and attachments. It then holds 16 bytes per property
        // in the order added: the tag, the value 6, and the value itself in 8 bytes. One Int on a
        // recipient gives 8 + 16 = 24 bytes.
        QByteArray props(AObject.FixedHeaderSize, '\0');
        for (const auto &[tag, value] : AObject.Fixed) {
            PutLe(props, tag, 4);
            PutLe(props, 0x6, 4);
            PutLe(props, value, 8);
        }
        streams.insert(QStringLiteral("__properties_version1.0"), props);
    }
    for (auto it = streams.cbegin(); it != streams.cend(); ++it) {
        GsfOutput *child = gsf_outfile_new_child(AOut, it.key().toUtf8().constData(), FALSE);
        if (!child)
            return false;
        ok = gsf_output_write(child, it.value().size(), reinterpret_cast<const guint8 *>(it.value().constData())) && ok;
        ok = gsf_output_close(child) && ok;
        g_object_unref(child);
    }
    for (auto it = AObject.Storages.cbegin(); it != AObject.Storages.cend(); ++it) {
        GsfOutput *child = gsf_outfile_new_child(AOut, it.key().toUtf8().constData(), TRUE);
        if (!child)
            return false;
        ok = WriteObject(GSF_OUTFILE(child), it.value()) && ok;
        ok = gsf_output_close(child) && ok;
        g_object_unref(child);
    }
    return ok;
}

} // namespace

TMsgObject &TMsgObject::Unicode(quint16 AId, const QString &AValue)
{
    // Stored as UTF-16 code units in host byte order with no terminator: "abc" takes 6 bytes.
    Streams.insert(StreamName(AId, 0x001F),
                   QByteArray(reinterpret_cast<const char *>(AValue.utf16()), AValue.size() * 2));
    return *this;
}

TMsgObject &TMsgObject::Ansi(quint16 AId, const QByteArray &AValue)
{
    Streams.insert(StreamName(AId, 0x001E), AValue);
    return *this;
}

TMsgObject &TMsgObject::Binary(quint16 AId, const QByteArray &AValue)
{
    Streams.insert(StreamName(AId, 0x0102), AValue);
    return *this;
}

TMsgObject &TMsgObject::Int(quint16 AId, quint32 AValue)
{
    // The tag holds the id in its high 16 bits and the type in its low 16 bits: id 0x0C15 gives
    // 0x0C150003. The 32-bit value fills an 8-byte slot.
    Fixed.append({quint32(AId) << 16 | 0x0003, AValue});
    return *this;
}

TMsgObject &TMsgObject::Time(quint16 AId, quint64 AFileTime)
{
    Fixed.append({quint32(AId) << 16 | 0x0040, AFileTime});
    return *this;
}

TMsgObject &TMsgObject::Recipient(int ANumber)
{
    // operator[] creates the storage on first use and returns the same storage on later calls. The
    // number is written as eight hex digits, so recipient 1499 lands in
    // __recip_version1.0_#000005DB.
    TMsgObject &o = Storages[QString::asprintf("__recip_version1.0_#%.8X", unsigned(ANumber))];
    o.FixedHeaderSize = 8;
    return o;
}

TMsgObject &TMsgObject::Attachment(int ANumber)
{
    TMsgObject &o = Storages[QString::asprintf("__attach_version1.0_#%.8X", unsigned(ANumber))];
    o.FixedHeaderSize = 8;
    return o;
}

TMsgObject &TMsgObject::Embedded()
{
    // The embedded message lives under the stream name of property 0x3701 with type 0x000D.
    TMsgObject &o = Storages[QStringLiteral("__substg1.0_3701000D")];
    o.FixedHeaderSize = 24;
    return o;
}

bool WriteMsgFile(const QString &APath, const TMsgObject &AObject, int ASectorSize)
{
    // gsf_init runs on every call. If the output cannot be opened, the error is freed and false is
    // returned with nothing written.
    gsf_init();
    GError *err = nullptr;
    GsfOutput *sink = gsf_output_stdio_new(QFile::encodeName(APath).constData(), &err);
    if (!sink) {
        if (err)
            g_error_free(err);
        return false;
    }
    // ASectorSize is the big-block size; small blocks are 64 bytes.
    GsfOutfile *root = gsf_outfile_msole_new_full(sink, guint(ASectorSize), 64);
    g_object_unref(sink);
    bool ok = WriteObject(root, AObject);
    // Closing the root writes out the compound file, and its result is folded into ok.
    ok = gsf_output_close(GSF_OUTPUT(root)) && ok;
    g_object_unref(root);
    return ok;
}
