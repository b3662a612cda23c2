#include "app/MainTexts.h"

#include <QHash>

namespace {

struct Text {
    const char* Default;
    const char* Caption;
};

const QHash<QString, Text>& texts()
{
    static const QHash<QString, Text> table = {
        {"ErrFolder", {"Cannot create folder\r<Folder>\r\rTry again by launching the program as Administrator.", "Error"}},
        {"Thanks", {"Thank you for using Orvane!\r\rNow the program installs the Astrometry.net local library\r\rIt may take a few minutes.", "Notice"}},
        {"InstIdx", {"Astrometry.net search indexes not found.\rDo you want to download indexes now?", "Warning"}},
        {"ExtFile", {"<external file>", ""}},
        {"ChkExtCam", {"Camera not configured.\rCheck ORVS 'Settings' menu.", "Error"}},
        {"ChkExtMnt", {"Mount not configured.\rCheck ORVS 'Settings' menu.", "Error"}},
        {"ChkExtBtn", {"'Click & Plate solve' button disabled.\rCheck ORVS 'Settings' menu.", "Error"}},
        {"NeedSets", {"You need to make the first settings.\rCheck ORVS 'Settings' menu.", "Warning"}},
        {"StrPrgrs", {"Work in progress... <Time>", ""}},
        {"OK", {"OK", ""}},
        {"ERROR", {"ERROR", ""}},
        {"TechSupp", {"Error <ErrCode>.\r\rRequest technical support.", ""}},
        {"FoldrNF", {"Output folder not found\r<FileName>", "Notice"}},
        {"IdxNF", {"Astrometry.net search indexes not found.\rDo you want to download indexes now?", "Warning"}},
        {"SorryIdx", {"Sorry, the program needs the Astrometry.net search indexes", ""}},
        {"TooLong", {"If the processing was too long, check the focal\rlength and pixel size in the Settings form.\rThe are essential for optimal results!", ""}},
        {"SettAss", {"Do you want the Settings Assistant to calculate settings by the image analisys?", "Suggestion"}},
        {"SolvSecs", {"Solved in <Seconds> seconds", ""}},
    };
    return table;
}

}  // namespace

QString MainText(const QString& key)
{
    const auto it = texts().constFind(key);
    return it == texts().constEnd() ? key : QString::fromUtf8(it->Default);
}

QString MainCaption(const QString& key)
{
    const auto it = texts().constFind(key);
    return it == texts().constEnd() ? QString() : QString::fromUtf8(it->Caption);
}
