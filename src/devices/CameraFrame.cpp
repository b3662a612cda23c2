/*
 * Derives the centred exposure frame for a subframe setting, and trims a filter wheel's slot names
 * to the ones worth offering.
 */
#include "devices/CameraFrame.h"

TSubframe ComputeSubframe(int subframeIndex, int width, int height)
{
    if (subframeIndex != 0 && subframeIndex != 1)
        return {width, height, 0, 0};
    // For width 1000 and index 0, NumX is 250 and StartX is (1000 - 250) / 2 = 375.
    const int percent = subframeIndex == 0 ? 25 : 50;
    TSubframe frame;
    frame.NumX = width * percent / 100;
    frame.NumY = height * percent / 100;
    frame.StartX = (width - frame.NumX) / 2;
    frame.StartY = (height - frame.NumY) / 2;
    return frame;
}

QStringList CollectFilterNames(const QStringList& slotNames)
{
    QStringList names;
    for (const QString& name : slotNames) {
        if (names.size() == 11 || name.isEmpty() || name.left(6) == QLatin1String("Filter"))
            break;
        names.append(name);
    }
    return names;
}
