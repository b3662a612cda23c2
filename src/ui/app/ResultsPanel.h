#pragma once
// "Astrometry results": the solution's position, image size, field of view and optics, as
// read-only fields the user may click into and copy from. It shows the fields the core
// formats (TResultFields) and holds no result itself. The group box inside is a plain
// QGroupBox: the translation table knows its controls by their Qt class.
#include <QWidget>

class QLabel;
class QLineEdit;
struct TResultFields;

class TResultsPanel : public QWidget {
    Q_OBJECT
public:
    explicit TResultsPanel(QWidget* parent);

    void Show(const TResultFields& fields);
    // Every field empty; the epoch box says epochText.
    void Clear(const QString& epochText);
    // The rotation field alone (its form follows the settings).
    void ShowRotation(const QString& text);
    // "Camera angle" or "Position angle", as the settings measure it.
    void SetAngleTitle(const QString& text);

private:
    QLabel* labCameraAngle_ = nullptr;
    QLabel* panEpoch_ = nullptr;
    QLineEdit *raHourEdit_ = nullptr, *raMinEdit_ = nullptr, *raSecEdit_ = nullptr;
    QLineEdit *decDegEdit_ = nullptr, *decMinEdit_ = nullptr, *decSecEdit_ = nullptr;
    QLineEdit *imageWEdit_ = nullptr, *imageHEdit_ = nullptr, *fovWEdit_ = nullptr, *fovHEdit_ = nullptr;
    QLineEdit *focalEdit_ = nullptr, *scaleEdit_ = nullptr, *pixelEdit_ = nullptr, *rotazEdit_ = nullptr;
};
