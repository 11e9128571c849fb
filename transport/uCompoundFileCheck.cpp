#include "uCompoundFileCheck.h"

#include <QFile>

#include <vector>

namespace {

constexpr quint32 kMaxRegSector = 0xFFFFFFFA;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFreeSector = 0xFFFFFFFF;
constexpr quint32 kFatSector = 0xFFFFFFFD;
constexpr quint32 kDifatSector = 0xFFFFFFFC;
constexpr quint32 kNoStream = 0xFFFFFFFF;
constexpr int kMaxTreeDepth = 10000;
// The reader keeps each storage's children in a sorted list and inserts them
// one by one, which takes time in the square of their number: a storage with
// far more entries than any message has (each recipient and attachment is
// one) would keep it busy for minutes.
constexpr quint32 kMaxChildren = 20000;

struct TProblem
{
    QString Text;
};

class TChecker
{
public:
    TChecker(const uchar *AData, qint64 ASize) : FData(AData), FSize(ASize) {}

    void Run()
    {
        if (FSize < 512)
            Fail("shorter than a header");
        if (U16(0x1C) != 0xFFFE)
            Fail("byte order mark");
        const quint16 shift = U16(0x1E);
        if (shift != 9 && shift != 12)
            Fail("sector size");
        FSectorSize = 1u << shift;
        FMajor = U16(0x1A);
        if (U16(0x20) != 6)
            Fail("mini sector size");
        if (FSize < FSectorSize)
            Fail("shorter than its header sector");
        FSectorCount = quint32((FSize - FSectorSize) / FSectorSize);
        FUsed.assign(FSectorCount, false);

        LoadFat();
        const std::vector<quint32> dirChain = Chain(U32(0x30), kEndOfChain, "directory");
        FEntryCount = quint32(dirChain.size()) * (FSectorSize / 128);
        FDirChain = dirChain;
        if (FEntryCount == 0)
            Fail("empty directory");
        FMiniCutoff = U32(0x38);

        // Mini allocation table and the mini stream it describes.
        const quint32 miniFatStart = U32(0x3C);
        std::vector<quint32> miniFatChain;
        if (miniFatStart != kEndOfChain && miniFatStart != kFreeSector)
            miniFatChain = Chain(miniFatStart, kEndOfChain, "mini allocation table");
        for (quint32 s : miniFatChain)
            for (quint32 i = 0; i < FSectorSize / 4; ++i)
                FMiniFat.push_back(U32(SectorOffset(s) + 4 * i));
        CheckTableEntries(FMiniFat, "mini allocation table entry of no defined kind");

        const qint64 root = EntryOffset(0);
        if (FData[root + 0x42] != 5)
            Fail("first directory entry is not the root");
        const quint64 miniSize = EntrySize(root);
        if (miniSize > 0)
            CheckStream(U32(root + 0x74), miniSize, false, "mini stream");
        FMiniSectorCount = quint32(miniSize / 64);
        FMiniUsed.assign(FMiniSectorCount, false);

        CheckTree();
    }

private:
    const uchar *FData;
    qint64 FSize;
    quint32 FSectorSize = 512;
    quint16 FMajor = 3;
    quint32 FSectorCount = 0;
    quint32 FEntryCount = 0;
    quint32 FMiniCutoff = 4096;
    quint32 FMiniSectorCount = 0;
    std::vector<quint32> FFat, FMiniFat, FDirChain;
    std::vector<bool> FUsed, FMiniUsed;

    [[noreturn]] static void Fail(const char *AWhat) { throw TProblem{QString::fromLatin1(AWhat)}; }

    quint16 U16(qint64 APos) const { return quint16(FData[APos] | FData[APos + 1] << 8); }
    quint32 U32(qint64 APos) const
    {
        return quint32(FData[APos]) | quint32(FData[APos + 1]) << 8 | quint32(FData[APos + 2]) << 16 |
               quint32(FData[APos + 3]) << 24;
    }
    qint64 SectorOffset(quint32 ASector) const { return (qint64(ASector) + 1) * FSectorSize; }

