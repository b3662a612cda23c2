// The parts of the device layer that need no server: the MaxIm DL branch driven by a
// scripted automation object, the APT command channel against a local TCP server, device
// identifiers, the frame and filter arithmetic and the pointing error.
#include "ApparentReference.h"
#include "TestSupport.h"

#include "devices/Camera.h"
#include "devices/CameraFrame.h"
#include "devices/DeviceId.h"
#include "devices/IndiClient.h"
#include "devices/MaxImCamera.h"
#include "devices/MountEpoch.h"
#include "devices/PointingError.h"
#include "settings/ProgramSettings.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {
// An automation object that answers from a property table and records every call.
class TScriptedObject : public TLateBoundObject {
public:
    // Values that GetProperty returns and SetProperty overwrites. Asking for a name that is not
    // here throws "Unknown property" plus the name, so a test only passes if the code reads just
    // the members the fixture prepared.
    QVariantMap Properties;
    // Any member named here, whether a property or a method, throws its text on every get, set or
    // call. The attempt is still logged in Calls first, so a test can see that a failing step was
    // tried.
    QMap<QString, QString> Failing;  // member -> error text
    // Handlers for Invoke, keyed by method name. A method without a handler is still logged and
    // returns an empty QVariant, which is how AbortExposure, SaveImage and SetFullFrame are
    // answered.
    QMap<QString, std::function<QVariant(const QVariantList&)>> Methods;
    // Tests search this ordered log for exact strings, so the formats built below must not change:
    // "get Name", "set Name=value", "call Name(a,b)".
    QStringList Calls;               // "get X", "set X=v", "call X(a,b)"

    // The call is logged first, then Failing is checked before Properties. A member listed in
    // Failing therefore throws even when it also has a value.
    QVariant GetProperty(const QString& name) override
    {
        Calls << "get " + name;
        if (Failing.contains(name))
            throw TAutomationError{Failing.value(name)};
        if (!Properties.contains(name))
            throw TAutomationError{"Unknown property " + name};
        return Properties.value(name);
    }
    void SetProperty(const QString& name, const QVariant& value) override
    {
        // The value is written with QVariant::toString, so a bool true is logged as "set
        // LinkEnabled=true", and an int 2 as "set BinX=2".
        Calls << QString("set %1=%2").arg(name, value.toString());
        if (Failing.contains(name))
            throw TAutomationError{Failing.value(name)};
        // This is reached only when the member is not failing, so a failing set leaves the old
        // value in place.
        Properties[name] = value;
    }
    QVariant Invoke(const QString& method, const QVariantList& args) override
    {
        QStringList texts;
        for (const QVariant& a : args)
            texts << a.toString();
        // Arguments are joined by a bare comma with no spaces. Expose with 4 and 1 is logged as
        // "call Expose(4,1)", and a call with no arguments as "call SetFullFrame()".
        Calls << QString("call %1(%2)").arg(method, texts.join(','));
        if (Failing.contains(method))
            throw TAutomationError{Failing.value(method)};
        // contains is checked first, so operator[] never inserts an empty handler for an unknown
        // method.
        return Methods.contains(method) ? Methods[method](args) : QVariant();
    }
};

// Three linked scripted objects: App's CCDCamera property refers to Camera, and Camera's Document
// property refers to Document. The lambdas below capture this, so a fixture is used where it is
// built and must outlive the camera that talks to it.
struct MaxIm {
    std::shared_ptr<TScriptedObject> App = std::make_shared<TScriptedObject>();
    std::shared_ptr<TScriptedObject> Camera = std::make_shared<TScriptedObject>();
    std::shared_ptr<TScriptedObject> Document = std::make_shared<TScriptedObject>();
    // These are the answers to FilterNames by slot index. "Filter 3" ends the collected list, so
    // connecting yields only Luminance and Red. An index past the end answers an empty string
    // through QStringList::value.
    QStringList SlotNames{"Luminance", "Red", "Filter 3", "Blue"};

    MaxIm()
    {
        App->Properties["CCDCamera"] = QVariant::fromValue(TLateBoundRef(Camera));
        // The 3000 x 2000 sensor size is what the subframe expectations are computed from.
        // ImageReady starts false until Expose is called.
        Camera->Properties = {{"HasFilterWheel", true}, {"BinX", 1}, {"BinY", 1},
                              {"CameraXSize", 3000}, {"CameraYSize", 2000},
                              {"ImageReady", false}, {"CameraStatus", 3}};
        Camera->Properties["Document"] = QVariant::fromValue(TLateBoundRef(Document));
        Camera->Methods["FilterNames"] = [this](const QVariantList& a) {
            return QVariant(SlotNames.value(a.value(0).toInt()));
        };
        // Expose clears ImageReady and sets it 300 ms later by a single-shot timer, so polling
        // sees a not-ready image at least once. The timer fires only while the event loop runs,
        // which the QTRY waits provide.
        Camera->Methods["Expose"] = [this](const QVariantList&) {
            Camera->Properties["ImageReady"] = false;
            QTimer::singleShot(300, [this] { Camera->Properties["ImageReady"] = true; });
            return QVariant();
        };
    }
    // Replaces the camera's object factory, readiness flag and link wait. After this, only
    // "MaxIm.Application" resolves, to App; any other name throws.
    void Install(TMaxImCamera& maxim, bool wasRunning = false)
    {
        // The factory copies the shared pointer, so it holds App itself rather than a reference
        // into the fixture.
        auto app = App;
        maxim.Factory = [app](const QString& name) -> TLateBoundRef {
            if (name != "MaxIm.Application")
                throw TAutomationError{"no such object " + name};
            return app;
        };
        maxim.MaxImWasRunning = [wasRunning] { return wasRunning; };
        // The link wait is set to 50 instead of the camera's own value.
        maxim.LinkWaitMs = 50;
    }
};

