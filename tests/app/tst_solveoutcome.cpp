// What a solve's outcome is to its caller, as one table: the result file's lines, the
// reason a batch row gives, and the exit status of "/solvefolder". The expected texts are
// written out by hand from the program's messages; the numbers by hand arithmetic.
#include "TestSupport.h"

#include "app/SolveOutcome.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds a solver output whose origin is Solver only for the Solved status. The fixed rotation,
// size, scale and focal length fill the solved row's last lines: scale 0.97983 is expected as
// "0.98" and rotation 20.0234 as "20.02", both at two decimals.
TSolverOutput outcome(SolveStatus status, double ra, double dec, int ms, const QString& message)
{
    TSolverOutput r;
    r.Status = status;
    r.Origin = status == SolveStatus::Solved ? TSolveOrigin::Solver : TSolveOrigin::Nothing;
    r.RightAscension = ra;
    r.Declination = dec;
    r.SolvedTime = ms;
    r.Message = message;
    r.Rotation = 20.0234;
    r.Width = 2400;
    r.Height = 1900;
    r.Scale = 0.97983;
    r.FocalLength = 800;
    return r;
}

// The hint expected after long runs. The rows show it at 61000 ms and at 70000 ms, but not at 810
// ms or 9000 ms.
const QString tooLong = "If the processing was too long, check the focal length and pixel size in the "
                        "Settings form. They are essential for optimal results!";

}  // namespace

