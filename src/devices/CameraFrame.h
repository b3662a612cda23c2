#pragma once
// The arithmetic of a camera exposure's frame and filter list, kept apart from any driver.
#include <QStringList>

struct TSubframe {
    int NumX = 0;
    int NumY = 0;
    int StartX = 0;
    int StartY = 0;
    bool operator==(const TSubframe&) const = default;
};

// The frame for a subframe setting on a sensor of width x height (binned) pixels:
// 0 = the centred quarter (25 % of each side), 1 = the centred half, anything else the
// whole sensor. Integer division throughout, as the cameras count whole pixels.
TSubframe ComputeSubframe(int subframeIndex, int width, int height);

// The filter names worth offering from a wheel's slot names: they end at the first empty
// name or the first name beginning with "Filter" (the name a wheel gives a slot nobody
// named), and there are at most 11.
QStringList CollectFilterNames(const QStringList& slotNames);
