#pragma once
// Shared pieces of the test programs: a private ORVANE_HOME per test, scripted answers for
// the application's message box, and the paths of the real sky photographs.
#include "platform/MessageBox.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

// Points ORVANE_HOME at a fresh temporary folder for the lifetime of the object, so
// settings, database and solver package of a test never touch anybody's own files.
class TTestHome {
public:
    TTestHome();
    ~TTestHome();
    QString Path() const { return dir_.path(); }
    QString ConfigFolder() const { return dir_.path() + "/config"; }
    QString DataFolder() const { return dir_.path() + "/data"; }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
    bool hadPrevious_ = false;
};

// Records every message and answers from a queue (then with a default answer). A core
// operation is given its Teller(); in a test that drives windows it is also the handler of
// the windows' message box while it lives (WindowBoxes.cpp).
class TScriptedMessageBox : public TMessageBox {
public:
    struct Shown {
        QString Text;
        QString Caption;
        int Flags = 0;
    };
    TScriptedMessageBox();   // installs itself as the handler
    ~TScriptedMessageBox() override;  // restores the headless default
    int Show(const QString& text, const QString& caption, int flags) override;
    void ShowCommand(const QString& command) override;

    QList<int> Answers;             // consumed from the front
    int DefaultAnswer = MsgResult::OK;
    QList<Shown> Messages;
    QStringList Commands;
    // Called as each box opens (after it is recorded): a test looks at what runs then.
    std::function<void(const Shown&)> OnShow;

    // The one made last, while it lives (none: nullptr).
    static TScriptedMessageBox* Current();
    // Set in test programs that drive windows: installs the windows' message box handler.
    static inline void (*InstallForWindows)(TMessageBox* handler) = nullptr;
};

// A device used on its own: its errors go to the current TScriptedMessageBox (standard
// error when there is none), as a window that owns a device shows them in a box.
template <class TDevice>
void ShowErrorsInBoxes(TDevice& device)
{
    QObject::connect(&device, &TDevice::errorReported, &device,
                     [](const QString& text, const QString& caption, int flags) {
        if (TScriptedMessageBox* box = TScriptedMessageBox::Current())
            box->Show(text, caption, flags);
        else
            HeadlessTeller()(text, caption, flags);
    });
}

namespace TestData {
// ../shared/testdata beside the project root; empty when that folder is absent.
QString PhotoFolder();
QString SourceDir();
QString BinaryDir();
// The orvane executable and the star-field renderer, as CTest passes them.
QString OrvaneBinary();
QString StarfieldBinary();

// Renders a star field with the renderer; returns its truth (ra, dec, scale, rotation,
// width, height, stars) or an empty map when it failed (the reason goes to the test log).
QMap<QString, double> RenderStarField(const QStringList& arguments, const QString& outPath);

// A 16-bit FITS image of random stars that match no part of the sky: the solver searches
// it without finding anything. Extra header records can be given as "KEY = value".
bool WriteRandomStarField(const QString& path, int width, int height, int stars, quint32 seed,
                          const QStringList& extraKeys = {});

// A faint camera frame of 16 x 8 pixels whose 16-bit values lie in 0..2000: a sky of 200 and
// 220 in a chequer (200 where x + y is even), a star of 2000 at (8, 4) with its four
// neighbours at 800 (x, y from the top-left; FITS row 1 is the top row). By the high byte
// of each value it shows black (levels 0 to 7). The values, row by row, go to values.
bool WriteFaintFrame(const QString& path, std::vector<int>* values = nullptr);
// The brightest grey level of the faint frame's sky (its pixels below 800) as shown.
int FaintFrameSkyTop(const QImage& shown, const std::vector<int>& values);

// The ways capture programs store an image that are not a plain primary array.
enum class TFitsLayout { TileCompressed, ImageExtension, Int64 };
// Writes the image of a plain FITS file (first HDU) again in that layout, with extra
// header records ("KEY = value") beside the image.
bool RewriteFits(const QString& source, const QString& target, TFitsLayout layout,
                 const QStringList& extraKeys = {});

// Processes running now whose command line mentions text (a test's home folder, say).
int ProcessesMentioning(const QString& text);

// Angular distance between two sky positions, arc seconds.
double SeparationArcsec(double ra1, double dec1, double ra2, double dec2);
}  // namespace TestData