class TestSolveOutcome : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { home_ = std::make_unique<TTestHome>(); }

    // Each row is one outcome and what every caller should see of it. An empty "file" list means
    // no result file is written and the answer is None.
    void policy_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<double>("ra");
        QTest::addColumn<double>("dec");
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("file");     // the result file's lines; none: no file
        QTest::addColumn<QString>("rowReason");   // a failed batch row's reason; "" for OK

        // The column holds an int, so the status is cast here and cast back with
        // SolveStatus(status) in policy().
        const int solved = int(SolveStatus::Solved);
        // 2400 px x 0.97983 "/px / 60 = 39.19' and 1900 px -> 31.03': whole minutes cut.
        QTest::newRow("solved") << solved << 83.82 << -5.3901 << 4000 << "Solved in 4.0 seconds"
                                << QStringList{"OK", "83.8200000000", "-5.3901000000", "39", "31", "0.98",
                                               "20.02", "800"}
                                << "";
        // A right ascension of exactly 0 counts as no position even though the status is Solved,
        // so the file says ERROR instead of OK.
        QTest::newRow("solved, no right ascension")
            << solved << 0.0 << 12.5 << 4000 << "Solved in 4.0 seconds"
            << QStringList{"ERROR", "The solution has no position."} << "The solution has no position.";
        // A declination of 0 gives the same refusal, and the solver's own message does not reach
        // the file.
        QTest::newRow("solved, no declination")
            << solved << 83.82 << 0.0 << 4000 << "Image yet solved"
            << QStringList{"ERROR", "The solution has no position."} << "The solution has no position.";
        // Stopped after 810 ms: nothing is written, and the batch row shows the user's stop
        // message.
        QTest::newRow("stopped at once") << int(SolveStatus::Cancelled) << 0.0 << 0.0 << 810
                                         << "Process stopped by the user" << QStringList{}
                                         << "Process stopped by the user";
        // Stopped after 61000 ms: the file gives the timing hint in place of the stop message,
        // while the batch row keeps the stop message.
        QTest::newRow("stopped after a minute")
            << int(SolveStatus::Cancelled) << 0.0 << 0.0 << 61000 << "Process stopped by the user"
            << QStringList{"ERROR", tooLong} << "Process stopped by the user";
        // The file turns the message's \r into a blank so that it stays one line; the batch row
        // keeps the \r.
        QTest::newRow("not solved") << int(SolveStatus::NotSolved) << 0.0 << 0.0 << 9000
                                    << "Cannot solve image file.\rCheck the processing log file."
                                    << QStringList{"ERROR", "Cannot solve image file. Check the processing log file."}
                                    << "Cannot solve image file.\rCheck the processing log file.";
        // In the batch row the long hint is broken with \r at two places, inside "focal length"
        // and before "They", while the file keeps it on one line after a blank.
        QTest::newRow("not solved after a minute")
            << int(SolveStatus::NotSolved) << 0.0 << 0.0 << 70000 << "Cannot solve image file."
            << QStringList{"ERROR", "Cannot solve image file. " + tooLong}
            << "Cannot solve image file.\r" + QString(tooLong).replace("focal length", "focal\rlength")
                                                    .replace("form. They", "form.\rThey");
        // An empty message from a solver error gives a numbered fallback text. In the batch row
        // its two sentences are parted by "\r\r", in the file by a blank.
        QTest::newRow("solver error without words")
            << int(SolveStatus::SolverError) << 0.0 << 0.0 << 100 << ""
            << QStringList{"ERROR", "Error 8. Request technical support."} << "Error 8.\r\rRequest technical support.";
        // A missing file's message passes through unchanged to both the file and the row.
        QTest::newRow("file gone") << int(SolveStatus::FileNotFound) << 0.0 << 0.0 << 0 << "File a.fits not found"
                                   << QStringList{"ERROR", "File a.fits not found"} << "File a.fits not found";
    }

    // One outcome, the same text in the result file and in the batch row.
    void policy()
    {
        QFETCH(int, status);
        QFETCH(double, ra);
        QFETCH(double, dec);
        QFETCH(int, ms);
        QFETCH(QString, message);
        QFETCH(QStringList, file);
        QFETCH(QString, rowReason);
        // Every other field comes from outcome(); only these five vary by row.
        const TSolverOutput r = outcome(SolveStatus(status), ra, dec, ms, message);

        QCOMPARE(ResultFileLines(r), file);
        const TOutcomeReport report = ReportOutcome(r);
        // The answer follows from the expected lines: no lines gives None, a first line of "OK"
        // gives Ok, and anything else gives Error.
        QCOMPARE(report.Answer, file.isEmpty() ? TAnswer::None
                                : file.first() == "OK" ? TAnswer::Ok : TAnswer::Error);
        // Only the solved row has an empty reason, so a successful outcome is never checked for a
        // batch reason.
        if (!rowReason.isEmpty())
            QCOMPARE(BatchRowReason(r), rowReason);

        // The file on disk holds exactly those lines, CR LF ended; none at all for no answer.
        QTemporaryDir dir;
        // The file lies inside the temporary folder, which is removed with it when the test ends.
        const QString path = dir.filePath("result.txt");
        // The write reports true exactly when there are lines to write. With no answer it must
        // neither write nor leave a file behind.
        QCOMPARE(WriteOutcomeFile(path, r), !file.isEmpty());
        QFile written(path);
        if (file.isEmpty()) {
            QVERIFY(!written.exists());
        } else {
            QVERIFY(written.open(QIODevice::ReadOnly));
            // Each line is expected to end with CR LF, the last one included, read as UTF-8.
            QCOMPARE(QString::fromUtf8(written.readAll()), file.join("\r\n") + "\r\n");
        }
    }

    // Missing index files: the words say how to get them, the same for every caller.
    void noIndexFiles()
    {
        const TSolverOutput r = outcome(SolveStatus::NoIndexFiles, 0, 0, 0, "Index installation wizard");
        const QStringList lines = ResultFileLines(r);
        // One ERROR line and one text line, as for the other failures.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QString("ERROR"));
        QVERIFY2(lines[1].startsWith("Sorry, the program needs the Astrometry.net search indexes. "
                                     "Install index files: sudo apt-get install astrometry-data-tycho2"),
                 qPrintable(lines[1]));
        // Unlike the not-solved rows, this text is the same in the file and in the batch row, with
        // no \r breaks.
        QCOMPARE(BatchRowReason(r), lines[1]);
    }

    // Exit codes as the rows give them: 0 when all files are solved (an empty folder included), 1
    // when some are not, 2 when stopped even if all were solved, and 4 when the result was not
    // written, whatever else happened.
    void folderExit_data()
    {
        QTest::addColumn<bool>("written");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<int>("solved");
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("exit");
        QTest::newRow("all solved") << true << false << 3 << 3 << 0;
        QTest::newRow("empty folder") << true << false << 0 << 0 << 0;
        QTest::newRow("some not solved") << true << false << 2 << 3 << 1;
        QTest::newRow("stopped") << true << true << 1 << 3 << 2;
        QTest::newRow("stopped after all were solved") << true << true << 3 << 3 << 2;
        QTest::newRow("result not written") << false << false << 3 << 3 << 4;
        QTest::newRow("result not written, stopped") << false << true << 1 << 3 << 4;
    }

    void folderExit()
    {
        QFETCH(bool, written);
        QFETCH(bool, stopped);
        QFETCH(int, solved);
        QFETCH(int, files);
        QFETCH(int, exit);
        // The braces fill the report's fields in the order written, stopped, solved, files.
        QCOMPARE(SolveFolderExitStatus({written, stopped, solved, files}), exit);
    }

private:
    std::unique_ptr<TTestHome> home_;
};

// No widget is built here, so the test runs without a GUI.
QTEST_GUILESS_MAIN(TestSolveOutcome)
#include "tst_solveoutcome.moc"
