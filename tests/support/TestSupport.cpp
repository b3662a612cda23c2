#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

TTestHome::TTestHome()
{
    hadPrevious_ = qEnvironmentVariableIsSet("ORVANE_HOME");
    previous_ = qgetenv("ORVANE_HOME");
    qputenv("ORVANE_HOME", dir_.path().toLocal8Bit());
    QDir().mkpath(ConfigFolder());
    QDir().mkpath(DataFolder());
}

TTestHome::~TTestHome()
{
    if (hadPrevious_)
        qputenv("ORVANE_HOME", previous_);
    else
        qunsetenv("ORVANE_HOME");
}

TScriptedMessageBox::TScriptedMessageBox()
{
    SetMessageBoxHandler(this);
}

TScriptedMessageBox::~TScriptedMessageBox()
{
    SetMessageBoxHandler(nullptr);
}

int TScriptedMessageBox::Show(const QString& text, const QString& caption, int flags)
{
    Messages.append({text, caption, flags});
    return Answers.isEmpty() ? DefaultAnswer : Answers.takeFirst();
}

void TScriptedMessageBox::ShowCommand(const QString& command)
{
    Commands.append(command);
}

namespace TestData {

QString SourceDir()
{
    return QStringLiteral(ORVANE_SOURCE_DIR);
}

QString BinaryDir()
{
    return QStringLiteral(ORVANE_BINARY_DIR);
}

QString PhotoFolder()
{
    const QString dir = QDir::cleanPath(SourceDir() + "/../shared/testdata");
    return QFileInfo(dir).isDir() ? dir : QString();
}

QString OrvaneBinary()
{
    const QString env = qEnvironmentVariable("ORVANE_BIN");
    return env.isEmpty() ? BinaryDir() + "/src/orvane" : env;
}

QString StarfieldBinary()
{
    const QString env = qEnvironmentVariable("ORVANE_STARFIELD");
    return env.isEmpty() ? BinaryDir() + "/tools/starfield/orvane-starfield" : env;
}

}  // namespace TestData
