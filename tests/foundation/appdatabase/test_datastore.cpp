/*
 * Exercises the table layer over a standalone database file: creating and dropping tables from a
 * typed layout, appending, updating and deleting records built with chained TRecord::Set calls,
 * reading rows back through typed accessors, ASCII-only matching, nested transactions and quoting
 * of odd names. The fixture gives each test a fresh temporary folder and database, so no table
 * carries over between tests. Every TTable is built on a reference to the fixture's TDatabase, and
 * closing that database makes later table reads throw.
 */
#include "uAppDatabase.h"
#include "uDataStore.h"
#include "TestEnv.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

class DataStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FDir = testenv::MakeTempDir();
        FDb = OpenStandaloneDatabase(FDir->path() + "/content.dat", true);
    }
    std::unique_ptr<QTemporaryDir> FDir;
    // Declared after FDir, so it is destroyed first and the database is closed before its
    // temporary folder is removed.
    std::unique_ptr<TDatabase> FDb;

    // One column of each of the five field types; only the String column declares a width (40),
    // the others use 0.
    const QList<TFieldDef> FLayout = {
        {"Name", TFieldType::String, 40},
        {"Notes", TFieldType::Memo, 0},
        {"Port", TFieldType::Integer, 0},
        {"UseTls", TFieldType::Boolean, 0},
        {"LogTime", TFieldType::DateTime, 0},
    };
};

TEST_F(DataStoreTest, TypedColumnsRoundTripAndLayoutIsKept)
{
    TTable t(*FDb, "Accounts");
    EXPECT_FALSE(t.Exists());
    t.Create(FLayout);
    EXPECT_TRUE(t.Exists());
    // Creating a table that already exists raises instead of silently succeeding.
    EXPECT_THROW(t.Create(FLayout), EDatabaseError);

    // Fields returns the layout in declaration order with the same names, types and sizes, checked
    // index by index.
    const QList<TFieldDef> fields = t.Fields();
    ASSERT_EQ(fields.size(), FLayout.size());
    for (qsizetype i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].Name, FLayout[i].Name);
        EXPECT_EQ(fields[i].DataType, FLayout[i].DataType) << i;
        EXPECT_EQ(fields[i].Size, FLayout[i].Size) << i;
    }
    EXPECT_TRUE(t.HasField("Port"));
    EXPECT_FALSE(t.HasField("Aliases"));

    // The 123 ms part checks that sub-second precision survives; it reads back as local time,
    // hence toLocalTime below.
    const QDateTime when(QDate(2026, 3, 29), QTime(2, 30, 15, 123));
    // 60 non-ASCII characters go into a column declared 40 wide.
    const QString longName = QString(60, QChar(u'é'));
    // The notes mix a newline, non-ASCII text, quotes, a semicolon and dashes to check that values
    // are stored verbatim.
    t.Append(TRecord()
                 .Set("Name", longName)
                 .Set("Notes", QString::fromUtf8("ligne 1\nligne 2 \xF0\x9F\x93\xA7 ' \" ; --"))
                 .Set("Port", 993)
                 .Set("UseTls", true)
                 .Set("LogTime", when));
    // Only Name is set, so the second row supplies the unset-column checks below.
    t.Append(TRecord().Set("Name", "vide"));

    const QList<TRow> rows = t.Rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].AsString("Name"), longName); // longer than its width: kept whole
    EXPECT_EQ(rows[0].AsString("Notes"), QString::fromUtf8("ligne 1\nligne 2 \xF0\x9F\x93\xA7 ' \" ; --"));
    EXPECT_EQ(rows[0].AsInteger("Port"), 993);
    EXPECT_TRUE(rows[0].AsBoolean("UseTls"));
    EXPECT_EQ(rows[0].AsDateTime("LogTime"), when.toLocalTime());
    // columns never set read as empty values
    EXPECT_TRUE(rows[1].IsNull("Notes"));
    EXPECT_EQ(rows[1].AsString("Notes"), "");
    EXPECT_EQ(rows[1].AsInteger("Port"), 0);
    EXPECT_FALSE(rows[1].AsBoolean("UseTls"));
    EXPECT_FALSE(rows[1].AsDateTime("LogTime").isValid());
    // An unknown column name reads as an empty string rather than raising.
    EXPECT_EQ(rows[1].AsString("Absent"), "");
}

TEST_F(DataStoreTest, RowsKeepAppendOrderThroughUpdatesAndDeletes)
{
    TTable t(*FDb, "Contacts");
    t.Create(FLayout);
    QList<qint64> ids;
    for (const char *n : {"c", "a", "b", "d"})
        ids << t.Append(TRecord().Set("Name", n).Set("Port", 1));
    t.Update(ids[1], TRecord().Set("Port", 2)); // only the given column changes
    t.Delete(ids[3]);
    // The unset Port of "e" and "f" reads as 0.
    t.Append(TRecord().Set("Name", "e"));
    t.Delete(ids[0]);
    t.Append(TRecord().Set("Name", "f"));

    QStringList names;
    for (const TRow &r : t.Rows())
        names << r.AsString("Name") + QString::number(r.AsInteger("Port"));
    // Trace: c1 a1 b1 d1, a becomes a2, d goes, e0 is added, c goes, f0 is added; rows stay in
    // append order, not name order.
    EXPECT_EQ(names, QStringList({"a2", "b1", "e0", "f0"}));

    // DeleteAll empties the table but keeps it.
    t.DeleteAll();
    EXPECT_TRUE(t.Rows().isEmpty());
    EXPECT_TRUE(t.Exists());
    t.Drop();
    EXPECT_FALSE(t.Exists());
    t.Drop(); // missing: nothing happens
}

