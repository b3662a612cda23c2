#pragma once
// The alignment tests' set-up on indiserver's simulators (IndiTestRig): the program's
// settings for the rig's CCD and telescope, and the mount made ready where every test
// begins.
#include "../devices/IndiTestRig.h"

#include "devices/Mount.h"
#include "settings/ProgramSettings.h"

// The rig's CCD and telescope; 1 s exposures binned 2 x 2 of a 300 mm lens on 5.2 um
// pixels, solved with the field's width as the hint and without the solve log.
inline void UseAlignSimulators(TProgramSettings& s, const TIndiTestRig& rig)
{
    s.Mount = rig.Id("Telescope Simulator");
    s.AscomCamera = rig.Id("CCD Simulator");
    s.CameraType = 2;
    s.Seconds = 1;
    s.Binning = 2;
    s.SubframeIndex = 2;
    s.CoordType = 2;
    s.FocalLength = 300;
    s.PixelSize = 5.2;
    s.IgnoreSolverLog = true;
    s.LastFov = 80;
}

// Connects the mount, gives the telescope simulator the focal length the CCD simulator
// draws with, and synchronises the mount somewhere in Hercules. Empty when all went well,
// else what did not.
inline QString PrepareAlignMount(TMount& mount, TIndiTestRig& rig)
{
    mount.SettleMs = 200;
    bool done = false, ok = false;
    mount.Connect([&](bool r) { done = true; ok = r; });
    if (!QTest::qWaitFor([&] { return done; }, 30000) || !ok)
        return "the mount does not connect";
    if (!rig.SetProp("Telescope Simulator.TELESCOPE_INFO.TELESCOPE_APERTURE;"
                     "TELESCOPE_FOCAL_LENGTH;GUIDER_APERTURE;GUIDER_FOCAL_LENGTH=80;300;80;300"))
        return "cannot set the focal length";
    done = ok = false;
    mount.SyncTo(255.0, 30.0, [&](bool r) { done = true; ok = r; });
    if (!QTest::qWaitFor([&] { return done; }, 30000) || !ok)
        return "the mount does not synchronise";
    return {};
}
