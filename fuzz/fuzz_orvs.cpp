// libFuzzer target: the reader of ".orvs" settings files (TProgramSettings::LoadFromXml),
// which reads a file the user was given or downloaded.
//
// The input is the file. The settings start from their defaults in a home of the target's
// own (ORVANE_HOME in a temporary folder). Besides the sanitizers the target checks what
// the reader promises: the filter list keeps its length, and a file it accepts, saved again
// and read back, gives the same file (what is stored survives a round trip).
#include "settings/ProgramSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

void require(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz_orvs: check failed: %s\n", what);
    std::abort();
}

QTemporaryDir* home = nullptr;
TProgramSettings* defaults = nullptr;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    home = new QTemporaryDir;
    qputenv("ORVANE_HOME", home->path().toLocal8Bit());
    defaults = new TProgramSettings;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = home->path() + "/input.orvs";
    {
        QFile file(path);
        require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "the input is written");
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    TProgramSettings settings = *defaults;
    const bool ok = settings.LoadFromXml(path);
    require(settings.Filters.size() == defaults->Filters.size(), "the filter list keeps its length");
    if (!ok)
        return 0;
    const QString saved = home->path() + "/saved.orvs";
    require(settings.SaveToXml(saved), "an accepted file can be saved");
    TProgramSettings again = *defaults;
    require(again.LoadFromXml(saved), "a saved file reads back");
    const QString savedAgain = home->path() + "/saved-again.orvs";
    require(again.SaveToXml(savedAgain), "it saves again");
    require(readAll(saved) == readAll(savedAgain), "what is stored survives a round trip");
    return 0;
}