TEST_F(DataStoreTest, LocateFoldsAsciiLettersOnly)
{
    TTable t(*FDb, "Contacts");
    // N records which appended row a lookup returned.
    t.Create({{"Mailbox", TFieldType::String, 200}, {"ContactId", TFieldType::String, 200}, {"N", TFieldType::Integer}});
    t.Append(TRecord().Set("Mailbox", "Anne@Example.org").Set("ContactId", "AbC").Set("N", 1));
    t.Append(TRecord().Set("Mailbox", "anne@example.org").Set("ContactId", "abc").Set("N", 2));
    t.Append(TRecord().Set("Mailbox", QString::fromUtf8("élise@example.org")).Set("ContactId", "x").Set("N", 3));

    struct
    {
        const char *mailbox, *id;
        int expected; // 0: none
    } cases[] = {
        {"ANNE@EXAMPLE.ORG", "abc", 1}, // first in append order wins
        {"anne@example.org", "ABC", 1},
        {"anne@example.org", "abd", 0},
        {"\xC3\x89LISE@example.org", "x", 0}, // É does not fold to é
        {"\xC3\xA9LISE@EXAMPLE.ORG", "X", 3},
        {"anne@example.org%", "abc", 0},     // no pattern characters
    };
    for (const auto &c : cases) {
        TRow row;
        // Every given column must match, so the "abd" case fails even though its mailbox matches;
        // the row is filled only when found.
        const bool found = t.LocateAscii({{"Mailbox", QString::fromUtf8(c.mailbox)}, {"ContactId", c.id}}, &row);
        EXPECT_EQ(found, c.expected != 0) << c.mailbox << " " << c.id;
        if (found) {
            EXPECT_EQ(row.AsInteger("N"), c.expected) << c.mailbox;
        }
    }
    EXPECT_TRUE(SameTextAscii("Anne", "aNNE"));
    EXPECT_FALSE(SameTextAscii(QString::fromUtf8("É"), QString::fromUtf8("é")));
    // Strings of different length never compare equal.
    EXPECT_FALSE(SameTextAscii("ab", "abc"));
}

TEST_F(DataStoreTest, TransactionsCommitRollBackAndNest)
{
    TTable t(*FDb, "Tenants");
    t.Create(FLayout);
    t.Append(TRecord().Set("Name", "ancien"));

    // a save that fails half way leaves the old rows
    try {
        // Destroyed without Commit while the exception unwinds, it undoes both the DeleteAll and
        // the first Append.
        TTransaction tx(*FDb);
        t.DeleteAll();
        t.Append(TRecord().Set("Name", "nouveau"));
        t.Append(TRecord().Set("Colonne inconnue", 1)); // raises
        tx.Commit();
        FAIL();
    } catch (const EDatabaseError &) {
    }
    ASSERT_EQ(t.Rows().size(), 1);
    EXPECT_EQ(t.Rows()[0].AsString("Name"), "ancien");

    {
        TTransaction outer(*FDb);
        t.Append(TRecord().Set("Name", "externe"));
        {
            // An inner transaction left without Commit undoes only its own append, while the outer
            // one keeps going.
            TTransaction inner(*FDb);
            t.Append(TRecord().Set("Name", "interne annulé"));
        }
        {
            // This committed inner append is kept once the outer transaction commits.
            TTransaction inner(*FDb);
            t.Append(TRecord().Set("Name", "interne"));
            inner.Commit();
        }
        outer.Commit();
    }
    QStringList names;
    for (const TRow &r : t.Rows())
        names << r.AsString("Name");
    EXPECT_EQ(names, QStringList({"ancien", "externe", "interne"}));
}

TEST_F(DataStoreTest, NamesAreQuotedAndUnknownDatabaseIsRefused)
{
    // Quotes and a semicolon in table and column names are used as part of the names, which must
    // still create and read back.
    TTable odd(*FDb, "Table \"bizarre\"; DROP TABLE x");
    odd.Create({{"col \"1\"", TFieldType::Memo}});
    odd.Append(TRecord().Set("col \"1\"", "v"));
    EXPECT_EQ(odd.Rows().first().AsString("col \"1\""), "v");
    // Naming a database that is not known raises.
    EXPECT_THROW(TTable("PasDeBase", "T"), EDatabaseError);
    FDb->Close();
    // Once the database is closed, reading the table raises.
    EXPECT_THROW(odd.Rows(), EDatabaseError);
}

} // namespace
