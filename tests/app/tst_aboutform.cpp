// The about window: name, version and notices shown as they are in every language, its
// own texts translated, no link without a web address.
#include "TranslationFixture.h"

#include "ui/app/AboutForm.h"
#include "app/ProgramInfo.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

class TestAboutForm : public QObject {
    Q_OBJECT
private slots:
    void showsTheProgram_data();
    void showsTheProgram();
    void okCloses();
};

void TestAboutForm::showsTheProgram_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("italian");

    QTest::newRow("product") << "LabProduct" << "Orvane" << "Orvane!" << "Orvane";
    QTest::newRow("version number") << "LabVersion" << ProgramInfo::FileVersion() << "9.9" << ProgramInfo::FileVersion();
    QTest::newRow("version title") << "LabVersionTitle" << "Version" << "Versione" << "Versione";
    QTest::newRow("copyright") << "LabCopyright" << ProgramInfo::LegalCopyright() << "x" << ProgramInfo::LegalCopyright();
    QTest::newRow("credits") << "CreditsMemo" << TAboutForm::CreditsText() << "Ringraziamenti" << "Ringraziamenti";
    QTest::newRow("button") << "OkButton" << "OK" << "Va bene" << "Va bene";
}

void TestAboutForm::showsTheProgram()
{
    QFETCH(QString, name);
    QFETCH(QString, english);
    QFETCH(QString, stored);
    QFETCH(QString, italian);
    TTranslationFixture f;
    QVERIFY(f.Store("AboutForm", 1040, name, stored));
    // Reads the text according to the widget's type; a missing child or any other type yields "<no
    // name>", so the comparison fails with the name shown.
    const auto shown = [&name](QWidget& w) {
        QObject* o = w.findChild<QObject*>(name);
        if (auto* l = qobject_cast<QLabel*>(o))
            return l->text();
        if (auto* m = qobject_cast<QPlainTextEdit*>(o))
            return m->toPlainText();
        if (auto* b = qobject_cast<QPushButton*>(o))
            return b->text();
        return QStringLiteral("<no %1>").arg(name);
    };
    {
        TAboutForm about(nullptr, *f.settings);
        about.show();
        QCOMPARE(about.windowTitle(), QStringLiteral("About Orvane"));
        QCOMPARE(shown(about), english);
        QCOMPARE(about.findChild<QLabel*>("LabWebPage") != nullptr, !ProgramInfo::WebPage().isEmpty());
        // A fixed size: the minimum equals the maximum.
        QCOMPARE(about.minimumSize(), about.maximumSize());
    }
    // The form reads the language when it is built, so it must be set before the second window is
    // created.
    f.settings->LanguageId = 1040;
    TAboutForm about(nullptr, *f.settings);
    about.show();
    QCOMPARE(shown(about), italian);
}

void TestAboutForm::okCloses()
{
    TTranslationFixture f;
    TAboutForm about(nullptr, *f.settings);
    about.show();
    QTest::mouseClick(about.findChild<QPushButton*>("OkButton"), Qt::LeftButton);
    QVERIFY(!about.isVisible());
    QCOMPARE(about.result(), int(QDialog::Accepted));
    // In the default language the window is expected to hold no translator.
    QVERIFY(!about.Translator());
}

QTEST_MAIN(TestAboutForm)
#include "tst_aboutform.moc"
