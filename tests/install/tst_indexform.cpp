// The index installation wizard, offscreen: the calculator as the user types, the grid's
// highlighted rows, the pop-up menu's states, and an installation stopped halfway.
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "ZipBuilder.h"
#include "app/StartUp.h"
#include "install/IndexCatalogueModel.h"
#include "ui/install/IndexForm.h"
#include "install/IndexInstallJob.h"
#include "settings/ProgramSettings.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

namespace {

// Creates any missing parent folders first, so tests can drop files straight into a fresh index or
// system folder; the file's contents never matter to the tests here, only its name and presence.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Builds a one-file zip whose entry holds IndexFileBytes for the given name and size, and returns
// the zip's bytes so a test route can serve them. Returns an empty array if the zip cannot be
// built or read back. The QFile is declared after the QTemporaryDir, so it closes before the
// folder is removed.
QByteArray indexArchive(const QString& name, int size)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/a.zip";
    if (!BuildSingleFileZip(path, name, IndexFileBytes(name, size)))
        return {};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Linear search by OrderId, because the tests name series by their catalogue number rather than by
// grid position. Returns -1 when no row matches; model->index(-1, 0) is then an invalid index.
int rowOf(const TIndexCatalogueModel* model, int orderId)
{
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->Series(r)->OrderId == orderId)
            return r;
    return -1;
}

}  // namespace

// Each test gets a fresh home, settings and scripted message box from init(), so files written to
// IndexFolder or DataFolder never carry over to the next test.
class TestIndexForm : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestHome> home_;
    // The settings hold the optics, the folders and the index server address; the form reads them
    // when it is built, so tests change them before calling open().
    std::unique_ptr<TProgramSettings> settings_;
    // Stands in for message boxes: Answers supplies the replies to questions, Messages records
    // each text and flag value shown, and OnShow runs as a box opens.
    std::unique_ptr<TScriptedMessageBox> box_;
    // Passed to every form; the missing-catalogue test expects opening the form to turn it true.
    bool update_ = false;

    // The form is shown because several checks depend on it: focusWidget(), isVisible() on the
    // progress bar and system label, and the form hiding itself.
    std::unique_ptr<TIndexForm> open()
    {
        auto form = std::make_unique<TIndexForm>(nullptr, update_, false, *settings_);
        form->show();
        return form;
    }
    // Finds a widget by object name and returns null if none matches, so a renamed widget shows up
    // as a crash in the test rather than a wrong value.
    template <typename T>
    static T* child(QWidget* form, const char* name)
    {
        return form->findChild<T*>(QLatin1String(name));
    }

