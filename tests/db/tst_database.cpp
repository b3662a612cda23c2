// The local database: schema upgrade, index catalogue, solve log, batch groups, and what
// happens when the file is locked or cannot be written.
#include "TestSupport.h"

#include "db/Database.h"
#include "platform/AppVersion.h"
#include "settings/ProgramSettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <thread>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A second, independent connection to the same file, as another window or program has.
class TRawConnection {
public:
    explicit TRawConnection(const QString& path)
    {
        // The counter is static and atomic, so every connection gets its own name such as raw-1 or
        // raw-2, even when made on the lock threads; Qt keeps connections by name for the whole
        // process, and a repeated name would replace the earlier connection.
        static std::atomic<int> serial{0};
        name_ = QStringLiteral("raw-%1").arg(++serial);
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db_.setDatabaseName(path);
        db_.open();
    }
    // The order matters: the handle is closed and then dropped by assigning an empty QSqlDatabase,
    // because removeDatabase warns and leaves the connection in use while any QSqlDatabase still
    // refers to it.
    ~TRawConnection()
    {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    // Runs one statement and logs the SQL with the driver's error text on failure; the result is
    // returned so that tests can wrap it in QVERIFY.
    bool Exec(const QString& sql)
    {
        QSqlQuery q(db_);
        const bool ok = q.exec(sql);
        if (!ok)
            qWarning() << sql << q.lastError().text();
        return ok;
    }
    // All rows of a query, each as a list of its values.
    QList<QVariantList> Rows(const QString& sql)
    {
        // A failed query gives an empty list, the same as a query without rows; only the logged
        // warning tells the two apart.
        QList<QVariantList> rows;
        QSqlQuery q(db_);
        if (!q.exec(sql)) {
            qWarning() << sql << q.lastError().text();
            return rows;
        }
        while (q.next()) {
            QVariantList row;
            // Null columns become an invalid QVariant, so they compare equal to the QVariant()
            // entries of the expected lists in the tests.
            for (int i = 0; i < q.record().count(); ++i)
                row.append(q.isNull(i) ? QVariant() : q.value(i));
            rows.append(row);
        }
        return rows;
    }
    // The first column of the first row, or an invalid QVariant when the query gives no rows or
    // fails.
    QVariant Value(const QString& sql)
    {
        const auto rows = Rows(sql);
        return rows.isEmpty() || rows.first().isEmpty() ? QVariant() : rows.first().first();
    }
    QStringList Columns(const QString& table)
    {
        QStringList names;
        for (const auto& row : Rows(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
            names << row.value(1).toString();
        return names;
    }
    // The whole schema and every row: two equal dumps mean an unchanged database.
    QString Dump()
    {
        QString out;
        const auto tables = Rows(QStringLiteral(
            "Select name, sql From sqlite_master Order by type, name"));
        for (const auto& t : tables) {
            out += t.value(0).toString() + '\n' + t.value(1).toString() + '\n';
            if (t.value(1).toString().startsWith(QLatin1String("CREATE TABLE")))
                for (const auto& row : Rows(QStringLiteral("Select * From [%1] Order by 1")
                                                .arg(t.value(0).toString()))) {
                    for (const auto& v : row)
                        out += v.toString() + '|';
                    out += '\n';
                }
        }
        return out;
    }

private:
    // The registered connection name, needed again by removeDatabase in the destructor.
    QString name_;
    QSqlDatabase db_;
};

// How long another program's transaction lasts at most in the lock tests: 15 times the
// 2 s an ordinary operation waits for a lock before it gives up, a quarter of the 120 s
// the row of a solve attempt waits.
constexpr int LockHoldMs = 30000;

// Another program's exclusive transaction on the file: a connection on a thread of its own
// holds it until Release() or for at most holdMs. An operation that raises while the lock
// is still held gave up by itself; one that waited for the lock to go succeeds instead.
// The holder's time is the reference, so the checks do not depend on how fast the machine
// runs.
class TLockHolder {
public:
    // The constructor blocks until the thread has tried BEGIN EXCLUSIVE, so Locked is known and
    // the lock is already held when a test starts its operation. The connection is created, used
    // and destroyed on that one thread, as Qt requires for a database connection.
    TLockHolder(const QString& path, int holdMs)
    {
        // The release future is taken in the capture, before the thread starts, so Release() can
        // never set the promise before the thread is waiting on it.
        thread_ = std::thread([this, path, holdMs, release = release_.get_future()] {
            TRawConnection raw(path);
            const bool ok = raw.Exec(QStringLiteral("BEGIN EXCLUSIVE"));
            locked_.set_value(ok);
            if (!ok)
                return;
            // wait_for ends early when Release() sets the promise; running out the full holdMs
            // sets expired_. In both cases the transaction is rolled back, so the holder never
            // changes the file.
            if (release.wait_for(std::chrono::milliseconds(holdMs)) == std::future_status::timeout)
                expired_ = true;
            raw.Exec(QStringLiteral("ROLLBACK"));
        });
        // This blocks until the thread has reported whether it got the exclusive lock.
        Locked = locked_.get_future().get();
    }
    // A QVERIFY failure returns early from the test, and this destructor still joins the thread;
    // destroying a joinable std::thread would call std::terminate.
    ~TLockHolder() { Release(); }

    // This can be called more than once: after the join the thread is no longer joinable, so a
    // second call returns before set_value, which would otherwise throw on a promise that is
    // already satisfied.
    void Release()
    {
        if (!thread_.joinable())
            return;
        release_.set_value();
        thread_.join();
    }
    // The holder let go by itself: its time ran out before Release().
    bool Expired() const { return expired_; }

    // True when BEGIN EXCLUSIVE succeeded on the holder's connection.
    bool Locked = false;

private:
    std::promise<bool> locked_;
    std::promise<void> release_;
    // Atomic because the holder thread writes it while the test thread may already be reading it.
    std::atomic<bool> expired_{false};
    std::thread thread_;
};

// Touches a file with a given modification time.
void WriteFile(const QString& path, const QDateTime& modified)
{
    // Parent folders are created first, so callers can pass paths in folders that do not yet
    // exist.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("SIMPLE  =                    T");
    // Flushing before setFileTime makes sure no buffered write is left for close(), which would
    // move the modification time again.
    QVERIFY(f.flush());
    QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
    f.close();
}

// A solved attempt with recognisable values; ra tells the rows apart.
TSolveLogRow SolvedRow(const QString& path, double ra, bool solved = true)
{
    // The fixed values are compared field by field in findPreviousSolution; only ra and solved
    // differ between calls.
    TSolveLogRow row;
    row.FileName = path;
    row.FocalLength = 1200;
    row.PixelSize = 3.76;
    row.Solved = solved;
    row.SolvedTime = 15250;
    row.CoordType = 2;
    row.RightAscension = ra;
    row.Declination = -12.5;
    row.Rotation = -100.25;
    row.Scale = 0.65;
    row.Width = 4656;
    row.Height = 3520;
    row.FOVWidth = 50;
    row.FOVHeight = 38;
    row.Near = true;
    row.NearFailed = true;
    return row;
}

// Reports failure through LogSolveAttempt's bool. Where the other operations throw TDatabaseError,
// the tests expect this call to return false instead.
bool LogSolved(TDatabase& db, const QString& path, double ra, bool solved = true)
{
    return db.LogSolveAttempt(SolvedRow(path, ra, solved));
}

// Makes file access of this thread that of an unprivileged user, so that file modes apply
// even when the tests run as root. Without root rights nothing changes.
class TUnprivilegedFiles {
public:
    // Only root is switched. setfsuid and setfsgid change the ids the kernel checks for file
    // access on this thread alone and keep the effective uid. setfsuid returns the previous fsuid,
    // and calling it with -1 changes nothing, so that call reads back whether the switch took
    // effect.
    TUnprivilegedFiles()
    {
        if (geteuid() != 0)
            return;
        setfsuid(65534);
        setfsgid(65534);
        active_ = setfsuid(uid_t(-1)) == 65534;
    }
    // Puts file access back to root, so the chmod calls and the removal of the test home that
    // follow have full rights; this is allowed because the effective uid stayed 0.
    ~TUnprivilegedFiles()
    {
        if (geteuid() == 0) {
            setfsuid(0);
            setfsgid(0);
        }
    }
    // Without root, file modes already apply to the running user. As root, they apply only if the
    // switch took effect.
    bool Effective() const { return geteuid() != 0 || active_; }

private:
    bool active_ = false;
};

// Under root, hands a file to the user TUnprivilegedFiles acts as, so that its owner bits
// apply as they do for an ordinary user's own database.
void GiveToUnprivilegedUser(const QString& path)
{
    // Only root changes the owner; for anyone else the file already belongs to the running user,
    // whose owner bits apply.
    if (geteuid() == 0)
        QVERIFY(chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
}

}  // namespace

// Qt Test runs each private slot as a test, with init before and cleanup after every one, so each
// test starts with an empty home folder and fresh settings. Slots ending in _data supply the rows
// of the test with the same name.
class TestDatabase : public QObject {
    Q_OBJECT

private:
    // Removing this at cleanup also removes the database file and the images of the test.
    std::unique_ptr<TTestHome> home_;
    std::unique_ptr<TProgramSettings> settings_;

    // Built independently of DatabasePath(), so that upgradeCreatesEverythingOnNewFile can check
    // that method against it.
    QString DbPath() const { return settings_->DataFolder + "/ReduzEdevod.db"; }

private slots:
    void init()
    {
        home_ = std::make_unique<TTestHome>();
        settings_ = std::make_unique<TProgramSettings>();
        // The data folder is two levels below the home and is not created here; the first test
        // checks that the database code creates it.
        settings_->DataFolder = home_->Path() + "/db/ReduzEdevod";
    }
    void cleanup()
    {
        // Torn down in the reverse order of creation in init.
        settings_.reset();
        home_.reset();
    }

    void upgradeCreatesEverythingOnNewFile()
    {
        QVERIFY(!QFileInfo::exists(settings_->DataFolder));
        {
            // The inner scope destroys the TDatabase before the raw connection reads the file.
            TDatabase db(settings_->DatabasePath());
            QCOMPARE(db.DatabasePath(), DbPath());
            db.UpgradeSchema();
        }
        QVERIFY(QFileInfo::exists(DbPath()));
        TRawConnection raw(DbPath());
        QCOMPARE(raw.Columns("SolverLog"),
                 QStringList({"Id", "DateTime", "FocalLength", "PixelSize", "Solved", "Aborted",
                              "SolvedTime", "RightAscension", "Declination", "Rotation", "Scale",
                              "Width", "Height", "FOVWidth", "FOVHeight", "Near", "NearFailed",
                              "Version", "FileName", "FileDateTime", "IdGroup", "CoordType", "FileSize",
                              "WcsHeader"}));
        QCOMPARE(raw.Columns("TabLang"), QStringList({"Id", "Language", "Credits"}));
        QCOMPARE(raw.Columns("TabForm"), QStringList({"Id", "Name"}));
        QCOMPARE(raw.Columns("TabText"),
                 QStringList({"Id", "IdForm", "IdLang", "Control", "ControlText"}));
        QCOMPARE(raw.Columns("GroupSolverLog"), QStringList({"Id", "StartDateTime"}));
        QCOMPARE(raw.Columns("TabIndex"),
                 QStringList({"Id", "Files", "FromArcMin", "ToArcMin", "FileSize"}));

        // IdGroup refers to the batch groups and lets go of a deleted group.
        const auto keys = raw.Rows("PRAGMA foreign_key_list(SolverLog)");
        QCOMPARE(keys.size(), 1);
        QCOMPARE(keys[0].value(2).toString(), QString("GroupSolverLog"));
        QCOMPARE(keys[0].value(6).toString(), QString("SET NULL"));
        // Only the number of TabText's keys is checked, not what they refer to.
        QCOMPARE(raw.Rows("PRAGMA foreign_key_list(TabText)").size(), 2);

        // 20 catalogue rows from 4200 upward, which tabIndexCoversTheSeries checks, plus the row
        // 9999.
        QCOMPARE(raw.Value("Select count(*) From TabIndex").toInt(), 21);
        QCOMPARE(raw.Rows("Select Files, FromArcMin, ToArcMin, FileSize From TabIndex Where Id = 9999"),
                 QList<QVariantList>({{13, 2000.0, 10800.0, 35556568}}));
    }

    void upgradeFileHoldingOnlyTabIndex()
    {
        // The file already holds a catalogue with a row of its own, 4210, before UpgradeSchema
        // first sees it.
        QVERIFY(QDir().mkpath(settings_->DataFolder));
        {
            TRawConnection raw(DbPath());
            QVERIFY(raw.Exec("CREATE TABLE [TabIndex] ([Id] INTEGER NOT NULL PRIMARY KEY, "
                             "[Files] INTEGER NOT NULL, [FromArcMin] FLOAT NOT NULL, "
                             "[ToArcMin] FLOAT NOT NULL, [FileSize] INTEGER NOT NULL);"));
            QVERIFY(raw.Exec("Insert into TabIndex values (4210, 1, 60, 85, 12345)"));
        }
        // The temporary TDatabase is destroyed at the end of this statement, so its connection is
        // closed before the raw one opens.
        TDatabase(settings_->DatabasePath()).UpgradeSchema();

        TRawConnection raw(DbPath());
        // SolverLog has 24 columns; mid(17) skips the first 17, which the upgrade creates in the
        // same order, and checks the 7 added last.
        QCOMPARE(raw.Columns("SolverLog").mid(17),
                 QStringList({"Version", "FileName", "FileDateTime", "IdGroup", "CoordType", "FileSize", "WcsHeader"}));
        QCOMPARE(raw.Columns("TabLang"), QStringList({"Id", "Language", "Credits"}));
        QCOMPARE(raw.Columns("TabForm").size(), 2);
        QCOMPARE(raw.Columns("TabText").size(), 5);
        QCOMPARE(raw.Columns("GroupSolverLog").size(), 2);
        // The catalogue already there is kept as it is; only the 4100 row is added.
        QCOMPARE(raw.Rows("Select Id, FileSize From TabIndex Order by Id"),
                 QList<QVariantList>({{4210, 12345}, {9999, 35556568}}));
    }

    void upgradeOlderSchemaKeepsRows()
    {
        QVERIFY(QDir().mkpath(settings_->DataFolder));
        {
            // The full schema is created first and then partly replaced by hand, so TabIndex and
            // the other tables stay as they are and only SolverLog, GroupSolverLog and TabLang
            // look old.
            TDatabase(settings_->DatabasePath()).UpgradeSchema();
            TRawConnection raw(DbPath());
            // Back to the first published layout: no file link, no group, no epoch, no credits.
            QVERIFY(raw.Exec("DROP TABLE SolverLog"));
            QVERIFY(raw.Exec("DROP TABLE GroupSolverLog"));
            QVERIFY(raw.Exec("DROP TABLE TabLang"));
            QVERIFY(raw.Exec("CREATE TABLE [TabLang] ([Id] INTEGER NOT NULL PRIMARY KEY, "
                             "[Language] NVARCHAR(80) NOT NULL);"));
            QVERIFY(raw.Exec("Insert into TabLang values (1040, 'Italiano')"));
            QVERIFY(raw.Exec(
                "CREATE TABLE [SolverLog] ([Id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                "[DateTime] DATETIME NOT NULL DEFAULT current_timestamp, [FocalLength] INTEGER "
                "NOT NULL, [PixelSize] FLOAT NOT NULL, [Solved] BOOLEAN NOT NULL, [Aborted] "
                "BOOLEAN NOT NULL, [SolvedTime] INTEGER NOT NULL, [RightAscension] FLOAT NOT "
                "NULL, [Declination] FLOAT NOT NULL, [Rotation] FLOAT NOT NULL, [Scale] FLOAT "
                "NOT NULL, [Width] INTEGER NOT NULL, [Height] INTEGER NOT NULL, [FOVWidth] "
                "INTEGER NOT NULL, [FOVHeight] INTEGER NOT NULL, [Near] BOOLEAN NOT NULL, "
                "[NearFailed] BOOLEAN NOT NULL, [Version] VARCHAR(10) NOT NULL);"));
            QVERIFY(raw.Exec("Insert into SolverLog (FocalLength, PixelSize, Solved, Aborted, "
                             "SolvedTime, RightAscension, Declination, Rotation, Scale, Width, "
                             "Height, FOVWidth, FOVHeight, Near, NearFailed, Version) Values "
                             "(800, 5.4, 1, 0, 9000, 10, 20, 30, 1.4, 3000, 2000, 70, 46, 0, 0, "
                             "'0.9.0.0')"));
        }
        // The upgrade has to add the missing columns without losing the row: the file link and
        // group come back null, CoordType takes 1, and TabLang gains a null Credits.
        TDatabase(settings_->DatabasePath()).UpgradeSchema();

        TRawConnection raw(DbPath());
        QCOMPARE(raw.Rows("Select FocalLength, FileName, FileDateTime, IdGroup, CoordType From SolverLog"),
                 QList<QVariantList>({{800, QVariant(), QVariant(), QVariant(), 1}}));
        QCOMPARE(raw.Rows("Select Id, Language, Credits From TabLang"),
                 QList<QVariantList>({{1040, "Italiano", QVariant()}}));
        QCOMPARE(raw.Columns("GroupSolverLog").size(), 2);
    }

    // A database of the version before the log kept solution headers: it opens, keeps its
    // rows, answers from them (with no header: orientation unknown), and logs new rows with
    // their headers.
    void landedDatabaseKeepsAnswering()
    {
        // The time has no milliseconds, and the hand-written row stores it as '2024-03-02
        // 21:05:00.000', the text the lookup has to produce for this file.
        const QDateTime modified(QDate(2024, 3, 2), QTime(21, 5, 0, 0));
        const QString image = home_->Path() + "/night2/M42_007.fits";
        WriteFile(image, modified);
        QVERIFY(QDir().mkpath(settings_->DataFolder));
        {
            TRawConnection raw(DbPath());
            QVERIFY(raw.Exec(
                "CREATE TABLE [SolverLog] ([Id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                "[DateTime] DATETIME NOT NULL DEFAULT current_timestamp, [FocalLength] INTEGER "
                "NOT NULL, [PixelSize] FLOAT NOT NULL, [Solved] BOOLEAN NOT NULL, [Aborted] "
                "BOOLEAN NOT NULL, [SolvedTime] INTEGER NOT NULL, [RightAscension] FLOAT NOT "
                "NULL, [Declination] FLOAT NOT NULL, [Rotation] FLOAT NOT NULL, [Scale] FLOAT "
                "NOT NULL, [Width] INTEGER NOT NULL, [Height] INTEGER NOT NULL, [FOVWidth] "
                "INTEGER NOT NULL, [FOVHeight] INTEGER NOT NULL, [Near] BOOLEAN NOT NULL, "
                "[NearFailed] BOOLEAN NOT NULL, [Version] VARCHAR(10) NOT NULL, "
                "FileName VARCHAR(40), FileDateTime DATETIME, "
                "IdGroup INTEGER CONSTRAINT [SolverLogIdGroup] REFERENCES [GroupSolverLog]([Id]) "
                "ON DELETE SET NULL ON UPDATE CASCADE, CoordType INTEGER NOT NULL DEFAULT 1);"));
            QVERIFY(raw.Exec("CREATE TABLE [GroupSolverLog] ([Id] INTEGER NOT NULL PRIMARY KEY "
                             "AUTOINCREMENT, [StartDateTime] DATETIME NOT NULL);"));
            QVERIFY(raw.Exec("Insert into SolverLog (FocalLength, PixelSize, Solved, Aborted, "
                             "SolvedTime, RightAscension, Declination, Rotation, Scale, Width, "
                             "Height, FOVWidth, FOVHeight, Near, NearFailed, Version, FileName, "
                             "FileDateTime, CoordType) Values (530, 3.8, 1, 0, 4200, 83.82, "
                             "-5.39, 12.5, 1.48, 3000, 2000, 74, 49, 0, 0, '1.0.0.0', "
                             "'M42_007.fits', '2024-03-02 21:05:00.000', 1)"));
        }
        // The schema already has the file link, group and CoordType columns, so the upgrade only
        // has to add FileSize and WcsHeader. The old row then has a null FileSize, which still
        // matches by name and time.
        TDatabase db(settings_->DatabasePath());
        db.UpgradeSchema();
        TSolveLogRow old;
        QVERIFY(db.FindPreviousSolution(image, &old));
        QCOMPARE(old.RightAscension, 83.82);
        QCOMPARE(old.Declination, -5.39);
        QCOMPARE(old.Rotation, 12.5);
        QCOMPARE(old.FocalLength, 530);
        // A null WcsHeader comes back as an empty list.
        QVERIFY(old.WcsRecords.isEmpty());

        TSolveLogRow fresh = SolvedRow(image, 83.9);
        // Header records are padded to 80 characters; the same list has to come back unchanged
        // from the newest row.
        fresh.WcsRecords = QStringList{
            QStringLiteral("SIMPLE  =                    T / Standard FITS file").leftJustified(80),
            QStringLiteral("CD1_1   =    -0.00041127812 / Transformation matrix").leftJustified(80),
            QStringLiteral("END").leftJustified(80)};
        QVERIFY(db.LogSolveAttempt(fresh));
        TSolveLogRow newest;
        QVERIFY(db.FindPreviousSolution(image, &newest));
        QCOMPARE(newest.RightAscension, 83.9);
        QCOMPARE(newest.WcsRecords, fresh.WcsRecords);

        TRawConnection raw(DbPath());
        // 'WcsHeader is null' gives the integers 1 and 0, so the old row has no header and the new
        // one has one.
        QCOMPARE(raw.Rows("Select RightAscension, WcsHeader is null From SolverLog Order by Id"),
                 QList<QVariantList>({{83.82, 1}, {83.9, 0}}));
    }

    void secondUpgradeChangesNothing()
    {
        {
            TDatabase db(settings_->DatabasePath());
            db.UpgradeSchema();
            // A logged row makes sure the dump covers data rows and the AUTOINCREMENT counter, not
            // just the schema.
            QVERIFY(LogSolved(db, home_->Path() + "/a.fit", 10));
        }
        const QString before = TRawConnection(DbPath()).Dump();
        // The dump has to contain an upgraded column name; a dump left empty by a failed read
        // would also compare equal.
        QVERIFY(before.contains("CoordType"));
        TDatabase(settings_->DatabasePath()).UpgradeSchema();
        QCOMPARE(TRawConnection(DbPath()).Dump(), before);
    }

    void tabIndexRows_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("files");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        // Per-file size is seriesKB * 1024 / files. For 4204 that is 1282243 * 1024 / 48 =
        // 27354517.33 bytes, so FileSize must be 27354517 or 27354518.
        QTest::addColumn<double>("seriesKB");  // total of the series, kB of 1024 bytes

        // 4203 and 4205 lie between measured series and take the geometric mean of their
        // neighbours' totals.
        const double kb4203 = std::sqrt(4940338.0 * 1282243.0);
        const double kb4205 = std::sqrt(1282243.0 * 320596.0);
        // From 4208 each row is half the one before: 4212 is four steps on, /16, and 4219 is
        // eleven steps on, /2048. The twelve terms sum to kb4208 * (2 - 1/2048), so kb4208 makes
        // them total 156692 kB.
        const double kb4208 = 156692.0 / (2.0 - 1.0 / 2048.0);
        QTest::newRow("4200") << 4200 << 48 << 2.0 << 2.8 << 13882041.0;
        QTest::newRow("4201") << 4201 << 48 << 2.8 << 4.0 << 9035093.0;
        QTest::newRow("4202") << 4202 << 48 << 4.0 << 5.6 << 4940338.0;
        QTest::newRow("4203") << 4203 << 48 << 5.6 << 8.0 << kb4203;
        QTest::newRow("4204") << 4204 << 48 << 8.0 << 11.0 << 1282243.0;
        QTest::newRow("4205") << 4205 << 12 << 11.0 << 16.0 << kb4205;
        QTest::newRow("4206") << 4206 << 12 << 16.0 << 22.0 << 320596.0;
        // 4207 is the geometric mean of 4206 and 4208.
        QTest::newRow("4207") << 4207 << 12 << 22.0 << 30.0 << std::sqrt(320596.0 * kb4208);
        QTest::newRow("4208") << 4208 << 1 << 30.0 << 42.0 << kb4208;
        QTest::newRow("4212") << 4212 << 1 << 120.0 << 170.0 << kb4208 / 16;
        QTest::newRow("4219") << 4219 << 1 << 1400.0 << 2000.0 << kb4208 / 2048;
    }
    void tabIndexRows()
    {
        QFETCH(int, id);
        QFETCH(int, files);
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(double, seriesKB);
        TDatabase(settings_->DatabasePath()).UpgradeSchema();
        TRawConnection raw(DbPath());
        const auto rows = raw.Rows(QStringLiteral(
            "Select Files, FromArcMin, ToArcMin, FileSize From TabIndex Where Id = %1").arg(id));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toInt(), files);
        QCOMPARE(rows[0][1].toDouble(), from);
        QCOMPARE(rows[0][2].toDouble(), to);
        // One byte of tolerance for rounding the per-file size to an integer.
        QVERIFY2(std::fabs(rows[0][3].toLongLong() - seriesKB * 1024 / files) <= 1.0,
                 qPrintable(rows[0][3].toString()));
    }

    void tabIndexCoversTheSeries()
    {
        TDatabase(settings_->DatabasePath()).UpgradeSchema();
        TRawConnection raw(DbPath());
        const auto rows = raw.Rows(
            "Select Id, Files, FromArcMin, ToArcMin, FileSize From TabIndex Where Id < 9999 Order by Id");
        // Row 9999 is left out by the Where clause, which leaves the 20 series rows 4200 to 4219
        // with consecutive ids.
        QCOMPARE(rows.size(), 20);
        qlonglong smallSeries = 0;
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i][0].toInt(), 4200 + i);
            QVERIFY(rows[i][2].toDouble() < rows[i][3].toDouble());
            if (i > 0)  // the ranges join without gaps
                QCOMPARE(rows[i][2].toDouble(), rows[i - 1][3].toDouble());
            if (rows[i][0].toInt() >= 4208)
                smallSeries += rows[i][4].toLongLong();
        }
        // The published total of the one-file scales, kB of 1024 bytes.
        QVERIFY(std::llabs(smallSeries - 156692LL * 1024) <= 12);
    }

    void findPreviousSolution()
    {
        const QDateTime modified(QDate(2023, 8, 14), QTime(22, 41, 7, 250));
        const QString image = home_->Path() + "/night1/M31_001.fits";
        WriteFile(image, modified);
        TDatabase db(settings_->DatabasePath());
        db.UpgradeSchema();
        TSolveLogRow logged = SolvedRow(image, 10.6847);
        logged.Declination = 41.269;
        QVERIFY(db.LogSolveAttempt(logged));

        TRawConnection raw(DbPath());
        // Only the base name is stored, with the modification time to the millisecond and the
        // running version. IdGroup is null because no batch group was started.
        QCOMPARE(raw.Rows("Select FileName, FileDateTime, Version, Solved, Near, CoordType, IdGroup From SolverLog"),
                 QList<QVariantList>({{"M31_001.fits", "2023-08-14 22:41:07.250",
                                       ReadFileVersion(), 1, 1, 2, QVariant()}}));

        // Stale values in the result show that the lookup overwrites these fields; FileName comes
        // back as the path asked for, not the stored base name.
        TSolveLogRow out;
        out.FileName = "left over";
        out.Aborted = true;
        QVERIFY(db.FindPreviousSolution(image, &out));
        QVERIFY(out.Solved);
        QVERIFY(!out.Aborted);
        QCOMPARE(out.FileName, image);
        QCOMPARE(out.CoordType, 2);
        QCOMPARE(out.RightAscension, 10.6847);
        QCOMPARE(out.Declination, 41.269);
        QCOMPARE(out.Rotation, -100.25);
        QCOMPARE(out.Width, 4656);
        QCOMPARE(out.Height, 3520);
        QCOMPARE(out.PixelSize, 3.76);
        QCOMPARE(out.Scale, 0.65);
        QCOMPARE(out.FOVWidth, 50);
        QCOMPARE(out.FOVHeight, 38);
        QCOMPARE(out.FocalLength, 1200);
        QCOMPARE(out.SolvedTime, 15250);
        QVERIFY(out.Near);
        QCOMPARE(out.NearFailed, true);
        // Without a result record it only answers.
        QVERIFY(db.FindPreviousSolution(image, nullptr));
    }

    void findMatchesNameAndModificationTime_data()
    {
        QTest::addColumn<QString>("otherFolder");
        QTest::addColumn<QString>("otherName");
        QTest::addColumn<int>("shiftMs");
        QTest::addColumn<bool>("found");
        // A match needs the same base name, in any folder, and exactly the same modification time
        // to the millisecond; names are compared with case.
        QTest::newRow("same file") << "night1" << "M31.fit" << 0 << true;
        QTest::newRow("same name, other folder") << "night2/copy" << "M31.fit" << 0 << true;
        QTest::newRow("modified 1 ms later") << "night1" << "M31.fit" << 1 << false;
        QTest::newRow("modified 1 s earlier") << "night1" << "M31.fit" << -1000 << false;
        QTest::newRow("other name") << "night1" << "M33.fit" << 0 << false;
        QTest::newRow("name differs in case") << "night1" << "m31.fit" << 0 << false;
    }
    void findMatchesNameAndModificationTime()
    {
        QFETCH(QString, otherFolder);
        QFETCH(QString, otherName);
        QFETCH(int, shiftMs);
        QFETCH(bool, found);
        const QDateTime modified(QDate(2024, 1, 5), QTime(1, 2, 3, 456));
        const QString image = home_->Path() + "/night1/M31.fit";
        WriteFile(image, modified);
        TDatabase db(settings_->DatabasePath());
        db.UpgradeSchema();
        QVERIFY(LogSolved(db, image, 11.5));

        // In the first row of the data this is the logged image itself, written again with the
        // same time.
        const QString other = home_->Path() + '/' + otherFolder + '/' + otherName;
        WriteFile(other, modified.addMSecs(shiftMs));
        TSolveLogRow out;
        QCOMPARE(db.FindPreviousSolution(other, &out), found);
        if (found) {
            QCOMPARE(out.RightAscension, 11.5);
            QCOMPARE(out.FileName, other);
        } else {
            // On a miss the result is left unsolved.
            QVERIFY(!out.Solved);
        }
    }

    void findTakesNewestSolvedRow()
    {
        const QString image = home_->Path() + "/M42.fit";
        WriteFile(image, QDateTime(QDate(2024, 2, 1), QTime(20, 0)));
        TDatabase db(settings_->DatabasePath());
        db.UpgradeSchema();
        TSolveLogRow out;
        QVERIFY(LogSolved(db, image, 1.0, false));
        // Only solved rows are answers; later rows win, and the failed row logged last is passed
        // over for the newest solved one, 3.0.
        QVERIFY(!db.FindPreviousSolution(image, &out));  // a failed attempt is no solution
        QVERIFY(LogSolved(db, image, 2.0));
        QVERIFY(LogSolved(db, image, 3.0));
        QVERIFY(LogSolved(db, image, 4.0, false));
        QVERIFY(db.FindPreviousSolution(image, &out));
        QCOMPARE(out.RightAscension, 3.0);
    }

    void findMissingFile()
    {
        TDatabase db(settings_->DatabasePath());
        db.UpgradeSchema();
        const QString missing = home_->Path() + "/gone.fit";
        // The image does not exist, so it has no modification time; such a row can never be found
        // again by its file.
        QVERIFY(LogSolved(db, missing, 5.0));  // logged without a date-time
        QCOMPARE(TRawConnection(DbPath()).Value("Select count(*) From SolverLog Where FileDateTime is null").toInt(), 1);
        QVERIFY(!db.FindPreviousSolution(missing, nullptr));
    }

    void clearFileSolverLog_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QList<int>>("linkedAfter");  // rows that keep FileName
        // Rows: 1 A solved, 2 B solved, 3 A solved, 4 A failed, 5 C failed.
        QTest::newRow("one file") << "A.fit" << QList<int>{1, 2, 4, 5};
        // elsewhere/B.fit is never written, yet B's row loses its link, so the folder is not what
        // decides.
        QTest::newRow("file in another folder") << "elsewhere/B.fit" << QList<int>{1, 3, 4, 5};
        QTest::newRow("file never solved") << "C.fit" << QList<int>{1, 2, 3, 4, 5};
        QTest::newRow("file never logged") << "D.fit" << QList<int>{1, 2, 3, 4, 5};
        // An empty path unlinks every row, failed ones included, while a named file unlinks only
        // its solved rows: row 4, A's failed attempt, keeps its link.
        QTest::newRow("all files") << "" << QList<int>{};
    }
    void clearFileSolverLog()
    {
        QFETCH(QString, path);
        QFETCH(QList<int>, linkedAfter);
        TDatabase db(settings_->DatabasePath());
        db.UpgradeSchema();
        const QString dir = home_->Path() + '/';
        for (const char* name : {"A.fit", "B.fit", "C.fit"})
            WriteFile(dir + name, QDateTime(QDate(2024, 3, 1), QTime(21, 30)));
        QVERIFY(LogSolved(db, dir + "A.fit", 1));
        QVERIFY(LogSolved(db, dir + "B.fit", 2));
        QVERIFY(LogSolved(db, dir + "A.fit", 3));
        QVERIFY(LogSolved(db, dir + "A.fit", 4, false));
        QVERIFY(LogSolved(db, dir + "C.fit", 5, false));

        db.ClearFileSolverLog(path.isEmpty() ? QString() : dir + path);

        TRawConnection raw(DbPath());
        QList<int> linked;
        for (const auto& row : raw.Rows("Select Id From SolverLog Where FileName is not null "
                                        "and FileDateTime is not null Order by Id"))
            linked << row[0].toInt();
        QCOMPARE(linked, linkedAfter);
        // FileName and FileDateTime are cleared together, never one without the other.
        QCOMPARE(raw.Value("Select count(*) From SolverLog Where FileName is null").toInt(),
                 raw.Value("Select count(*) From SolverLog Where FileDateTime is null").toInt());
        // The rows themselves stay for the statistics.
        QCOMPARE(raw.Value("Select count(*) From SolverLog").toInt(), 5);
        // Unlinked rows still count as solved images.
        QVERIFY(!db.NoSolvedImages());
    }

    void noSolvedImages()
    {
        TDatabase db(settings_->DatabasePath());
        db.UpgradeSchema();
        const QString image = home_->Path() + "/x.fit";
        QVERIFY(db.NoSolvedImages());
        QVERIFY(LogSolved(db, image, 1, false));
        TSolveLogRow aborted;
        aborted.FileName = image;
        aborted.Aborted = true;
        // A row with only a file name and the aborted flag is still logged.
        QVERIFY(db.LogSolveAttempt(aborted));
        // Neither a failed attempt nor an aborted one counts as a solved image.
        QVERIFY(db.NoSolvedImages());
        QVERIFY(LogSolved(db, image, 1, true));
        QVERIFY(!db.NoSolvedImages());
    }

    void newSolveGroupTwiceInOneSecond()
    {
        TDatabase db(settings_->DatabasePath());
        db.UpgradeSchema();
        // Start early in a second so that both calls fall into it.
        while (QTime::currentTime().msec() > 300)
            QThread::msleep(20);
        // StartDateTime is stored to the second, so both groups and this reading of the clock have
        // to fall into the same second for the expected text to match.
        const QDateTime before = QDateTime::currentDateTime();
        const int first = db.NewSolveGroup();
        const int second = db.NewSolveGroup();
        QVERIFY(first > 0);
        // Groups that start in the same second still get distinct, rising ids.
        QVERIFY(second > first);
        const QString expected = before.toString("yyyy-MM-dd HH:mm:ss");
        TRawConnection raw(DbPath());
        QCOMPARE(raw.Rows("Select Id, StartDateTime From GroupSolverLog Order by Id"),
                 QList<QVariantList>({{first, expected}, {second, expected}}));
        // Another instance continues the numbering.
        QCOMPARE(TDatabase(settings_->DatabasePath()).NewSolveGroup(), second + 1);
    }

    void lockedDatabaseFailsPromptly()
    {
        const QString image = home_->Path() + "/L.fit";
        WriteFile(image, QDateTime(QDate(2024, 4, 1), QTime(3, 0)));
        {
            TDatabase db(settings_->DatabasePath());
            db.UpgradeSchema();
            QVERIFY(LogSolved(db, image, 7));
        }
        // A new instance, not yet upgraded, so the first operation under the lock is this
        // instance's UpgradeSchema.
        TDatabase db(settings_->DatabasePath());
        // Each operation meets another program's transaction and must give up while that
        // still holds the lock.
        const auto expectRaise = [this](auto&& operation, const char* what) {
            // Each operation gets its own holder, held for up to LockHoldMs.
            TLockHolder lock(DbPath(), LockHoldMs);
            QVERIFY2(lock.Locked, what);
            bool raised = false;
            try {
                operation();
            } catch (const TDatabaseError& e) {
                // Only a TDatabaseError with a text counts; any other exception leaves the lambda.
                raised = !e.Text.isEmpty();
            }
            // Read before Release(): if the holder's time ran out while the operation ran, the
            // operation waited instead of giving up.
            const bool expired = lock.Expired();
            lock.Release();
            QVERIFY2(raised, what);
            QVERIFY2(!expired, what);
        };
        expectRaise([&] { db.UpgradeSchema(); }, "UpgradeSchema");
        expectRaise([&] { db.FindPreviousSolution(image, nullptr); }, "FindPreviousSolution");
        expectRaise([&] { db.NoSolvedImages(); }, "NoSolvedImages");
        expectRaise([&] { db.ClearFileSolverLog(image); }, "ClearFileSolverLog");
        expectRaise([&] { db.ClearFileSolverLog(QString()); }, "ClearFileSolverLog all");
        expectRaise([&] { db.NewSolveGroup(); }, "NewSolveGroup");

        // Once the other connection lets go, the same instance works again.
        db.UpgradeSchema();
        QVERIFY(LogSolved(db, image, 9));
        TSolveLogRow out;
        QVERIFY(db.FindPreviousSolution(image, &out));
        QCOMPARE(out.RightAscension, 9.0);
        // Two rows: the 7 logged before the locks and the 9 logged after them.
        QCOMPARE(TRawConnection(DbPath()).Value("Select count(*) From SolverLog").toInt(), 2);
    }

    // A solve attempt's row waits out another program's transaction far longer than the
    // other operations do: it is written when the lock goes, never dropped.
    void attemptRowWaitsOutALongLock()
    {
        const QString image = home_->Path() + "/long.fit";
        WriteFile(image, QDateTime(QDate(2024, 4, 3), QTime(3, 0)));
        TDatabase(settings_->DatabasePath()).UpgradeSchema();
        std::promise<bool> locked;
        auto lockedFuture = locked.get_future();
        // The holder keeps the lock for 4 s, more than an ordinary operation waits, whether or not
        // it got the lock.
        std::thread holder([path = DbPath(), &locked] {
            TRawConnection raw(path);
            const bool ok = raw.Exec("BEGIN EXCLUSIVE");
            locked.set_value(ok);
            QThread::msleep(4000);
            if (ok)
                raw.Exec("ROLLBACK");
        });
        const bool holding = lockedFuture.get();
        TDatabase db(settings_->DatabasePath());
        // This returns only once the row is written or given up; true means the write waited past
        // the holder's 4 s.
        const bool logged = LogSolved(db, image, 4);
        holder.join();
        QVERIFY(holding);
        QVERIFY(logged);
        QCOMPARE(TRawConnection(DbPath()).Value("Select count(*) From SolverLog").toInt(), 1);
        // The long wait was for this row only: the next operation on the same connection
        // gives up as before, while the other program still holds the lock.
        TLockHolder again(DbPath(), LockHoldMs);
        QVERIFY(again.Locked);
        // NoSolvedImages has to throw while the new holder still has its lock, not wait it out.
        QVERIFY_THROWS_EXCEPTION(TDatabaseError, db.NoSolvedImages());
        QVERIFY(!again.Expired());
    }

    // The log answers only for the same file: a photograph with the same name and time in
    // another folder but of another size is another photograph. Rows logged before sizes
    // were kept still match by name and time.
    void sameNameAndTimeButOtherSizeIsAnotherImage()
    {
        const QDateTime taken(QDate(2024, 5, 6), QTime(22, 15));
        const QString first = home_->Path() + "/night1/light.fit";
        const QString second = home_->Path() + "/night2/light.fit";
        WriteFile(first, taken);
        WriteFile(second, taken);
        {
            // Appending changes only the size. The modification time, which the write moved, is
            // set back, and the scope closes the file.
            QFile f(second);
            QVERIFY(f.open(QIODevice::Append));
            f.write(QByteArray(2880, ' '));
            QVERIFY(f.flush());
            QVERIFY(f.setFileTime(taken, QFileDevice::FileModificationTime));
        }
        // Equal time texts show that only the size tells the two files apart.
        QCOMPARE(TDatabase::FileDateTimeText(first), TDatabase::FileDateTimeText(second));

        TDatabase db(settings_->DatabasePath());
        db.UpgradeSchema();
        QVERIFY(LogSolved(db, first, 11));
        TSolveLogRow out;
        QVERIFY(db.FindPreviousSolution(first, &out));
        QCOMPARE(out.RightAscension, 11.0);
        QVERIFY(!db.FindPreviousSolution(second, nullptr));

        // A row from before the size column: name and time as before.
        TRawConnection(DbPath()).Exec("Update SolverLog Set FileSize = NULL");
        QVERIFY(db.FindPreviousSolution(second, &out));
        QCOMPARE(out.RightAscension, 11.0);
    }

    void briefLockIsWaitedOut()
    {
        const QString image = home_->Path() + "/W.fit";
        WriteFile(image, QDateTime(QDate(2024, 4, 2), QTime(3, 0)));
        TDatabase(settings_->DatabasePath()).UpgradeSchema();

        // Another connection, on its own thread, holds the file until a while after the write
        // has begun. The write can only succeed once the holder has let go: a write that
        // returns while the lock is still held did not wait for it.
        std::promise<bool> locked;
        auto lockedFuture = locked.get_future();
        // The holder waits on this promise, so its 300 ms count from the moment the test is about
        // to write, not from when the lock was taken.
        std::promise<void> writing;
        auto writingFuture = writing.get_future();
        std::atomic<bool> released{false};
        std::thread holder([path = DbPath(), &locked, &writingFuture, &released] {
            TRawConnection raw(path);
            const bool ok = raw.Exec("BEGIN EXCLUSIVE");
            locked.set_value(ok);
            writingFuture.wait();
            QThread::msleep(300);
            released = true;
            if (ok)
                raw.Exec("ROLLBACK");
        });
        const bool holding = lockedFuture.get();
        // The instance is made while the lock is held; making it must not need the file.
        TDatabase db(settings_->DatabasePath());
        writing.set_value();
        const bool logged = LogSolved(db, image, 3);
        // Read right after the write returns: true means the holder had already let go.
        const bool releasedBeforeWrite = released;
        holder.join();
        QVERIFY(holding);
        QVERIFY(logged);
        QVERIFY2(releasedBeforeWrite, "the write succeeded while another connection held the lock");
        QVERIFY(db.FindPreviousSolution(image, nullptr));
    }

    void unopenableDatabase()
    {
        // The data folder lies below a regular file: nothing can be created or opened there.
        const QString blocker = home_->Path() + "/blocker";
        WriteFile(blocker, QDateTime::currentDateTime());
        // The data folder path now runs through the regular file, so the folder cannot be created.
        settings_->DataFolder = blocker + "/ReduzEdevod";
        TDatabase db(settings_->DatabasePath());
        QVERIFY_THROWS_EXCEPTION(TDatabaseError, db.UpgradeSchema());
        // Logging reports the failure with false; every other operation raises.
        QVERIFY(!LogSolved(db, blocker, 1));
        QVERIFY_THROWS_EXCEPTION(TDatabaseError, db.FindPreviousSolution(blocker, nullptr));
        QVERIFY_THROWS_EXCEPTION(TDatabaseError, db.NoSolvedImages());
        QVERIFY_THROWS_EXCEPTION(TDatabaseError, db.ClearFileSolverLog(blocker));
        QVERIFY_THROWS_EXCEPTION(TDatabaseError, db.ClearFileSolverLog(QString()));
        QVERIFY_THROWS_EXCEPTION(TDatabaseError, db.NewSolveGroup());
        // The blocking file is still a regular file; nothing was created in its place.
        QVERIFY(QFileInfo(blocker).isFile());
    }

    void readOnlyDatabase_data()
    {
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<int>("folderMode");
        QTest::newRow("file and folder read-only") << 0444 << 0555;
        QTest::newRow("file read-only") << 0444 << 0755;
        // With the folder read-only, SQLite cannot create its journal beside the file, so writes
        // fail even though the file itself is writable.
        QTest::newRow("folder read-only") << 0644 << 0555;
    }
    void readOnlyDatabase()
    {
        QFETCH(int, fileMode);
        QFETCH(int, folderMode);
        const QString image = home_->Path() + "/R.fit";
        WriteFile(image, QDateTime(QDate(2024, 5, 2), QTime(4, 5, 6)));
        {
            TDatabase db(settings_->DatabasePath());
            db.UpgradeSchema();
            QVERIFY(LogSolved(db, image, 12));
        }
        const QString before = TRawConnection(DbPath()).Dump();

        // An unprivileged user must be able to reach the folder at all.
        QVERIFY(chmod(QFile::encodeName(home_->Path()).constData(), 0755) == 0);
        QVERIFY(chmod(QFile::encodeName(home_->Path() + "/db").constData(), 0755) == 0);
        // The owner bits of the modes set below then apply to the user the file access is switched
        // to.
        GiveToUnprivilegedUser(DbPath());
        GiveToUnprivilegedUser(settings_->DataFolder);
        QVERIFY(chmod(QFile::encodeName(DbPath()).constData(), fileMode) == 0);
        QVERIFY(chmod(QFile::encodeName(settings_->DataFolder).constData(), folderMode) == 0);
        {
            TUnprivilegedFiles user;
            if (!user.Effective()) {
                // The folder is made writable again before skipping, so cleanup can remove the
                // home.
                chmod(QFile::encodeName(settings_->DataFolder).constData(), 0755);
                QSKIP("cannot drop file access rights");
            }
            TDatabase db(settings_->DatabasePath());
            // A complete schema needs no writes, so the upgrade succeeds without write access.
            db.UpgradeSchema();  // complete schema: nothing to change, nothing raised
            TSolveLogRow out;
            QVERIFY(db.FindPreviousSolution(image, &out));
            QCOMPARE(out.RightAscension, 12.0);
            QVERIFY(!db.NoSolvedImages());
            // Logging reports the refused write with false, while the other writing operations
            // raise.
            QVERIFY(!LogSolved(db, image, 13));
            QVERIFY_THROWS_EXCEPTION(TDatabaseError, db.ClearFileSolverLog(image));
            QVERIFY_THROWS_EXCEPTION(TDatabaseError, db.ClearFileSolverLog(QString()));
            QVERIFY_THROWS_EXCEPTION(TDatabaseError, db.NewSolveGroup());
        }
        // Back with full file rights, the modes are restored so the dump can read the file and
        // cleanup can remove it; the dump shows that no refused operation changed anything.
        QVERIFY(chmod(QFile::encodeName(settings_->DataFolder).constData(), 0755) == 0);
        QVERIFY(chmod(QFile::encodeName(DbPath()).constData(), 0644) == 0);
        QCOMPARE(TRawConnection(DbPath()).Dump(), before);
    }

    void readOnlyEmptyDatabase()
    {
        // A read-only file without tables: nothing can be created, so the catalogue step
        // reports the missing table.
        QVERIFY(QDir().mkpath(settings_->DataFolder));
        {
            TRawConnection raw(DbPath());
            // Setting user_version writes the file header, so the file becomes a valid database
            // with no tables.
            QVERIFY(raw.Exec("PRAGMA user_version = 1"));  // a valid, empty database file
        }
        QVERIFY(chmod(QFile::encodeName(home_->Path()).constData(), 0755) == 0);
        QVERIFY(chmod(QFile::encodeName(home_->Path() + "/db").constData(), 0755) == 0);
        GiveToUnprivilegedUser(DbPath());
        GiveToUnprivilegedUser(settings_->DataFolder);
        // Only the file is read-only; the folder stays writable.
        QVERIFY(chmod(QFile::encodeName(DbPath()).constData(), 0444) == 0);
        {
            TUnprivilegedFiles user;
            if (!user.Effective())
                QSKIP("cannot drop file access rights");
            TDatabase db(settings_->DatabasePath());
            // The upgrade has to create every table and cannot, so it raises; the logging and the
            // query that follow find no table either.
            QVERIFY_THROWS_EXCEPTION(TDatabaseError, db.UpgradeSchema());
            QVERIFY(!LogSolved(db, home_->Path() + "/E.fit", 1));
            QVERIFY_THROWS_EXCEPTION(TDatabaseError, db.NoSolvedImages());
        }
        QVERIFY(chmod(QFile::encodeName(DbPath()).constData(), 0644) == 0);
        // The count shows that no table was created.
        QCOMPARE(TRawConnection(DbPath()).Value("Select count(*) From sqlite_master").toInt(), 0);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication; the moc include is needed because
// TestDatabase is declared with Q_OBJECT in this file.
QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