    void LoadFat()
    {
        const quint32 fatCount = U32(0x2C);
        if (fatCount > FSectorCount)
            Fail("more table sectors than the file holds");
        std::vector<quint32> fatSectors;
        for (quint32 i = 0; i < 109 && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(U32(0x4C + 4 * i));
        quint32 difat = U32(0x44);
        quint32 difatLeft = U32(0x48);
        std::vector<bool> seen(FSectorCount, false);
        // The reader visits every sector the header counts in the table of
        // table sectors, needed or not: each must be inside the file.
        while (fatSectors.size() < fatCount || difatLeft > 0) {
            if (difat >= FSectorCount || difatLeft == 0 || seen[difat])
                Fail("table of table sectors");
            seen[difat] = true;
            --difatLeft;
            const qint64 base = SectorOffset(difat);
            const quint32 perSector = FSectorSize / 4 - 1;
            for (quint32 i = 0; i < perSector && fatSectors.size() < fatCount; ++i)
                fatSectors.push_back(U32(base + 4 * i));
            difat = U32(base + 4 * perSector);
        }
        FFat.reserve(size_t(fatCount) * (FSectorSize / 4));
        for (quint32 s : fatSectors) {
            if (s >= FSectorCount)
                Fail("table sector outside the file");
            const qint64 base = SectorOffset(s);
            for (quint32 i = 0; i < FSectorSize / 4; ++i)
                FFat.push_back(U32(base + 4 * i));
        }
        CheckTableEntries(FFat, "allocation table entry of no defined kind");
    }

    // Every entry of an allocation table, in a chain or not, is a sector the
    // table describes or one of the four marks; the reader refuses anything else.
    static void CheckTableEntries(const std::vector<quint32> &ATable, const char *AWhat)
    {
        for (quint32 next : ATable)
            if (next >= ATable.size() && next != kEndOfChain && next != kFreeSector && next != kFatSector &&
                next != kDifatSector)
                Fail(AWhat);
    }

    // The sectors of a regular chain; each sector belongs to one chain only.
    std::vector<quint32> Chain(quint32 AStart, quint32 AEnd, const char *AWhat)
    {
        std::vector<quint32> out;
        quint32 s = AStart;
        while (s != AEnd) {
            if (s >= FSectorCount || s >= FFat.size())
                Fail(AWhat);
            if (FUsed[s])
                Fail("sector chain loops or crosses another");
            FUsed[s] = true;
            out.push_back(s);
            s = FFat[s];
            if (s > kMaxRegSector && s != kEndOfChain)
                Fail(AWhat);
        }
        return out;
    }

    void CheckStream(quint32 AStart, quint64 ASize, bool AMini, const char *AWhat)
    {
        if (AMini) {
            const quint64 need = (ASize + 63) / 64;
            quint64 count = 0;
            quint32 s = AStart;
            while (s != kEndOfChain) {
                if (s >= FMiniSectorCount || s >= FMiniFat.size())
                    Fail(AWhat);
                if (FMiniUsed[s])
                    Fail("mini sector chain loops or crosses another");
                FMiniUsed[s] = true;
                ++count;
                s = FMiniFat[s];
            }
            if (count < need)
                Fail("mini stream chain shorter than its size");
            return;
        }
        if (ASize > quint64(FSize))
            Fail("stream larger than the file");
        const std::vector<quint32> chain = Chain(AStart, kEndOfChain, AWhat);
        if (quint64(chain.size()) * FSectorSize < ASize)
            Fail("stream chain shorter than its size");
    }

    // An empty stream should start at "end of chain". Some writers leave a
    // sector number there instead, which the reader accepts when it starts a
    // sound chain of the mini stream; anything else it refuses.
    void CheckEmptyStreamStart(quint32 AStart) const
    {
        quint32 s = AStart;
        for (quint32 steps = 0; s != kEndOfChain; ++steps) {
            if (s >= FMiniSectorCount || s >= FMiniFat.size() || steps >= FMiniSectorCount)
                Fail("empty stream starting outside the mini stream");
            s = FMiniFat[s];
        }
    }

    qint64 EntryOffset(quint32 AIndex) const
    {
        const quint32 perSector = FSectorSize / 128;
        return SectorOffset(FDirChain[AIndex / perSector]) + qint64(AIndex % perSector) * 128;
    }

    quint64 EntrySize(qint64 AEntry) const
    {
        const quint64 low = U32(AEntry + 0x78);
        return FMajor >= 4 ? low | quint64(U32(AEntry + 0x7C)) << 32 : low;
    }

    // Walks every storage's tree of children without recursion: no entry is
    // reached twice and no path is deeper than the limit.
    void CheckTree()
    {
        std::vector<bool> seen(FEntryCount, false);
        std::vector<quint32> children(FEntryCount, 0);
        struct TTodo
        {
            quint32 Index;
            int Depth;
            quint32 Parent;  // the storage whose child the entry is
        };
        std::vector<TTodo> todo{{0, 0, 0}};
        seen[0] = true;
        while (!todo.empty()) {
            const auto [index, depth, parent] = todo.back();
            todo.pop_back();
            if (depth > kMaxTreeDepth)
                Fail("directory tree too deep");
            const qint64 e = EntryOffset(index);
            const uchar type = FData[e + 0x42];
            if (index != 0 && type == 2) {
                const quint64 size = EntrySize(e);
                if (size > 0)
                    CheckStream(U32(e + 0x74), size, size < FMiniCutoff, "stream");
                else
                    CheckEmptyStreamStart(U32(e + 0x74));
            } else if (index != 0 && type != 1) {
                Fail("directory entry of unknown kind");
            }
            const quint32 links[] = {U32(e + 0x44), U32(e + 0x48), U32(e + 0x4C)};
            for (int k = 0; k < 3; ++k) {
                const quint32 next = links[k];
                if (next == kNoStream)
                    continue;
                // The root has only a child, a stream none: the reader
                // follows such links all the same and stumbles on them.
                if (index == 0 && k < 2)
                    Fail("root entry with siblings");
                if (type == 2 && k == 2)
                    Fail("stream entry with children");
                if (next >= FEntryCount || seen[next])
                    Fail("directory tree loops or leaves the directory");
                seen[next] = true;
                const quint32 owner = k == 2 ? index : parent;
                if (++children[owner] > kMaxChildren)
                    Fail("storage with too many entries");
                todo.push_back({next, depth + 1, owner});
            }
        }
    }
};

} // namespace

bool CheckCompoundFile(const QString &AFileName, QString &AProblem)
{
    AProblem.clear();
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        AProblem = QStringLiteral("cannot open");
        return false;
    }
    const qint64 size = file.size();
    if (size < 512) {
        AProblem = QStringLiteral("shorter than a header");
        return false;
    }
    uchar *data = file.map(0, size);
    if (!data) {
        AProblem = QStringLiteral("cannot map");
        return false;
    }
    bool ok = true;
    try {
        TChecker(data, size).Run();
    } catch (const TProblem &p) {
        AProblem = p.Text;
        ok = false;
    }
    file.unmap(data);
    return ok;
}