private slots:
    // The C locale makes decimals such as 3.76 and 2.4 GB use a dot whatever the machine's locale.
    // The database is upgraded so the form finds its catalogue.
    void init()
    {
        QLocale::setDefault(QLocale::c());
        home_ = std::make_unique<TTestHome>();
        settings_ = std::make_unique<TProgramSettings>();
        (void)UpgradeDatabase(*settings_);
        box_ = std::make_unique<TScriptedMessageBox>();
    }
    // Released in the reverse order of init(), the settings before the home they point into.
    void cleanup()
    {
        box_.reset();
        settings_.reset();
        home_.reset();
    }

    // With no focal length or pixel size stored, both fields stay empty, focus starts on the focal
    // length and nothing can be installed. The catalogue still lists its 21 series.
    void defaultOpticsLeaveTheCalculatorEmpty()
    {
        auto form = open();
        QCOMPARE(child<QLineEdit>(form.get(), "FLengthEdit")->text(), QString());
        QCOMPARE(child<QLineEdit>(form.get(), "PixelEdit")->text(), QString());
        QCOMPARE(form->focusWidget(), child<QLineEdit>(form.get(), "FLengthEdit"));
        QVERIFY(!form->InstallButton()->isEnabled());
        QVERIFY(child<QPushButton>(form.get(), "AbortButton")->isHidden());
        QCOMPARE(form->Model()->rowCount(), 21);
    }

    // The inner block checks, with a default form, that the pixel size label uses the micro sign.
    // The block also closes that form before the optics are stored.
    void ownOpticsAreFilledIn()
    {
        {
            auto form = open();
            QStringList labels;
            for (QLabel* l : form->findChildren<QLabel*>())
                labels << l->text();
            QVERIFY2(labels.contains(QString::fromUtf8("Pixel size (\u00B5m)")), qPrintable(labels.join(" | ")));
        }
        settings_->FocalLength = 530;
        settings_->PixelSize = 3.76;
        // With both optics known, focus skips ahead to the pixel width, the first field still
        // empty.
        auto form = open();
        QCOMPARE(child<QLineEdit>(form.get(), "FLengthEdit")->text(), QStringLiteral("530"));
        QCOMPARE(child<QLineEdit>(form.get(), "PixelEdit")->text(), QStringLiteral("3.76"));
        QCOMPARE(form->focusWidget(), child<QLineEdit>(form.get(), "PixelWidthEdit"));
    }

    // 1000 mm, 7.4 µm and 1000 by 1000 pixels give a 7.4 mm chip, shown as 7. The button stays off
    // until both pixel counts are typed.
    void typingUpdatesRangeAndCaption()
    {
        auto form = open();
        QTest::keyClicks(child<QLineEdit>(form.get(), "FLengthEdit"), "1000");
        QTest::keyClicks(child<QLineEdit>(form.get(), "PixelEdit"), "7.4");
        QTest::keyClicks(child<QLineEdit>(form.get(), "PixelWidthEdit"), "1000");
        QVERIFY(!form->InstallButton()->isEnabled());
        QTest::keyClicks(child<QLineEdit>(form.get(), "PixelHeightEdit"), "1000");
        QCOMPARE(child<QLineEdit>(form.get(), "WidthEdit")->text(), QStringLiteral("7"));
        QCOMPARE(child<QLineEdit>(form.get(), "HeightEdit")->text(), QStringLiteral("7"));
        // The field from the true chip, 7.4 mm: trunc(7.4 x 3438 / 1000) = 25.
        QCOMPARE(child<QLineEdit>(form.get(), "WidthFoVEdit")->text(), QStringLiteral("25 '"));
        // The green base marks a field of view the catalogue can serve.
        QCOMPARE(child<QLineEdit>(form.get(), "WidthFoVEdit")->palette().color(QPalette::Base), QColor(192, 220, 192));
        QVERIFY(form->InstallButton()->isEnabled());
        QCOMPARE(form->InstallButton()->text(), QStringLiteral("Install indexes highlighted (132 files)"));
        // Rows 4203..4207 are yellow and show their size; the others neither.
        const TIndexCatalogueModel* model = form->Model();
        // Checks every row against the range, so a stray highlight or size outside 4203..4207
        // fails too.
        for (int r = 0; r < model->rowCount(); ++r) {
            const int id = model->Series(r)->OrderId;
            const bool inRange = id >= 4203 && id <= 4207;
            QCOMPARE(model->index(r, 0).data(Qt::BackgroundRole).value<QColor>() == QColor(Qt::yellow), inRange);
            QCOMPARE(model->index(r, TIndexCatalogueModel::Size).data().toString().isEmpty(), !inRange);
        }
        QCOMPARE(model->index(rowOf(model, 4203), TIndexCatalogueModel::Size).data().toString(), QStringLiteral("2.4 GB"));

        // A longer focal length moves the range.
        QTest::keyClicks(child<QLineEdit>(form.get(), "FLengthEdit"), "0");  // 10000 mm
        // After the extra 0 the focal length is 10000 mm: trunc(7.4 x 3438 / 10000) = trunc(2.54)
        // = 2. The highlighted range now starts at index-4200 and covers 48 files.
        QCOMPARE(child<QLineEdit>(form.get(), "WidthFoVEdit")->text(), QStringLiteral("2 '"));
        QCOMPARE(form->Model()->Range().FirstName, QStringLiteral("index-4200"));
        QCOMPARE(form->InstallButton()->text(), QStringLiteral("Install indexes highlighted (48 files)"));

        // A chip size typed by hand clears the pixel counts and waits for the field to be left.
        QLineEdit* width = child<QLineEdit>(form.get(), "WidthEdit");
        // end(false) moves the cursor past the 7 so the typed 9 is appended, giving 79. Editing
        // the chip size blanks both pixel counts and turns the button off.
        width->setFocus();
        width->end(false);
        QTest::keyClicks(width, "9");
        QCOMPARE(child<QLineEdit>(form.get(), "PixelWidthEdit")->text(), QString());
        QCOMPARE(child<QLineEdit>(form.get(), "PixelHeightEdit")->text(), QString());
        QVERIFY(!form->InstallButton()->isEnabled());
        QCOMPARE(width->text(), QStringLiteral("79"));
        // Home then Delete removes the 7, leaving 9. editingFinished is emitted by hand because
        // focus never leaves the field offscreen. trunc(9 x 3438 / 10000) = 3.
        QTest::keyClick(width, Qt::Key_Home);
        QTest::keyClick(width, Qt::Key_Delete);
        emit width->editingFinished();
        QCOMPARE(child<QLineEdit>(form.get(), "WidthFoVEdit")->text(), QStringLiteral("3 '"));
        QVERIFY(form->InstallButton()->isEnabled());
    }

    // 6000 pixels of 9 µm make a 54 mm chip; trunc(54 x 3438 / 5) = trunc(37130.4) = 37130
    // arcminutes. No series range is set for this, so the button keeps its generic caption and
    // stays off.
    void tooLargeFieldDisablesTheButton()
    {
        auto form = open();
        QTest::keyClicks(child<QLineEdit>(form.get(), "FLengthEdit"), "5");
        QTest::keyClicks(child<QLineEdit>(form.get(), "PixelEdit"), "9");
        QTest::keyClicks(child<QLineEdit>(form.get(), "PixelWidthEdit"), "6000");
        QTest::keyClicks(child<QLineEdit>(form.get(), "PixelHeightEdit"), "6000");
        QCOMPARE(child<QLineEdit>(form.get(), "WidthFoVEdit")->text(), QStringLiteral("37130 '"));
        QVERIFY(!form->InstallButton()->isEnabled());
        QCOMPARE(form->InstallButton()->text(), QStringLiteral("Install selected indexes"));
        QVERIFY(!form->Model()->Range().IsSet());
    }

    // Each row gives the series to select, the files already in IndexFolder, and the expected
    // state of Download and Delete. 4208 is stored as one file, and 4205 with numbered parts, so
    // one part is "some present". The last row clears the selection while a file exists, so Delete
    // stays off.
    void popupFollowsTheCurrentRow_data()
    {
        QTest::addColumn<int>("orderId");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("download");
        QTest::addColumn<bool>("remove");
        QTest::newRow("nothing present") << 4208 << QStringList{} << true << false;
        QTest::newRow("all present") << 4208 << QStringList{"index-4208.fits"} << false << true;
        QTest::newRow("some present") << 4205 << QStringList{"index-4205-00.fits"} << true << true;
        QTest::newRow("no current row") << 0 << QStringList{"index-4208.fits"} << false << false;
    }
    void popupFollowsTheCurrentRow()
    {
        QFETCH(int, orderId);
        QFETCH(QStringList, files);
        QFETCH(bool, download);
        QFETCH(bool, remove);
        for (const QString& f : files)
            writeFile(settings_->IndexFolder + '/' + f, "x");
        auto form = open();
        auto* grid = child<QTableView>(form.get(), "DBIndex");
        // Selecting 4210 first makes the following selection, or the clearing, a real change of
        // current row for the menu to follow.
        grid->setCurrentIndex(form->Model()->index(rowOf(form->Model(), 4210), 0));
        if (orderId)
            grid->setCurrentIndex(form->Model()->index(rowOf(form->Model(), orderId), 0));
        else
            grid->setCurrentIndex(QModelIndex());
        QAction* downloadAction = nullptr;
        QAction* deleteAction = nullptr;
        // Actions are found by object name, and the open-folder entry must stay enabled in every
        // case.
        for (QAction* a : form->PopupMenu()->actions()) {
            if (a->objectName() == "DownloadMenu")
                downloadAction = a;
            if (a->objectName() == "DeleteMenu")
                deleteAction = a;
            if (a->objectName() == "OpenFolderMenu")
                QVERIFY(a->isEnabled());
        }
        QVERIFY(downloadAction && deleteAction);
        QCOMPARE(downloadAction->isEnabled(), download);
        QCOMPARE(deleteAction->isEnabled(), remove);
    }

    // Files for 4107 and 4119 belong to the Tycho row; index-4208.fits belongs to another series
    // and must survive the delete.
    void deletingAskesAndRemoves()
    {
        writeFile(settings_->IndexFolder + "/index-4107.fits", "x");
        writeFile(settings_->IndexFolder + "/index-4119.fits", "x");
        writeFile(settings_->IndexFolder + "/index-4208.fits", "x");
        auto form = open();
        auto* grid = child<QTableView>(form.get(), "DBIndex");
        grid->setCurrentIndex(form->Model()->index(rowOf(form->Model(), TychoOrderId), 0));
        // Takes the second menu entry as Delete by its position.
        QAction* deleteAction = form->PopupMenu()->actions().at(1);
        // Answering No must leave the files in place; only the Yes run below removes them.
        box_->Answers = {MsgResult::No};
        deleteAction->trigger();
        QVERIFY(QFile::exists(settings_->IndexFolder + "/index-4107.fits"));
        box_->Answers = {MsgResult::Yes};
        deleteAction->trigger();
        QCOMPARE(box_->Messages.last().Text, QStringLiteral("Are you sure you want to remove the selected index file(s)?"));
        QCOMPARE(QDir(settings_->IndexFolder).entryList(QDir::Files), QStringList{"index-4208.fits"});
        // The row's local count drops to 0, which in turn turns Delete off.
        QCOMPARE(form->Model()->Series(rowOf(form->Model(), TychoOrderId))->LocalNumFiles, 0);
        QVERIFY(!deleteAction->isEnabled());
    }

    // The good file is 500 by 400 pixels with a 7.4 µm pixel and binning 2. The bad file cannot be
    // read as FITS at all.
    void fitsHeaderFillsTheCalculator()
    {
        const QString good = home_->Path() + "/good.fits";
        QVERIFY(TestData::WriteRandomStarField(good, 500, 400, 20, 1, {"XPIXSZ  = 7.4", "XBINNING= 2"}));
        const QString bad = home_->Path() + "/bad.fits";
        writeFile(bad, "not a FITS file");
        auto form = open();
        QTest::keyClicks(child<QLineEdit>(form.get(), "FLengthEdit"), "1000");
        form->RetrieveFromFits(good);
        // The header's pixel size is divided by the binning (7.4 / 2 = 3.7) and the pixel counts
        // multiplied by it (500 x 2 = 1000, 400 x 2 = 800).
        QCOMPARE(child<QLineEdit>(form.get(), "PixelEdit")->text(), QStringLiteral("3.7"));
        QCOMPARE(child<QLineEdit>(form.get(), "PixelWidthEdit")->text(), QStringLiteral("1000"));
        QCOMPARE(child<QLineEdit>(form.get(), "PixelHeightEdit")->text(), QStringLiteral("800"));
        QCOMPARE(child<QLineEdit>(form.get(), "WidthEdit")->text(), QStringLiteral("4"));
        // The chip shows 4 mm; the field comes from 3.7 mm: trunc(3.7 x 3438 / 1000) = 12.
        QCOMPARE(child<QLineEdit>(form.get(), "WidthFoVEdit")->text(), QStringLiteral("12 '"));
        // A readable header opens no box; the bad file opens exactly one and leaves the fields
        // filled from the good file.
        QCOMPARE(box_->Messages.size(), 0);
        form->RetrieveFromFits(bad);
        QCOMPARE(box_->Messages.size(), 1);
        QCOMPARE(box_->Messages.first().Text, QStringLiteral("Wrong or insufficient FITS header data."));
        QCOMPARE(child<QLineEdit>(form.get(), "PixelWidthEdit")->text(), QStringLiteral("1000"));
    }

    // Abort during the second of five: "Stopped", the exit button reads "Done", the first
    // file stays; the next run fetches the other four.
    void installStoppedAndResumed()
    {
        // Each route serves a 300000-byte index in 8192-byte chunks every 5 ms, about 37 chunks
        // per file. That keeps each download open long enough to press Abort during the second
        // one.
        TTestHttpServer server;
        QVERIFY(server.Listen());
        settings_->IndexServer = server.BaseUrl();
        for (int id = 4210; id <= 4214; ++id) {
            const QString name = QStringLiteral("index-%1.fits").arg(id);
            TTestHttpServer::TRoute route;
            route.Body = indexArchive(name, 300000);
            route.ChunkBytes = 8192;
            route.ChunkDelayMs = 5;
            server.Route("/" + TIndexInstallJob::ArchiveUrlPath(name), route);
        }
        auto form = open();
        // 200 mm, 3.8 µm and 4000 by 3000 pixels make a 15.2 mm chip; trunc(15.2 x 3438 / 200) =
        // 261 arcminutes, a range of the five series 4210..4214.
        QTest::keyClicks(child<QLineEdit>(form.get(), "FLengthEdit"), "200");
        QTest::keyClicks(child<QLineEdit>(form.get(), "PixelEdit"), "3.8");
        QTest::keyClicks(child<QLineEdit>(form.get(), "PixelWidthEdit"), "4000");
        QTest::keyClicks(child<QLineEdit>(form.get(), "PixelHeightEdit"), "3000");
        QCOMPARE(form->InstallButton()->text(), QStringLiteral("Install indexes highlighted (5 files)"));

        auto* abort = child<QPushButton>(form.get(), "AbortButton");
        auto* exit = child<QPushButton>(form.get(), "ExitButton");
        auto* label = child<QLabel>(form.get(), "LabProgress");
        // Answering No must leave the wizard idle with Abort hidden; the Yes click below starts
        // the job.
        box_->Answers = {MsgResult::No};
        QTest::mouseClick(form->InstallButton(), Qt::LeftButton);
        QCOMPARE(box_->Messages.last().Text, QStringLiteral("Confirm download and installation of 5 files?"));
        QVERIFY(abort->isHidden());

        box_->Answers = {MsgResult::Yes};
        QTest::mouseClick(form->InstallButton(), Qt::LeftButton);
        // While the job runs, Abort replaces the exit button.
        QVERIFY(!abort->isHidden());
        QVERIFY(exit->isHidden());
        // The closing notice opens from the event loop once the job has finished its own
        // work: the job's finished signal has been fully delivered (this test's slot, the
        // last connected, has run) when the box opens.
        auto* job = form->findChild<TIndexInstallJob*>();
        QVERIFY(job);
        bool jobEnded = false;
        // Connected after the form's own connections, so this slot runs last when finished is
        // emitted.
        connect(job, &TIndexInstallJob::finished, this, [&jobEnded] { jobEnded = true; });
        int endedWhenShown = -1;
        box_->OnShow = [&](const TScriptedMessageBox::Shown& shown) {
            if (shown.Text.startsWith("Index installation stopped."))
                endedWhenShown = jobEnded;
        };
        // Waits for the second file's label and the visible progress bar, so the abort lands
        // mid-download rather than between files.
        QTRY_VERIFY_WITH_TIMEOUT(label->text() == "Downloading index-4211.fits... (2 of 5)", 20000);
        QTRY_VERIFY_WITH_TIMEOUT(child<QWidget>(form.get(), "ProgressBar")->isVisible(), 20000);
        QTest::mouseClick(abort, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!exit->isHidden(), 20000);
        QCOMPARE(exit->text(), QStringLiteral("Done"));
        QVERIFY(abort->isHidden());
        QVERIFY(box_->Messages.last().Text.startsWith("Index installation stopped."));
        // The flag value is compared as given; the closing notice must open only after the job has
        // finished.
        QCOMPARE(box_->Messages.last().Flags, 64);
        QCOMPARE(endedWhenShown, 1);
        box_->OnShow = nullptr;
        // The completed first file stays installed while the interrupted second leaves no file, so
        // the range now counts 4 missing files.
        QVERIFY(QFile::exists(settings_->IndexFolder + "/index-4210.fits"));
        QVERIFY(!QFile::exists(settings_->IndexFolder + "/index-4211.fits"));
        QCOMPARE(form->InstallButton()->text(), QStringLiteral("Install indexes highlighted (4 files)"));

        // Cleared requests show that the second run asks only for the four missing archives, not
        // for 4210 again.
        server.Requests.clear();
        box_->Answers = {MsgResult::Yes};
        QTest::mouseClick(form->InstallButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!exit->isHidden(), 60000);
        QCOMPARE(box_->Messages.last().Text, QStringLiteral("Index installation complete."));
        QCOMPARE(server.Requests.size(), 4);
        // With all five series present, no highlighted file is left to install, so the caption
        // reverts and the button is off.
        QCOMPARE(form->InstallButton()->text(), QStringLiteral("Install selected indexes"));
        QVERIFY(!form->InstallButton()->isEnabled());
    }

    // No download server: the wizard names the Debian packages and links their files.
    void withoutServerTheSystemFilesAreOffered()
    {
        // The fake system folder holds a Tycho-2 scale 10 file, found through
        // ORVANE_SYSTEM_INDEX_DIRS; no index server is set for this test.
        const QString system = home_->Path() + "/system";
        writeFile(system + "/index-tycho2-10.littleendian.fits", "tycho");
        qputenv("ORVANE_SYSTEM_INDEX_DIRS", QFile::encodeName(system));
        auto form = open();
        QTest::keyClicks(child<QLineEdit>(form.get(), "FLengthEdit"), "200");
        QTest::keyClicks(child<QLineEdit>(form.get(), "PixelEdit"), "3.8");
        QTest::keyClicks(child<QLineEdit>(form.get(), "PixelWidthEdit"), "4000");
        QTest::keyClicks(child<QLineEdit>(form.get(), "PixelHeightEdit"), "3000");
        auto* label = child<QLabel>(form.get(), "LabSystem");
        QVERIFY(label->isVisible());
        QVERIFY2(label->text().contains("sudo apt-get install astrometry-data-tycho2-10-19"), qPrintable(label->text()));
        // Installing without a server tells where the files come from instead of asking.
        QTest::mouseClick(form->InstallButton(), Qt::LeftButton);
        QCOMPARE(box_->Messages.size(), 1);
        QVERIFY(box_->Messages.first().Text.contains("astrometry-data-tycho2-10-19"));
        QTest::mouseClick(child<QPushButton>(form.get(), "LinkButton"), Qt::LeftButton);
        // The variable is cleared right after each click so it does not reach later tests; the
        // message is already recorded by then.
        qunsetenv("ORVANE_SYSTEM_INDEX_DIRS");
        QCOMPARE(box_->Messages.last().Text, QStringLiteral("1 system index files linked."));
        // Linked already: the count says what is linked, not what was new.
        qputenv("ORVANE_SYSTEM_INDEX_DIRS", QFile::encodeName(system));
        QTest::mouseClick(child<QPushButton>(form.get(), "LinkButton"), Qt::LeftButton);
        qunsetenv("ORVANE_SYSTEM_INDEX_DIRS");
        QCOMPARE(box_->Messages.last().Text, QStringLiteral("1 system index files linked."));
        // Scale 10 is there now: the advice names only what is still missing (4211 to 4214).
        QVERIFY2(!label->text().contains("index-4210"), qPrintable(label->text()));
        QVERIFY2(label->text().contains("index-4211 .. index-4214: 4 files in 4 series"), qPrintable(label->text()));
        // Linking makes index-4110.fits in IndexFolder a symbolic link to the system file, and the
        // Tycho row now counts it as one local file.
        QCOMPARE(QFileInfo(settings_->IndexFolder + "/index-4110.fits").symLinkTarget(), system + "/index-tycho2-10.littleendian.fits");
        QCOMPARE(form->Model()->Series(rowOf(form->Model(), TychoOrderId))->LocalNumFiles, 1);
    }

    void missingCatalogueOffersAnUpdate()
    {
        // Removing the catalogue database makes the form ask about updating it when it opens; Yes
        // is scripted in advance because the question comes from inside open().
        QFile::remove(settings_->DataFolder + "/ReduzEdevod.db");
        QDir().mkpath(settings_->DataFolder);
        box_->Answers = {MsgResult::Yes};
        update_ = false;
        auto form = open();
        QCOMPARE(box_->Messages.size(), 1);
        // One box with this flag value; answering Yes sets update_ and the form then hides itself,
        // which QTRY waits for.
        QCOMPARE(box_->Messages.first().Flags, 20);
        QVERIFY(update_);
        QTRY_VERIFY(!form->isVisible());
    }
};

// Provides main() and runs every private slot, with init and cleanup around each; the moc include
// is needed because the Q_OBJECT class lives in this .cpp.
QTEST_MAIN(TestIndexForm)
#include "tst_indexform.moc"
