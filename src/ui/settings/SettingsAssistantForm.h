#pragma once
// "Settings Assistant": finds the real focal length of the optics from one image, in five
// steps: the image, the camera's pixel size, the image scale (from the online solving
// service, or found here by a blind solve of the image), and the focal length that follows,
// which the user may store in the settings. Nothing in the settings changes unless the user
// says Yes to storing it.
#include "ui/i18n/FormBase.h"

#include <QDialog>
#include <QUrl>

#include <functional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class TFilteredEdit;
class TScaleFinder;
class TSettingsStore;
class TSolveQueue;

// The online solving service's upload page the assistant links to.
extern const QString AssistantUploadAddress;

class TSettingsAssistantForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    // The optics the user accepts are handed to store, which keeps them at once.
    TSettingsAssistantForm(QWidget* owner, TSettingsStore& store, TSolveQueue& queue);
    ~TSettingsAssistantForm() override;

    // Hooks a caller (a test, the main window) may set: the file dialog, the browser, and
    // where the main window shows the file the new settings came from.
    std::function<QString()> FileChooser;
    std::function<void(const QUrl&)> LinkOpener;
    std::function<void(const QString& path)> ShowFile;
    int BlindSolveSeconds;

    void OpenButtonClick();
    void RetrieveButtonClick();
    void LinkClick();
    void FindScaleButtonClick();
    void CalcButtonClick();

    QLineEdit* FileEdit() const { return fileEdit_; }
    TFilteredEdit* PixelEdit() const { return pixelEdit_; }
    TFilteredEdit* ScaleEdit() const { return scaleEdit_; }
    QLineEdit* FocalEdit() const { return focalEdit_; }
    QPushButton* OpenButton() const { return openButton_; }
    QPushButton* RetrieveButton() const { return retrieveButton_; }
    QPushButton* FindScaleButton() const { return findScaleButton_; }
    QPushButton* CalcButton() const { return calcButton_; }
    QLabel* Link() const { return link_; }
    bool StepEnabled(int step) const;
    bool Solving() const;
    int FocalLength() const { return focal_; }
    QString StatusText() const;

    void reject() override;

signals:
    void scaleSearchEnded(bool found);

protected:
    void RegisterDynTexts() override;
    void showEvent(QShowEvent* event) override;

private:
    void EnableStep(int step, bool enabled);
    void Highlight(QWidget* widget, bool on);
    bool TakePixelSize();
    void PixelTextChanged(const QString& text);
    void ScaleTextChanged(const QString& text);
    void ScaleFound(bool found, double scale, const QString& message);
    QString Text(const QString& key) const { return GetDynText(key); }

    TSolveQueue& queue_;
    TSettingsStore& store_;
    TScaleFinder* finder_ = nullptr;
    QFrame* steps_[5] = {};
    QLineEdit* fileEdit_ = nullptr;
    QPushButton* openButton_ = nullptr;
    TFilteredEdit* pixelEdit_ = nullptr;
    QPushButton* retrieveButton_ = nullptr;
    QLabel* link_ = nullptr;
    QPushButton* findScaleButton_ = nullptr;
    TFilteredEdit* scaleEdit_ = nullptr;
    QPushButton* calcButton_ = nullptr;
    QLineEdit* focalEdit_ = nullptr;
    QLabel* status_ = nullptr;

    double pixel_ = 0;
    int binning_ = 1;
    QString retrievedText_;  // the pixel size as Retrieve showed it
    double scale_ = 0;
    int focal_ = 0;
};