// Records whether a completion callback ran and what it reported. The returned lambda captures
// this, so the Outcome must live until the operation finishes; each test keeps it on its own
// stack.
struct Outcome {
    bool Done = false;
    bool Ok = false;
    std::function<void(bool)> Callback()
    {
        return [this](bool ok) { Done = true; Ok = ok; };
    }
};
// Upper bound in milliseconds for every QTRY wait. A passing test normally finishes long before
// it.
constexpr int kWait = 15000;

// Altitude and azimuth (from north through east) of an equatorial position, by the hour
// angle and the spherical triangle, written apart from the program's converter.
struct Horizontal {
    double Alt = 0, Az = 0;
};
// The hour angle in degrees is LST x 15 - ra; for example, 6 h and ra 101 give -11 deg. Altitude
// comes from sin alt = sin lat sin dec + cos lat cos dec cos h. Azimuth comes from atan2, measured
// from north through east and moved into [0, 360).
Horizontal toHorizontal(double ra, double dec, double lstHours, double lat)
{
    const double r = M_PI / 180.0;
    const double h = (lstHours * 15.0 - ra) * r, d = dec * r, p = lat * r;
    const double alt = std::asin(std::sin(p) * std::sin(d) + std::cos(p) * std::cos(d) * std::cos(h));
    double az = std::atan2(-std::cos(d) * std::sin(h), std::sin(d) * std::cos(p) - std::cos(d) * std::sin(p) * std::cos(h)) / r;
    if (az < 0)
        az += 360.0;
    return {alt / r, az};
}
// The inverse: right ascension (x) and declination (y) of a horizontal position.
QPointF toEquatorial(double alt, double az, double lstHours, double lat)
{
    // Inputs are in degrees and are converted to radians with r. The result is returned in
    // degrees, with x the right ascension and y the declination.
    const double r = M_PI / 180.0;
    const double a = alt * r, A = az * r, p = lat * r;
    // Declination uses the same spherical-triangle relation as altitude, with azimuth in place of
    // the hour angle.
    const double dec = std::asin(std::sin(p) * std::sin(a) + std::cos(p) * std::cos(a) * std::cos(A));
    const double h = std::atan2(-std::sin(A) * std::cos(a), std::cos(p) * std::sin(a) - std::sin(p) * std::cos(a) * std::cos(A));
    // ra = LST x 15 - h, reduced by fmod and moved up by 360 when negative, so it lies in [0, 360)
    // like the inputs of toHorizontal.
    double ra = std::fmod(lstHours * 15.0 - h / r, 360.0);
    if (ra < 0)
        ra += 360.0;
    return {ra, dec / r};
}
}  // namespace

