#pragma once
// TFormBase: the base of the program's windows (all but the main window and the
// translation editor). On every show it puts the window where it was last left, builds a
// translator, lets the window register its run-time texts, collects the window's texts
// and shows them in the user's language; on close it drops the translator and remembers
// the position. It offers the window its run-time texts and messages by key, a status bar
// made on demand, the translate button for translators and a developer screenshot.
//
// Why a template: Qt windows derive from QMainWindow, QDialog or QWidget, and these duties
// hang on the window's own event handlers (show, hide, resize, mouse press), which only a
// subclass can override. TFormBase<Base> derives from the chosen Qt class and overrides
// them, so every window keeps a single QWidget base and all of its own Qt API. The
// template is a thin shell: the work is done by TFormDuties, an ordinary class compiled
// once. moc cannot read templates, so TFormBase has no Q_OBJECT of its own; each window
// class declares its own as usual.
//
// A window "closes" when it is hidden by the program (close(), accept(), hide()); a
// minimise is not a close. A window is shown and closed any number of times: each show
// starts from the design texts with a new translator.
//
// A new window:
//
//   const TTextRow NoCamera{tkMessage, "NoCCD", "No camera", "Error"};  // i18n/TextTable.h
//
//   class TSettingsForm : public TFormBase<QDialog> {
//       Q_OBJECT
//   public:
//       TSettingsForm(const TProgramSettings& s, QWidget* parent) : TFormBase(s, parent)
//       { setObjectName("SettingsForm"); /* controls with object names */ }
//   protected:
//       void RegisterDynTexts() override { AddDynText(NoCamera); }
//   };
//
// and later ShowDynMessage(NoCamera, MsgFlags::IconError) or GetDynText(NoCamera) while it
// is shown. A text whose key is chosen at run time is looked up by its key.
#include "i18n/Translator.h"
#include "i18n/TextTable.h"
#include "ui/i18n/WidgetTexts.h"

#include <QHideEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStatusBar>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <memory>

class TProgramSettings;

class TFormDuties {
public:
    TFormDuties(QWidget& window, const TProgramSettings& settings,
                std::function<void()> registerDynTexts);
    ~TFormDuties();
    TFormDuties(const TFormDuties&) = delete;
    TFormDuties& operator=(const TFormDuties&) = delete;

    // The window's events.
    void FormShow();
    void FormClose();
    void FormResize();
    bool FormMouseDown(const QMouseEvent& event);  // true when the press was used
    void TranslateButtonClick();
    void WindowDestroyed();

    bool AddDynText(const TTextRow& text)
    {
        return AddDynText(text.Kind, text.KeyText(), text.CaptionText(), text.DefaultText());
    }
    QString GetDynText(const TTextRow& text) const { return GetDynText(text.KeyText()); }
    int ShowDynMessage(const TTextRow& text, int flags) { return ShowDynMessage(text.KeyText(), flags); }
    bool AddDynText(int kind, const QString& key, const QString& caption,
                    const QString& defaultText);
    QString GetDynText(const QString& key) const;
    int ShowDynMessage(const QString& key, int flags);
    // Texts of the core this window shows: on every show their rows are registered with
    // the window's run-time texts, and while the window is shown the table answers in the
    // window's language.
    void UseTextTable(TTextTable& table);

    void CreateStatusBar();
    // Writes into the first panel; makes the status bar first when there is none.
    void SetStatusText(const QString& text);
    void ClearStatusText();
    QStatusBar* StatusBar() const { return statusBar_; }
    QString StatusText() const;

    // Shown when the user translates (TrLangId not 0) and has not hidden the button.
    void UpdateTranslateButton();
    QToolButton* TranslateButton() const { return translateButton_; }
    TTranslator* Translator() const { return translator_.get(); }
    const TProgramSettings& Settings() const { return settings_; }

    // A window of fixed size: its size is never stored or restored.
    bool DialogStyle() const;
    // A picture of the window for the program's documentation, named after the window.
    bool CaptureWindowShot();
    QString ScreenshotPath() const;

    // A size the stored placement asks for, applied on show; 0 keeps the design size.
    int SavedWidth = 0;
    int SavedHeight = 0;
    // True after a show that put the window where it was last left (false on its first
    // show ever, when it was centred).
    bool PlacementStored = false;

private:
    void RestorePlacement();
    void SavePlacement();
    void LayOutStatusBar();

    QWidget& window_;
    const TProgramSettings& settings_;
    std::function<void()> registerDynTexts_;
    QList<TTextTable*> tables_;
    TWidgetTexts texts_;
    std::unique_ptr<TTranslator> translator_;
    QToolButton* translateButton_ = nullptr;
    bool buttonRoomReserved_ = false;  // the layout's top margin holds the button's height
    QPointer<QStatusBar> statusBar_;
    QPointer<QLabel> panel0_;
    QPointer<QLabel> panel1_;
    bool freeStatusBar_ = false;  // placed by hand, not by a layout
};

template <class Base>
class TFormBase : public Base {
public:
    explicit TFormBase(const TProgramSettings& settings, QWidget* parent = nullptr,
                       Qt::WindowFlags flags = Qt::WindowFlags())
        : Base(parent, flags)
        , duties_(*this, settings, [this] { RegisterDynTexts(); })
    {
    }
    ~TFormBase() override { duties_.WindowDestroyed(); }

    const TProgramSettings& Settings() const { return duties_.Settings(); }
    bool AddDynText(const TTextRow& text) { return duties_.AddDynText(text); }
    QString GetDynText(const TTextRow& text) const { return duties_.GetDynText(text); }
    int ShowDynMessage(const TTextRow& text, int flags) { return duties_.ShowDynMessage(text, flags); }
    bool AddDynText(int kind, const QString& key, const QString& caption,
                    const QString& defaultText)
    {
        return duties_.AddDynText(kind, key, caption, defaultText);
    }
    QString GetDynText(const QString& key) const { return duties_.GetDynText(key); }
    void UseTextTable(TTextTable& table) { duties_.UseTextTable(table); }
    int ShowDynMessage(const QString& key, int flags) { return duties_.ShowDynMessage(key, flags); }
    void CreateStatusBar() { duties_.CreateStatusBar(); }
    void SetStatusText(const QString& text) { duties_.SetStatusText(text); }
    void ClearStatusText() { duties_.ClearStatusText(); }
    QToolButton* TranslateButton() const { return duties_.TranslateButton(); }
    TTranslator* Translator() const { return duties_.Translator(); }
    TFormDuties& Duties() { return duties_; }

protected:
    // Called once per show, after the translator exists and before the texts are
    // collected: register every run-time text with AddDynText.
    virtual void RegisterDynTexts() {}

    void showEvent(QShowEvent* event) override
    {
        Base::showEvent(event);
        if (!event->spontaneous())
            duties_.FormShow();
    }
    void hideEvent(QHideEvent* event) override
    {
        if (!event->spontaneous())
            duties_.FormClose();
        Base::hideEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        Base::resizeEvent(event);
        duties_.FormResize();
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (!duties_.FormMouseDown(*event))
            Base::mousePressEvent(event);
    }

private:
    TFormDuties duties_;
};