// Each slot runs with a fresh test home, fresh settings and a fresh scripted message box made by
// init. Tests change settings_ before building a camera from it.
class TestDeviceBranches : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before every test function and every data row, so settings changed or
    // boxes shown in one row never reach the next.
    void init()
    {
        home_ = std::make_unique<TTestHome>();
        settings_ = std::make_unique<TProgramSettings>();
        boxes_ = std::make_unique<TScriptedMessageBox>();
    }
    // Destroys the three helpers in the reverse order of their creation.
    void cleanup()
    {
        boxes_.reset();
        settings_.reset();
        home_.reset();
    }

    void subframes_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QList<int>>("frame");
        QTest::newRow("quarter of 3000x2000") << 0 << 3000 << 2000 << QList<int>{750, 500, 1125, 750};
        QTest::newRow("half of 3000x2000") << 1 << 3000 << 2000 << QList<int>{1500, 1000, 750, 500};
        QTest::newRow("full") << 2 << 3000 << 2000 << QList<int>{3000, 2000, 0, 0};
        // The expectations follow the quarter rule with integer division. 1281 / 4 = 320, and
        // (1281 - 320) / 2 = 480. 1023 / 4 = 255, and (1023 - 255) / 2 = 384.
        QTest::newRow("odd sizes round down") << 0 << 1281 << 1023 << QList<int>{320, 255, 480, 384};
        // An index outside 0 to 2 gives the whole sensor with zero offsets, the same as index 2.
        QTest::newRow("unknown index is full") << 7 << 640 << 480 << QList<int>{640, 480, 0, 0};
    }
    void subframes()
    {
        QFETCH(int, index);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QList<int>, frame);
        const TSubframe s = ComputeSubframe(index, width, height);
        // The field order here, NumX, NumY, StartX, StartY, must match the order of the expected
        // lists.
        QCOMPARE((QList<int>{s.NumX, s.NumY, s.StartX, s.StartY}), frame);
    }

    void filterNames_data()
    {
        QTest::addColumn<QStringList>("slotNames");
        QTest::addColumn<QStringList>("names");
        // Names are kept in slot order until the first one that is empty or, as in this row,
        // "Filter 3". Later names are dropped even when they look real, such as "Blue".
        QTest::newRow("third slot unnamed") << QStringList{"Red", "Green", "Filter 3", "Blue"}
                                            << QStringList{"Red", "Green"};
        QTest::newRow("empty name ends") << QStringList{"L", "", "R"} << QStringList{"L"};
        QTest::newRow("word inside is fine") << QStringList{"UV Filter", "Ha"} << QStringList{"UV Filter", "Ha"};
        // Fourteen usable names are cut to the first eleven.
        QTest::newRow("at most 11") << QStringList(14, "X") << QStringList(11, "X");
    }
    void filterNames()
    {
        QFETCH(QStringList, slotNames);
        QFETCH(QStringList, names);
        QCOMPARE(CollectFilterNames(slotNames), names);
    }

    void deviceIds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("device");
        // Rows cover both schemes, the default port 7624 when none is given, percent-encoded
        // spaces, and bracketed IPv6 hosts, which come back without brackets. The alpaca device
        // type comes back lower case, for example "Telescope/1" becomes "telescope/1".
        QTest::newRow("indi") << "indi://observatory:7625/Telescope Simulator" << true << "observatory" << 7625 << "Telescope Simulator";
        QTest::newRow("indi encoded") << "indi://localhost:7624/CCD%20Simulator" << true << "localhost" << 7624 << "CCD Simulator";
        QTest::newRow("indi default port") << "indi://pi/EQMod Mount" << true << "pi" << 7624 << "EQMod Mount";
        QTest::newRow("alpaca") << "alpaca://192.168.1.20:11111/Telescope/1" << true << "192.168.1.20" << 11111 << "telescope/1";
        QTest::newRow("alpaca ipv6") << "alpaca://[::1]:32323/camera/0" << true << "::1" << 32323 << "camera/0";
        QTest::newRow("windows prog id") << "ASCOM.Simulator.Telescope" << false << "" << 0 << "";
        QTest::newRow("no device") << "indi://host:7624/" << false << "" << 0 << "";
        QTest::newRow("alpaca no port") << "alpaca://host/camera/0" << false << "" << 0 << "";
        QTest::newRow("alpaca no number") << "alpaca://host:1/camera" << false << "" << 0 << "";
        // A port above 65535 is rejected like a missing part.
        QTest::newRow("bad port") << "indi://host:99999/X" << false << "" << 0 << "";
    }
    void deviceIds()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, device);
        const TExpected<TDeviceId> parsed = ParseDeviceId(text);
        QCOMPARE(parsed.Ok(), valid);
        if (!valid) {
            // Every rejection, whatever its cause, must include the format hint in its error text.
            QVERIFY(parsed.Error().contains("indi://host:port/Device Name"));
            return;
        }
        const TDeviceId& id = *parsed;
        QCOMPARE(id.Host, host);
        QCOMPARE(id.Port, port);
        // The device column is checked against DeviceName for INDI identifiers, and against
        // "type/number" for the others.
        QCOMPARE(id.Scheme == TDeviceScheme::Indi ? id.DeviceName
                                                   : id.DeviceType + "/" + QString::number(id.DeviceNumber),
                 device);
        // Parsing the text form again must give the same text, so ToString writes the normal form,
        // such as the lower-case type or the default port.
        const TExpected<TDeviceId> again = ParseDeviceId(id.ToString());
        QVERIFY(again.Ok());
        QCOMPARE(again->ToString(), id.ToString());
    }

    void indiNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("decimal") << "5.6002700198752188854" << 5.6002700198752188854;
        // Sexagesimal fields are hours or degrees, minutes and seconds. 5:36:00 is 5 + 36/60 =
        // 5.6, and the leading minus applies to the whole value: -5:30:00 is -5.5.
        QTest::newRow("sexagesimal") << "5:36:00" << 5.6;
        QTest::newRow("negative sexagesimal") << "-5:30:00" << -5.5;
        // Blanks can separate the fields and surround the text: " 12 30 " is 12 + 30/60 = 12.5.
        QTest::newRow("blanks") << " 12 30 " << 12.5;
    }
    void indiNumbers()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        double parsed = 0;
        QVERIFY(ParseIndiNumber(text, parsed));
        // An explicit 1e-12 bound is used, so the long decimal row must keep nearly every digit it
        // was given.
        QVERIFY(std::abs(parsed - value) < 1e-12);
    }

    // Which errors are measured: every solved position is a real one (0 h and the
    // equator among them), a site on the equator and a sidereal time of 0 h are real too;
    // only what is not a number (no site, no solution) leaves fields not measured.
    void pointingError_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("lst");
        QTest::addColumn<double>("solvedDec");
        QTest::addColumn<double>("solvedRa");
        QTest::addColumn<bool>("equatorial");
        QTest::addColumn<bool>("horizontal");
        // NaN stands for a missing site or a missing solution in these rows.
        const double none = std::nan("");
        QTest::newRow("both") << 45.0 << 6.0 << 40.5 << 100.0 << true << true;
        QTest::newRow("site on the equator") << 0.0 << 6.0 << 40.5 << 100.0 << true << true;
        QTest::newRow("sidereal time 0 h") << 45.0 << 0.0 << 40.5 << 100.0 << true << true;
        QTest::newRow("no site") << none << none << 40.5 << 100.0 << true << false;
        QTest::newRow("no solution") << 45.0 << 6.0 << none << none << false << false;
    }
    void pointingError()
    {
        QFETCH(double, latitude);
        QFETCH(double, lst);
        QFETCH(double, solvedDec);
        QFETCH(double, solvedRa);
        QFETCH(bool, equatorial);
        QFETCH(bool, horizontal);
        TCoordConverter converter;
        // Every field starts at a different non-zero value, so each one must be rewritten or
        // marked unmeasured by ComputeError.
        TPointingError e{-1, -2, -3, -4, -5, -6};  // an earlier measurement's
        // The mount position is (101, 40). Note that the solved position is passed declination
        // first, then right ascension.
        ComputeError(e, converter, 101.0, 40.0, latitude, lst, solvedDec, solvedRa);
        if (equatorial) {
            // Both differences are mount minus solved: 101 - 100 = 1 and 40 - 40.5 = -0.5.
            QCOMPARE(e.ErrRA, 1.0);
            QCOMPARE(e.ErrDec, -0.5);
            // The angle on the sky between (101, 40) and (100, 40.5), by the vector
            // cross and dot products.
            QVERIFY(std::abs(e.ErrRADec - 0.912417659023242) < 1e-9);
        } else {
            for (double v : {e.ErrRA, e.ErrDec, e.ErrRADec})
                QVERIFY2(!Measured(v), qPrintable(QString::number(v)));
        }
        if (horizontal) {
            // The horizontal expectations are rebuilt with the test's own formulas, and the
            // azimuth difference is brought into [-180, 180] by std::remainder.
            const Horizontal mount = toHorizontal(101, 40, lst, latitude);
            const Horizontal sky = toHorizontal(solvedRa, solvedDec, lst, latitude);
            QVERIFY2(std::abs(e.ErrAz - std::remainder(mount.Az - sky.Az, 360.0)) < 1e-9,
                     qPrintable(QString::number(e.ErrAz)));
            QVERIFY(std::abs(e.ErrAlt - (mount.Alt - sky.Alt)) < 1e-9);
            // Horizontal or equatorial, the same two positions are about as far apart.
            QVERIFY2(std::abs(e.ErrAltAz - e.ErrRADec) < 0.01,
                     qPrintable(QString("%1 %2").arg(e.ErrAltAz).arg(e.ErrRADec)));
        } else {
            for (double v : {e.ErrAz, e.ErrAlt, e.ErrAltAz})
                QVERIFY2(!Measured(v), qPrintable(QString::number(v)));
        }
    }

    // The horizontal errors: mount minus sky with their signs, the azimuth the short way
    // round, and the total with a degree of azimuth counted as cos(alt) degrees on the sky
    // (alt the mean of both). The two positions are made from their altitude and azimuth
    // by the test's own formulas; the totals by hand: e.g. at 58.05 deg, cos = 0.529179,
    // sqrt((0.2 x 0.529179)^2 + 0.1^2) = 0.145606.
    void pointingErrorInTheHorizon_data()
    {
        QTest::addColumn<double>("skyAlt");
        QTest::addColumn<double>("skyAz");
        QTest::addColumn<double>("mountAlt");
        QTest::addColumn<double>("mountAz");
        QTest::addColumn<double>("errAz");
        QTest::addColumn<double>("errAlt");
        QTest::addColumn<double>("total");
        QTest::newRow("high, mount east and up") << 58.0 << 120.0 << 58.1 << 120.2 << 0.2 << 0.1 << 0.14560637555712216;
        QTest::newRow("low, mount west and down") << 20.0 << 350.0 << 19.85 << 349.8 << -0.2 << -0.15 << 0.24052960857375805;
        // The mean altitude is 80.025, whose cosine is about 0.173218. Then sqrt((0.5 x
        // 0.173218)^2 + 0.05^2) = 0.1000058, so near the zenith a large azimuth error counts for
        // little.
        QTest::newRow("near the zenith") << 80.0 << 200.0 << 80.05 << 199.5 << -0.5 << 0.05 << 0.1000057924446878;
        // 0.2 x cos 30 = 0.173205.
        QTest::newRow("across north") << 30.0 << 359.9 << 30.0 << 0.1 << 0.2 << 0.0 << 0.17320508075688773;
    }
    void pointingErrorInTheHorizon()
    {
        QFETCH(double, skyAlt);
        QFETCH(double, skyAz);
        QFETCH(double, mountAlt);
        QFETCH(double, mountAz);
        QFETCH(double, errAz);
        QFETCH(double, errAlt);
        QFETCH(double, total);
        // A fixed site and time are used only to turn the chosen altitudes and azimuths into
        // equatorial inputs. Any values give the same horizontal errors.
        const double lat = 45.0, lst = 6.0;
        const QPointF sky = toEquatorial(skyAlt, skyAz, lst, lat);
        const QPointF mount = toEquatorial(mountAlt, mountAz, lst, lat);
        TPointingError e;
        // The sky position is passed as sky.y() then sky.x(), declination before right ascension,
        // to match ComputeError's order.
        ComputeError(e, TCoordConverter(), mount.x(), mount.y(), lat, lst, sky.y(), sky.x());
        QVERIFY2(std::abs(e.ErrAz - errAz) < 1e-8, qPrintable(QString::number(e.ErrAz, 'g', 12)));
        QVERIFY2(std::abs(e.ErrAlt - errAlt) < 1e-8, qPrintable(QString::number(e.ErrAlt, 'g', 12)));
        QVERIFY2(std::abs(e.ErrAltAz - total) < 1e-8, qPrintable(QString::number(e.ErrAltAz, 'g', 12)));
        // Close to the angle on the sky between both, as the equatorial total says it.
        QVERIFY2(std::abs(e.ErrAltAz - e.ErrRADec) < 0.001,
                 qPrintable(QString("%1 %2").arg(e.ErrAltAz).arg(e.ErrRADec)));
    }

    void pointingErrorOnTheSky_data()
    {
        QTest::addColumn<double>("mountRa");
        QTest::addColumn<double>("mountDec");
        QTest::addColumn<double>("solvedRa");
        QTest::addColumn<double>("solvedDec");
        QTest::addColumn<double>("errRa");
        QTest::addColumn<double>("errDec");
        QTest::addColumn<double>("separation");
        // Separations from the cross and dot products of the two unit vectors (atan2),
        // or by hand where the geometry is plain.
        QTest::newRow("across 0h, mount east") << 0.2 << 40.0 << 359.9 << 40.5 << 0.3 << -0.5
                                               << 0.5499327633517123;
        // At declination -30 the separation is 0.3 x cos 30 = 0.2598 degrees.
        QTest::newRow("across 0h, mount west") << 359.9 << -30.0 << 0.2 << -30.0 << -0.3 << 0.0
                                               << 0.2598075469396354;
        // One degree of R.A. at dec 40 is cos 40 = 0.766 degrees on the sky.
        QTest::newRow("same dec") << 101.0 << 40.0 << 100.0 << 40.0 << 1.0 << 0.0
                                  << 0.7660404257702417;
        // Over the pole: 10 deg and 190 deg at dec 80 are 180 - 80 - 80 = 20 deg apart.
        QTest::newRow("over the pole") << 10.0 << 80.0 << 190.0 << 80.0 << -180.0 << 0.0 << 20.0;
        // At declination 1, one degree of right ascension is cos 1 = 0.99985 degrees on the sky.
        QTest::newRow("on the equator") << 181.0 << 1.0 << 180.0 << 1.0 << 1.0 << 0.0
                                        << 0.999847691290945;
    }
    void pointingErrorOnTheSky()
    {
        QFETCH(double, mountRa);
        QFETCH(double, mountDec);
        QFETCH(double, solvedRa);
        QFETCH(double, solvedDec);
        QFETCH(double, errRa);
        QFETCH(double, errDec);
        QFETCH(double, separation);
        TCoordConverter converter;
        TPointingError e;
        // Latitude and sidereal time are fixed, and only the equatorial fields are checked here.
        ComputeError(e, converter, mountRa, mountDec, 45.0, 6.0, solvedDec, solvedRa);
        // Half a turn either way is the same R.A. difference.
        QVERIFY2(std::abs(e.ErrRA - errRa) < 1e-9 || (std::abs(errRa) == 180.0 && std::abs(e.ErrRA + errRa) < 1e-9),
                 qPrintable(QString::number(e.ErrRA, 'g', 15)));
        QVERIFY(std::abs(e.ErrDec - errDec) < 1e-9);
        QVERIFY2(std::abs(e.ErrRADec - separation) < 1e-9, qPrintable(QString::number(e.ErrRADec, 'g', 15)));
    }

    // What a mount of the date's coordinates (Topocentric, as INDI's EQUATORIAL_EOD_COORD)
    // is sent for a J2000 position: its apparent place, as Astropy computes it, within an
    // arc second, at two times of the year (the Earth moving opposite ways) and around the
    // sky; and what it reports comes back as the J2000 position.
    void apparentPlaceForTheMount_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<double>("ra");
        QTest::addColumn<double>("dec");
        const QDateTime winter(QDate(2026, 12, 13), QTime(21, 0), QTimeZone::utc());
        const QDateTime summer(QDate(2031, 6, 21), QTime(3, 30), QTimeZone::utc());
        // Two moments times five positions give ten rows, each named with the moment's label.
        for (const auto& [name, moment] : {std::pair{"December 2026", winter}, std::pair{"June 2031", summer}}) {
            QTest::addRow("%s, Orion", name) << moment << 84.0 << -5.0;
            QTest::addRow("%s, 0 h on the equator", name) << moment << 0.0 << 0.0;
            QTest::addRow("%s, near the north pole", name) << moment << 37.95 << 89.26;
            QTest::addRow("%s, far south", name) << moment << 250.0 << -70.0;
            QTest::addRow("%s, just west of 0 h", name) << moment << 359.99 << 30.0;
        }
    }
    void apparentPlaceForTheMount()
    {
        QFETCH(QDateTime, moment);
        QFETCH(double, ra);
        QFETCH(double, dec);
        QString error;
        // Reference apparent places for the same position and moment. An empty list means the
        // reference could not be computed, and its error text is shown.
        const QList<QPointF> apparent = Apparent::Of({{ra, dec}}, moment, &error);
        QVERIFY2(!apparent.isEmpty(), qPrintable(error));
        double mountRa = ra, mountDec = dec;
        // This converts the J2000 values in place, from the program's system to the mount's
        // topocentric system at the moment.
        ProgramToDevice(1, EquatorialSystem::Topocentric, moment, mountRa, mountDec);
        const double off = TestData::SeparationArcsec(mountRa, mountDec, apparent[0].x(), apparent[0].y());
        QVERIFY2(off < 1.0, qPrintable(QString("%1 %2 vs Astropy's %3 %4: %5\"").arg(mountRa, 0, 'f', 6)
                                           .arg(mountDec, 0, 'f', 6).arg(apparent[0].x(), 0, 'f', 6)
                                           .arg(apparent[0].y(), 0, 'f', 6).arg(off, 0, 'f', 3)));
        // This is the reverse conversion, in place, and it must return to the starting position
        // within a thousandth of an arc second.
        DeviceToProgram(EquatorialSystem::Topocentric, 1, moment, mountRa, mountDec);
        QVERIFY2(TestData::SeparationArcsec(mountRa, mountDec, ra, dec) < 0.001,
                 qPrintable(QString("%1 %2").arg(mountRa, 0, 'f', 9).arg(mountDec, 0, 'f', 9)));
    }

    void azimuthDifferenceTakesTheShortWay_data()
    {
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<double>("difference");
        // The result is unsigned and the same in either order: 359 and 1 are 2 apart, not 358.
        QTest::newRow("either side of north") << 359.0 << 1.0 << 2.0;
        QTest::newRow("reversed") << 1.0 << 359.0 << 2.0;
        QTest::newRow("plain") << 90.0 << 120.0 << 30.0;
        // Positions exactly opposite give the largest difference, 180.
        QTest::newRow("opposite") << 10.0 << 190.0 << 180.0;
    }
    void azimuthDifferenceTakesTheShortWay()
    {
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(double, difference);
        // The comparison is exact, with QCOMPARE's fuzzy double compare, so the short-way result
        // must come out as a whole number for these inputs.
        QCOMPARE(AzimuthDifference(a, b), difference);
    }

    void maximIsNotAvailableHere()
    {
        // Camera type 1 selects the kind named "MaxIm/DL camera". On this platform GetImage fails,
        // and one box shows the connect error prefix, a "\r", and the not-available text.
        settings_->CameraType = 1;
        TCamera camera(*settings_);
        ShowErrorsInBoxes(camera);
        QCOMPARE(camera.CameraKindName(), QString("MaxIm/DL camera"));
        Outcome o;
        camera.GetImage(QString(), o.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(o.Done, kWait);
        QVERIFY(!o.Ok);
        QCOMPARE(boxes_->Messages.size(), 1);
        QCOMPARE(boxes_->Messages[0].Text,
                 "Error connecting MaxIm.Application COM object:\r" + MaxImNotAvailableText());
        QVERIFY(boxes_->Messages[0].Text.contains("not available on Linux"));
    }

    void maximConnectFillsFilters()
    {
        MaxIm maxim;
        // This builds TMaxImCamera directly, without TCamera, so Connect can be checked on its
        // own.
        TMaxImCamera camera(*settings_);
        maxim.Install(camera);
        // The old filter list is replaced, not appended to, by the names read from the slots.
        settings_->Filters = {"old"};
        Outcome o;
        camera.Connect(o.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(o.Done, kWait);
        QVERIFY(o.Ok);
        QVERIFY(camera.IsConnected());
        QCOMPARE(settings_->Filters, (QStringList{"Luminance", "Red"}));
        QVERIFY(maxim.Camera->Calls.contains("set LinkEnabled=true"));
    }

    void maximImageWithSubframeAndSave()
    {
        MaxIm maxim;
        settings_->CameraType = 1;
        settings_->SubframeIndex = 0;
        // Binning is 2, but the subframe below is still a quarter of the unbinned 3000 x 2000
        // sensor: 750 x 500 at 1125, 750, not 375 x 250.
        settings_->Binning = 2;
        settings_->FilterIndex = 1;
        settings_->Seconds = 4;
        TCamera camera(*settings_);
        ShowErrorsInBoxes(camera);
        maxim.Install(camera.MaxIm());
        // Polling every 20 ms sees the 300 ms ready timer within a few rounds.
        camera.MaxIm().PollMs = 20;
        Outcome o;
        camera.GetImage("/data/images/shot.fit", o.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(o.Done, kWait);
        QVERIFY(o.Ok);
        const QStringList& calls = maxim.Camera->Calls;
        // The first argument is the 4 seconds from the settings. indexOf gives -1 when Expose was
        // never called, which fails the check below.
        const int expose = int(calls.indexOf("call Expose(4,1)"));
        QVERIFY(expose > 0);
        // Filter, binning, then the subframe of the unbinned sensor in this order.
        const QStringList before = calls.mid(0, expose);
        QVERIFY(before.contains("set Filter=1"));
        QVERIFY(before.contains("set BinX=2") && before.contains("set BinY=2"));
        const QStringList frame = {"set NumX=750", "set NumY=500", "set StartX=1125", "set StartY=750"};
        // The four frame settings must come one after another, in exactly this order.
        QCOMPARE(before.mid(before.indexOf(frame[0]), 4), frame);
        // Subframe index 0 sets the frame explicitly, so the full-frame reset is never called.
        QVERIFY(!calls.contains("call SetFullFrame()"));
        // The document's display name is the file name without its folder, while SaveImage gets
        // the whole path.
        QVERIFY(maxim.Document->Calls.contains("set DisplayName=shot.fit"));
        QVERIFY(calls.contains("call SaveImage(/data/images/shot.fit)"));
    }

    void maximAbortStopsTheExposure()
    {
        MaxIm maxim;
        // With this handler ImageReady stays false, so the exposure waits until it is stopped.
        maxim.Camera->Methods["Expose"] = [](const QVariantList&) { return QVariant(); };  // never ready
        settings_->CameraType = 1;
        // Index 2 is the full frame, which is set by calling SetFullFrame instead of the four
        // frame properties.
        settings_->SubframeIndex = 2;
        TCamera camera(*settings_);
        ShowErrorsInBoxes(camera);
        maxim.Install(camera.MaxIm());
        Outcome o;
        camera.GetImage("/tmp/never.fit", o.Callback());
        // Seconds is never set here, so the 5 comes from the settings' default.
        QTRY_VERIFY_WITH_TIMEOUT(maxim.Camera->Calls.contains("call Expose(5,1)"), kWait);
        QVERIFY(maxim.Camera->Calls.contains("call SetFullFrame()"));
        // Stop ends the pending GetImage with failure: the exposure is aborted, nothing is saved,
        // and no error box is shown.
        camera.Stop();
        QTRY_VERIFY_WITH_TIMEOUT(o.Done, kWait);
        QVERIFY(!o.Ok);
        QVERIFY(maxim.Camera->Calls.contains("call AbortExposure()"));
        QVERIFY(!maxim.Camera->Calls.join(' ').contains("SaveImage"));
        QVERIFY(boxes_->Messages.isEmpty());
    }

    void maximDisconnect_data()
    {
        QTest::addColumn<bool>("wasRunning");
        QTest::newRow("started here") << false;
        QTest::newRow("already running") << true;
    }
    // The link is closed and all documents are closed only when the application was not already
    // running before the camera connected.
    void maximDisconnect()
    {
        QFETCH(bool, wasRunning);
        MaxIm maxim;
        TMaxImCamera camera(*settings_);
        maxim.Install(camera, wasRunning);
        Outcome o;
        camera.Connect(o.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(o.Done, kWait);
        QVERIFY(o.Ok);
        camera.Disconnect();
        QVERIFY(!camera.IsConnected());
        // Somebody else's MaxIm DL keeps its camera link and its documents.
        QCOMPARE(maxim.Camera->Calls.contains("set LinkEnabled=false"), !wasRunning);
        QCOMPARE(maxim.App->Calls.contains("call CloseAll()"), !wasRunning);
    }

    void maximErrors_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("expected");
        // A failure fetching the camera object or enabling the link gets a prefix and "\r" before
        // the text. A failing exposure passes the text through unchanged.
        QTest::newRow("no camera object") << "app" << "CCDCamera" << "Error getting MaxIm/DL Camera COM object:\rboom";
        QTest::newRow("link fails") << "camera" << "LinkEnabled" << "Error connecting MaxIm/DL Camera COM object:\rboom";
        QTest::newRow("exposure fails") << "camera" << "Expose" << "boom";
    }
    void maximErrors()
    {
        QFETCH(QString, object);
        QFETCH(QString, member);
        QFETCH(QString, expected);
        MaxIm maxim;
        (object == "app" ? maxim.App : maxim.Camera)->Failing[member] = "boom";
        settings_->CameraType = 1;
        TCamera camera(*settings_);
        // Unlike the other camera tests, this one does not call ShowErrorsInBoxes, so the signal
        // below is the only channel the error may take.
        maxim.Install(camera.MaxIm());
        // The session listens: the error comes as the camera's report, and no box opens
        // inside the camera's work.
        QSignalSpy reported(&camera, &TCamera::errorReported);
        Outcome o;
        camera.GetImage(QString(), o.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(o.Done, kWait);
        QVERIFY(!o.Ok);
        QVERIFY2(boxes_->Messages.isEmpty(), qPrintable(boxes_->Messages.value(0).Text));
        QCOMPARE(reported.size(), 1);
        QCOMPARE(reported[0][0].toString(), expected);
        // The signal's second argument is the caption, "Error", for every row.
        QCOMPARE(reported[0][1].toString(), QString("Error"));
    }

    void aptReplies_data()
    {
        QTest::addColumn<QString>("reply");  // "-" for a server that says nothing, "x" for none
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("message");
        QTest::newRow("idle") << "IDL" << true << "";
        QTest::newRow("busy") << "BUS" << false << "APT camera busy. Try later.";
        QTest::newRow("no camera") << "NCC" << false << "No APT camera connection.";
        QTest::newRow("unknown reply") << "XYZ" << false << "";
        QTest::newRow("silent server") << "-" << false << "Connection time out.";
        // "-" is a server that reads but never answers, so the one-second timeout ends the wait.
        // "x" is a port whose server was closed before the camera was built.
        QTest::newRow("no server") << "x" << false << "Connection general error.";
    }
    void aptReplies()
    {
        QFETCH(QString, reply);
        QFETCH(bool, connected);
        QFETCH(QString, message);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QByteArray received;
        // The lambdas capture received and reply by reference, and both outlive the test's waits.
        // Each reply is written once, then the socket is closed.
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            QTcpSocket* s = server.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, s, [&, s] {
                received += s->readAll();
                if (reply != "-") {
                    s->write(reply.toUtf8());
                    s->disconnectFromHost();
                }
            });
        });
        settings_->CameraType = 3;
        settings_->AptHost = "127.0.0.1";
        settings_->AptPort = server.serverPort();
        // Closing after serverPort was read leaves a known port with nothing listening on it.
        if (reply == "x")
            server.close();
        TCamera camera(*settings_);
        ShowErrorsInBoxes(camera);
        // One second keeps the silent-server row well inside kWait.
        camera.AptTimeoutSeconds = 1;
        QCOMPARE(camera.CameraKindName(), QString("APT camera"));
        Outcome o;
        camera.GetImage("/tmp/unused.fit", o.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(o.Done, kWait);
        QCOMPARE(o.Ok, connected);
        QCOMPARE(camera.IsConnected(), connected);
        // Whenever a server was listening, the camera's whole request is the single byte "S".
        if (reply != "x")
            QCOMPARE(received, QByteArray("S"));
        if (message.isEmpty()) {
            // An unknown reply fails without any message, like the idle-free cases that are not
            // listed.
            QVERIFY(boxes_->Messages.isEmpty());
        } else {
            QCOMPARE(boxes_->Messages.size(), 1);
            QCOMPARE(boxes_->Messages[0].Text, message);
            QCOMPARE(boxes_->Messages[0].Caption, QString("Camera"));
            // Every shown failure uses the caption "Camera" and the error icon.
            QCOMPARE(boxes_->Messages[0].Flags, MsgFlags::IconError);
        }
        // No row, whether it succeeds or fails, leaves the requested file behind.
        QVERIFY(!QFile::exists("/tmp/unused.fit"));
    }

    void noCameraKind()
    {
        // Type 0 has no kind name. GetImage fails at once, without connecting and without any box.
        settings_->CameraType = 0;
        TCamera camera(*settings_);
        ShowErrorsInBoxes(camera);
        QCOMPARE(camera.CameraKindName(), QString());
        Outcome o;
        camera.GetImage(QString(), o.Callback());
        QTRY_VERIFY_WITH_TIMEOUT(o.Done, kWait);
        QVERIFY(!o.Ok);
        QVERIFY(!camera.IsConnected());
        QVERIFY(boxes_->Messages.isEmpty());
    }

private:
    // The three helpers are made in init and released in cleanup for every test and row.
    std::unique_ptr<TTestHome> home_;
    std::unique_ptr<TProgramSettings> settings_;
    std::unique_ptr<TScriptedMessageBox> boxes_;
};

QTEST_GUILESS_MAIN(TestDeviceBranches)
#include "tst_devicebranches.moc"
